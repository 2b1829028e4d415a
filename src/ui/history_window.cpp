/*
 * Shows recorded updates in a read-only five-column table, in a dialog that deletes itself when
 * closed. The constructor builds the widgets, reads the history once and passes the records to
 * fill, which turns each into a row. A failed read leaves the table empty and puts the error's
 * text in the caption.
 */
#include "ui/history_window.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/error.h"

namespace virlok {

namespace {

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

HistoryWindow::HistoryWindow(const UpdateHistory& history, std::optional<std::string> serial,
                             QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(serial ? QStringLiteral("История обновлений Вирлок-18 № ") +
                                QString::fromStdString(*serial)
                          : QStringLiteral("История обновлений Вирлок-18"));
    // Closing deletes the object, so it must be created with new, and a pointer kept by the opener
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 320);

    auto* caption = new QLabel(QStringLiteral("&Обновления, новые первыми"), this);
    Table = new QTableWidget(0, 5, this);
    Table->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Итог"),
                                      QStringLiteral("Причина"), QStringLiteral("Образ"),
                                      QStringLiteral("Откуда")});
    Table->setAccessibleName(QStringLiteral("Обновления, новые первыми"));
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table for the close button instead of walking through the cells.
    Table->setTabKeyNavigation(false);
    Table->verticalHeader()->setVisible(false);
    Table->horizontalHeader()->setStretchLastSection(true);
    caption->setBuddy(Table);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(Table);
    layout->addWidget(buttons);

    try {
        // The title has already copied the serial, so it may be moved away here. The read comes
        // last because a failure writes to the caption and success needs Table.
        fill(history.read({.serial = std::move(serial), .device = {}, .limit = 0}));
    } catch (const VirlokError& error) {
        caption->setText(QString::fromStdString(error.what()));
    }
    // Zero rows means either that no record matched or that the read failed.
    if (Table->rowCount() == 0) {
        Table->setAccessibleDescription(QStringLiteral("Записей нет"));
    }
    Table->setFocus();
}

void HistoryWindow::fill(const std::vector<UpdateRecord>& records) {
    Table->setRowCount(static_cast<int>(records.size()));
    for (int row = 0; row < Table->rowCount(); ++row) {
        const UpdateRecord& record = records[static_cast<std::size_t>(row)];
        Table->setItem(row, 0, cell(startedText(record)));
        Table->setItem(row, 1, cell(outcomeText(record)));
        Table->setItem(row, 2, cell(QString::fromStdString(record.reason.value_or(""))));
        Table->setItem(row, 3, cell(imageText(record)));
        Table->setItem(row, 4, cell(faceText(record)));
    }
    // Widths come from the cells' contents, so this has to follow the loop.
    Table->resizeColumnsToContents();
    // A current cell gives the arrow keys a starting point; an empty table has no cell 0, 0.
    if (Table->rowCount() > 0) {
        Table->setCurrentCell(0, 0);
    }
}

}  // namespace virlok
