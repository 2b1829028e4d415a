/*
 * Normalises a path into a bounded display name.
 */
#include "platform/instance_guard.h"

namespace virlok {

QString instanceNameOf(QString executablePath) {
    constexpr qsizetype MaxNameLength = 255;
    QString name = executablePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.size() > MaxNameLength) {
        // When the unit at index 254 opens a surrogate pair, 254 units are kept.
        const bool cutsPair = name.at(MaxNameLength - 1).isHighSurrogate();
        name.truncate(cutsPair ? MaxNameLength - 1 : MaxNameLength);
    }
    return name;
}

}  // namespace virlok
