// A disk that fills up under the history, as a file-size limit makes it for this process: the
// record is given up and said once, and the update goes on to its end.

#include <sys/resource.h>

#include <QTemporaryDir>
#include <csignal>

#include <gtest/gtest.h>

#include "engine/update_history.h"
#include "engine/update_outcome.h"
#include "protocol/commands.h"
#include "sim/virlok_device.h"
#include "support/outcome_print.h"
#include "support/quiet_command_line.h"

namespace virlok::test {
namespace {

// No file of the process may grow while it stands; a write past the limit fails with EFBIG,
// as one on a full disk fails with ENOSPC.
class NoFileGrows {
public:
    NoFileGrows() {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit none = previous_;
        none.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileGrows() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    NoFileGrows(const NoFileGrows&) = delete;
    NoFileGrows& operator=(const NoFileGrows&) = delete;

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = nullptr;
};

TEST(HistoryFullDisk, TheRecordIsGivenUpAndTheUpdateGoesOn) {
    const QTemporaryDir scratch;
    const auto history = std::make_shared<UpdateHistory>(
        std::filesystem::path(scratch.path().toStdString()) / "history.sqlite");
    SimHidBus bus;
    auto device = std::make_shared<VirlokDevice>();
    device->setParamByte(FirmwareMarkerAddress, MarkerValid);
    bus.plug(device);
    QuietCommandLine cli([&bus] { return bus.makeBackend(); }, history);
    // The history exists and holds one update before the disk fills.
    ASSERT_EQ(cli.run({"update", "--yes"}), ExitCode::Success) << cli.printed();
    ASSERT_EQ(history->read({}).size(), 1u);
    cli.forget();
    {
        const NoFileGrows full;
        EXPECT_EQ(cli.run({"update", "--yes"}), ExitCode::Success) << cli.printed();
    }
    EXPECT_NE(cli.err().find("Запись в историю обновлений не сохранена"), std::string::npos)
        << cli.err();
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
    // What was there before stays readable, and the next record is written again.
    EXPECT_EQ(history->read({}).size(), 1u);
    EXPECT_EQ(cli.run({"update", "--yes"}), ExitCode::Success) << cli.printed();
    EXPECT_EQ(history->read({}).size(), 2u);
}

}  // namespace
}  // namespace virlok::test
