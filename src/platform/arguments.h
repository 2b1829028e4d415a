#pragma once

#include <string>
#include <vector>

namespace virlok {

// The program's arguments after its name, in UTF-8 on every system: Windows hands main() its
// arguments in the local code page, which cannot hold every file name.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace virlok
