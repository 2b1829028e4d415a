#include "platform/companion.h"

#include <QProcess>

namespace virlok {

void TerminateCompanion() {
    QProcess pkill;
    pkill.setProgram(QStringLiteral("pkill"));
    // pkill reads the name as a regular expression: the dot is escaped so that only the
    // companion itself is killed, not any program whose name merely fits the pattern.
    pkill.setArguments(
        {QStringLiteral("-KILL"), QStringLiteral("-x"), QStringLiteral("Lumetra\\.exe")});
    // Whatever pkill has to say would land in the terminal the program was started from.
    pkill.setStandardInputFile(QProcess::nullDevice());
    pkill.setStandardOutputFile(QProcess::nullDevice());
    pkill.setStandardErrorFile(QProcess::nullDevice());
    pkill.startDetached();
}

}  // namespace virlok
