#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/update_image.h"
#include "engine/update_outcome.h"

namespace virlok {

class SqliteDatabase;

// One update as the history keeps it. Times are ISO 8601 in UTC, to the millisecond.
struct UpdateRecord {
    std::int64_t id = 0;
    std::string started;
    // None while the update runs, and for ever after one that a crash, a kill or a power loss
    // cut off: shown as interrupted.
    std::optional<std::string> ended;
    std::optional<std::string> serial;
    // The device's node (hidraw) or interface path (Windows).
    std::string device;
    std::optional<std::string> versionBefore;
    std::optional<std::int64_t> markerBefore;
    std::string imageSha256;
    // "built-in", "file", "system" or "placeholder"; the file's path beside it.
    std::string imageSource;
    std::optional<std::string> imagePath;
    // The firmware's version as the image's signed manifest gives it, and the signer's key ID;
    // none for an image that is not signed, and in records of programs that did not check.
    std::optional<std::string> imageVersion;
    std::optional<std::string> signerKey;
    // Written without a good signature, as a developer asked (`--allow-unsigned`).
    bool imageUnsigned = false;
    // outcomeWord() of how it ended; none while it runs, or when it was cut off.
    std::optional<std::string> outcome;
    std::optional<std::string> reason;
    // Nothing was sent to the device.
    bool refused = false;
    // "window" or "command-line".
    std::string face;
    std::string programVersion;
    std::int64_t blocksConfirmed = 0;
    // The record's own name, the same on every station and in the central store, and how often
    // it was written: 1 at its begin, one more at its end.
    std::string uuid;
    std::int64_t changeCount = 0;
    // The station that wrote it, in records read from the central store, made fit to show there.
    std::optional<std::string> station;

    // The outcome as `history` gives it: a record without an end was interrupted.
    std::string shownOutcome() const {
        return ended ? outcome.value_or("") : outcomeWord(UpdateOutcome::Interrupted);
    }
};

// A new random (version 4) UUID in its usual text form: a record's, a station's.
std::string newUuid();

// A record started now, with what the image and the face give: the image's SHA-256, where
// it came from, the face's name and the program's version.
UpdateRecord recordFor(const UpdateImage& image, std::string face);

// A record's outcome in the program's own words, for the window and the command line's table.
QString outcomeText(const UpdateRecord& record);
// Where its image came from, in a few words, with the first 12 digits of its SHA-256.
QString imageText(const UpdateRecord& record);
// Which face wrote it.
QString faceText(const UpdateRecord& record);
// When it started, in local time.
QString startedText(const UpdateRecord& record);

// Which records `history` shows, newest first; a limit of 0 shows them all.
struct HistoryFilter {
    std::optional<std::string> serial = {};
    std::optional<std::string> device = {};
    std::int64_t limit = 0;
};

// The update history in one SQLite file, shared by every face, thread and process of the
// user: write-ahead logging with a busy time-out lets them write side by side, each record in
// a transaction of its own.
//
// Writing never endangers an update: what cannot be written (a read-only or full disk, a lock
// held past the time-out) is said once per history object, in the program's words, and the
// update goes on. A file that is no database, fails its check, or has triggers or views in
// its schema (which this program never makes) is kept aside under a new name, never deleted,
// and a new history is started. A file or directory that is not the user's alone (a symlink in
// its place, another owner, write access for others) is not used at all: said in the same way,
// and the update goes on without a record.
class UpdateHistory {
public:
    // How long a writer waits for another's lock before it gives its record up.
    static constexpr int BusyTimeoutMs = 5000;
    static constexpr int SchemaVersion = 3;

    explicit UpdateHistory(std::filesystem::path file);
    ~UpdateHistory();
    UpdateHistory(const UpdateHistory&) = delete;
    UpdateHistory& operator=(const UpdateHistory&) = delete;

    // The user's history, and the demo's, beside it in the user's state directory.
    static std::filesystem::path userFile();
    static std::filesystem::path demoFile();
    // The user's history when its directory can be made; otherwise a history that says why at
    // its first record.
    static std::shared_ptr<UpdateHistory> forUser();
    static std::shared_ptr<UpdateHistory> forDemo();

    const std::filesystem::path& file() const { return file_; }

    // What each writing call returns: the record's id where it was written, and what is to be
    // said to the user (a history kept aside, or a record that could not be written), at most
    // once of each kind.
    struct Written {
        std::optional<std::int64_t> id;
        std::vector<QString> notices;
    };
    // A record without an end, before anything is sent to the device.
    Written begin(const UpdateRecord& record);
    // Its end.
    Written finish(std::int64_t id, const std::string& outcome, const std::string& reason,
                   std::int64_t blocksConfirmed);
    // A record that is whole at once.
    Written add(const UpdateRecord& record);
    // A refusal that sent the device nothing, whichever face refused: `record` as it began,
    // ended at once with `outcome` and why.
    Written addRefusal(UpdateRecord record, UpdateOutcome outcome, const std::string& reason);

    // The records the filter asks for, newest first. Throws VirlokError when the file is
    // there but cannot be read as a history, or is not to be used.
    std::vector<UpdateRecord> read(const HistoryFilter& filter) const;

    // The records the central store does not have as they stand, oldest first, at most
    // `limit`: never forwarded, or changed since (ended after their begin was forwarded).
    // Throws what keeps the file from being read.
    std::vector<UpdateRecord> pending(std::size_t limit);
    // After the central transaction that carried them committed: each record (by its UUID) is
    // forwarded as far as the change count sent. A later change stays pending.
    void markForwarded(const std::vector<std::pair<std::string, std::int64_t>>& forwarded);
    // How many records wait to be forwarded; 0 where there is no file yet.
    std::int64_t waitingCount() const;
    // Called after each record written or ended, outside the history's lock: the forwarder
    // wakes at it.
    void setOnWritten(std::function<void()> onWritten);

    // Now, as the history writes its times.
    static std::string now();

private:
    static std::shared_ptr<UpdateHistory> historyAt(std::filesystem::path (*file)());
    // The open connection, opened (and the file checked, kept aside or made) at the first
    // write; throws what keeps it from opening.
    SqliteDatabase& writer(std::vector<QString>& notices);
    std::optional<std::int64_t> insert(const UpdateRecord& record, std::vector<QString>& notices);
    template <class Write>
    Written guarded(Write write);
    void failed(const std::exception& error, std::vector<QString>& notices);

    std::filesystem::path file_;
    // Why there is no file to write to (its directory could not be made); said at the first
    // record.
    std::optional<std::string> unavailable_;
    mutable std::mutex mutex_;
    std::unique_ptr<SqliteDatabase> writer_;
    bool toldFailure_ = false;
    // What opening the writer had to say when the forwarder opened it, which has no one to tell:
    // said with the next record a face writes.
    std::vector<QString> heldNotices_;
    std::function<void()> onWritten_;
};

}  // namespace virlok
