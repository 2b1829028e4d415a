#pragma once

namespace virlok {

// Ends this process at once with `code`: no exit handlers, no destructors of statics and no
// library's detach code, since another thread may still be inside a library in a transfer.
// Whatever the C streams hold is written out first.
[[noreturn]] void endProcessNow(int code);

}  // namespace virlok
