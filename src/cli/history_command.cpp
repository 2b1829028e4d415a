// history: the update history, newest first, as a table or one JSON object per line.

#include <QStringList>
#include <ostream>

#include "cli/commands.h"
#include "cli/json_text.h"
#include "platform/error.h"
#include "platform/storage/state_directory.h"
#include "protocol/device_text.h"
#include "protocol/status_values.h"

namespace virlok::cli {

namespace {

// The serial number as the file holds it, which need not be as this program wrote it: shown like
// any text from a device.
std::optional<std::string> shownSerial(const UpdateRecord& record) {
    if (!record.serial) {
        return std::nullopt;
    }
    return shownDeviceText(*record.serial);
}

// Older programs kept a version as the device gave it: its padding zeros, and characters that
// are no version's. Shown only where it is one, as a poll reads it now.
std::optional<std::string> shownVersionBefore(const UpdateRecord& record) {
    if (!record.versionBefore) {
        return std::nullopt;
    }
    const std::optional<std::string> version = readVersion(*record.versionBefore);
    if (!version) {
        return std::nullopt;
    }
    return shownDeviceText(*version);
}

std::string jsonRecord(const UpdateRecord& record) {
    const auto number = [](std::int64_t value) { return std::to_string(value); };
    // A central record names its station where a local one has its id in this file.
    const std::string first = record.station
                                  ? "{\"station\":" + jsonString(shownDeviceText(*record.station))
                                  : "{\"id\":" + number(record.id);
    return first +
           ",\"uuid\":" + (record.uuid.empty() ? std::string("null") : jsonString(record.uuid)) +
           ",\"started\":" + jsonString(record.started) + ",\"ended\":" + jsonOrNull(record.ended) +
           ",\"serial\":" + jsonOrNull(shownSerial(record)) +
           ",\"device\":" + jsonString(record.device) +
           ",\"outcome\":" + jsonString(record.shownOutcome()) +
           ",\"reason\":" + jsonOrNull(record.reason) +
           ",\"refused\":" + (record.refused ? "true" : "false") +
           ",\"image_sha256\":" + jsonString(record.imageSha256) +
           ",\"image_source\":" + jsonString(record.imageSource) +
           ",\"image_path\":" + jsonOrNull(record.imagePath) +
           ",\"image_version\":" + jsonOrNull(record.imageVersion) +
           ",\"signer_key\":" + jsonOrNull(record.signerKey) +
           ",\"image_unsigned\":" + (record.imageUnsigned ? "true" : "false") +
           ",\"face\":" + jsonString(record.face) +
           ",\"version_before\":" + jsonOrNull(shownVersionBefore(record)) +
           ",\"marker_before\":" + jsonOr(record.markerBefore, number) +
           ",\"blocks_confirmed\":" + number(record.blocksConfirmed) +
           ",\"program_version\":" + jsonString(record.programVersion) + "}";
}

// A line no wider than the terminal, where there is one: cut with an ellipsis rather than
// wrapped into the next row.
std::string fitted(const QString& line, int columns) {
    // 0 columns means there is no terminal to fit, as windowColumns() returns for a pipe or a
    // file, and the line stays whole.
    if (columns <= 0 || line.size() <= columns) {
        return Utf8(line);
    }
    // One column is kept for the ellipsis: at 80 columns, a line of 100 characters becomes its
    // first 79 and the ellipsis.
    return Utf8(line.left(columns - 1) + QChar(0x2026));
}

// Columns as wide as their widest cell, in characters rather than bytes; the reason, which may
// be long, on a line of its own beneath.
void printTable(std::ostream& out, const std::vector<UpdateRecord>& records, int columns) {
    const bool central = !records.empty() && records.front().station;
    std::vector<QStringList> rows{{QStringLiteral("Начато"), QStringLiteral("Серийный"),
                                   QStringLiteral("Итог"), QStringLiteral("Устройство"),
                                   QStringLiteral("Откуда"), QStringLiteral("Образ")}};
    if (central) {
        rows.front().prepend(QStringLiteral("Станция"));
    }
    for (const UpdateRecord& record : records) {
        rows.push_back({startedText(record),
                        QString::fromStdString(shownSerial(record).value_or("—")),
                        outcomeText(record), QString::fromStdString(shownDeviceText(record.device)),
                        faceText(record), imageText(record)});
        if (central) {
            rows.back().prepend(QString::fromStdString(shownDeviceText(*record.station)));
        }
    }
    std::vector<qsizetype> widths(rows.front().size(), 0);
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < row.size(); ++column) {
            widths[static_cast<std::size_t>(column)] =
                std::max(widths[static_cast<std::size_t>(column)], row[column].size());
        }
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        QString line;
        const QStringList& row = rows[index];
        for (qsizetype column = 0; column < row.size(); ++column) {
            line += column + 1 < row.size()
                        ? row[column].leftJustified(widths[static_cast<std::size_t>(column)] + 2)
                        : row[column];
        }
        out << fitted(line, columns) << '\n';
        if (index > 0 && records[index - 1].reason) {
            out << fitted(QStringLiteral("    ") +
                              QString::fromStdString(shownDeviceText(*records[index - 1].reason)),
                          columns)
                << '\n';
        }
    }
}

}  // namespace

void printRecords(const Options& options, const Environment& environment,
                  const std::vector<UpdateRecord>& records, const std::string& noneText) {
    if (options.json) {
        for (const UpdateRecord& record : records) {
            environment.out << jsonRecord(record) << '\n';
        }
    } else if (records.empty()) {
        environment.err << noneText << '\n';
    } else {
        printTable(environment.out, records,
                   environment.outputColumns ? environment.outputColumns() : 0);
    }
}

ExitCode runHistory(const Options& options, const Environment& environment) {
    if (options.forward) {
        return runForward(environment);
    }
    if (options.central) {
        return runCentralHistory(options, environment);
    }
    if (!environment.history) {
        environment.err << "История обновлений недоступна в этой сборке\n";
        return ExitCode::OtherFailure;
    }
    std::vector<UpdateRecord> records;
    try {
        records = environment.history->read(
            {.serial = options.serial, .device = options.device, .limit = options.limit});
    } catch (const VirlokError& error) {
        environment.err << errorReport(error) << '\n';
        return ExitCode::OtherFailure;
    }
    printRecords(options, environment, records,
                 std::string("В истории обновлений нет записей") +
                     (options.serial || options.device ? " для этого устройства" : "") + " (" +
                     utf8Path(environment.history->file()) + ")");
    printWaiting(environment);
    return ExitCode::Success;
}

}  // namespace virlok::cli
