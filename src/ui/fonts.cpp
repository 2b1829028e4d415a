#include "ui/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <mutex>

namespace virlok {

namespace {

// Wine's Tahoma Bold draws Cyrillic with the wrong glyphs; Tahoma emboldened by the font
// engine looks like the original.
constexpr const char* WineTahoma = "/usr/share/wine/fonts/tahoma.ttf";

// A cell height includes the line's leading; Tahoma's letters take about 80 % of it, rounded to
// the nearest pixel (a cell of 16 has letters of 13).
int letterPixels(int pixelSize, bool cellHeight) {
    return cellHeight ? (pixelSize * 4 + 2) / 5 : pixelSize;
}

QFont windowFont(const QStringList& families, int pixelSize) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

void loadWindowFonts() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        // The system's fonts are read in first: Qt adds a file to a full database in less time
        // than to an empty one, which it fills on the way (6.7 ms against 9 ms in all here).
        (void)QFontDatabase::families();
        if (QFile::exists(WineTahoma)) {
            QFontDatabase::addApplicationFont(WineTahoma);
        }
    });
}

QFont tahomaFont(int pixelSize, bool cellHeight) {
    return windowFont({"Tahoma", "DejaVu Sans", "Liberation Sans"},
                      letterPixels(pixelSize, cellHeight));
}

// The window's MS Sans Serif text is all bold, and MS Sans Serif has no bold face outside
// Windows (Wine's copy has one weight): Tahoma Bold, which Windows itself puts in its place in
// dialogs, takes it.
QFont sansSerifBoldFont(int pixelSize) {
    QFont font = windowFont({"Tahoma", "DejaVu Sans"}, pixelSize);
    font.setBold(true);
    return font;
}

}  // namespace virlok
