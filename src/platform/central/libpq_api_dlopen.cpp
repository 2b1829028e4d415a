// libpq loaded by the dynamic linker at the first call, from the system's library path.

#include "platform/central/libpq_api.h"
#include "platform/central/pg_connection.h"
#include "platform/system_library.h"

namespace virlok {

namespace {

LibpqApi load() {
    // Debian's libpq5 by its ABI. Never unloaded: libpq and OpenSSL keep threads' state that
    // outlives any connection.
    const SystemLibrary library("libpq.so.5");
    LibpqApi api{};
    library.take("PQconninfoParse", api.conninfoParse);
    library.take("PQconninfoFree", api.conninfoFree);
    library.take("PQconninfo", api.conninfo);
    library.take("PQfreemem", api.freemem);
    library.take("PQconnectStart", api.connectStart);
    library.take("PQconnectPoll", api.connectPoll);
    library.take("PQsetNoticeProcessor", api.setNoticeProcessor);
    library.take("PQsetnonblocking", api.setnonblocking);
    library.take("PQfinish", api.finish);
    library.take("PQstatus", api.status);
    library.take("PQsocket", api.socket);
    library.take("PQerrorMessage", api.errorMessage);
    library.take("PQsendQueryParams", api.sendQueryParams);
    library.take("PQflush", api.flush);
    library.take("PQisBusy", api.isBusy);
    library.take("PQconsumeInput", api.consumeInput);
    library.take("PQgetResult", api.getResult);
    library.take("PQresultStatus", api.resultStatus);
    library.take("PQresultErrorMessage", api.resultErrorMessage);
    library.take("PQresultErrorField", api.resultErrorField);
    library.take("PQntuples", api.ntuples);
    library.take("PQgetisnull", api.getisnull);
    library.take("PQgetvalue", api.getvalue);
    library.take("PQgetlength", api.getlength);
    library.take("PQclear", api.clear);
    return api;
}

}  // namespace

const LibpqApi& libpq() {
    // A failed load throws out of the initialisation, which the next call tries again: a
    // station may install libpq while it runs.
    try {
        static const LibpqApi api = load();
        return api;
    } catch (const SystemLibraryMissing& missing) {
        throw PgFailure(missing.what(), {}, false);
    }
}

}  // namespace virlok
