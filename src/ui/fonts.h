#pragma once

#include <QFont>

namespace virlok {

// The window's fonts. Tahoma and MS Sans Serif are taken from the system when it has them
// (Wine's metric-compatible copies included); otherwise the nearest sans serif serves.
void loadWindowFonts();
QFont tahomaFont(int pixelSize, bool cellHeight = false);
QFont sansSerifFont(int pixelSize, bool bold);

}  // namespace virlok
