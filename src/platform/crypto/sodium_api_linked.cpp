// libsodium linked into the program, as the Windows build links it.

#include "platform/crypto/sodium_api.h"
#include "platform/error.h"

namespace virlok {

namespace {

SodiumApi ready() {
    if (sodium_init() < 0) {
        throw VirlokError("библиотека libsodium не запустилась");
    }
    return {sodium_base642bin, crypto_generichash, crypto_sign_verify_detached};
}

}  // namespace

const SodiumApi& sodium() {
    static const SodiumApi api = ready();
    return api;
}

}  // namespace virlok
