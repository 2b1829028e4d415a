// The window at start, the message list and the keyboard focus rules.

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "support/form_fixture.h"

namespace virlok::test {
namespace {

class WindowTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        openForm();
    }
};

TEST_F(WindowTest, StartsWithTitleCaptionsAndControlsInTheirStartState) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Прошивка версии I1.08 для Вирлок18 "));
    const ConnectionState connection = connectionState();
    EXPECT_EQ(connection.ModelText, form->windowTitle());
    EXPECT_EQ(form->B1->text(), QStringLiteral("Обновление прошивки"));
    EXPECT_EQ(form->L33->text(), QStringLiteral("Серийный номер"));
    EXPECT_EQ(form->L44->text(), QStringLiteral("Батарейка"));
    EXPECT_EQ(form->Button1->text(), QStringLiteral("Очистка экрана"));
    EXPECT_FALSE(form->B1->isEnabled());
    EXPECT_TRUE(form->Label1->text().isEmpty());
    EXPECT_TRUE(form->L3->text().isEmpty());
    EXPECT_TRUE(form->E1->text().isEmpty());
    EXPECT_EQ(form->Pr1->minimum(), 0);
    EXPECT_EQ(form->Pr1->maximum(), 127);
    EXPECT_EQ(form->Pr1->value(), 0);
    onSession([](SessionSide& side) {
        EXPECT_TRUE(side.poll.enabled());
        EXPECT_EQ(side.poll.interval(), 500);
    });
    EXPECT_FALSE(form->Timer4->enabled());
    EXPECT_FALSE(connection.SerialRead);
}

TEST_F(WindowTest, HasAFixedClientAreaAndNoMaximiseButton) {
    EXPECT_EQ(form->size(), QSize(568, 170));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(WindowTest, ControlsStandWhereTheLayoutPutsThem) {
    struct Placement {
        QWidget* control;
        QRect geometry;
    };
    const Placement placements[] = {
        {form->B1, {8, 5, 370, 42}},        {form->Pr1, {8, 53, 370, 16}},
        {form->E1, {8, 129, 257, 21}},      {form->Button2, {8, 243, 135, 25}},
        {form->Button3, {8, 289, 134, 25}}, {form->Button4, {173, 199, 133, 25}},
        {form->B5, {8, 199, 135, 25}},      {form->Button6, {173, 243, 133, 25}},
        {form->Panel1, {381, 0, 187, 170}}, {form->LB, {0, 0, 187, 145}},
        {form->Button1, {0, 145, 187, 25}},
    };
    for (const auto& [control, geometry] : placements) {
        EXPECT_EQ(control->geometry(), geometry) << control->metaObject()->className();
    }
    EXPECT_EQ(form->Label1->pos(), QPoint(11, 70));
    EXPECT_EQ(form->L3->pos(), QPoint(280, 129));
}

TEST_F(WindowTest, ServiceButtonsLieBelowTheVisibleAreaAndTwoAreHidden) {
    for (QWidget* button : {form->Button2, form->Button4, form->B5}) {
        EXPECT_GE(button->y(), form->height());
        EXPECT_FALSE(button->isHidden());
    }
    EXPECT_TRUE(form->Button3->isHidden());
    EXPECT_TRUE(form->Button6->isHidden());
    EXPECT_EQ(form->Button3->text(), QStringLiteral("Сереть биты опций"));
    EXPECT_EQ(form->Button6->text(), QStringLiteral("Button6"));
}

TEST_F(WindowTest, MessageListAppendsWithoutScrollingAndClears) {
    form->show();
    form->Button1Click();
    EXPECT_TRUE(lines().isEmpty());
    for (int i = 0; i < 40; ++i) {
        form->LB->append(QString::number(i));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(lines().size(), 40);
    EXPECT_EQ(lines().last(), QStringLiteral("39"));
    EXPECT_EQ(form->LB->verticalScrollBar()->value(), 0);

    form->LB->setCurrentRow(3);
    form->LBClick();
    EXPECT_EQ(lines().size(), 40);

    form->Button1->click();
    EXPECT_TRUE(lines().isEmpty());
}

// The layout table: 14-pixel lines in the message list, ten of them visible; the captions'
// letters take 13 of their 16-pixel cell, the battery value's 16 of 20.
TEST_F(WindowTest, MessageListLinesAndLabelFontsHaveTheLayoutsHeights) {
    form->show();
    for (int i = 0; i < 12; ++i) {
        form->LB->append(QStringLiteral("Прошивка прервана"));
    }
    QCoreApplication::processEvents();
    for (int row : {0, 1, 9}) {
        const QRect line = form->LB->visualItemRect(form->LB->item(row));
        EXPECT_EQ(line.height(), 14) << row;
        EXPECT_EQ(line.top(), 14 * row) << row;
    }
    EXPECT_GE(form->LB->viewport()->height(), 10 * 14);
    EXPECT_LT(form->LB->viewport()->height(), 11 * 14);
    EXPECT_EQ(form->L33->font().pixelSize(), 13);
    EXPECT_EQ(form->L44->font().pixelSize(), 13);
    EXPECT_EQ(form->L3->font().pixelSize(), 16);
}

TEST_F(WindowTest, OnlyB1IsATabStop) {
    for (QWidget* control : {static_cast<QWidget*>(form->Pr1), static_cast<QWidget*>(form->E1),
                             static_cast<QWidget*>(form->Button1), static_cast<QWidget*>(form->B5),
                             static_cast<QWidget*>(form->LB)}) {
        EXPECT_FALSE(control->focusPolicy() & Qt::TabFocus);
    }
    EXPECT_TRUE(form->B1->focusPolicy() & Qt::TabFocus);
}

// The service buttons are reached only with the arrow keys from B1.
TEST_F(WindowTest, ArrowKeysWalkFromB1ToTheHiddenServiceButtons) {
    form->B1->setEnabled(true);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), EventLimitMs));
    form->B1->setFocus();

    const std::vector<QWidget*> leftwards = {form->Panel1, form->B5, form->Button4, form->Button2,
                                             form->E1};
    for (QWidget* expected : leftwards) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }

    form->B1->setFocus();
    QTest::keyClick(form->B1, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), form->Pr1);
    QTest::keyClick(form->Pr1, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), form->E1);
    // The edit field keeps the arrows for itself.
    QTest::keyClick(form->E1, Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), form->E1);
}

TEST_F(WindowTest, SpaceOrEnterPressesAFocusedServiceButton) {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), EventLimitMs));
    form->B5->setFocus();
    QTest::keyClick(form->B5, Qt::Key_Space);
    QTest::keyClick(form->B5, Qt::Key_Return);
    settle();
    // Without a device each press reaches the default error report.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Устройство не подключено"));
    EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
}

}  // namespace
}  // namespace virlok::test
