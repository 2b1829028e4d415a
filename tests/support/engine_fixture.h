#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/connection_texts.h"
#include "engine/status_monitor.h"
#include "engine/update_engine.h"
#include "protocol/commands.h"
#include "protocol/image_block.h"
#include "sim/virlok_device.h"
#include "support/device_counts.h"
#include "support/recording_host.h"
#include "support/recording_session.h"

namespace virlok::test {

// An image whose every byte tells where it belongs, so that a block written to the wrong place
// shows.
inline std::vector<std::uint8_t> patternImage() {
    std::vector<std::uint8_t> image(ImageSize);
    for (std::size_t index = 0; index < image.size(); ++index) {
        image[index] = static_cast<std::uint8_t>(index * 13 + 5);
    }
    return image;
}

// The engine on its own: a simulated Вирлок-18 attached to the link, the poll and the update
// engine on it, and a recording face and loop in place of a window or a terminal. Nothing runs
// on a thread of its own: run() goes from the start to the end in the test's call.
class EngineFixture : public ::testing::Test {
protected:
    static constexpr std::size_t ImageBlocks = ImageSize / BlockSize;
    static constexpr std::size_t BlocksPerBurst = ImageBlocks / BurstsPerImage;

    EngineFixture() {
        connection.ModelText = ModelNumberText;
        connection.ModelCode = ModelCode18;
        link.attach(device);
        update.onEnded([this] { report.endings.push_back(update.outcome()); });
    }

    std::size_t blocksWritten() const { return countOf(device, Cmd::WriteBlock); }

    // The measuring program as the engine finds it here: none of the user's own left. The
    // system's own end would signal every process of that name the user runs, on a machine
    // shared with other tests.
    static CompanionOutcome noCompanion() { return {}; }

    VirlokDevice device;
    RecordingHost host;
    DeviceLink link{host};
    ConnectionState connection;
    RecordingSession report;
    std::vector<std::uint8_t> image = patternImage();
    StatusMonitor monitor{link, connection, report};
    UpdateEngine update{link,    connection,     report,       report,
                        monitor, {image, false}, inhibitSleep, noCompanion};
};

}  // namespace virlok::test
