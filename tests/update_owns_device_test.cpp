// While the window updates a device, nothing but the update reaches it: not a key, a click or a
// screen reader's press on the buttons out of sight. Before an update, a low or unread battery
// is asked about with nothing sent; a device another program held is taken once it is free.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <functional>

#include "engine/connection_texts.h"
#include "engine/update_texts.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "sim/virlok_device.h"
#include "support/virlok_fixture.h"

namespace virlok::test {
namespace {

const QString Connected = QStringLiteral("Вирлок-18 подключен");
const QString Succeeded = QStringLiteral("Прошивка успешно");
const QString Stopped = QStringLiteral("Прошивка прервана");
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
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->Timer1Timer();
        ASSERT_TRUE(form->B1->isEnabled());
        device->clearLog();
    }

    bool finished() const { return lines().contains(Succeeded) || lines().contains(Stopped); }

    // The commands the device received from the erase on.
    std::vector<std::uint8_t> commandsSinceTheErase() const {
        const auto commands = device->commands();
        const auto erase = std::find(commands.begin(), commands.end(), Cmd::EraseProgram);
        return {erase, commands.end()};
    }
};

TEST_F(UpdateOwnsDeviceTest, NoKeyClickOrAccessibilityPressReachesTheDeviceMidUpdate) {
    for (const UserAction& action : Actions) {
        SCOPED_TRACE(action.name);
        device->clearLog();
        form->B1->setFocus();
        key(Qt::Key_Space);
        ASSERT_TRUE(runUntil([&] { return form->Pr1->value() > 0 || finished(); }));
        ASSERT_FALSE(finished()) << lines().join('\n').toStdString();
        for (QPushButton* button : {form->Button2, form->Button4, form->B5}) {
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        }

        action.act(*form);

        ASSERT_TRUE(runUntil([&] { return finished(); }, 30000));
        EXPECT_TRUE(lines().contains(Succeeded)) << lines().join('\n').toStdString();
        // The erase, every block, and marker 1: the update's own requests and no other.
        std::vector<std::uint8_t> expected{Cmd::EraseProgram};
        expected.insert(expected.end(), ImageBlocks, Cmd::WriteBlock);
        expected.push_back(Cmd::WriteParam);
        const std::vector<std::uint8_t> sent = commandsSinceTheErase();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent.begin(), sent.end()))
            << "after the erase " << sent.size() << " requests, not " << expected.size();
        for (QPushButton* button : {form->Button2, form->Button4, form->B5}) {
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
        }
        form->Timer1->setEnabled(false);
        form->Timer1Timer();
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

// The engine refuses a maintenance command while an update runs, whatever called it.
TEST_F(UpdateOwnsDeviceTest, TheEngineSendsNoMaintenanceCommandWhileAnUpdateRuns) {
    form->B1Click();
    ASSERT_TRUE(form->Update.running());
    form->Timer2->setEnabled(false);
    device->clearLog();
    for (void (TMForm::*click)() :
         {&TMForm::Button2Click, &TMForm::B5Click, &TMForm::Button4Click, &TMForm::Button3Click,
          &TMForm::Button6Click, &TMForm::Timer4Timer}) {
        (form.get()->*click)();
    }
    EXPECT_TRUE(device->transfers().empty());
    EXPECT_EQ(lines().count(ServiceRefusedLine), 6);
    form->Update.stop();
    form->B5Click();
    EXPECT_FALSE(device->transfers().empty()) << "refused after the update had ended";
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
            form->Timer1Timer();
            ASSERT_TRUE(form->B1->isEnabled());
            device->clearLog();
            questions.clear();
            answer = goOn;
            bool sentBeforeTheAnswer = true;
            onQuestion = [&](const BoxRequest&) {
                sentBeforeTheAnswer = !device->transfers().empty();
            };

            form->B1Click();

            ASSERT_EQ(questions.size(), 1u);
            EXPECT_FALSE(sentBeforeTheAnswer);
            EXPECT_TRUE(questions[0].text.contains(c.says)) << questions[0].text.toStdString();
            EXPECT_TRUE(questions[0].text.contains(QStringLiteral("не меньше 3600 мВ")));
            if (!goOn) {
                EXPECT_TRUE(device->transfers().empty());
                EXPECT_FALSE(form->Update.running());
                continue;
            }
            ASSERT_TRUE(runUntil([&] { return finished(); }, 30000));
            EXPECT_TRUE(lines().contains(Succeeded)) << lines().join('\n').toStdString();
            device->setBatteryRaw(VirlokDevice::DefaultBatteryRaw);
        }
    }
}

TEST_F(UpdateOwnsDeviceTest, AGoodBatteryAsksNothing) {
    form->B1Click();
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(form->Update.running());
}

// The question's event loop lets the device go and another take its place: the answer was
// about the first, so nothing is sent to either.
TEST_F(UpdateOwnsDeviceTest, AnAnswerCountsOnlyForTheDeviceItWasAbout) {
    device->setBatteryRaw(0);
    form->Timer1Timer();
    device->clearLog();
    const auto replacement = std::make_shared<VirlokDevice>();
    onQuestion = [&](const BoxRequest&) {
        bus.unplug(slot);
        bus.plug(replacement);
        settle();
    };
    form->B1Click();
    EXPECT_TRUE(device->transfers().empty());
    const auto replacementGot = replacement->commands();
    for (const std::uint8_t command : {Cmd::WriteParam, Cmd::PrepareUpdate, Cmd::EraseProgram}) {
        EXPECT_EQ(std::count(replacementGot.begin(), replacementGot.end(), command), 0) << command;
    }
    EXPECT_FALSE(form->Update.running());
}

// A Вирлок-18 that another program held is tried again at the poll's interval, and taken up
// in the usual way once that program lets it go.
using BusyDeviceTest = FormFixture;

TEST_F(BusyDeviceTest, ABusyDeviceIsTakenOnceItIsFree) {
    const int slot = bus.plug(std::make_shared<VirlokDevice>());
    bus.setOpenFailure(slot, OpenFailure::Busy);
    openForm();
    form->Timer1->setEnabled(false);
    const QString busy = busyLine("sim:" + QString::number(slot));
    form->Timer1Timer();
    form->Timer1Timer();
    EXPECT_EQ(lines(), QStringList{busy}) << "said other than once per plug-in";
    EXPECT_FALSE(form->B1->isEnabled());

    bus.setOpenFailure(slot, OpenFailure::None);
    form->Timer1Timer();
    form->Timer1Timer();
    EXPECT_EQ(lines(), (QStringList{busy, Connected}));
    EXPECT_TRUE(form->B1->isEnabled());
}

}  // namespace
}  // namespace virlok::test
