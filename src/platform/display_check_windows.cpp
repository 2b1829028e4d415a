// A Windows program is started on a desktop, which it draws on without being told where.

#include "platform/display_check.h"

namespace virlok {

std::optional<QString> missingDisplay() {
    return std::nullopt;
}

}  // namespace virlok
