// Which listed devices are new plug-ins: once at the arrival, again only after a removal.

#include <gtest/gtest.h>

#include "engine/plug_in_ledger.h"

namespace virlok {
namespace {

HidDeviceInfo device(const std::string& path, const std::string& identity = {}) {
    return {.path = path,
            .vendorId = 0x1234,
            .productId = 0x0018,
            .productName = "Virlok-18",
            .identity = identity};
}

std::vector<std::string> paths(const std::vector<PlugIn>& plugIns) {
    std::vector<std::string> listed;
    for (const PlugIn& plugIn : plugIns) {
        listed.push_back(plugIn.device.path + (plugIn.device.identity.empty() ? "" : "/") +
                         plugIn.device.identity);
    }
    return listed;
}

TEST(PlugInLedgerTest, ADeviceArrivesOnceAPlugIn) {
    struct Look {
        std::vector<HidDeviceInfo> listed;
        std::vector<std::string> arrived;
    };
    struct Case {
        const char* name;
        std::vector<Look> looks;
    };
    const Case cases[] = {
        {"attached at the start, then still there",
         {{{device("a"), device("b")}, {"a", "b"}}, {{device("a"), device("b")}, {}}}},
        {"one more arrives", {{{device("a")}, {"a"}}, {{device("a"), device("b")}, {"b"}}}},
        {"gone and back on the same node",
         {{{device("a")}, {"a"}}, {{}, {}}, {{device("a")}, {"a"}}}},
        // The kernel's identity tells a new plug-in on the same node even where no look fell
        // between the removal and the return.
        {"replaced between two looks",
         {{{device("a", "0003:1234:0018.0001")}, {"a/0003:1234:0018.0001"}},
          {{device("a", "0003:1234:0018.0002")}, {"a/0003:1234:0018.0002"}}}},
        {"listed twice in one look", {{{device("a"), device("a")}, {"a"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlugInLedger ledger;
        for (const Look& look : c.looks) {
            EXPECT_EQ(paths(ledger.look(look.listed)), look.arrived);
        }
    }
}

// A plug-in is present while its own arrival is listed: not once it left, nor once the device
// came back as a new plug-in.
TEST(PlugInLedgerTest, APlugInIsPresentUntilItLeaves) {
    PlugInLedger ledger;
    const PlugIn first = ledger.look({device("a")}).front();
    EXPECT_TRUE(ledger.present(first));
    ledger.look({});
    EXPECT_FALSE(ledger.present(first));
    const PlugIn second = ledger.look({device("a")}).front();
    EXPECT_NE(second.arrival, first.arrival);
    EXPECT_FALSE(ledger.present(first));
    EXPECT_TRUE(ledger.present(second));
}

}  // namespace
}  // namespace virlok
