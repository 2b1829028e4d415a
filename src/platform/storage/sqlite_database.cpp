/*
 * Wraps SQLite's C interface in a connection and prepared statements that throw SqliteFailure when
 * a call they check fails. The calls go through the table sqlite() returns. A connection is opened
 * and then configured before a caller can run SQL on it; a statement made from it is bound,
 * stepped and read column by column. Each statement keeps the raw connection pointer, since SQLite
 * stores the text of an error there.
 */
#include "platform/storage/sqlite_database.h"

#include <cstring>

#include "platform/storage/sqlite_api.h"

namespace virlok {

namespace {

// SQLite's words, and the system's where a system call failed under it ("disk I/O error"
// alone does not say that the disk is full).
std::string messageOf(sqlite3* database, int result) {
    // SQLite leaves no handle when it can't allocate one; the bare code is then all there is to
    // describe.
    if (database == nullptr) {
        return sqlite().errstr(result);
    }
    std::string message = sqlite().errmsg(database);
    if (const int error = sqlite().systemErrno(database); error != 0) {
        message += std::string(" (") + std::strerror(error) + ")";
    }
    return message;
}

[[noreturn]] void fail(sqlite3* database, int result) {
    // Code and message are both read at once, as a later call on the connection may overwrite
    // them.
    throw SqliteFailure(database != nullptr ? sqlite().extendedErrcode(database) : result,
                        messageOf(database, result));
}

void check(sqlite3* database, int result) {
    if (result != SQLITE_OK) {
        fail(database, result);
    }
}

void configure(sqlite3* database, int busyTimeoutMs) {
    // With extended codes on, results carry detail above the low byte: SQLITE_CORRUPT_INDEX is
    // 779, and 779 & 0xFF gives 11, SQLITE_CORRUPT, which is why the tests below compare
    // primaryCode().
    check(database, sqlite().extendedResultCodes(database, 1));
    // What a file holds is data, never code of its author's: no change of the file's own
    // structure through SQL (writable_schema, shadow tables), no function with side effects in
    // its schema's views, triggers or indexes, and no extension loaded, whatever the file asks.
    check(database, sqlite().dbConfig(database, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr));
    check(database, sqlite().dbConfig(database, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr));
    check(database,
          sqlite().exec(database, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr));
    // Double-quoted words are names, never strings, whichever way the library was built: the
    // same statement means the same on every platform.
    sqlite().dbConfig(database, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite().dbConfig(database, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite().busyTimeout(database, busyTimeoutMs);
}

}  // namespace

bool SqliteFailure::brokenFile() const {
    return primaryCode() == SQLITE_NOTADB || primaryCode() == SQLITE_CORRUPT;
}

bool SqliteFailure::busy() const {
    return primaryCode() == SQLITE_BUSY || primaryCode() == SQLITE_LOCKED;
}

bool SqliteFailure::noSuchTable() const {
    // SQLITE_ERROR also covers syntax errors, so the text decides; messageOf adds the system's
    // words only at the end, which keeps this prefix intact.
    return primaryCode() == SQLITE_ERROR && message_.starts_with("no such table");
}

SqliteFailure SqliteFailure::corrupt(std::string verdict) {
    return {SQLITE_CORRUPT, std::move(verdict)};
}

SqliteStatement::SqliteStatement(sqlite3* database, std::string_view sql) : database_(database) {
    // The length is passed because a view need not end in a NUL. With no tail pointer, whatever
    // follows the first statement is ignored.
    const int result = sqlite().prepareV2(database, sql.data(), static_cast<int>(sql.size()),
                                          &statement_, nullptr);
    if (result != SQLITE_OK) {
        fail(database_, result);
    }
}

SqliteStatement::~SqliteStatement() {
    // The result is dropped: it only repeats a failure of the last step, which step() has already
    // thrown.
    sqlite().finalize(statement_);
}

void SqliteStatement::check(int result) const {
    if (result != SQLITE_OK) {
        fail(database_, result);
    }
}

// Bind before the first step(): nothing here resets a statement, and SQLite refuses a later bind
// with SQLITE_MISUSE.
SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    check(sqlite().bindInt64(statement_, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT has SQLite copy the text during the call, so the view may point at a
    // temporary.
    check(sqlite().bindText(statement_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    check(sqlite().bindNull(statement_, index));
    return *this;
}

bool SqliteStatement::step() {
    const int result = sqlite().step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result != SQLITE_DONE) {
        fail(database_, result);
    }
    return false;
}

bool SqliteStatement::isNull(int column) const {
    return sqlite().columnType(statement_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
    // NULL reads as 0 here; isNull() tells the two apart.
    return sqlite().columnInt64(statement_, column);
}

std::string SqliteStatement::text(int column) const {
    // The order matters: the text call may convert the value, and the byte count then measures the
    // converted form, so an integer 42 gives "42" and 2.
    const auto* bytes = sqlite().columnText(statement_, column);
    const int size = sqlite().columnBytes(statement_, column);
    return bytes == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::string> SqliteStatement::optionalText(int column) const {
    // The type is asked first, since it is undefined once text() has converted the value.
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

SqliteDatabase::SqliteDatabase(const std::string& path, Mode mode, int busyTimeoutMs) {
    // A symlink in the file's place is never followed (SQLite refuses one anywhere on the
    // path: the caller resolves the directories above the file).
    int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    // Only ReadWriteCreate makes a missing file; the other modes fail on one.
    switch (mode) {
        case Mode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case Mode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case Mode::ReadWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
    }
    const int result = sqlite().openV2(path.c_str(), &database_, flags, nullptr);
    if (result != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the message and must be closed.
        // The failure is built first because closing frees that text.
        const SqliteFailure failure(sqlite().extendedErrcode(database_),
                                    messageOf(database_, result));
        sqlite().close(database_);
        throw failure;
    }
    try {
        configure(database_, busyTimeoutMs);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the handle is closed here.
        sqlite().close(database_);
        throw;
    }
}

SqliteDatabase::~SqliteDatabase() {
    // Unlike sqlite3_close, this succeeds with statements still open and frees the connection once
    // the last is finalized.
    sqlite().closeV2(database_);
}

void SqliteDatabase::execute(std::string_view sql) {
    const std::string statements(sql);
    char* message = nullptr;
    // Runs the statements in turn and stops at the first error; those before it are not undone
    // unless a transaction is rolled back.
    const int result = sqlite().exec(database_, statements.c_str(), nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        const std::string text = message != nullptr ? message : messageOf(database_, result);
        // SQLite allocated the message, so it is copied and then freed before the throw; freeing
        // null does nothing.
        sqlite().free(message);
        throw SqliteFailure(sqlite().extendedErrcode(database_), text);
    }
}

std::int64_t SqliteDatabase::lastInsertId() const {
    return sqlite().lastInsertRowid(database_);
}

std::string SqliteDatabase::scalar(std::string_view sql) {
    SqliteStatement statement = prepare(sql);
    // No row and a NULL value both come back as an empty string.
    return statement.step() ? statement.text(0) : std::string();
}

}  // namespace virlok
