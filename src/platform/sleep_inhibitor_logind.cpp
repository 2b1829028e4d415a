// systemd-logind's "sleep" inhibitor in "block" mode over the system bus. logind hands out a
// file descriptor; the inhibitor holds until every copy of it is closed.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include "platform/sleep_inhibitor.h"

namespace virlok {

namespace {

// Long enough for a busy logind, short enough not to hold up the click that starts an update.
constexpr int InhibitTimeoutMs = 2000;

class LogindInhibitor : public SleepInhibitor {
public:
    explicit LogindInhibitor(QDBusUnixFileDescriptor descriptor)
        : descriptor_(std::move(descriptor)) {}

private:
    // Closes its copy of the descriptor when destroyed, which ends the inhibitor.
    QDBusUnixFileDescriptor descriptor_;
};

}  // namespace

std::unique_ptr<SleepInhibitor> inhibitSleep(const QString& why) {
    // Qt's bus connections need an application object; the window and the command line both
    // make one, so only a program without it goes on without an inhibitor. The call may come
    // from any thread: the command line updates each device on a thread of its own.
    if (QCoreApplication::instance() == nullptr) {
        return nullptr;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return nullptr;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("virlok-updater") << why
         << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, InhibitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return nullptr;
    }
    auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid()) {
        return nullptr;
    }
    return std::make_unique<LogindInhibitor>(std::move(descriptor));
}

}  // namespace virlok
