// The update history: one SQLite file per user, written at an update's start and end.

#include "engine/update_history.h"

#include <QDateTime>
#include <QUuid>
#include <array>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/error.h"
#include "platform/storage/sqlite_database.h"
#include "platform/storage/state_directory.h"

namespace virlok {

namespace {

// Each entry takes the schema from the version before it to its own (its index + 1); a file
// made by an older program is brought up to date in one transaction when it is first written.
constexpr std::array<std::string_view, UpdateHistory::SchemaVersion> Migrations = {
    R"(CREATE TABLE updates (
           id INTEGER PRIMARY KEY,
           started TEXT NOT NULL,
           ended TEXT,
           serial TEXT,
           device TEXT NOT NULL,
           version_before TEXT,
           marker_before INTEGER,
           image_sha256 TEXT NOT NULL,
           image_source TEXT NOT NULL,
           image_path TEXT,
           outcome TEXT,
           reason TEXT,
           refused INTEGER NOT NULL DEFAULT 0,
           face TEXT NOT NULL,
           program_version TEXT NOT NULL,
           blocks_confirmed INTEGER NOT NULL DEFAULT 0);
       CREATE INDEX updates_by_serial ON updates (serial, id);
       CREATE INDEX updates_by_device ON updates (device, id);)",
    // Signed images: the manifest's version, the signer's key, and images written unsigned.
    // Columns added to the end leave every record as it was written.
    R"(ALTER TABLE updates ADD COLUMN image_version TEXT;
       ALTER TABLE updates ADD COLUMN signer_key TEXT;
       ALTER TABLE updates ADD COLUMN image_unsigned INTEGER NOT NULL DEFAULT 0;)",
    // The central store: each record's UUID, how often it was written, and how far the central
    // store has it. Records of older programs get their UUIDs here (version 4, random), and
    // count as written once, to be forwarded like any other.
    R"(ALTER TABLE updates ADD COLUMN uuid TEXT;
       ALTER TABLE updates ADD COLUMN change_count INTEGER NOT NULL DEFAULT 1;
       ALTER TABLE updates ADD COLUMN forwarded_count INTEGER NOT NULL DEFAULT 0;
       UPDATE updates SET uuid = lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' ||
           substr(hex(randomblob(2)), 2) || '-' || substr('89ab', 1 + abs(random()) % 4, 1) ||
           substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)));
       CREATE UNIQUE INDEX updates_by_uuid ON updates (uuid);
       CREATE INDEX updates_pending ON updates (id) WHERE forwarded_count < change_count;)",
};

constexpr std::string_view Columns =
    "id, started, ended, serial, device, version_before, marker_before, image_sha256, "
    "image_source, image_path, outcome, reason, refused, face, program_version, "
    "blocks_confirmed";
// The columns of the second schema: a file an older program made, and no program has written
// to since, is read as it stands, with none of them.
constexpr std::string_view SignedColumns = ", image_version, signer_key, image_unsigned";
constexpr std::string_view NoSignedColumns = ", NULL, NULL, 0";
// The columns of the third schema, after those of the second; a file of an older program has
// no UUIDs until it is first written.
constexpr std::string_view ForwardColumns = ", uuid, change_count";
constexpr std::string_view NoForwardColumns = ", NULL, 0";

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A free name beside the broken file, with the time it was found broken.
std::filesystem::path asideName(const std::filesystem::path& file) {
    const std::string stamp = QDateTime::currentDateTimeUtc()
                                  .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
                                  .toStdString();
    std::filesystem::path aside = file;
    // Appended to the name itself, not as a new path element: history.sqlite becomes
    // history.sqlite.broken- and the time stamp, in the same directory.
    aside += ".broken-" + stamp;
    // A second broken file within the same second gets -2, the next -3. The name is rebuilt from
    // the original each time, so the suffixes do not pile up.
    for (int count = 2; std::filesystem::exists(aside); ++count) {
        aside = file;
        aside += ".broken-" + stamp + "-" + std::to_string(count);
    }
    return aside;
}

