/*
 * Shows an error that a handler let pass in a box titled with the application's name.
 */
#include "platform/handler_guard.h"

#include <QCoreApplication>

#include "platform/message_box.h"

namespace virlok {

void reportUnhandled(const std::exception& error) {
    showMessageBox(QString::fromUtf8(error.what()), QCoreApplication::applicationName(),
                   BoxIcon::Error);
}

}  // namespace virlok
