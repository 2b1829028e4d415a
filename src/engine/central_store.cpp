// The central store: records upserted by UUID under the station's own role, read with the
// login role's rights.

#include "engine/central_store.h"

#include <QFile>
#include <QSysInfo>
#include <QUuid>
#include <array>
#include <string_view>

#include "platform/storage/sqlite_database.h"
#include "platform/storage/state_directory.h"
#include "protocol/device_text.h"

namespace virlok {

namespace {

// Carries update records from the station's local history to a shared PostgreSQL table and reads
// them back for display. forwardPending takes a batch from the history, opens a CentralStore when
// the first batch turns out not to be empty, sends the batch in one transaction through forward
// and only then marks it in the history. A break between commit and mark therefore means sending
// the batch again, which the upsert absorbs. CentralStore::run and open turn a PgFailure into a
// CentralFailure by way of failureOf, and forwardPending puts that failure into the ForwardPass it
// returns.
struct KnownReason {
    // Found in libpq's or the server's English message, or the SQLSTATE.
    std::string_view clue;
    // Follows the "Центральный сервер <host>: " prefix in the same sentence, hence the lower case
    // start and no full stop.
    std::string_view words;
    bool lasting;
};

// The situations a station meets most, in the program's own words; the server's text follows
// them as the detail.
constexpr std::array<KnownReason, 15> KnownReasons{{
    {"28P01", "сервер не принял пароль роли (~/.pgpass или PGPASSFILE)", true},
    {"password authentication failed", "сервер не принял пароль роли (~/.pgpass или PGPASSFILE)",
     true},
    {"no pg_hba.conf entry", "сервер не допускает это подключение (pg_hba.conf)", true},
    {"no password supplied", "пароль роли не найден: его дают ~/.pgpass или PGPASSFILE", true},
    {"does not match host name", "сертификат сервера выдан другому узлу", true},
    {"certificate verify failed", "сертификат сервера не проверен доверенным центром", true},
    {"root certificate file",
     "нет сертификата центра для проверки сервера (~/.postgresql/root.crt)", true},
    {"28000", "сервер не допускает эту роль", true},
    {"3D000", "на сервере нет такой базы данных", true},
    {"42P01", "на сервере нет схемы истории (virlok-updater central-schema)", true},
    {"42501", "сервер отказал: у роли нет права на эту запись", true},
    {"Connection refused", "сервер не принимает соединений", false},
    {"No such file or directory", "сервер не запущен (нет его сокета)", false},
    {"server closed the connection", "сервер закрыл соединение", false},
    {"57P01", "сервер остановлен", false},
}};

// A stop and a timeout are settled before the table is searched, so neither carries a server text,
// and both count as worth another try.
CentralFailure failureOf(const PgFailure& failure, const std::string& host) {
    const std::string prefix = "Центральный сервер " + host + ": ";
    if (failure.stopped()) {
        return {"Пересылка на центральный сервер " + host + " остановлена", "", false};
    }
    if (failure.timedOut()) {
        return {prefix + "не ответил вовремя", "", false};
    }
    const std::string message = failure.what();
    // The first matching row wins, so the order of KnownReasons matters: a failure with SQLSTATE
    // 28000 whose message says "no pg_hba.conf entry" gets the pg_hba.conf words, because that row
    // stands above the general "28000" one.
    for (const KnownReason& known : KnownReasons) {
        if (failure.sqlstate() == known.clue || message.find(known.clue) != std::string::npos) {
            // A connection that broke off is worth trying again whatever the server said last.
            return {prefix + std::string(known.words), shownDeviceText(message), known.lasting};
        }
    }
    // With no row matching, connectionLost() alone decides: a lost connection may be tried again,
    // while a refusal by the server counts as lasting.
    return {prefix + (failure.connectionLost() ? "соединение не установлено или потеряно"
                                               : "сервер отказал"),
            shownDeviceText(message), !failure.connectionLost()};
}

// Returns an optional so that it fits the parameter list beside fields that may be absent, and so
// that the choice between a marker and std::nullopt in forward has one type.
std::optional<std::string> number(std::int64_t value) {
    return std::to_string(value);
}

// PostgreSQL takes these words as boolean input but writes a boolean back as "t" or "f", which is
// why centralRecordAt compares with "t".
std::optional<std::string> boolean(bool value) {
    return std::string(value ? "true" : "false");
}

// Repeated copies are harmless: a row changes only for a later change count, and only while
// it has no end.
constexpr std::string_view UpsertSql = R"(
    INSERT INTO virlok_updates (uuid, station_uuid, station, change_count, started, ended,
        serial, device, version_before, marker_before, image_sha256, image_source, image_path,
        image_version, signer_key, image_unsigned, outcome, reason, refused, face,
        program_version, blocks_confirmed)
    VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18,
        $19, $20, $21, $22)
    ON CONFLICT (uuid) DO UPDATE SET change_count = EXCLUDED.change_count,
        ended = EXCLUDED.ended, outcome = EXCLUDED.outcome, reason = EXCLUDED.reason,
        blocks_confirmed = EXCLUDED.blocks_confirmed
    WHERE virlok_updates.change_count < EXCLUDED.change_count
        AND virlok_updates.ended IS NULL)";

