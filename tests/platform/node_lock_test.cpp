// One program per device across processes and users: the lock on the node, taken by the
// backend's transfer handle here and by a probe process of its own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/hid/hidapi/hid_backend_hidapi.h"
#include "support/hidapi_standin/standin.h"

namespace virlok {
namespace {

namespace fs = std::filesystem;

// For a probe's line or its end: far beyond what a loaded machine stretches that to, so that only
// a hang runs into it.
constexpr int ReplyTimeoutMs = 60000;
constexpr uid_t OtherUser = 65534;

// The probe in a process of its own, as `user` when given; it holds what it opened until it
// is let go or killed.
class NodeProbe {
public:
    NodeProbe(const std::string& node, std::optional<uid_t> user) {
        QStringList arguments{QString::fromStdString(node)};
        if (user) {
            arguments << QString::number(*user);
        }
        process_.start(QStringLiteral(VIRLOK_NODE_LOCK_PROBE), arguments);
        verdict_ = readLine();
        user_ = readLine();
    }
    NodeProbe(const NodeProbe&) = delete;
    NodeProbe& operator=(const NodeProbe&) = delete;
    ~NodeProbe() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(ReplyTimeoutMs)) {
            kill();
        }
    }

    // "opened", "busy" or "failed"; empty when the probe said nothing in time.
    const std::string& verdict() const { return verdict_; }
    // The user the probe ran as.
    const std::string& user() const { return user_; }
    std::string errors() { return process_.readAllStandardError().toStdString(); }

    void kill() {
        process_.kill();
        process_.waitForFinished(ReplyTimeoutMs);
    }

private:
    std::string readLine() {
        while (!process_.canReadLine() && process_.waitForReadyRead(ReplyTimeoutMs)) {
        }
        return process_.readLine().trimmed().toStdString();
    }

    QProcess process_;
    std::string verdict_;
    std::string user_;
};

struct ProbeUser {
    const char* label;
    bool other;
};

void PrintTo(const ProbeUser& value, std::ostream* out) {
    *out << value.label;
}

// A node file that the probe's user may open for reading and writing, as the udev rule lets
// the user at the seat open the real one, and a stand-in device at it in this process.
class NodeLockAcrossProcesses : public testing::TestWithParam<ProbeUser> {
protected:
    void SetUp() override {
        if (GetParam().other && geteuid() != 0) {
            GTEST_SKIP() << "a probe of another user (uid " << OtherUser
                         << ") needs the test to run as root";
        }
        ASSERT_TRUE(scratch_.isValid());
        ASSERT_EQ(chmod(scratch_.path().toLocal8Bit().constData(), 0711), 0);
        node_ = (fs::path(scratch_.path().toStdString()) / "hidraw3").string();
        std::ofstream(node_).close();
        if (GetParam().other) {
            ASSERT_EQ(chown(node_.c_str(), OtherUser, OtherUser), 0);
            ASSERT_EQ(chmod(node_.c_str(), 0600), 0);
        }
        standin::reset();
        standin::plug({node_, 0xFF4D, 0xF520, L"", 1, true});
        backend_ = makeHidapiBackend({scratch_.path().toStdString() + "/sys", false});
    }

    std::optional<uid_t> probeUser() const {
        return GetParam().other ? std::optional<uid_t>(OtherUser) : std::nullopt;
    }
    std::string expectedUser() const { return std::to_string(probeUser().value_or(geteuid())); }

    std::unique_ptr<FeatureDevice> open(OpenFailure& failure) {
        return backend_->open({node_, 0xFF4D, 0xF520, {}, {}}, failure);
    }

    QTemporaryDir scratch_;
    std::string node_;
    std::unique_ptr<HidBackend> backend_;
};

TEST_P(NodeLockAcrossProcesses, HandleHereKeepsTheOtherProcessOutUntilItGoes) {
    OpenFailure failure = OpenFailure::Other;
    auto connection = open(failure);
    ASSERT_NE(connection, nullptr);

    NodeProbe refused(node_, probeUser());
    EXPECT_EQ(refused.verdict(), "busy") << refused.errors();
    EXPECT_EQ(refused.user(), expectedUser());

    connection.reset();
    NodeProbe admitted(node_, probeUser());
    EXPECT_EQ(admitted.verdict(), "opened") << admitted.errors();
    EXPECT_EQ(admitted.user(), expectedUser());
}

// A holder that is killed never lets go itself: the kernel does.
TEST_P(NodeLockAcrossProcesses, OtherProcessKeepsThisOneOutUntilItDies) {
    NodeProbe holder(node_, probeUser());
    ASSERT_EQ(holder.verdict(), "opened") << holder.errors();

    OpenFailure failure = OpenFailure::None;
    EXPECT_EQ(open(failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::Busy);

    holder.kill();
    EXPECT_NE(open(failure), nullptr);
    EXPECT_EQ(failure, OpenFailure::None);
}

INSTANTIATE_TEST_SUITE_P(Users, NodeLockAcrossProcesses,
                         testing::Values(ProbeUser{"same_user", false},
                                         ProbeUser{"other_user", true}),
                         [](const testing::TestParamInfo<ProbeUser>& info) {
                             return info.param.label;
                         });

}  // namespace
}  // namespace virlok
