#pragma once

namespace virlok {

// Where the process looks for a library loaded by its bare name, from here on: on Windows only
// the system's folder and the program's own, never the current folder or a folder on PATH,
// where anyone may have left a library under a system one's name (Qt and its plugins ask for
// several after the start). The first thing main does, before Qt loads anything. False when
// the system would not take it; nothing to do where libraries are not looked for that way.
bool restrictLibrarySearch();

}  // namespace virlok
