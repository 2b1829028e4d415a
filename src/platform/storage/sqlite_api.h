#pragma once

#include <sqlite3.h>

namespace virlok {

// The SQLite functions the program's database connections call. The window's start opens no
// database (the history is opened at the first record), so on Linux SQLite is loaded at the
// first call rather than by the loader at every start; on Windows it is linked into the program.
struct SqliteApi {
    decltype(&sqlite3_open_v2) openV2;
    decltype(&sqlite3_close) close;
    decltype(&sqlite3_close_v2) closeV2;
    decltype(&sqlite3_extended_result_codes) extendedResultCodes;
    decltype(&sqlite3_db_config) dbConfig;
    decltype(&sqlite3_busy_timeout) busyTimeout;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_free) free;
    decltype(&sqlite3_errstr) errstr;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_extended_errcode) extendedErrcode;
    decltype(&sqlite3_system_errno) systemErrno;
    decltype(&sqlite3_last_insert_rowid) lastInsertRowid;
    decltype(&sqlite3_prepare_v2) prepareV2;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_bind_int64) bindInt64;
    decltype(&sqlite3_bind_text) bindText;
    decltype(&sqlite3_bind_null) bindNull;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_column_type) columnType;
    decltype(&sqlite3_column_int64) columnInt64;
    decltype(&sqlite3_column_text) columnText;
    decltype(&sqlite3_column_bytes) columnBytes;
};

// SQLite's functions, loaded once for the whole program. Throws SqliteFailure (SQLITE_CANTOPEN,
// in the loader's words) when the library is not installed.
const SqliteApi& sqlite();

}  // namespace virlok
