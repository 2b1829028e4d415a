#include "ui/history_window.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QApplication>
#include <QPointer>
#include <mutex>
#include <thread>

#include "engine/central_store.h"
#include "platform/error.h"
#include "protocol/device_text.h"

namespace virlok {

namespace {

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

HistoryWindow::HistoryWindow(const UpdateHistory& history, std::optional<std::string> serial,
                             std::optional<CentralTarget> central, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(serial ? QStringLiteral("История обновлений Вирлок-18 № ") +
                                QString::fromStdString(*serial)
                          : QStringLiteral("История обновлений Вирлок-18"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 320);

    Caption = new QLabel(central ? QStringLiteral("&Обновления на этой станции, новые первыми; "
                                                  "записи центрального сервера загружаются…")
                                 : QStringLiteral("&Обновления, новые первыми"),
                         this);
    Caption->setWordWrap(true);
    Table = new QTableWidget(0, 5, this);
    Table->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Итог"),
                                      QStringLiteral("Причина"), QStringLiteral("Образ"),
                                      QStringLiteral("Откуда")});
    Table->setAccessibleName(QStringLiteral("Обновления, новые первыми"));
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setTabKeyNavigation(false);
    Table->verticalHeader()->setVisible(false);
    Table->horizontalHeader()->setStretchLastSection(true);
    Caption->setBuddy(Table);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Caption);
    layout->addWidget(Table);
    layout->addWidget(buttons);

    try {
        fill(history.read({.serial = serial, .device = {}, .limit = 0}));
    } catch (const VirlokError& error) {
        Caption->setText(QString::fromStdString(error.what()));
    }
    if (Table->rowCount() == 0) {
        Table->setAccessibleDescription(QStringLiteral("Записей нет"));
    }
    Table->setFocus();
    if (central) {
        readCentral(*central, std::move(serial));
    }
}

HistoryWindow::~HistoryWindow() {
    closed_->store(true);
}

void HistoryWindow::readCentral(const CentralTarget& central, std::optional<std::string> serial) {
    // Never on the window's thread: the network may take its time, and a window closed
    // meanwhile only ends the read. The answer is handed over under a lock of its own; the
    // queued call only says it is there.
    struct Answer {
        std::mutex mutex;
        std::vector<UpdateRecord> records;
        QString caption;
        bool read = false;
    };
    auto answer = std::make_shared<Answer>();
    const QPointer<HistoryWindow> window(this);
    std::thread([window, central, serial, closed = closed_, answer] {
        const StopAsked stop = [closed] { return closed->load(); };
        {
            const std::lock_guard lock(answer->mutex);
            try {
                auto store = CentralStore::open(central, stop);
                answer->records = store->read({.serial = serial, .station = {}, .limit = 0}, stop);
                answer->caption =
                    QStringLiteral("&Обновления на всех станциях (центральный сервер ") +
                    QString::fromStdString(store->host()) + QStringLiteral("), новые первыми");
                answer->read = true;
            } catch (const VirlokError& error) {
                answer->caption = QStringLiteral("&Обновления на этой станции, новые первыми. ") +
                                  QString::fromStdString(error.what());
            }
        }
        QMetaObject::invokeMethod(
            qApp,
            [window, answer] {
                if (!window) {
                    return;
                }
                const std::lock_guard lock(answer->mutex);
                if (answer->read) {
                    window->fill(answer->records);
                }
                window->Caption->setText(answer->caption);
                emit window->centralAnswered();
            },
            Qt::QueuedConnection);
    }).detach();
}

void HistoryWindow::fill(const std::vector<UpdateRecord>& records) {
    Table->setRowCount(static_cast<int>(records.size()));
    Table->setAccessibleDescription(records.empty() ? QStringLiteral("Записей нет") : QString());
    for (int row = 0; row < Table->rowCount(); ++row) {
        const UpdateRecord& record = records[static_cast<std::size_t>(row)];
        Table->setItem(row, 0, cell(startedText(record)));
        Table->setItem(row, 1, cell(outcomeText(record)));
        Table->setItem(row, 2,
                       cell(QString::fromStdString(shownDeviceText(record.reason.value_or("")))));
        Table->setItem(row, 3, cell(imageText(record)));
        Table->setItem(row, 4,
                       cell(record.station ? faceText(record) + QStringLiteral(", станция ") +
                                                 QString::fromStdString(*record.station)
                                           : faceText(record)));
    }
    Table->resizeColumnsToContents();
    if (Table->rowCount() > 0) {
        Table->setCurrentCell(0, 0);
    }
}

}  // namespace virlok
