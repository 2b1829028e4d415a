// Every line of the message list reaches standard error with a timestamp, while the list itself
// shows the lines exactly as before.

#include <unistd.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ui/message_list.h"
#include "ui/message_log.h"

namespace virlok {
namespace {

// Standard error, sent to a file while it lives.
class CapturedStderr {
public:
    CapturedStderr() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~CapturedStderr() {
        restore();
        std::fclose(file_);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string text() {
        restore();
        std::rewind(file_);
        std::string result;
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
            result.append(buffer, read);
        }
        return result;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_;
    int saved_;
};

TEST(MessageLogTest, LoggedLineIsLocalTimeToTheMillisecondThenTheLine) {
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4, 32));
    EXPECT_EQ(loggedMessageLine(when, QStringLiteral("Прошивка успешно завершена")),
              QStringLiteral("2026-03-07 09:05:04.032 Прошивка успешно завершена\n"));
    EXPECT_EQ(loggedMessageLine(when, QString()), QStringLiteral("2026-03-07 09:05:04.032 \n"));
}

TEST(MessageLogTest, EveryListLineGoesToStandardErrorInOrderAndTheListIsUnchanged) {
    const QStringList lines = {
        QStringLiteral("Вирлок-18 подключен"),
        QString(),
        QStringLiteral("Process 0-6 completed!"),
        QStringLiteral("строка с %s и %n, которые не формат"),
    };
    MessageList list;
    CapturedStderr captured;
    for (const QString& line : lines) {
        list.append(line);
    }
    const QString logged = QString::fromStdString(captured.text());

    EXPECT_EQ(list.lines(), lines);
    QStringList loggedLines = logged.split(QLatin1Char('\n'));
    ASSERT_EQ(loggedLines.takeLast(), QString()) << "the last line is not ended";
    ASSERT_EQ(loggedLines.size(), lines.size()) << logged.toStdString();
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QRegularExpressionMatch match = stamp.match(loggedLines[index]);
        ASSERT_TRUE(match.hasMatch()) << loggedLines[index].toStdString();
        EXPECT_EQ(loggedLines[index].mid(match.capturedLength()), lines[index]);
    }
}

}  // namespace
}  // namespace virlok
