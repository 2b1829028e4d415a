// SQLite linked into the program, as the Windows build links it.

#include "platform/storage/sqlite_api.h"

namespace virlok {

// The initialiser is positional, so its order must match SqliteApi's fields. Swapping two
// functions of one type, such as sqlite3_close and sqlite3_close_v2 or sqlite3_step and
// sqlite3_finalize, still compiles and makes callers run the wrong one.
const SqliteApi& sqlite() {
    static const SqliteApi api{
        sqlite3_open_v2,
        sqlite3_close,
        sqlite3_close_v2,
        sqlite3_extended_result_codes,
        sqlite3_db_config,
        sqlite3_busy_timeout,
        sqlite3_exec,
        sqlite3_free,
        sqlite3_errstr,
        sqlite3_errmsg,
        sqlite3_extended_errcode,
        sqlite3_system_errno,
        sqlite3_last_insert_rowid,
        sqlite3_prepare_v2,
        sqlite3_finalize,
        sqlite3_bind_int64,
        sqlite3_bind_text,
        sqlite3_bind_null,
        sqlite3_step,
        sqlite3_column_type,
        sqlite3_column_int64,
        sqlite3_column_text,
        sqlite3_column_bytes,
    };
    return api;
}

}  // namespace virlok
