// The status line's text held for a poll tick: only what the tick ends with reaches the label.

#include <QStringList>

#include <gtest/gtest.h>

#include "engine/status_hold.h"

namespace virlok::test {
namespace {

class StatusHoldTest : public ::testing::Test {
protected:
    QStringList shown;
    StatusHold hold{[this](const QString& text) { shown.append(text); }};
};

TEST_F(StatusHoldTest, OutsideATickEveryTextIsShownAtOnce) {
    hold.show("");
    hold.show("Подключите устройство ");
    EXPECT_EQ(shown, QStringList({"", "Подключите устройство "}));
}

TEST_F(StatusHoldTest, ATickShowsOnlyItsLastTextWhenItEnds) {
    {
        const StatusHold::During tick(hold);
        hold.show("");
        hold.show("Текущая версия прошивки I1.08");
        EXPECT_TRUE(shown.isEmpty());
    }
    EXPECT_EQ(shown, QStringList({"Текущая версия прошивки I1.08"}));
    { const StatusHold::During quiet(hold); }
    EXPECT_EQ(shown.size(), 1);
}

// A message box in the middle of a tick shows the window as it stands, the emptied line too.
TEST_F(StatusHoldTest, AFlushShowsTheTextAsItStandsInTheMiddleOfATick) {
    {
        const StatusHold::During tick(hold);
        hold.show("");
        hold.flush();
        EXPECT_EQ(shown, QStringList({""}));
        hold.show("Перезагрузите прошивку");
    }
    EXPECT_EQ(shown, QStringList({"", "Перезагрузите прошивку"}));
}

TEST_F(StatusHoldTest, ATickInsideATickShowsNothingUntilTheOuterEnds) {
    {
        const StatusHold::During outer(hold);
        {
            const StatusHold::During inner(hold);
            hold.show("Зарядите батарею");
        }
        EXPECT_TRUE(shown.isEmpty());
    }
    EXPECT_EQ(shown, QStringList({"Зарядите батарею"}));
}

}  // namespace
}  // namespace virlok::test
