// What assistive technology is offered of the window (names, captions, reading order, the
// windows as frames, the never-shown controls withheld) and where the keyboard focus is after an
// update. The AT-SPI side, with the message list's events, is screen_reader_test.

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <utility>
#include <vector>

#include "sim/demo/device_bench.h"
#include "support/device_lines.h"
#include "support/virlok_fixture.h"

namespace virlok::test {
namespace {

QAccessibleInterface* accessibleOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

class AccessibilityTest : public VirlokFixture {
protected:
    // What the window's interface offers as its children, checked to agree with their indices.
    std::vector<QObject*> offered() {
        QAccessibleInterface* window = accessibleOf(form.get());
        std::vector<QObject*> children;
        for (int index = 0; index < window->childCount(); ++index) {
            QAccessibleInterface* child = window->child(index);
            EXPECT_EQ(window->indexOfChild(child), index);
            children.push_back(child->object());
        }
        return children;
    }

    int readingPosition(QObject* control) {
        const std::vector<QObject*> children = offered();
        return static_cast<int>(std::find(children.begin(), children.end(), control) -
                                children.begin());
    }
};

TEST_F(AccessibilityTest, EveryControlHasANameThatSaysWhatItIs) {
    pollTick();
    const std::vector<std::pair<QWidget*, QString>> names = {
        {form->B1, "Обновление прошивки"},
        {form->Pr1, "Ход обновления прошивки"},
        {form->E1, "Серийный номер"},
        {form->L33, "Серийный номер"},
        {form->L44, "Батарейка"},
        {form->L3, "4194мВ"},
        {form->Label1, "Текущая версия прошивки I1.08"},
        {form->LB, "Сообщения"},
        {form->Panel1, "Панель сообщений"},
        {form->Button1, "Очистка экрана"},
        {form->B5, "стереть биты записи"},
        {form->Button4, "Запись номера"},
        {form->Button2, "Стереть чип"},
    };
    for (const auto& [control, name] : names) {
        EXPECT_EQ(accessibleOf(control)->text(QAccessible::Name), name) << name.toStdString();
    }
    const std::vector<QWidget*> outOfSight = {form->B5, form->Button4, form->Button2};
    for (QWidget* control : outOfSight) {
        EXPECT_TRUE(accessibleOf(control)
                        ->text(QAccessible::Description)
                        .startsWith(QStringLiteral("Служебная команда")));
    }
}

TEST_F(AccessibilityTest, CaptionsAreTiedToTheirFieldsAndReadBeforeThem) {
    const std::vector<std::pair<QWidget*, QWidget*>> fieldsAndCaptions = {{form->E1, form->L33},
                                                                          {form->L3, form->L44}};
    for (const auto& [field, caption] : fieldsAndCaptions) {
        const auto labels = accessibleOf(field)->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0].first->object(), caption);
        EXPECT_LT(readingPosition(caption), readingPosition(field));
    }
}

TEST_F(AccessibilityTest, WindowIsAFrameThatOffersEveryControlButTheNeverShownOnes) {
    QAccessibleInterface* window = accessibleOf(form.get());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), form->windowTitle());

    const std::vector<QObject*> children = offered();
    const std::vector<QWidget*> neverShown = {form->Button3, form->Button6, form->L4};
    for (QWidget* control : neverShown) {
        EXPECT_EQ(std::count(children.begin(), children.end(), control), 0);
        EXPECT_EQ(window->indexOfChild(accessibleOf(control)), -1);
    }
    const std::vector<QWidget*> shown = {form->B1,      form->Pr1,     form->E1,    form->Label1,
                                         form->L33,     form->L3,      form->L44,   form->B5,
                                         form->Button4, form->Button2, form->Panel1};
    for (QWidget* control : shown) {
        EXPECT_EQ(std::count(children.begin(), children.end(), control), 1);
    }
    EXPECT_EQ(children.size(), shown.size());
}

TEST_F(AccessibilityTest, DemoBenchIsAFrameToo) {
    SimHidBus benchBus;
    DeviceBench bench(benchBus);
    EXPECT_EQ(accessibleOf(&bench)->role(), QAccessible::Window);
}

// Space starts an update on a focused B1; the update disables B1, and Qt leaves the window
// without a focused control. The focus comes back to B1 with the next poll that enables it, so
// that Space starts the next one (the second case does), unless the user has put it elsewhere.
TEST_F(AccessibilityTest, FocusReturnsToB1AfterAnUpdateUnlessTheUserMovedIt) {
    struct Case {
        const char* name;
        QWidget* focusedBefore;
        QWidget* focusedDuring;
        QWidget* focusedAfter;
    };
    const std::vector<Case> cases = {
        {"B1 focused", form->B1, nullptr, form->B1},
        {"the user clicks into the serial field meanwhile", form->B1, form->E1, form->E1},
        {"the serial field focused", form->E1, nullptr, form->E1},
    };
    switchPoll(true);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), EventLimitMs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runUntil([&] { return form->B1->isEnabled(); }));
        c.focusedBefore->setFocus();
        if (c.focusedBefore == form->B1) {
            QTest::keyClick(form->B1, Qt::Key_Space);
        } else {
            // As a screen reader's press does: B1 does not take the focus.
            form->B1->click();
        }
        // The click is a request to the session, which disables B1 once the update starts.
        ASSERT_TRUE(runUntil([&] { return !form->B1->isEnabled(); }));
        if (c.focusedDuring != nullptr) {
            c.focusedDuring->setFocus();
        }
        ASSERT_TRUE(runUntil([&] { return lines().contains(Succeeded); }, 60000));
        ASSERT_TRUE(runUntil([&] { return form->B1->isEnabled(); }));
        EXPECT_EQ(QApplication::focusWidget(), c.focusedAfter);
    }
}

}  // namespace
}  // namespace virlok::test
