#include "cli/device_session.h"

#include "device/commands.h"
#include "device/connection_texts.h"

namespace virlok::cli {

namespace {

// The window's timer intervals: the least gap after a burst, and before the completion.
constexpr int BurstIntervalMs = 1;
constexpr int CompletionIntervalMs = 2;

}  // namespace

DeviceSession::DeviceSession(std::unique_ptr<FeatureDevice> connection, SessionOutput output,
                             std::span<const std::uint8_t> image)
    : connection_(std::move(connection)),
      output_(std::move(output)),
      update_(link_, state_, *this, image) {
    state_.ModelText = ModelNumberText;
    state_.ModelCode = ModelCode18;
    state_.ConnectionAnnounced = true;
    link_.ActiveDevice = connection_.get();
}

const PollReading& DeviceSession::poll() {
    monitor_.tick();
    return monitor_.lastReading();
}

UpdateOutcome DeviceSession::update(const StopRequested& stopRequested) {
    if (stopRequested()) {
        return update_.outcome();
    }
    update_.start();
    while (burstOn_ || completionOn_) {
        if (stopRequested()) {
            update_.stop();
            break;
        }
        if (burstOn_) {
            sleepMs(BurstIntervalMs);
            update_.burstTick();
        } else {
            sleepMs(CompletionIntervalMs);
            update_.completionTick();
        }
    }
    return update_.outcome();
}

void DeviceSession::appendLine(std::string_view line) {
    output_.line(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

// Nobody is there to close a box: the text goes with the other lines.
void DeviceSession::showBox(std::string_view text, std::string_view /*caption*/) {
    appendLine(text);
}

void DeviceSession::sleepMs(int milliseconds) {
    output_.sleep(milliseconds);
}

void DeviceSession::addLine(const QString& line) {
    output_.line(line);
}

void DeviceSession::setProgress(int value) {
    output_.progress(value, progressMaximum_);
}

void DeviceSession::showNotice(const QString& text) {
    output_.line(text);
}

void DeviceSession::switchTimer(EngineTimer timer, bool on) {
    if (timer == EngineTimer::Burst) {
        burstOn_ = on;
    } else if (timer == EngineTimer::Completion) {
        completionOn_ = on;
    }
}

}  // namespace virlok::cli