// Moves the file and its journals aside together: what the journal holds belongs to it.
std::filesystem::path keepAside(const std::filesystem::path& file) {
    const std::filesystem::path aside = asideName(file);
    // This rename throws when it fails, and then no new history is started over the broken one;
    // guarded() turns the exception into a notice.
    std::filesystem::rename(file, aside);
    for (const char* journal : {"-wal", "-shm"}) {
        std::filesystem::path from = file;
        from += journal;
        std::filesystem::path to = aside;
        to += journal;
        // Either journal may be absent, and failing to move one does not stop the new history from
        // being started. SQLite finds a journal by the database's name plus its suffix, so the
        // moved ones still match the moved file.
        std::error_code ignored;
        if (std::filesystem::exists(from, ignored)) {
            std::filesystem::rename(from, to, ignored);
        }
    }
    return aside;
}

// A schema with more in it than this program makes: a trigger runs its author's statements at
// every record written (one that deletes what is inserted loses every record), and a view in
// a table's place shows what its author chose.
class ForeignSchema : public std::exception {
public:
    const char* what() const noexcept override {
        return "в схеме файла есть триггеры или представления, которых программа не делает";
    }
};

void refuseForeignSchema(SqliteDatabase& database) {
    if (database.scalar("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')") !=
        "0") {
        throw ForeignSchema();
    }
}

std::unique_ptr<SqliteDatabase> openChecked(const std::filesystem::path& file) {
    ensurePrivateFile(file);
    auto database = std::make_unique<SqliteDatabase>(utf8Path(withDirectoriesResolved(file)),
                                                     SqliteDatabase::Mode::ReadWriteCreate,
                                                     UpdateHistory::BusyTimeoutMs);
    const std::string verdict = database->scalar("PRAGMA quick_check");
    if (verdict != "ok") {
        throw SqliteFailure::corrupt(verdict);
    }
    refuseForeignSchema(*database);
    return database;
}

void migrate(SqliteDatabase& database) {
    // Every write of the journal reaches the disk before the record counts as written: a
    // record begun before an erase must outlive a power loss during it.
    database.execute("PRAGMA synchronous = FULL");
    // SQLite answers with the mode really in force, which may be the old one, so the answer is
    // compared. The switch has to come before BEGIN, as the journal mode cannot change to WAL
    // inside a transaction.
    if (database.scalar("PRAGMA journal_mode = WAL") != "wal") {
        throw VirlokError("журнал предзаписи (WAL) не включается");
    }
    // Takes the write lock before the version is read. With a plain BEGIN two programs could both
    // read 0 and both try to create the table; here the second waits and then reads the version
    // the first has set.
    database.execute("BEGIN IMMEDIATE");
    try {
        const int version = std::stoi(database.scalar("PRAGMA user_version"));
        // A newer file is left as it is. The exception is a plain VirlokError, so openMigrated()
        // does not try again and writer() does not move the file aside.
        if (version > UpdateHistory::SchemaVersion) {
            throw VirlokError("файл записан более новой версией программы (схема " +
                              std::to_string(version) + ")");
        }
        // A new file has user_version 0 and starts with Migrations[0]; a file already at
        // SchemaVersion runs no step.
        for (int next = version; next < UpdateHistory::SchemaVersion; ++next) {
            database.execute(Migrations[static_cast<std::size_t>(next)]);
        }
        // Set inside the transaction, so the tables and the number that describes them are
        // committed or rolled back together.
        database.execute("PRAGMA user_version = " + std::to_string(UpdateHistory::SchemaVersion));
        database.execute("COMMIT");
    } catch (...) {
        database.execute("ROLLBACK");
        throw;
    }
}

