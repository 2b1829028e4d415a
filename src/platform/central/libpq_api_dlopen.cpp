// libpq loaded by the dynamic linker at the first call, from the system's library path.

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/central/libpq_api.h"
#include "platform/central/pg_connection.h"

namespace virlok {

namespace {

// The library's ABI, as Debian's libpq5 gives it.
constexpr const char* LibpqName = "libpq.so.5";

template <typename Function>
void take(void* library, const char* name, Function& function) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        throw PgFailure(std::string(LibpqName) + " has no " + name, {}, false);
    }
    function = reinterpret_cast<Function>(symbol);
}

LibpqApi load() {
    // Never unloaded: libpq and OpenSSL keep threads' state that outlives any connection.
    void* library = dlopen(LibpqName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw PgFailure(reason != nullptr ? reason : LibpqName, {}, false);
    }
    LibpqApi api{};
    take(library, "PQconninfoParse", api.conninfoParse);
    take(library, "PQconninfoFree", api.conninfoFree);
    take(library, "PQconninfo", api.conninfo);
    take(library, "PQfreemem", api.freemem);
    take(library, "PQconnectStart", api.connectStart);
    take(library, "PQconnectPoll", api.connectPoll);
    take(library, "PQsetNoticeProcessor", api.setNoticeProcessor);
    take(library, "PQsetnonblocking", api.setnonblocking);
    take(library, "PQfinish", api.finish);
    take(library, "PQstatus", api.status);
    take(library, "PQsocket", api.socket);
    take(library, "PQerrorMessage", api.errorMessage);
    take(library, "PQsendQueryParams", api.sendQueryParams);
    take(library, "PQflush", api.flush);
    take(library, "PQisBusy", api.isBusy);
    take(library, "PQconsumeInput", api.consumeInput);
    take(library, "PQgetResult", api.getResult);
    take(library, "PQresultStatus", api.resultStatus);
    take(library, "PQresultErrorMessage", api.resultErrorMessage);
    take(library, "PQresultErrorField", api.resultErrorField);
    take(library, "PQntuples", api.ntuples);
    take(library, "PQgetisnull", api.getisnull);
    take(library, "PQgetvalue", api.getvalue);
    take(library, "PQgetlength", api.getlength);
    take(library, "PQclear", api.clear);
    return api;
}

}  // namespace

const LibpqApi& libpq() {
    // A failed load is tried again at the next call: a station may install libpq while it runs.
    static const LibpqApi* loaded = nullptr;
    static std::mutex loading;
    const std::lock_guard lock(loading);
    if (loaded == nullptr) {
        loaded = new LibpqApi(load());
    }
    return *loaded;
}

}  // namespace virlok
