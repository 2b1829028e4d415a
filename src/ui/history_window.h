#pragma once

#include <QDialog>
#include <QTableWidget>
#include <memory>
#include <optional>
#include <string>

#include "engine/update_history.h"

namespace virlok {

// The updates of one device (by its serial number), or of every device when the serial is not
// known, newest first: a table a screen reader reads cell by cell with its column's header.
class HistoryWindow final : public QDialog {
    Q_OBJECT
public:
    HistoryWindow(const UpdateHistory& history, std::optional<std::string> serial,
                  QWidget* parent = nullptr);

    QTableWidget* Table;

private:
    void fill(const std::vector<UpdateRecord>& records);
};

}  // namespace virlok