// The times as the local history writes them: ISO 8601 in UTC, to the millisecond.
constexpr std::string_view CentralColumns = R"(
    to_char(started AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    to_char(ended AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    serial, device, version_before, marker_before, image_sha256, image_source, image_path,
    image_version, signer_key, image_unsigned, outcome, reason, refused, face, program_version,
    blocks_confirmed, uuid, change_count, station)";

// Every station writes these rows, and none is trusted by another: each text is made fit to
// show as it is read, as a device's text is.
UpdateRecord centralRecordAt(const PgResult& rows, int row) {
    // The column numbers below are positions in CentralColumns, from 0 for started to 20 for
    // station. A column added anywhere but at the end shifts the ones after it, and both places
    // must change together.
    const auto text = [&](int column) { return shownDeviceText(rows.text(row, column)); };
    // Keeps NULL apart from an empty text, so a record without an end comes back with no value in
    // ended.
    const auto optionalText = [&](int column) -> std::optional<std::string> {
        if (rows.isNull(row, column)) {
            return std::nullopt;
        }
        return text(column);
    };
    UpdateRecord record;
    record.started = text(0);
    record.ended = optionalText(1);
    record.serial = optionalText(2);
    record.device = text(3);
    record.versionBefore = optionalText(4);
    // The marker is the one number that forward may send as NULL. std::stoll throws on a text
    // without digits, so the test has to come first.
    if (!rows.isNull(row, 5)) {
        record.markerBefore = std::stoll(rows.text(row, 5));
    }
    record.imageSha256 = text(6);
    record.imageSource = text(7);
    record.imagePath = optionalText(8);
    record.imageVersion = optionalText(9);
    record.signerKey = optionalText(10);
    record.imageUnsigned = rows.text(row, 11) == "t";
    record.outcome = optionalText(12);
    record.reason = optionalText(13);
    record.refused = rows.text(row, 14) == "t";
    record.face = text(15);
    record.programVersion = text(16);
    record.blocksConfirmed = std::stoll(rows.text(row, 17));
    record.uuid = text(18);
    record.changeCount = std::stoll(rows.text(row, 19));
    record.station = text(20);
    return record;
}

// A file that cannot be opened and one whose text is not a UUID both give an empty string;
// thisStation relies on this to decide whether to make one.
std::string readUuid(const std::filesystem::path& file) {
    QFile in(QString::fromStdU16String(file.u16string()));
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Reading stops at 64 bytes, enough for the 36 characters of a UUID with braces and a line
    // end. Writing it out again through QUuid gives one spelling, whatever form the file used.
    const QUuid uuid = QUuid::fromString(QString::fromLatin1(in.read(64)).trimmed());
    return uuid.isNull() ? std::string() : uuid.toString(QUuid::WithoutBraces).toStdString();
}

}  // namespace

