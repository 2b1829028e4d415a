// While the window updates a device, nothing but the update reaches it: not a key, a click or a
// screen reader's press on the buttons out of sight. Before an update, a low or unread battery
// is asked about with nothing sent; a device another program held is taken once it is free.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>

#include "engine/connection_texts.h"
#include "engine/update_texts.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "protocol/report.h"
#include "sim/virlok_device.h"
#include "support/device_lines.h"
#include "support/update_pause.h"
#include "support/virlok_fixture.h"

namespace virlok::test {
namespace {

constexpr std::size_t ImageBlocks = ImageSize / BlockSize;

// What a user can do with the keyboard and the mouse while the bar moves.
struct UserAction {
    const char* name;
    std::function<void(TMForm&)> act;
};

void key(Qt::Key pressed) {
    QTest::keyClick(QApplication::focusWidget(), pressed);
}

void clickTheListsLine(TMForm& form, int row) {
    const QRect line = form.LB->visualItemRect(form.LB->item(row));
    QTest::mouseClick(form.LB->viewport(), Qt::LeftButton, {}, line.center());
}

void pressFromTheList(TMForm& form, int row, std::initializer_list<Qt::Key> keys) {
    clickTheListsLine(form, row);
    for (const Qt::Key pressed : keys) {
        key(pressed);
        key(Qt::Key_Return);
        key(Qt::Key_Space);
    }
}

void pressAccessibly(QWidget* button) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    if (accessible != nullptr && accessible->actionInterface() != nullptr) {
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
}

const UserAction Actions[] = {
    {"the list's first line, then Left, Up and Down, each with Enter and Space",
     [](TMForm& form) {
         pressFromTheList(form, 0, {Qt::Key_Left, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down});
     }},
    {"the list's last line, then Down, Right and Left, each with Enter and Space",
     [](TMForm& form) {
         pressFromTheList(form, form.LB->count() - 1, {Qt::Key_Down, Qt::Key_Right, Qt::Key_Left});
     }},
    {"Left from the update button, over and over, with Enter and Space",
     [](TMForm& form) {
         form.B1->setFocus();
         for (int step = 0; step < 8; ++step) {
             key(Qt::Key_Left);
             key(Qt::Key_Return);
             key(Qt::Key_Space);
         }
     }},
    {"a screen reader pressing every button",
     [](TMForm& form) {
         for (QWidget* button :
              {form.Button2, form.Button3, form.Button4, form.B5, form.Button6, form.B1}) {
             pressAccessibly(button);
         }
     }},
};

class UpdateOwnsDeviceTest : public VirlokFixture {
protected:
    void SetUp() override {
        VirlokFixture::SetUp();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), EventLimitMs));
        pollTick();
        ASSERT_TRUE(form->B1->isEnabled());
        device->clearLog();
    }

    bool finished() const { return lines().contains(Succeeded) || lines().contains(Stopped); }

    // The requests the device received from the erase on.
    std::vector<Report> requestsSinceTheErase() const {
        const auto requests = device->requests();
        const auto erase = std::find_if(requests.begin(), requests.end(), [](const Report& r) {
            return r[CommandByte] == Cmd::EraseProgram;
        });
        return {erase, requests.end()};
    }

    // The poll comes back on its own once an update has ended, and may have read the device
    // before a test looks: what it sends is the status poll's, which no maintenance command is.
    static bool isThePollsOwn(const Report& request) {
        switch (request[CommandByte]) {
            case Cmd::ReadBattery:
            case Cmd::ReadSerial:
            case Cmd::ReadVersion:
            case Cmd::ReadParam:
                return true;
            case Cmd::Control:
                return request[Arg1] == ControlMode::Status;
            default:
                return false;
        }
    }
};

