#include "platform/handler_guard.h"

#include <QCoreApplication>

#include "platform/message_box.h"

namespace virlok {

void ReportUnhandled(const std::exception& error) {
    ShowMessageBox(QString::fromUtf8(error.what()), QCoreApplication::applicationName(),
                   BoxIcon::Error);
}

}  // namespace virlok
