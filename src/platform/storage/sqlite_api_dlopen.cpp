// SQLite loaded by the dynamic linker at the first call, from the system's library path.

#include "platform/storage/sqlite_api.h"
#include "platform/storage/sqlite_database.h"
#include "platform/system_library.h"

namespace virlok {

namespace {

SqliteApi load() {
    // Debian's libsqlite3-0 by its ABI.
    const SystemLibrary library("libsqlite3.so.0");
    SqliteApi api{};
    library.take("sqlite3_open_v2", api.openV2);
    library.take("sqlite3_close", api.close);
    library.take("sqlite3_close_v2", api.closeV2);
    library.take("sqlite3_extended_result_codes", api.extendedResultCodes);
    library.take("sqlite3_db_config", api.dbConfig);
    library.take("sqlite3_busy_timeout", api.busyTimeout);
    library.take("sqlite3_exec", api.exec);
    library.take("sqlite3_free", api.free);
    library.take("sqlite3_errstr", api.errstr);
    library.take("sqlite3_errmsg", api.errmsg);
    library.take("sqlite3_extended_errcode", api.extendedErrcode);
    library.take("sqlite3_system_errno", api.systemErrno);
    library.take("sqlite3_last_insert_rowid", api.lastInsertRowid);
    library.take("sqlite3_prepare_v2", api.prepareV2);
    library.take("sqlite3_finalize", api.finalize);
    library.take("sqlite3_bind_int64", api.bindInt64);
    library.take("sqlite3_bind_text", api.bindText);
    library.take("sqlite3_bind_null", api.bindNull);
    library.take("sqlite3_step", api.step);
    library.take("sqlite3_column_type", api.columnType);
    library.take("sqlite3_column_int64", api.columnInt64);
    library.take("sqlite3_column_text", api.columnText);
    library.take("sqlite3_column_bytes", api.columnBytes);
    return api;
}

}  // namespace

const SqliteApi& sqlite() {
    // A failed load throws out of the initialisation, which the next call tries again.
    try {
        static const SqliteApi api = load();
        return api;
    } catch (const SystemLibraryMissing& missing) {
        throw SqliteFailure(SQLITE_CANTOPEN, missing.what());
    }
}

}  // namespace virlok