TEST_F(UpdateOwnsDeviceTest, NoKeyClickOrAccessibilityPressReachesTheDeviceMidUpdate) {
    for (const UserAction& action : Actions) {
        SCOPED_TRACE(action.name);
        device->clearLog();
        form->B1->setFocus();
        // The update runs faster than a user's keys: it is held after its second burst until
        // the action is done, so that the action comes while the bar moves.
        const UpdatePause pause;
        betweenBursts(2, pause.hook());
        key(Qt::Key_Space);
        ASSERT_TRUE(pause.waitUntilHeld());
        ASSERT_FALSE(finished()) << lines().join('\n').toStdString();
        EXPECT_GT(form->Pr1->value(), 0);
        for (QPushButton* button : {form->Button2, form->Button4, form->B5}) {
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        }

        action.act(*form);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        pause.letGo();
        ASSERT_TRUE(runUntil([&] { return finished(); }));
        settle();
        EXPECT_TRUE(lines().contains(Succeeded)) << lines().join('\n').toStdString();
        // A press that came through would reach the session once the update has ended, which
        // refuses it as made during the update.
        EXPECT_FALSE(lines().contains(ServiceRefusedLine));
        // The erase, every block, and marker 1: the update's own requests, and after them the
        // poll's alone.
        std::vector<std::uint8_t> expected{Cmd::EraseProgram};
        expected.insert(expected.end(), ImageBlocks, Cmd::WriteBlock);
        expected.push_back(Cmd::WriteParam);
        const std::vector<Report> sent = requestsSinceTheErase();
        ASSERT_GE(sent.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent.begin(),
                               [](std::uint8_t command, const Report& request) {
                                   return request[CommandByte] == command;
                               }))
            << "the erase is followed by other than every block and the marker";
        EXPECT_TRUE(std::all_of(sent.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                                sent.end(), isThePollsOwn))
            << "after the update " << sent.size() - expected.size() << " requests";
        for (QPushButton* button : {form->Button2, form->Button4, form->B5}) {
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
        }
        switchPoll(false);
        pollTick();
    }
}

// The list keeps the arrow keys it cannot use: they move no focus out of it, so no key from
// the list starts an update or a maintenance command.
TEST_F(UpdateOwnsDeviceTest, ArrowKeysPassedUpFromTheListMoveNoFocus) {
    for (const Qt::Key pressed : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Down, Qt::Key_Right}) {
        clickTheListsLine(*form, form->LB->count() - 1);
        key(pressed);
        EXPECT_EQ(QApplication::focusWidget(), form->LB) << pressed;
        key(Qt::Key_Return);
        key(Qt::Key_Space);
    }
    EXPECT_TRUE(device->commands().empty());
}

// The engine refuses a maintenance command asked for while an update runs, whatever called
// it: not sent between two bursts, nor over the image once the update has ended. The update
// is held between two bursts, so that every request comes while it runs.
TEST_F(UpdateOwnsDeviceTest, TheEngineSendsNoMaintenanceCommandWhileAnUpdateRuns) {
    const UpdatePause pause;
    betweenBursts(1, pause.hook());
    form->B1Click();
    ASSERT_TRUE(pause.waitUntilHeld());
    for (void (TMForm::*click)() :
         {&TMForm::Button2Click, &TMForm::B5Click, &TMForm::Button4Click, &TMForm::Button3Click,
          &TMForm::Button6Click, &TMForm::Timer4Timer}) {
        (form.get()->*click)();
    }
    pause.letGo();
    ASSERT_TRUE(runUntil([&] { return finished(); }));
    settle();
    EXPECT_TRUE(lines().contains(Succeeded));
    EXPECT_EQ(lines().count(ServiceRefusedLine), 6);
    const std::vector<Report> sinceTheErase = requestsSinceTheErase();
    EXPECT_TRUE(std::none_of(sinceTheErase.begin(), sinceTheErase.end(), [](const Report& request) {
        return request[CommandByte] == Cmd::EraseMemory || request[CommandByte] == Cmd::Service20 ||
               request[CommandByte] == Cmd::OptionBits || request[CommandByte] == Cmd::Finish;
    }));
    // The update's end brings the poll back, whose reads are no maintenance command.
    switchPoll(false);
    device->clearLog();
    form->B5Click();
    settle();
    const auto sent = device->commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Cmd::EraseMemory), 1)
        << "refused after the update had ended";
}

struct BatteryCase {
    const char* name;
    std::function<void(VirlokDevice&)> prepare;
    QString says;
};

