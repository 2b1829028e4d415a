#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace virlok {

// What SQLite said of a failure: its result code (SQLITE_BUSY, SQLITE_CORRUPT, ...) beside its
// English message, which goes into the detail.
class SqliteFailure : public std::exception {
public:
    SqliteFailure(int code, std::string message) : code_(code), message_(std::move(message)) {}
    int code() const { return code_; }
    // The primary result code, without the extended bits.
    int primaryCode() const { return code_ & 0xFF; }
    // The file is no database, or fails its check: what it holds is not to be written to.
    bool brokenFile() const;
    // Another connection held the file, and SQLite gave up on it: after its busy wait, or at
    // once where waiting could deadlock (two connections that both change the journal mode).
    bool busy() const;
    // The statement names a table the file does not have (yet).
    bool noSuchTable() const;
    // What an integrity check that did not say "ok" makes of the file.
    static SqliteFailure corrupt(std::string verdict);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string message_;
};

// One prepared statement; values are only ever bound, never spliced into the text.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* database, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1, as SQLite's do.
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    SqliteStatement& bind(int index, const std::optional<std::string>& text);
    SqliteStatement& bindNull(int index);

    // One step: true while it yields a row.
    bool step();
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;

private:
    void check(int result) const;

    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
};

// A connection to one database file, closed with the object. A symlink in the file's place is
// refused, and what the file holds is taken as data alone: its schema runs no function with
// side effects, cannot be changed through SQL and loads no extension.
class SqliteDatabase {
public:
    enum class Mode { ReadOnly, ReadWrite, ReadWriteCreate };

    SqliteDatabase(const std::string& path, Mode mode, int busyTimeoutMs);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs statements that take no parameters (schema, pragmas, transactions).
    void execute(std::string_view sql);
    SqliteStatement prepare(std::string_view sql) { return {database_, sql}; }
    std::int64_t lastInsertId() const;
    // The first column of the first row of a statement without parameters.
    std::string scalar(std::string_view sql);

private:
    sqlite3* database_ = nullptr;
};

}  // namespace virlok
