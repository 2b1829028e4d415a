#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace virlok::cli {

enum class Command { Help, Version, List, Status, Update, History, CentralSchema };

struct Options {
    Command command = Command::Help;
    std::optional<std::string> device;
    std::optional<std::string> image;
    // `history --serial S`: the records of one serial number.
    std::optional<std::string> serial;
    // `history --central --station NAME`: one station's records.
    std::optional<std::string> station;
    // `history --forward`: the pending records to the central store, now.
    bool forward = false;
    // `history --central`: the central store's records rather than this station's.
    bool central = false;
    // `status` and `update --serial S[,S…]`: only the devices with these serial numbers.
    std::vector<std::string> serials;
    // `history --limit N`; 0 shows every record.
    std::int64_t limit = 0;
    bool json = false;
    bool yes = false;
    bool force = false;
    bool all = false;
    // `update --allow-older`: a signed image older than the device's firmware is written.
    bool allowOlder = false;
    // `update --allow-unsigned`: an image file without a good signature is written, as a
    // developer may ask for their own builds; said and recorded.
    bool allowUnsigned = false;
    // `update --watch`: a station, which updates every device attached and every one that
    // arrives, once a plug-in, until it is stopped.
    bool watch = false;
    // `update --watch --reinstall`: a device that has the image's version already is written
    // again rather than passed over.
    bool reinstall = false;
    // `update --watch --parallel N`: at most N updates at once; 0: as many as are attached.
    std::int64_t parallel = 0;
};

// Whether the arguments (program name excluded) are the command line's rather than the
// window's. The window gets only `--image FILE` and Qt's own options with their values; a
// command, or any other argument (a mistyped command or option, a missing value), goes to the
// command line, which refuses what it does not take with a usage error.
bool isCommandLine(const std::vector<std::string>& arguments);

// Throws VirlokError with a message for the user on arguments it does not take, naming the
// nearest command or option when one is near enough.
Options parseOptions(const std::vector<std::string>& arguments);

// The text of `--help`, with the executable's name in its examples.
std::string helpText(const std::string& program);

}  // namespace virlok::cli
