// What the Windows backend knows of a listed device without asking it: vendor and product from
// the system's records, and an identity that is new for every plug-in although the system
// gives a device plugged back in its old instance ID and path.

#include <gtest/gtest.h>
#include <windows.h>
// Uses windows.h's types, so it comes after it.
#include <dbt.h>

#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/hid_backend.h"
#include "platform/hid/windows/arrival_ledger.h"
#include "platform/hid/windows/device_notice.h"
#include "platform/hid/windows/held_devices.h"
#include "platform/hid/windows/listed_interface.h"
#include "platform/hid/windows/usb_ids.h"
#include "platform/hid/windows/win32_text.h"

namespace virlok {

void PrintTo(const UsbIds& ids, std::ostream* out) {
    *out << std::hex << ids.vendorId << ':' << ids.productId;
}

namespace {

struct IdsCase {
    const wchar_t* name;
    std::optional<UsbIds> expected;
};

TEST(WindowsUsbIds, ComeFromHardwareIdsInstanceIdsAndPathsInEitherCase) {
    const UsbIds virlok{0xFF4D, 0xF520};
    const IdsCase cases[] = {
        {L"HID\\VID_FF4D&PID_F520&REV_0100", virlok},
        {L"HID\\VID_FF4D&PID_F520", virlok},
        // Wine's first hardware ID is the instance ID.
        {L"HID\\VID_FF4D&PID_F520\\0&0000&0&0", virlok},
        {L"HID\\VID_046D&PID_C31C&MI_00&Col01", UsbIds{0x046D, 0xC31C}},
        {L"\\\\?\\hid#vid_ff4d&pid_f520#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         virlok},
        {L"HID\\vid_ff4d&Pid_F520", virlok},
        {L"HID", std::nullopt},
        {L"", std::nullopt},
        // Bluetooth and I2C devices name theirs otherwise, or not at all: opened instead.
        {L"HID\\{00001124-0000-1000-8000-00805f9b34fb}_VID&0002046d_PID&b01a", std::nullopt},
        {L"HID\\VEN_ELAN&DEV_0001&Col02", std::nullopt},
        {L"HID\\VID_FF4D", std::nullopt},
        {L"HID\\VID_FF4&PID_F520", std::nullopt},
        {L"HID\\VID_FF4DA&PID_F520", std::nullopt},
        {L"HID\\VID_FF4G&PID_F520", std::nullopt},
        {L"HID\\XVID_FF4D&PID_F520", std::nullopt},
    };
    for (const IdsCase& c : cases) {
        EXPECT_EQ(usbIdsIn(c.name), c.expected) << utf8FromWide(c.name);
    }
}

struct MultiStringCase {
    const char* name;
    std::wstring block;
    std::vector<std::wstring> expected;
};

TEST(WindowsUsbIds, HardwareIdListsEndAtTheirEmptyEntryOrTheirEnd) {
    using namespace std::string_literals;
    const MultiStringCase cases[] = {
        {"two entries", L"HID\\VID_FF4D&PID_F520\0HID\0\0"s, {L"HID\\VID_FF4D&PID_F520", L"HID"}},
        {"without its last terminators", L"A\0B"s, {L"A", L"B"}},
        {"nothing after the empty entry", L"A\0\0B\0\0"s, {L"A"}},
        {"empty", L""s, {}},
        {"only terminators", L"\0\0"s, {}},
    };
    for (const MultiStringCase& c : cases) {
        EXPECT_EQ(multiStringEntries(c.block), c.expected) << c.name;
    }
}

// One thing the ledger hears: a listing begun (into one of two slots), a listing ended with
// what it found, or a notice.
struct Heard {
    enum Kind { Begin, End, Listing, Arrival, Removal };
    Kind kind;
    std::vector<std::wstring> paths;
    // For End and Listing: the arrival count of each path listed.
    std::vector<std::uint64_t> counts;
    int slot = 0;
};

Heard listing(std::vector<std::wstring> paths, std::vector<std::uint64_t> counts) {
    return {Heard::Listing, std::move(paths), std::move(counts)};
}
Heard begin(int slot) {
    return {Heard::Begin, {}, {}, slot};
}
Heard end(int slot, std::vector<std::wstring> paths, std::vector<std::uint64_t> counts) {
    return {Heard::End, std::move(paths), std::move(counts), slot};
}
Heard arrival(std::wstring path) {
    return {Heard::Arrival, {std::move(path)}, {}};
}
Heard removal(std::wstring path) {
    return {Heard::Removal, {std::move(path)}, {}};
}

struct LedgerCase {
    const char* name;
    std::vector<Heard> heard;
};

const std::wstring Virlok =
    L"\\\\?\\hid#vid_ff4d&pid_f520#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// As the system announces the same interface.
const std::wstring VirlokAnnounced =
    L"\\\\?\\HID#VID_FF4D&PID_F520#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::wstring Keyboard =
    L"\\\\?\\hid#vid_845e&pid_0002#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(WindowsArrivalLedger, CountsEveryPlugInOnceHoweverItIsHeardOf) {
    const LedgerCase cases[] = {
        {"listed again and again", {listing({Virlok}, {0}), listing({Virlok}, {0})}},
        {"a removal a listing saw",
         {listing({Virlok}, {0}), listing({}, {}), listing({Virlok}, {1}), listing({Virlok}, {1})}},
        {"plugged back in between two listings, as the watch heard",
         {listing({Virlok}, {0}), removal(Virlok), arrival(Virlok), listing({Virlok}, {1})}},
        {"the same notices heard by two watches",
         {listing({Virlok}, {0}), removal(Virlok), removal(Virlok), arrival(Virlok),
          arrival(Virlok), listing({Virlok}, {1})}},
        {"a removal both heard of and listed",
         {listing({Virlok}, {0}), removal(Virlok), listing({}, {}), arrival(Virlok),
          listing({Virlok}, {1})}},
        {"announced in upper case, listed in lower case",
         {listing({Virlok}, {0}), removal(VirlokAnnounced), arrival(VirlokAnnounced),
          listing({Virlok}, {1})}},
        {"first seen arriving", {arrival(Virlok), listing({Virlok}, {0})}},
        {"the others keep their count",
         {listing({Virlok, Keyboard}, {0, 0}), removal(Virlok), arrival(Virlok),
          listing({Keyboard, Virlok}, {0, 1})}},
        // The listing's snapshot came after the unplug, its end after the new arrival.
        {"notices newer than a listing stand",
         {listing({Virlok}, {0}), begin(0), removal(Virlok), arrival(Virlok), end(0, {}, {}),
          listing({Virlok}, {1})}},
        {"a listing ended late does not undo a newer one",
         {listing({Virlok}, {0}), begin(0), begin(1), end(1, {}, {}), end(0, {Virlok}, {0}),
          listing({Virlok}, {1})}},
    };
    for (const LedgerCase& c : cases) {
        ArrivalLedger ledger;
        std::map<int, std::uint64_t> started;
        for (std::size_t step = 0; step < c.heard.size(); ++step) {
            const Heard& heard = c.heard[step];
            switch (heard.kind) {
                case Heard::Begin:
                    started[heard.slot] = ledger.listingStarts();
                    break;
                case Heard::End:
                    EXPECT_EQ(ledger.listed(started.at(heard.slot), heard.paths), heard.counts)
                        << c.name << ", step " << step;
                    break;
                case Heard::Listing:
                    EXPECT_EQ(ledger.listed(ledger.listingStarts(), heard.paths), heard.counts)
                        << c.name << ", step " << step;
                    break;
                case Heard::Arrival:
                    ledger.arrived(heard.paths.front());
                    break;
                case Heard::Removal:
                    ledger.removed(heard.paths.front());
                    break;
            }
        }
    }
}

// A notice as the system lays it out: the header, then the name to the notice's end.
struct Notice {
    explicit Notice(const std::wstring& name, DWORD type = DBT_DEVTYP_DEVICEINTERFACE)
        : bytes(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                    (name.size() + 1) * sizeof(wchar_t),
                std::byte{0}) {
        auto* notice = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
        notice->dbcc_size = static_cast<DWORD>(bytes.size());
        notice->dbcc_devicetype = type;
        name.copy(notice->dbcc_name, name.size());
    }
    DEV_BROADCAST_HDR* header() { return reinterpret_cast<DEV_BROADCAST_HDR*>(bytes.data()); }
    LPARAM data() { return reinterpret_cast<LPARAM>(bytes.data()); }

