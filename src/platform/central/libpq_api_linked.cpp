// libpq linked into the program, as the Windows build links it.

#include "platform/central/libpq_api.h"

namespace virlok {

const LibpqApi& libpq() {
    static const LibpqApi api{
        PQconninfoParse,
        PQconninfoFree,
        PQconninfo,
        PQfreemem,
        PQconnectStart,
        PQconnectPoll,
        PQsetNoticeProcessor,
        PQsetnonblocking,
        PQfinish,
        PQstatus,
        PQsocket,
        PQerrorMessage,
        PQsendQueryParams,
        PQflush,
        PQisBusy,
        PQconsumeInput,
        PQgetResult,
        PQresultStatus,
        PQresultErrorMessage,
        PQresultErrorField,
        PQntuples,
        PQgetisnull,
        PQgetvalue,
        PQgetlength,
        PQclear,
    };
    return api;
}

}  // namespace virlok