// A file that exists but holds no UUID is not replaced: the link fails on the taken name, the
// second reading is empty again, and the call throws.
Station thisStation() {
    const std::filesystem::path file = userStateDirectory() / "station-uuid";
    checkPrivateFile(file);
    std::string uuid = readUuid(file);
    if (uuid.empty()) {
        // Made aside and linked into place, which never replaces a file already there: two
        // programs that make it at once both end with the one that came first. (A rename
        // through Qt would fall back to copying over it, and one of them could read it empty.)
        const std::string made = newUuid();
        std::filesystem::path draft = file;
        draft += "." + made;
        // The hard link below names the same file as the draft, so the permissions set on the
        // draft are those the final file has.
        ensurePrivateFile(draft);
        QFile out(QString::fromStdU16String(draft.u16string()));
        // QFile buffers what is written, so a full disk may show only at flush(); without that
        // test an incomplete UUID could be linked into place.
        if (!out.open(QIODevice::WriteOnly) || out.write(made.c_str()) < 0 || !out.flush()) {
            throw VirlokError("Не записывается " + utf8Path(file));
        }
        out.close();
        std::error_code taken;
        // The error is not looked at, since a name already taken is an expected result. The
        // reading after it decides, and returns the UUID of whichever program linked first.
        std::filesystem::create_hard_link(draft, file, taken);
        // Removes only the draft's name; the contents stay reachable through the linked one.
        std::filesystem::remove(draft, taken);
        uuid = readUuid(file);
        if (uuid.empty()) {
            throw VirlokError("Не читается " + utf8Path(file) + ": в нём не UUID станции");
        }
    }
    return {.name = shownDeviceText(QSysInfo::machineHostName().toStdString()), .uuid = uuid};
}