    // From operator new, so aligned for the notice's DWORDs.
    std::vector<std::byte> bytes;
};

struct NoticeCase {
    const char* name;
    WPARAM event;
    // Changes the notice before it is recorded.
    void (*spoil)(Notice&);
    bool counts;
};

TEST(WindowsDeviceNotice, OnlyAWholeInterfaceNoticeOfAnArrivalOrRemovalCounts) {
    const NoticeCase cases[] = {
        {"removal, then arrival", DBT_DEVICEREMOVECOMPLETE, [](Notice&) {}, true},
        {"removal asked about only", DBT_DEVICEQUERYREMOVE, [](Notice&) {}, false},
        {"not an interface", DBT_DEVICEREMOVECOMPLETE,
         [](Notice& n) { n.header()->dbch_devicetype = DBT_DEVTYP_HANDLE; }, false},
        {"shorter than its header", DBT_DEVICEREMOVECOMPLETE,
         [](Notice& n) { n.header()->dbch_size = sizeof(DEV_BROADCAST_HDR); }, false},
        // The size ends the name where no terminator does; the rest is another name.
        {"name cut by its size", DBT_DEVICEREMOVECOMPLETE,
         [](Notice& n) { n.header()->dbch_size -= 2 * sizeof(wchar_t); }, false},
    };
    for (const NoticeCase& c : cases) {
        ArrivalLedger ledger;
        ASSERT_EQ(ledger.listed(ledger.listingStarts(), {Virlok}), std::vector<std::uint64_t>{0});
        Notice notice(VirlokAnnounced);
        c.spoil(notice);
        recordDeviceNotice(ledger, c.event, notice.data());
        Notice arrived(VirlokAnnounced);
        recordDeviceNotice(ledger, DBT_DEVICEARRIVAL, arrived.data());
        EXPECT_EQ(ledger.listed(ledger.listingStarts(), {Virlok}),
                  std::vector<std::uint64_t>{c.counts ? 1u : 0u})
            << c.name;
    }
    ArrivalLedger ledger;
    recordDeviceNotice(ledger, DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(ledger.listed(ledger.listingStarts(), {Virlok}), std::vector<std::uint64_t>{0});
}

struct DescribeCase {
    const char* name;
    ListedInterface listed;
    UsbIds expected;
};

TEST(WindowsListedDevices, AreNamedFromTheSystemsRecordsOrWhatThisProcessHolds) {
    const std::wstring bluetooth =
        L"\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002046d_"
        L"pid&b01a#8&2c6e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::wstring bluetoothId = L"HID\\{00001124-0000-1000-8000-00805f9b34fb}_VID&0002046d";
    const HeldDevice held(bluetooth, UsbIds{0x046D, 0xB01A});
    const DescribeCase cases[] = {
        {"the hardware IDs, the most specific first",
         {Virlok, "", std::nullopt, {L"HID", L"HID\\VID_FF4D&PID_F520&REV_0100"}},
         UsbIds{0xFF4D, 0xF520}},
        {"the path where no hardware ID names them",
         {Virlok, "", std::nullopt, {L"HID_DEVICE"}},
         UsbIds{0xFF4D, 0xF520}},
        {"held by this process",
         {bluetooth, "", std::nullopt, {bluetoothId}},
         UsbIds{0x046D, 0xB01A}},
        {"to be opened",
         {L"\\\\?\\hid#ven_elan&dev_0001#1&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
          "",
          std::nullopt,
          {L"HID\\VEN_ELAN&DEV_0001"}},
         UsbIds{}},
    };
    for (const DescribeCase& c : cases) {
        ArrivalLedger ledger;
        const std::vector<HidDeviceInfo> described =
            describeListed({c.listed}, ledger, ledger.listingStarts());
        ASSERT_EQ(described.size(), 1u) << c.name;
        EXPECT_EQ((UsbIds{described[0].vendorId, described[0].productId}), c.expected) << c.name;
        EXPECT_TRUE(described[0].productName.empty()) << c.name;
    }
}

// The instance ID stays; what tells the plug-ins apart is the arrival date where the system
// keeps one and the arrival count.
TEST(WindowsListedDevices, IdentityIsNewForEveryArrivalWithTheSameInstanceId) {
    const std::string instance = "HID\\VID_FF4D&PID_F520\\0&0000&0&0";
    ArrivalLedger ledger;
    const auto identity = [&](std::optional<std::uint64_t> arrivedAt) {
        const ListedInterface listed{Virlok, instance, arrivedAt, {}};
        return describeListed({listed}, ledger, ledger.listingStarts()).at(0).identity;
    };
    const std::string first = identity(std::nullopt);
    EXPECT_EQ(identity(std::nullopt), first);
    ledger.removed(VirlokAnnounced);
    ledger.arrived(VirlokAnnounced);
    const std::string second = identity(std::nullopt);
    EXPECT_NE(second, first);
    EXPECT_EQ(second.rfind(instance, 0), 0u) << second;
    EXPECT_EQ(identity(std::nullopt), second);

    // Plugged back in between two listings with nothing heard: the date alone tells.
    const std::string dated = identity(133500000000000000u);
    EXPECT_NE(identity(133500000000000001u), dated);
}

std::wstring upperCase(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(towupper(c));
    }
    return text;
}

// The notices that a device pulled out and plugged back in between two scans brings, sent to the
// backend's watch as the system sends them: the next scan lists it at the same path as another
// plug-in, and the one after that as the same again. Wine keeps no arrival date, so only the
// notices tell.
TEST(WindowsBackendIdentity, APlugInTheWatchHeardOfIsNewAtTheSamePath) {
    const auto backend = makeSystemHidBackend();
    ASSERT_TRUE(backend->watch([] {}));
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"VirlokHidDeviceWatch", nullptr);
    ASSERT_NE(window, nullptr);
    const std::vector<HidDeviceInfo> before = backend->presentDevices();
    if (before.empty()) {
        GTEST_SKIP() << "no HID device present";
    }

    const std::wstring announced = upperCase(wideFromUtf8(before.front().path));
    Notice removed(announced);
    Notice arrived(announced);
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, removed.data());
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, arrived.data());

    const std::vector<HidDeviceInfo> after = backend->presentDevices();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].path, before[i].path);
        EXPECT_EQ(after[i].identity != before[i].identity, i == 0) << after[i].path;
    }
    const std::vector<HidDeviceInfo> again = backend->presentDevices();
    ASSERT_EQ(again.size(), after.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(deviceKey(again[i]), deviceKey(after[i]));
    }
}

}  // namespace
}  // namespace virlok
