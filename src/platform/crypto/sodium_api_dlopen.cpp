// libsodium loaded by the dynamic linker at the first check, from the system's library path.

#include <string>

#include "platform/crypto/sodium_api.h"
#include "platform/error.h"
#include "platform/system_library.h"

namespace virlok {

namespace {

SodiumApi load() {
    // Debian's libsodium23 by its ABI.
    const SystemLibrary library("libsodium.so.23");
    decltype(&sodium_init) init = nullptr;
    library.take("sodium_init", init);
    SodiumApi api{};
    library.take("sodium_base642bin", api.base642bin);
    library.take("crypto_generichash", api.generichash);
    library.take("crypto_sign_verify_detached", api.signVerifyDetached);
    if (init() < 0) {
        throw VirlokError("библиотека libsodium не запустилась");
    }
    return api;
}

}  // namespace

const SodiumApi& sodium() {
    // A failed load throws out of the initialisation, which the next call tries again.
    try {
        static const SodiumApi api = load();
        return api;
    } catch (const SystemLibraryMissing& missing) {
        throw VirlokError(std::string("библиотека libsodium не загружается: ") + missing.what());
    }
}

}  // namespace virlok