// Two programs that open a new history at once both switch it to the write-ahead log, and
// SQLite ends one of those lock waits at once rather than let them deadlock: that one tries
// again, for as long as a write would wait.
std::unique_ptr<SqliteDatabase> openMigrated(const std::filesystem::path& file) {
    // One deadline for all attempts, on the steady clock so that a change of the system time
    // cannot stretch or cut it. It is looked at only after a failure, so at least one attempt is
    // made.
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(UpdateHistory::BusyTimeoutMs);
    for (;;) {
        try {
            std::unique_ptr<SqliteDatabase> database = openChecked(file);
            migrate(*database);
            return database;
        } catch (const SqliteFailure& failure) {
            // Only a busy database is worth another attempt. Damage, a full disk and the like go
            // straight to the caller.
            if (!failure.busy() || std::chrono::steady_clock::now() >= giveUp) {
                throw;
            }
        }
        // By now the failed attempt's connection has been closed with its scope, so no lock of its
        // own is held during the pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

UpdateRecord recordAt(const SqliteStatement& row) {
    UpdateRecord record;
    record.id = row.integer(0);
    record.started = row.text(1);
    record.ended = row.optionalText(2);
    record.serial = row.optionalText(3);
    record.device = row.text(4);
    record.versionBefore = row.optionalText(5);
    if (!row.isNull(6)) {
        record.markerBefore = row.integer(6);
    }
    record.imageSha256 = row.text(7);
    record.imageSource = row.text(8);
    record.imagePath = row.optionalText(9);
    record.outcome = row.optionalText(10);
    record.reason = row.optionalText(11);
    record.refused = row.integer(12) != 0;
    record.face = row.text(13);
    record.programVersion = row.text(14);
    record.blocksConfirmed = row.integer(15);
    record.imageVersion = row.optionalText(16);
    record.signerKey = row.optionalText(17);
    record.imageUnsigned = row.integer(18) != 0;
    record.uuid = row.optionalText(19).value_or("");
    record.changeCount = row.integer(20);
    return record;
}

}  // namespace

std::string newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

UpdateRecord recordFor(const UpdateImage& image, std::string face) {
    UpdateRecord record;
    record.started = UpdateHistory::now();
    record.imageSha256 = sha256Hex(image.bytes);
    record.imageSource = image.origin;
    if (!image.path.empty()) {
        record.imagePath = image.path;
    }
    record.imageVersion = image.version;
    record.signerKey = image.signer;
    record.imageUnsigned = image.unsignedAllowed;
    record.face = std::move(face);
    record.programVersion = VIRLOK_VERSION;
    record.uuid = newUuid();
    return record;
}

QString outcomeText(const UpdateRecord& record) {
    const std::string shown = record.shownOutcome();
    if (const std::optional<UpdateOutcome> outcome = outcomeOfWord(shown)) {
        return outcomeText(*outcome);
    }
    return fromUtf8(shown);
}

QString imageText(const UpdateRecord& record) {
    QString source = fromUtf8(record.imageSource);
    if (record.imageSource == "built-in") {
        source = QStringLiteral("встроенный");
    } else if (record.imageSource == "placeholder") {
        source = QStringLiteral("заглушка");
    } else if (record.imagePath) {
        source = fromUtf8(*record.imagePath);
    }
    QString text =
        source + QStringLiteral(", SHA-256 ") + fromUtf8(record.imageSha256.substr(0, 12));
    if (record.imageVersion) {
        text += QStringLiteral(", версия ") + fromUtf8(*record.imageVersion);
    }
    if (record.signerKey) {
        text += QStringLiteral(", ключ ") + fromUtf8(*record.signerKey);
    }
    if (record.imageUnsigned) {
        text += QStringLiteral(", без подписи");
    }
    return text;
}

QString faceText(const UpdateRecord& record) {
    if (record.face == "window") {
        return QStringLiteral("окно");
    }
    if (record.face == "command-line") {
        return QStringLiteral("командная строка");
    }
    return fromUtf8(record.face);
}

// Turns the stored UTC time into local time: 22:30 UTC is shown as 01:30 of the next day at UTC+3.
// A text that does not parse is shown unchanged.
QString startedText(const UpdateRecord& record) {
    const QDateTime started = QDateTime::fromString(fromUtf8(record.started), Qt::ISODateWithMs);
    return started.isValid() ? started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             : fromUtf8(record.started);
}

// Opens and creates nothing: the file is first touched by a write, through writer(). An empty path
// stands for a history that is unavailable.
UpdateHistory::UpdateHistory(std::filesystem::path file) : file_(std::move(file)) {}

UpdateHistory::~UpdateHistory() = default;

std::filesystem::path UpdateHistory::userFile() {
    return userStateDirectory() / "history.sqlite";
}

std::filesystem::path UpdateHistory::demoFile() {
    return userStateDirectory() / "demo-history.sqlite";
}

// Takes the function rather than its result, so that a failure to find the directory is caught
// here. The caller gets an object either way: without a file, its writes end in a notice and
// read() throws with the reason kept in unavailable_.
std::shared_ptr<UpdateHistory> UpdateHistory::historyAt(std::filesystem::path (*file)()) {
    try {
        return std::make_shared<UpdateHistory>(file());
    } catch (const VirlokError& error) {
        auto history = std::make_shared<UpdateHistory>(std::filesystem::path());
        history->unavailable_ = errorReport(error);
        return history;
    }
}

std::shared_ptr<UpdateHistory> UpdateHistory::forUser() {
    return historyAt(&UpdateHistory::userFile);
}

std::shared_ptr<UpdateHistory> UpdateHistory::forDemo() {
    return historyAt(&UpdateHistory::demoFile);
}

// UTC with milliseconds, the format startedText() parses; records made in different time zones
// stay comparable.
std::string UpdateHistory::now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

SqliteDatabase& UpdateHistory::writer(std::vector<QString>& notices) {
    if (writer_) {
        return *writer_;
    }
    if (file_.empty()) {
        throw VirlokError(unavailable_.value_or("каталог истории не задан"));
    }
    // What the file is kept aside as, in the notice's words.
    QString kept;
    try {
        writer_ = openMigrated(file_);
        return *writer_;
    } catch (const SqliteFailure& failure) {
        if (!failure.brokenFile()) {
            throw;
        }
        kept = QStringLiteral("История обновлений повреждена и сохранена как ");
    } catch (const ForeignSchema&) {
        kept = QStringLiteral(
            "В истории обновлений есть триггеры или представления, которых "
            "программа не делает; она сохранена как ");
    }
    const std::filesystem::path aside = keepAside(file_);
    notices.push_back(kept + fromUtf8(utf8Path(aside)) + QStringLiteral("; начата новая история"));
    writer_ = openMigrated(file_);
    return *writer_;
}

void UpdateHistory::failed(const std::exception& error, std::vector<QString>& notices) {
    // A connection that failed once is opened afresh next time: the disk may have room again.
    writer_.reset();
    if (toldFailure_) {
        return;
    }
    toldFailure_ = true;
    QString why = QString::fromUtf8(error.what());
    if (const auto* own = dynamic_cast<const VirlokError*>(&error); own && !own->detail().empty()) {
        why += QStringLiteral(": ") + QString::fromStdString(own->detail());
    }
    // The path once: a refusal of the file names it already.
    const QString path = fromUtf8(utf8Path(file_));
    const QString where =
        file_.empty() || why.contains(path) ? QString() : QStringLiteral(" (") + path + ')';
    notices.push_back(QStringLiteral("Запись в историю обновлений не сохранена") + where +
                      QStringLiteral(": ") + why);
}

std::optional<std::int64_t> UpdateHistory::insert(const UpdateRecord& record,
                                                  std::vector<QString>& notices) {
    SqliteDatabase& database = writer(notices);
    SqliteStatement statement = database.prepare(
        "INSERT INTO updates (started, ended, serial, device, version_before, marker_before, "
        "image_sha256, image_source, image_path, outcome, reason, refused, face, "
        "program_version, blocks_confirmed, image_version, signer_key, image_unsigned, uuid, "
        "change_count) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
        "?18, ?19, 1)");
    statement.bind(1, record.started)
        .bind(2, record.ended)
        .bind(3, record.serial)
        .bind(4, record.device)
        .bind(5, record.versionBefore)
        .bind(7, record.imageSha256)
        .bind(8, record.imageSource)
        .bind(9, record.imagePath)
        .bind(10, record.outcome)
        .bind(11, record.reason)
        .bind(12, std::int64_t{record.refused ? 1 : 0})
        .bind(13, record.face)
        .bind(14, record.programVersion)
        .bind(15, record.blocksConfirmed)
        .bind(16, record.imageVersion)
        .bind(17, record.signerKey)
        .bind(18, std::int64_t{record.imageUnsigned ? 1 : 0})
        .bind(19, record.uuid.empty() ? newUuid() : record.uuid);
    if (record.markerBefore) {
        statement.bind(6, *record.markerBefore);
    } else {
        statement.bindNull(6);
    }
    statement.step();
    return database.lastInsertId();
}

UpdateHistory::Written UpdateHistory::begin(const UpdateRecord& record) {
    UpdateRecord open = record;
    // A record without an end is what marks an update as cut off; finish() fills in the end when
    // the update gets that far.
    open.ended.reset();
    return add(open);
}

// One write, one at a time for this object: what keeps it from being written is told, not
// thrown, since no record is worth an update.
template <class Write>
UpdateHistory::Written UpdateHistory::guarded(Write write) {
    Written written;
    std::function<void()> onWritten;
    {
        std::lock_guard lock(mutex_);
        written.notices = std::exchange(heldNotices_, {});
        try {
            written.id = write(written.notices);
            onWritten = onWritten_;
        } catch (const SqliteFailure& error) {
            failed(error, written.notices);
        } catch (const VirlokError& error) {
            failed(error, written.notices);
        } catch (const std::filesystem::filesystem_error& error) {
            failed(error, written.notices);
        }
    }
    if (onWritten) {
        onWritten();
    }
    return written;
}

void UpdateHistory::setOnWritten(std::function<void()> onWritten) {
    std::lock_guard lock(mutex_);
    onWritten_ = std::move(onWritten);
}

std::vector<UpdateRecord> UpdateHistory::pending(std::size_t limit) {
    std::lock_guard lock(mutex_);
    SqliteDatabase& database = writer(heldNotices_);
    SqliteStatement statement =
        database.prepare("SELECT " + std::string(Columns) + std::string(SignedColumns) +
                         std::string(ForwardColumns) +
                         " FROM updates WHERE forwarded_count < change_count ORDER BY id LIMIT ?1");
    statement.bind(1, static_cast<std::int64_t>(limit));
    std::vector<UpdateRecord> records;
    while (statement.step()) {
        records.push_back(recordAt(statement));
    }
    return records;
}

void UpdateHistory::markForwarded(
    const std::vector<std::pair<std::string, std::int64_t>>& forwarded) {
    std::lock_guard lock(mutex_);
    SqliteDatabase& database = writer(heldNotices_);
    database.execute("BEGIN IMMEDIATE");
    try {
        for (const auto& [uuid, changeCount] : forwarded) {
            SqliteStatement statement = database.prepare(
                "UPDATE updates SET forwarded_count = max(forwarded_count, ?2) WHERE uuid = ?1");
            statement.bind(1, uuid).bind(2, changeCount);
            statement.step();
        }
        database.execute("COMMIT");
    } catch (...) {
        database.execute("ROLLBACK");
        throw;
    }
}

std::int64_t UpdateHistory::waitingCount() const {
    if (file_.empty()) {
        return 0;
    }
    checkPrivateFile(file_);
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file_, missing))) {
        return 0;
    }
    try {
        SqliteDatabase database(utf8Path(withDirectoriesResolved(file_)),
                                SqliteDatabase::Mode::ReadOnly, BusyTimeoutMs);
        refuseForeignSchema(database);
        // A file of an older program has no record forwarded: all of them wait.
        if (std::stoi(database.scalar("PRAGMA user_version")) < 3) {
            return std::stoll(database.scalar("SELECT count(*) FROM updates"));
        }
        return std::stoll(
            database.scalar("SELECT count(*) FROM updates WHERE forwarded_count < change_count"));
    } catch (const SqliteFailure& failure) {
        if (failure.noSuchTable()) {
            return 0;
        }
        throw VirlokError("История обновлений не читается: " + utf8Path(file_), failure.what());
    } catch (const ForeignSchema& foreign) {
        throw VirlokError("История обновлений не читается: " + utf8Path(file_), foreign.what());
    }
}

