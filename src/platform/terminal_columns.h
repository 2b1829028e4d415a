#pragma once

namespace virlok {

// The width in columns of the terminal that `fd` writes to, as it is now (it follows a
// resize); 0 when `fd` is no terminal or the terminal does not tell.
int terminalColumnsOf(int fd);

}  // namespace virlok
