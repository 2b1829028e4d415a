#pragma once

#include <libpq-fe.h>

namespace virlok {

// The libpq functions the central store's connection calls. A station without a central store
// never needs libpq, nor the TLS, Kerberos and LDAP libraries that come with it: on Linux it is
// loaded at the first call, so that the window's start loads none of them (two dozen libraries,
// a third of its start-up time); on Windows it is linked into the program.
struct LibpqApi {
    decltype(&PQconninfoParse) conninfoParse;
    decltype(&PQconninfoFree) conninfoFree;
    decltype(&PQconninfo) conninfo;
    decltype(&PQfreemem) freemem;
    decltype(&PQconnectStart) connectStart;
    decltype(&PQconnectPoll) connectPoll;
    decltype(&PQsetNoticeProcessor) setNoticeProcessor;
    decltype(&PQsetnonblocking) setnonblocking;
    decltype(&PQfinish) finish;
    decltype(&PQstatus) status;
    decltype(&PQsocket) socket;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQsendQueryParams) sendQueryParams;
    decltype(&PQflush) flush;
    decltype(&PQisBusy) isBusy;
    decltype(&PQconsumeInput) consumeInput;
    decltype(&PQgetResult) getResult;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQresultErrorMessage) resultErrorMessage;
    decltype(&PQresultErrorField) resultErrorField;
    decltype(&PQntuples) ntuples;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQgetlength) getlength;
    decltype(&PQclear) clear;
};

// libpq's functions, loaded once for the whole program. Throws PgFailure (not a lost connection:
// trying again will not find it) when libpq is not installed.
const LibpqApi& libpq();

}  // namespace virlok
