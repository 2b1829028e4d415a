#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <initializer_list>

#include "ui/tmform.h"

namespace virlok {

namespace {

// Marks a control of a window that assistive technology is not offered.
constexpr char Withheld[] = "withheldFromAssistiveTechnology";

const QString MaintenanceCommand =
    QStringLiteral("Служебная команда устройства; кнопка за пределами видимой части окна");

// A top-level window as a frame, offering its children as Qt does, less the withheld ones.
class FrameAccessible final : public QAccessibleWidget {
public:
    explicit FrameAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(offered().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> children = offered();
        return index >= 0 && index < children.size() ? children[index] : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const QList<QAccessibleInterface*> children = offered();
        for (qsizetype index = 0; index < children.size(); ++index) {
            if (children[index]->object() == child->object()) {
                return static_cast<int>(index);
            }
        }
        return -1;
    }

private:
    QList<QAccessibleInterface*> offered() const {
        QList<QAccessibleInterface*> children;
        const int all = QAccessibleWidget::childCount();
        for (int index = 0; index < all; ++index) {
            QAccessibleInterface* child = QAccessibleWidget::child(index);
            if (child != nullptr && !child->object()->property(Withheld).toBool()) {
                children.append(child);
            }
        }
        return children;
    }
};

QAccessibleInterface* frameFactory(const QString& className, QObject* object) {
    if (!object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    const QMetaObject* type = object->metaObject();
    // Only under the window's own class: Qt describes the classes it knows itself, and a window
    // being destroyed is a plain QWidget by then, which must not be described anew.
    if (type == &QWidget::staticMetaObject || className != QLatin1String(type->className()) ||
        !widget->isWindow() || widget->windowType() != Qt::Window) {
        return nullptr;
    }
    return new FrameAccessible(widget);
}

}  // namespace

void exposeWindowsAsFrames() {
    // Qt installs a factory once only.
    QAccessible::installFactory(&frameFactory);
}

void describeForAssistiveTechnology(TMForm& form) {
    form.L33->setBuddy(form.E1);
    form.L44->setBuddy(form.L3);
    // The window makes the battery's value before its caption; a screen reader reads them in
    // that order unless the caption comes first among the window's children.
    form.L44->stackUnder(form.L3);

    form.Pr1->setAccessibleName(QStringLiteral("Ход обновления прошивки"));
    form.LB->setAccessibleName(QStringLiteral("Сообщения"));
    form.Panel1->setAccessibleName(QStringLiteral("Панель сообщений"));
    form.Button1->setAccessibleDescription(QStringLiteral("Очищает список сообщений"));
    for (QPushButton* button : {form.B5, form.Button4, form.Button2}) {
        button->setAccessibleDescription(MaintenanceCommand);
    }
    // Never shown, never changed: nothing a screen reader should offer.
    for (QWidget* control : std::initializer_list<QWidget*>{form.Button3, form.Button6, form.L4}) {
        control->setProperty(Withheld, true);
    }
}

}  // namespace virlok
