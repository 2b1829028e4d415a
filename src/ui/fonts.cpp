#include "ui/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <mutex>

namespace virlok {

namespace {

// Wine's Tahoma Bold draws Cyrillic with the wrong glyphs; Tahoma emboldened by the font
// engine looks like the original.
constexpr const char* WineFonts[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/ms_sans_serif.ttf",
};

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
        for (const char* path : WineFonts) {
            if (QFile::exists(path)) {
                QFontDatabase::addApplicationFont(path);
            }
        }
    });
}

QFont tahomaFont(int pixelSize, bool cellHeight) {
    return windowFont({"Tahoma", "DejaVu Sans", "Liberation Sans"},
                      letterPixels(pixelSize, cellHeight));
}

// MS Sans Serif has no bold face outside Windows (Wine's copy has one weight), so bold text
// takes Tahoma Bold, which Windows itself puts in its place in dialogs.
QFont sansSerifFont(int pixelSize, bool bold) {
    QFont font = bold ? windowFont({"Tahoma", "DejaVu Sans"}, pixelSize)
                      : windowFont({"MS Sans Serif", "Tahoma", "DejaVu Sans"}, pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace virlok
