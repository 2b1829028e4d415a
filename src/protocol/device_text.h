#pragma once

#include <string>
#include <string_view>

namespace virlok {

// Text a device sent, fit to show a person on a terminal, in a window or in JSON. The device is
// not trusted: its text could reset or recolour a terminal, hide or reorder what follows it, or
// make a JSON line that no reader takes. `text` is taken as UTF-8 and given back as well-formed
// UTF-8 with
// - C0 controls other than tab and newline, DEL and C1 controls spelled out by their code, as
//   "\x1B" or "\x9B", so that a technician still reads what the device sent;
// - the bidirectional embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069)
//   spelled out as "\u202E";
// - every ill-formed sequence replaced by U+FFFD, one for each maximal subpart, as Unicode
//   recommends.
// Everything else, a backslash included, is left as it is.
std::string shownDeviceText(std::string_view text);

// `bytes` as well-formed UTF-8: every ill-formed sequence replaced by U+FFFD as above, nothing
// else changed. For writers whose output must be UTF-8 whatever they are handed (JSON).
std::string wellFormedUtf8(std::string_view bytes);

}  // namespace virlok