UpdateHistory::Written UpdateHistory::add(const UpdateRecord& record) {
    return guarded([&](std::vector<QString>& notices) { return insert(record, notices); });
}

UpdateHistory::Written UpdateHistory::addRefusal(UpdateRecord record, UpdateOutcome outcome,
                                                 const std::string& reason) {
    record.ended = record.started;
    record.outcome = outcomeWord(outcome);
    record.reason = reason;
    record.refused = true;
    return add(record);
}

UpdateHistory::Written UpdateHistory::finish(std::int64_t id, const std::string& outcome,
                                             const std::string& reason,
                                             std::int64_t blocksConfirmed) {
    return guarded([&](std::vector<QString>& notices) {
        SqliteDatabase& database = writer(notices);
        SqliteStatement statement = database.prepare(
            "UPDATE updates SET ended = ?1, outcome = ?2, reason = ?3, blocks_confirmed = ?4, "
            "change_count = change_count + 1 WHERE id = ?5");
        statement.bind(1, now())
            .bind(2, outcome)
            .bind(3, reason.empty() ? std::optional<std::string>() : reason)
            .bind(4, blocksConfirmed)
            .bind(5, id);
        statement.step();
        return id;
    });
}

std::vector<UpdateRecord> UpdateHistory::read(const HistoryFilter& filter) const {
    if (file_.empty()) {
        throw VirlokError("История обновлений недоступна: " +
                          unavailable_.value_or("каталог истории не задан"));
    }
    // What is in the file's place is looked at itself, never through a symlink.
    checkPrivateFile(file_);
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file_, missing))) {
        return {};
    }
    std::vector<UpdateRecord> records;
    const std::string resolved = utf8Path(withDirectoriesResolved(file_));
    try {
        // Read-write where it may, so that the write-ahead log's index can be made; a file
        // the user may only read is read as it stands.
        std::unique_ptr<SqliteDatabase> database;
        try {
            database = std::make_unique<SqliteDatabase>(resolved, SqliteDatabase::Mode::ReadWrite,
                                                        BusyTimeoutMs);
        } catch (const SqliteFailure&) {
            database = std::make_unique<SqliteDatabase>(resolved, SqliteDatabase::Mode::ReadOnly,
                                                        BusyTimeoutMs);
        }
        try {
            refuseForeignSchema(*database);
        } catch (const ForeignSchema& foreign) {
            throw VirlokError("История обновлений не читается: " + utf8Path(file_), foreign.what());
        }
        const int version = std::stoi(database->scalar("PRAGMA user_version"));
        std::string sql = "SELECT " + std::string(Columns) +
                          std::string(version >= 2 ? SignedColumns : NoSignedColumns) +
                          std::string(version >= 3 ? ForwardColumns : NoForwardColumns) +
                          " FROM updates";
        if (filter.serial) {
            sql += " WHERE serial = ?1";
        } else if (filter.device) {
            sql += " WHERE device = ?1";
        }
        sql += " ORDER BY id DESC LIMIT ?2";
        SqliteStatement statement = database->prepare(sql);
        if (filter.serial || filter.device) {
            statement.bind(1, filter.serial ? *filter.serial : *filter.device);
        }
        statement.bind(2, filter.limit > 0 ? filter.limit : std::int64_t{-1});
        while (statement.step()) {
            records.push_back(recordAt(statement));
        }
    } catch (const SqliteFailure& failure) {
        // A file no program has written a record to yet has no table: nothing to show.
        if (failure.noSuchTable()) {
            return {};
        }
        throw VirlokError("История обновлений не читается: " + utf8Path(file_), failure.what());
    }
    return records;
}

}  // namespace virlok
