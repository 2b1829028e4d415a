#pragma once

#include <sodium.h>

namespace virlok {

// The libsodium functions that check a firmware file's signature, libsodium readied before the
// first of them. Only an image given as a file is checked, never the one built in: on Linux
// libsodium is loaded at the first check rather than by the loader at every start; on Windows
// it is linked into the program.
struct SodiumApi {
    decltype(&sodium_base642bin) base642bin;
    decltype(&crypto_generichash) generichash;
    decltype(&crypto_sign_verify_detached) signVerifyDetached;
};

// libsodium's functions, loaded and readied once for the whole program. Throws VirlokError when
// the library is not installed or does not start.
const SodiumApi& sodium();

}  // namespace virlok
