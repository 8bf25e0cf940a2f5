/*
 * Prints the service record as a text table or a JSON array, filtered by day and by system number.
 * parseHistory reads the options through parseOwnCommandLine, and readFilter turns them into a
 * HistoryFilter. runHistory reads the record file under the current directory, narrows it with
 * historyOf and that filter, and names the skipped lines on standard error. A read error ends the
 * command with kExitFailed before anything goes to standard output.
 */
#include "clihistory.h"

#include "cliparsing.h"
#include "exitstatus.h"
#include "texttable.h"
#include "download/downloadset.h"
#include "records/servicerecord.h"

#include <QCommandLineParser>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cstdio>
#include <optional>

namespace molvex {

namespace {

struct HistoryOptions {
    HistoryFilter filter;
    bool json = false;
};

// Each option that is not given leaves its field of the filter as it was; the first value that is
// wrong returns its message and stops the reading.
std::optional<QString> readFilter(const QCommandLineParser &parser, HistoryFilter &filter)
{
    if (parser.isSet(QStringLiteral("since"))) {
        const QString text = parser.value(QStringLiteral("since"));
        // The whole text is the date: Qt's ISO reading would pass what follows it.
        static const QRegularExpression kDate(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
        const QDate date = kDate.match(text).hasMatch() ? QDate::fromString(text, Qt::ISODate) : QDate();
        if (!date.isValid())
            return QStringLiteral("--since needs a date such as 2026-12-10: %1").arg(text);
        filter.since = date;
    }
    if (parser.isSet(QStringLiteral("sys"))) {
        const QString text = parser.value(QStringLiteral("sys"));
        bool ok = false;
        const int n = text.toInt(&ok);
        // The range is 0 to kMaxSysNr, both ends included; 0 stays allowed because it picks the
        // entries addressed as any unit.
        if (!ok || n < 0 || n > kMaxSysNr)
            return QStringLiteral("--sys needs a system number from 0 to %1: %2").arg(kMaxSysNr).arg(text);
        filter.sysNr = n;
    }
    return std::nullopt;
}

const char kHelp[] = R"HELP(Usage: molvex-cli history [--since YYYY-MM-DD] [--sys N] [--json]

Prints the service record, log/service.jsonl under the current directory: one row per unit
of every download run, sorted by time. Lines of the file that are no entry are skipped and
counted on standard error.

  --since DATE      only runs from this day on (YYYY-MM-DD)
  --sys N           only units with this system number (0: those addressed as any unit)
  --json            print the entries as a JSON array
  --help            this text

Exit status: 0 when the record was printed (a missing one has no rows); 1 when it is no
regular file; 2 for a wrong command line.
)HELP";

// The options; why the command line is wrong, or nothing.
std::optional<QString> parseHistory(const QStringList &arguments, HistoryOptions &options)
{
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("since"), QString(), QStringLiteral("DATE")},
                       {QStringLiteral("sys"), QString(), QStringLiteral("N")},
                       {QStringLiteral("json"), QString()}});
    // The filter is read only when the command line itself parsed, so a parse error is the message
    // that is returned.
    std::optional<QString> error = parseOwnCommandLine(parser, arguments);
    if (!error)
        error = readFilter(parser, options.filter);
    options.json = parser.isSet(QStringLiteral("json"));
    return error;
}

QString textTable(const QList<ServiceEntry> &entries)
{
    QList<QStringList> rows;
    for (const ServiceEntry &e : entries)
        rows << historyCells(e);
    return formatTextTable(historyColumns(), rows);
}

} // namespace

QString historyHelp()
{
    return QString::fromUtf8(kHelp);
}

int runHistory(const CommandCall &call)
{
    HistoryOptions options;
    if (const std::optional<QString> error = parseHistory(call.arguments, options))
        return call.usageError(*error);
    int skipped = 0;
    QString error;
    const QList<ServiceEntry> entries =
        historyOf(readServiceRecord(QDir::current().filePath(kServiceRecordFile), &skipped, &error), options.filter);
    // Any read error counts as a failure, and nothing goes to standard output then.
    if (!error.isEmpty()) {
        printText(stderr, QStringLiteral("molvex-cli: %1: %2\n").arg(kServiceRecordFile, error));
        return kExitFailed;
    }
    if (skipped > 0)
        printText(stderr, QStringLiteral("molvex-cli: %1 line(s) of %2 are no entry and were skipped\n")
                              .arg(skipped)
                              .arg(kServiceRecordFile));
    if (options.json) {
        QJsonArray array;
        for (const ServiceEntry &e : entries)
            array << e.toJson();
        printJson(stdout, QJsonDocument(array));
    } else {
        printText(stdout, textTable(entries));
    }
    // Flushed before returning, so the whole table or array is out before the exit status.
    std::fflush(stdout);
    return kExitDone;
}

} // namespace molvex
