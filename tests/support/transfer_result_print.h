#pragma once

#include <ostream>

#include "platform/hid/transfer_result.h"

namespace virlok {

// A failed expectation names the reason in words rather than as bytes.
inline void PrintTo(const TransferResult& result, std::ostream* out) {
    *out << (result.ok() ? std::string("success") : transferFailureText(result)) << " (errno "
         << result.systemError << ")";
}

}  // namespace virlok
