#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/minisign.h"

namespace virlok {

// The public keys the build was given (VIRLOK_TRUSTED_KEYS), each as its `.pub` file's text;
// a list, so that a new key can ship while images signed with the old one still verify. The
// build may have none.
std::vector<std::string> builtInTrustedKeys();
// The key IDs the build revokes (VIRLOK_REVOKED_KEYS), as minisign prints them.
std::vector<std::string> builtInRevokedKeys();

// The administrator's folder of trusted `.pub` files and file of revoked key IDs, in the
// machine's settings folder (adminSettingsDirectory()).
std::filesystem::path systemTrustedKeysDirectory();
std::filesystem::path systemRevokedKeysFile();

// Where an image's signature finds the keys it is checked against. The defaults are this
// build's and this machine's; tests give their own. None: not looked for.
struct TrustSources {
    std::vector<std::string> builtInKeys = builtInTrustedKeys();
    std::vector<std::string> builtInRevoked = builtInRevokedKeys();
    std::optional<std::filesystem::path> keysDirectory = systemTrustedKeysDirectory();
    std::optional<std::filesystem::path> revokedFile = systemRevokedKeysFile();
};

struct TrustedKey {
    PublicKey key;
    // "встроен в программу", or the file it was read from.
    std::string origin;
};

// The keys trusted and revoked, with a line for each file that was passed over and why.
struct Trust {
    std::vector<TrustedKey> keys;
    std::vector<KeyId> revoked;
    std::vector<std::string> notes;

    bool isRevoked(const KeyId& id) const;
};

// Reads the keys: the built-in ones, then every `*.pub` file of the folder, in the order of
// their names. A folder or file there that another account than the administrator's could
// change is passed over and said, and so is a file that is no public key. The revoked IDs come
// from the build and from the file, one per line, `#` beginning a comment; a revocation can
// only refuse, so the file is read even where another account could change it, and that is
// said. A missing folder or file is no fault: it adds nothing.
Trust loadTrust(const TrustSources& sources);

// A small text file read whole: its kind is checked first, so that a device node or a FIFO is
// never opened, and more than `limit` bytes are refused. Throws VirlokError with what is wrong,
// without the file's name.
std::string readSmallTextFile(const std::filesystem::path& path, std::size_t limit);

// A UTF-8 path for the file system, on every platform.
std::filesystem::path pathOfUtf8(const std::string& path);

}  // namespace virlok
