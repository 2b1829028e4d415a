#include "cli/json_text.h"

#include <cstdio>

#include "protocol/device_text.h"

namespace virlok::cli {

// Well-formed whatever it is handed: a string from the history file, or a path, need not be
// UTF-8, and a line that is not is no JSON.
std::string jsonString(std::string_view utf8) {
    std::string quoted = "\"";
    for (const char byte : wellFormedUtf8(utf8)) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += byte;
        } else if (code < 0x20 || code == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
            quoted += escaped;
        } else {
            quoted += byte;
        }
    }
    return quoted + "\"";
}

std::string jsonString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return jsonString(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace virlok::cli
