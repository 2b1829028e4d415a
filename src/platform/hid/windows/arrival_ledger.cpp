/*
 * Orders listings and notices on one counter under one mutex, to count how often each interface
 * came back. A listing takes its number before the system is asked, and listed() changes only
 * entries heard before that number; a notice takes a fresh one as it comes.
 */
#include "platform/hid/windows/arrival_ledger.h"

#include <unordered_set>

#include "platform/hid/windows/interface_path.h"

namespace virlok {

std::uint64_t ArrivalLedger::listingStarts() {
    const std::lock_guard lock(mutex_);
    return ++clock_;
}

std::vector<std::uint64_t> ArrivalLedger::listed(std::uint64_t start,
                                                 const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> keys;
    keys.reserve(paths.size());
    for (const std::wstring& path : paths) {
        keys.push_back(interfacePathKey(path));
    }
    const std::unordered_set<std::wstring> listedKeys(keys.begin(), keys.end());

    const std::lock_guard lock(mutex_);
    for (auto& [key, entry] : entries_) {
        // With start 5, an entry heard at 6 stays present though the list lacks it.
        if (entry.heard < start && !listedKeys.contains(key)) {
            entry.present = false;
            entry.heard = start;
        }
    }
    std::vector<std::uint64_t> counts;
    counts.reserve(keys.size());
    for (const std::wstring& key : keys) {
        const auto [found, first] = entries_.try_emplace(key, Entry{0, true, start});
        Entry& entry = found->second;
        // An entry removed at 3 and listed with start 5 goes from 0 arrivals to 1; the same path
        // again in that list finds heard at 5 and adds nothing.
        if (!first && entry.heard < start) {
            if (!entry.present) {
                ++entry.arrivals;
                entry.present = true;
            }
            entry.heard = start;
        }
        counts.push_back(entry.arrivals);
    }
    return counts;
}

void ArrivalLedger::arrived(std::wstring_view path) {
    const std::lock_guard lock(mutex_);
    const auto [found, first] = entries_.try_emplace(interfacePathKey(path));
    Entry& entry = found->second;
    if (!first && !entry.present) {
        ++entry.arrivals;
    }
    entry.present = true;
    entry.heard = ++clock_;
}

void ArrivalLedger::removed(std::wstring_view path) {
    const std::lock_guard lock(mutex_);
    // An unknown path gets an entry too, so its next arrival counts as 1, not as a first sighting
    // at 0.
    Entry& entry = entries_[interfacePathKey(path)];
    entry.present = false;
    entry.heard = ++clock_;
}

ArrivalLedger& processArrivals() {
    static ArrivalLedger ledger;
    return ledger;
}

}  // namespace virlok
