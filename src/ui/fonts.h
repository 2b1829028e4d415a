#pragma once

#include <QFont>

namespace virlok {

// The window's fonts. Tahoma is taken from the system when it has it (Wine's metric-compatible
// copy included); otherwise the nearest sans serif serves.
void loadWindowFonts();
QFont tahomaFont(int pixelSize, bool cellHeight = false);
QFont sansSerifBoldFont(int pixelSize);

}  // namespace virlok
