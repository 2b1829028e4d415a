#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace virlok {

// How often each HID interface has arrived since the process first saw it. A device plugged
// back in keeps its instance ID, and so its interface path: always under Wine, and on Windows
// a device without a serial number in the same port. The count tells one plug-in from the next
// where the system stamps no arrival date.
//
// The device watch tells of arrivals and removals as the system announces them. Every listing
// tells which interfaces are there, so that a removal is seen without a watch (the command
// line) or before its notice has come. One plug-in counts once, however many watches hear of it
// and listings see it: only a removed interface arrives.
//
// Thread-safe: sessions, the command line's device threads and the device watches list and
// hear notices on threads of their own.
class ArrivalLedger {
public:
    // Taken before the system is asked for its list.
    std::uint64_t listingStarts();
    // Records what the listing begun at `start` found, and gives each listed interface's
    // arrival count, in the listing's order. What the ledger heard after `start`, from a notice
    // or a later listing, is newer than this listing and stands.
    std::vector<std::uint64_t> listed(std::uint64_t start, const std::vector<std::wstring>& paths);
    void arrived(std::wstring_view path);
    void removed(std::wstring_view path);

private:
    struct Entry {
        std::uint64_t arrivals = 0;
        bool present = true;
        // When what the entry says was heard, on the ledger's clock.
        std::uint64_t heard = 0;
    };

    std::mutex mutex_;
    std::uint64_t clock_ = 0;
    std::unordered_map<std::wstring, Entry> entries_;
};

// The ledger of this process, which every backend and watch shares.
ArrivalLedger& processArrivals();

}  // namespace virlok