// A low or unread battery is asked about before anything is sent, "no" sends nothing at all,
// and "yes" goes on as the user chose.
TEST_F(UpdateOwnsDeviceTest, ALowOrUnreadBatteryIsAskedAboutBeforeTheErase) {
    const BatteryCase cases[] = {
        {"raw 0", [](VirlokDevice& d) { d.setBatteryRaw(0); }, QStringLiteral("разряжена: 0 мВ")},
        {"just below 3600 mV", [](VirlokDevice& d) { d.setBatteryRaw(3295); },
         QStringLiteral("разряжена: 3599 мВ")},
        {"unread",
         [](VirlokDevice& d) { d.scheduleFaultFor(Cmd::ReadBattery, SimFault::GetFails, 100); },
         QStringLiteral("не прочитано")},
    };
    for (const BatteryCase& c : cases) {
        for (const bool goOn : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (goOn ? ", yes" : ", no"));
            device->clearFaults();
            c.prepare(*device);
            // An update before this one brought the poll back: nothing but the click may reach
            // the device until the question is answered.
            switchPoll(false);
            pollTick();
            ASSERT_TRUE(form->B1->isEnabled());
            device->clearLog();
            questions.clear();
            answer = goOn;
            bool sentBeforeTheAnswer = true;
            onQuestion = [&](const BoxRequest&) {
                sentBeforeTheAnswer = !device->transfers().empty();
            };

            form->B1Click();
            settle();

            ASSERT_EQ(questions.size(), 1u);
            EXPECT_FALSE(sentBeforeTheAnswer);
            EXPECT_TRUE(questions[0].text.contains(c.says)) << questions[0].text.toStdString();
            EXPECT_TRUE(questions[0].text.contains(QStringLiteral("не меньше 3600 мВ")));
            if (!goOn) {
                EXPECT_TRUE(device->transfers().empty());
                EXPECT_FALSE(updating());
                continue;
            }
            ASSERT_TRUE(runUntil([&] { return finished(); }));
            EXPECT_TRUE(lines().contains(Succeeded)) << lines().join('\n').toStdString();
            device->setBatteryRaw(VirlokDevice::DefaultBatteryRaw);
        }
    }
}

TEST_F(UpdateOwnsDeviceTest, AGoodBatteryAsksNothing) {
    form->B1Click();
    ASSERT_TRUE(runUntil([&] { return finished(); }));
    EXPECT_TRUE(lines().contains(Succeeded));
    EXPECT_TRUE(questions.empty());
}

// While the question is open the device goes and another takes its place: the answer was
// about the first, so nothing is sent to either. The session waits for the answer, and lists
// the devices anew once it has it.
TEST_F(UpdateOwnsDeviceTest, AnAnswerCountsOnlyForTheDeviceItWasAbout) {
    device->setBatteryRaw(0);
    pollTick();
    device->clearLog();
    const auto replacement = std::make_shared<VirlokDevice>();
    onQuestion = [&](const BoxRequest&) {
        bus.unplug(slot);
        bus.plug(replacement);
    };
    form->B1Click();
    settle();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(device->transfers().empty());
    const auto replacementGot = replacement->commands();
    for (const std::uint8_t command : {Cmd::WriteParam, Cmd::PrepareUpdate, Cmd::EraseProgram}) {
        EXPECT_EQ(std::count(replacementGot.begin(), replacementGot.end(), command), 0) << command;
    }
    EXPECT_FALSE(updating());
}

// A Вирлок-18 that another program held is tried again at the poll's interval, and taken up
// in the usual way once that program lets it go.
using BusyDeviceTest = FormFixture;

TEST_F(BusyDeviceTest, ABusyDeviceIsTakenOnceItIsFree) {
    const int slot = bus.plug(std::make_shared<VirlokDevice>());
    bus.setOpenFailure(slot, OpenFailure::Busy);
    openForm();
    switchPoll(false);
    const QString busy = busyLine("sim:" + QString::number(slot));
    pollTick();
    pollTick();
    EXPECT_EQ(lines(), QStringList{busy}) << "said other than once per plug-in";
    EXPECT_FALSE(form->B1->isEnabled());

    bus.setOpenFailure(slot, OpenFailure::None);
    pollTick();
    pollTick();
    EXPECT_EQ(lines(), (QStringList{busy, Connected}));
    EXPECT_TRUE(form->B1->isEnabled());
}

}  // namespace
}  // namespace virlok::test
