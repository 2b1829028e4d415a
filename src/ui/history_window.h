#pragma once

#include <QDialog>
#include <QLabel>
#include <QTableWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "engine/central_settings.h"
#include "engine/update_history.h"

namespace virlok {

// The updates of one device (by its serial number), or of every device when the serial is not
// known, newest first: a table a screen reader reads cell by cell with its column's header.
// With a central store configured, its records, every station's, read on a thread of its own
// while the window shows this station's; the caption says which it shows.
class HistoryWindow final : public QDialog {
    Q_OBJECT
public:
    HistoryWindow(const UpdateHistory& history, std::optional<std::string> serial,
                  std::optional<CentralTarget> central = std::nullopt, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    QLabel* Caption;
    QTableWidget* Table;

signals:
    // The central store's records are shown, or the reason they could not be read.
    void centralAnswered();

private:
    void fill(const std::vector<UpdateRecord>& records);
    void readCentral(const CentralTarget& central, std::optional<std::string> serial);

    // Set when the window goes: the central read gives up at its next slice.
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace virlok
