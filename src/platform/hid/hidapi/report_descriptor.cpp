#include "platform/hid/hidapi/report_descriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace virlok {

namespace {

constexpr std::uint8_t LongItemPrefix = 0xFE;
constexpr std::size_t LongItemHeaderSize = 3;

enum class ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

constexpr std::uint8_t FeatureTag = 0xB;
constexpr std::uint8_t ReportSizeTag = 0x7;
constexpr std::uint8_t ReportIdTag = 0x8;
constexpr std::uint8_t ReportCountTag = 0x9;
constexpr std::uint8_t PushTag = 0xA;
constexpr std::uint8_t PopTag = 0xB;

constexpr std::uint32_t MaxReportId = 0xFF;
// A feature report travels in one control transfer, whose length field has 16 bits; a
// descriptor that declares more cannot describe a real device.
constexpr std::uint64_t MaxReportBytesWithId = 0xFFFF;
constexpr std::uint64_t MaxReportBits = (MaxReportBytesWithId - 1) * 8;
// Real descriptors nest Push a level or two; the bound keeps hostile input from growing the stack.
constexpr std::size_t MaxPushDepth = 64;

struct ShortItem {
    ItemType type;
    std::uint8_t tag;
    std::uint32_t value;
};

struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

std::uint32_t littleEndianValue(std::span<const std::uint8_t> data) {
    std::uint32_t value = 0;
    for (std::size_t index = data.size(); index-- > 0;) {
        value = (value << 8) | data[index];
    }
    return value;
}

// Walks the items one by one; long items are stepped over, as no device defines any.
class ItemReader {
public:
    explicit ItemReader(std::span<const std::uint8_t> descriptor) : rest_(descriptor) {}

    bool truncated() const { return truncated_; }

    // The next short item; nullopt at the end or when the item runs past the descriptor.
    std::optional<ShortItem> next() {
        while (!rest_.empty() && rest_.front() == LongItemPrefix) {
            if (rest_.size() < LongItemHeaderSize || rest_.size() - LongItemHeaderSize < rest_[1]) {
                return fail();
            }
            rest_ = rest_.subspan(LongItemHeaderSize + rest_[1]);
        }
        if (rest_.empty()) {
            return std::nullopt;
        }
        const std::uint8_t prefix = rest_.front();
        const std::size_t sizeCode = prefix & 0x3;
        const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        if (rest_.size() - 1 < dataSize) {
            return fail();
        }
        const ShortItem item{static_cast<ItemType>((prefix >> 2) & 0x3),
                             static_cast<std::uint8_t>(prefix >> 4),
                             littleEndianValue(rest_.subspan(1, dataSize))};
        rest_ = rest_.subspan(1 + dataSize);
        return item;
    }

private:
    std::optional<ShortItem> fail() {
        truncated_ = true;
        rest_ = {};
        return std::nullopt;
    }

    std::span<const std::uint8_t> rest_;
    bool truncated_ = false;
};

// Adds up the feature bits of each report ID under the global state in force.
class FeatureReportSizer {
public:
    // False when the item makes the descriptor malformed.
    bool apply(const ShortItem& item) {
        if (item.type == ItemType::Main && item.tag == FeatureTag) {
            return addFeatureBits();
        }
        if (item.type == ItemType::Global) {
            return applyGlobal(item);
        }
        return true;
    }

    int longestReportBytes() const {
        std::uint64_t longest = 0;
        for (const std::uint64_t bits : bitsPerReport_) {
            if (bits > 0) {
                longest = std::max(longest, (bits + 7) / 8 + 1);
            }
        }
        return static_cast<int>(longest);
    }

private:
    bool addFeatureBits() {
        // Both factors are below 2^32 and the sum so far within MaxReportBits: no overflow.
        std::uint64_t& bits = bitsPerReport_[state_.reportId];
        bits += std::uint64_t{state_.reportSize} * state_.reportCount;
        return bits <= MaxReportBits;
    }

    bool applyGlobal(const ShortItem& item) {
        switch (item.tag) {
            case ReportSizeTag:
                state_.reportSize = item.value;
                return true;
            case ReportCountTag:
                state_.reportCount = item.value;
                return true;
            case ReportIdTag:
                // Report ID 0 is reserved for devices that use none.
                if (item.value == 0 || item.value > MaxReportId) {
                    return false;
                }
                state_.reportId = item.value;
                return true;
            case PushTag:
                if (stack_.size() == MaxPushDepth) {
                    return false;
                }
                stack_.push_back(state_);
                return true;
            case PopTag:
                if (stack_.empty()) {
                    return false;
                }
                state_ = stack_.back();
                stack_.pop_back();
                return true;
            default:
                return true;
        }
    }

    std::array<std::uint64_t, MaxReportId + 1> bitsPerReport_{};
    GlobalState state_;
    std::vector<GlobalState> stack_;
};

}  // namespace

int featureReportByteLength(std::span<const std::uint8_t> descriptor) {
    ItemReader reader(descriptor);
    FeatureReportSizer sizer;
    while (const std::optional<ShortItem> item = reader.next()) {
        if (!sizer.apply(*item)) {
            return 0;
        }
    }
    return reader.truncated() ? 0 : sizer.longestReportBytes();
}

}  // namespace virlok
