// The window's updates on record, and the device's history opened from its serial number.

#include <QContextMenuEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <fstream>

#include "protocol/commands.h"
#include "support/device_lines.h"
#include "support/update_pause.h"
#include "support/virlok_fixture.h"
#include "ui/history_window.h"

namespace virlok::test {
namespace {

class HistoryWindowTest : public VirlokFixture {
protected:
    void SetUp() override {
        history = std::make_shared<UpdateHistory>(
            std::filesystem::path(scratch.path().toStdString()) / "history.sqlite");
        VirlokFixture::SetUp();
        pollTick();
        ASSERT_TRUE(form->B1->isEnabled());
    }

    bool updateEnded() const { return lines().contains(Succeeded) || lines().contains(Stopped); }

    QTemporaryDir scratch;
};

TEST_F(HistoryWindowTest, TheUpdateIsRecordedAndShownForItsSerialNumber) {
    form->B1Click();
    // The record's end is written once the update has said all it had to.
    ASSERT_TRUE(runUntil([this] {
        const std::vector<UpdateRecord> records = history->read({});
        return !records.empty() && records.front().ended;
    }));

    const std::vector<UpdateRecord> records = history->read({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().face, "window");
    EXPECT_EQ(records.front().shownOutcome(), "succeeded");
    EXPECT_EQ(records.front().serial, form->E1->text().toStdString());

    // The serial number field's menu is the keyboard's as well as the mouse's.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(4, 4),
                              form->E1->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(form->E1, &menuKey);
    auto* menu = form->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* offered = menu->actions().constLast();
    EXPECT_TRUE(offered->isEnabled());
    offered->trigger();
    auto* shown = form->findChild<HistoryWindow*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->windowTitle().endsWith(form->E1->text()));
    ASSERT_EQ(shown->Table->rowCount(), 1);
    EXPECT_EQ(shown->Table->item(0, 1)->text(), QStringLiteral("успешно"));
    EXPECT_EQ(shown->Table->item(0, 4)->text(), QStringLiteral("окно"));
    EXPECT_FALSE(shown->Table->accessibleName().isEmpty());
}

// Closing the window mid-update stops the update at its next block, on the session's thread,
// before the window's end has stopped waiting for it: the device waits for a whole update
// (0x88), and the record says where the update stopped.
TEST_F(HistoryWindowTest, ClosingTheWindowStopsTheUpdateAtItsNextBlock) {
    const UpdatePause pause;
    betweenBursts(3, pause.hook());
    form->B1Click();
    ASSERT_TRUE(pause.waitUntilHeld());
    pause.letGo();
    form.reset();
    ASSERT_FALSE(SessionThread::anyAbandoned());

    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerErased);
    const std::vector<Report> blocks = requestsOf(Cmd::WriteBlock);
    EXPECT_LT(blocks.size(), static_cast<std::size_t>(ImageSize / BlockSize));
    const std::vector<UpdateRecord> records = history->read({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().shownOutcome(), "stopped");
    EXPECT_EQ(records.front().blocksConfirmed, static_cast<std::int64_t>(blocks.size()));
}

// A history that cannot be written is said once in the message list; the update goes on.
TEST_F(HistoryWindowTest, AnUnwritableHistoryIsSaidAndTheUpdateSucceeds) {
    form.reset();
    const std::filesystem::path blocker =
        std::filesystem::path(scratch.path().toStdString()) / "not-a-directory";
    std::ofstream(blocker) << "a file";
    history = std::make_shared<UpdateHistory>(blocker / "history.sqlite");
    openForm();
    switchPoll(false);
    pollTick();
    form->B1Click();
    ASSERT_TRUE(runUntil([this] { return updateEnded(); }));
    EXPECT_TRUE(lines().contains(Succeeded)) << lines().join('|').toStdString();
    EXPECT_EQ(lines().filter(QStringLiteral("Запись в историю обновлений не сохранена")).size(), 1)
        << lines().join('|').toStdString();
    EXPECT_EQ(device->paramByte(FirmwareMarkerAddress), MarkerValid);
}

}  // namespace
}  // namespace virlok::test