std::unique_ptr<CentralStore> CentralStore::open(const CentralTarget& target,
                                                 const StopAsked& stop) {
    std::unique_ptr<PgConnection> connection;
    try {
        connection = PgConnection::start(target.conninfo);
    } catch (const PgFailure& failure) {
        // The host is not known yet at this point, so the settings file's path stands in its place
        // in the message.
        throw failureOf(failure, shownDeviceText(utf8Path(target.file)));
    }
    // Refused before anything reaches the network.
    const std::string host = checkedConnection(connection->effectiveOptions());
    try {
        connection->complete(ConnectTimeoutMs, stop);
    } catch (const PgFailure& failure) {
        throw failureOf(failure, host);
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<CentralStore>(new CentralStore(std::move(connection), host));
}

// The time limit applies to each statement, not to a whole transaction: a batch of 500 records
// makes 502 calls with BEGIN and COMMIT, each with its own 30 seconds.
PgResult CentralStore::run(std::string_view sql,
                           const std::vector<std::optional<std::string>>& parameters,
                           const StopAsked& stop) {
    try {
        return connection_->run(sql, parameters, StatementTimeoutMs, stop);
    } catch (const PgFailure& failure) {
        throw failureOf(failure, host_);
    }
}

void CentralStore::forward(const std::vector<UpdateRecord>& records, const Station& station,
                           const StopAsked& stop) {
    // Stays outside the try block: if BEGIN fails, there is no transaction to roll back.
    run("BEGIN", {}, stop);
    try {
        for (const UpdateRecord& record : records) {
            // The order is that of $1 to $22 in UpsertSql, not of CentralColumns. The station's
            // name and UUID come from the argument; record.station is not used.
            run(UpsertSql,
                {record.uuid,
                 station.uuid,
                 station.name,
                 number(record.changeCount),
                 record.started,
                 record.ended,
                 record.serial,
                 record.device,
                 record.versionBefore,
                 record.markerBefore ? number(*record.markerBefore) : std::nullopt,
                 record.imageSha256,
                 record.imageSource,
                 record.imagePath,
                 record.imageVersion,
                 record.signerKey,
                 boolean(record.imageUnsigned),
                 record.outcome,
                 record.reason,
                 boolean(record.refused),
                 record.face,
                 record.programVersion,
                 number(record.blocksConfirmed)},
                stop);
        }
        // If the answer to COMMIT is lost, the caller sees a failure although the server may have
        // kept the rows. Sending them again is harmless: a stored change count of 3 is not less
        // than an incoming 3, so nothing changes, while a 4 would update a row that has no end.
        run("COMMIT", {}, stop);
    } catch (const CentralFailure&) {
        // A connection still there is left with no transaction open; a lost one the server
        // rolls back itself.
        try {
            // Goes to the connection directly, not through run, so a failed rollback arrives as
            // the PgFailure caught here and the first failure is the one rethrown.
            connection_->run("ROLLBACK", {}, StatementTimeoutMs, stop);
        } catch (const PgFailure&) {
        }
        throw;
    }
}

// With both filters and a limit of 20 the query ends in WHERE serial = $1 AND station = $2 ORDER
// BY started DESC, uuid LIMIT $3.
std::vector<UpdateRecord> CentralStore::read(const CentralFilter& filter, const StopAsked& stop) {
    std::string sql = "SELECT " + std::string(CentralColumns) + " FROM virlok_updates";
    std::vector<std::optional<std::string>> parameters;
    const auto where = [&](std::string_view condition, const std::string& value) {
        // The value is added first, so the list's size is already its placeholder's number, and a
        // size of 1 marks the first condition. The condition is pasted into the SQL as it stands
        // and must be a column name fixed in the code; values travel as parameters.
        parameters.emplace_back(value);
        sql += std::string(parameters.size() == 1 ? " WHERE " : " AND ") + std::string(condition) +
               " = $" + std::to_string(parameters.size());
    };
    if (filter.serial) {
        where("serial", *filter.serial);
    }
    if (filter.station) {
        where("station", *filter.station);
    }
    // The uuid settles the order of records that started at the same moment, so a limit cuts them
    // at the same place each time.
    sql += " ORDER BY started DESC, uuid";
    // Added after the conditions, because a parameter placed before them would make the first one
    // begin with AND.
    if (filter.limit > 0) {
        parameters.emplace_back(std::to_string(filter.limit));
        sql += " LIMIT $" + std::to_string(parameters.size());
    }
    run("BEGIN READ ONLY", {}, stop);
    const PgResult rows = run(sql, parameters, stop);
    run("COMMIT", {}, stop);
    std::vector<UpdateRecord> records;
    records.reserve(static_cast<std::size_t>(rows.rows()));
    for (int row = 0; row < rows.rows(); ++row) {
        records.push_back(centralRecordAt(rows, row));
    }
    return records;
}

// With 1200 records pending and a batch size of 500, the loop sends 500, 500 and 200, then finds
// an empty batch and ends. A failure in the third batch leaves forwarded at 1000, with the first
// two already marked.
ForwardPass forwardPending(UpdateHistory& history, const CentralTarget& target,
                           const StopAsked& stop, std::size_t batchSize) {
    ForwardPass pass;
    try {
        // The station's name and UUID are made at its first forwarding, not before.
        std::optional<Station> station;
        std::unique_ptr<CentralStore> store;
        for (;;) {
            const std::vector<UpdateRecord> batch = history.pending(batchSize);
            if (batch.empty()) {
                break;
            }
            // With nothing pending, no connection is opened and pass.host stays empty.
            if (!store) {
                station = thisStation();
                store = CentralStore::open(target, stop);
                pass.host = store->host();
            }
            store->forward(batch, *station, stop);
            std::vector<std::pair<std::string, std::int64_t>> forwarded;
            forwarded.reserve(batch.size());
            for (const UpdateRecord& record : batch) {
                // Hands over the change count that was sent, so the history can tell it from a
                // later change to the same record.
                forwarded.emplace_back(record.uuid, record.changeCount);
            }
            history.markForwarded(forwarded);
            pass.forwarded += static_cast<std::int64_t>(batch.size());
        }
    } catch (const CentralFailure& failure) {
        // This handler has to precede the VirlokError one: CentralFailure derives from
        // VirlokError, and the general handler would mark every failure as lasting.
        pass.failure = failure;
    } catch (const VirlokError& error) {
        pass.failure = CentralFailure(error.what(), error.detail(), true);
    } catch (const SqliteFailure& failure) {
        pass.failure = CentralFailure("История обновлений не читается", failure.what(), false);
    } catch (const std::filesystem::filesystem_error& error) {
        pass.failure = CentralFailure("История обновлений не читается", error.what(), false);
    }
    try {
        // Counted after the handlers, so a pass that stopped short also reports what is left.
        pass.waiting = history.waitingCount();
    } catch (const VirlokError&) {
        // Minus one stands for a count that could not be read, as distinct from 0 for nothing
        // waiting.
        pass.waiting = -1;
    }
    return pass;
}

}  // namespace virlok
