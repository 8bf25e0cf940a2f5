// molvex-cli values: "Read all values" of the page "Calendar testing".
#include "clicalendar.h"

#include <QJsonObject>
#include <cstdio>

namespace molvex {

namespace {

// Passed to calendarHelp together with kJsonHelp to make the help of the values command.
const char kHelp[] = R"HELP(Usage: molvex-cli values --port PORT [--baud N] [--sys ADDR] [--delay MS] [--json] [--verbose]

Reads the serial number, the version number and the values of the ten calendar
resources 8 to 13 and 17 to 20, as "Read all values" does: twelve requests, the delay
after each, one unanswered read not stopping the others.
)HELP";

const char kJsonHelp[] = R"HELP(
--json: {"serial": {"value": "123456", "status": "OK"}, "sysnr": {...}, "version": {...},
"resources": {"8": {"value": "000026", "status": "OK"}, ..., "20": {...}}}; "sysnr" is
the system number the reads went to; "value" is null and "status" "Error" for a read
that got no answer or was not made.
)HELP";

// The JSON key of a values grid row; resources under "resources".
QString keyOf(int row)
{
    // Maps a grid row to its JSON key. The serial, sysnr and version rows have fixed names; any
    // other row is a resource row, keyed by its calendar resource number through its offset from
    // FirstResourceRow.
    switch (row) {
    case valuesgrid::SerialRow:
        return QStringLiteral("serial");
    case valuesgrid::SysNrRow:
        return QStringLiteral("sysnr");
    case valuesgrid::VersionRow:
        return QStringLiteral("version");
    default:
        return QString::number(calendarResourceNumber(row - valuesgrid::FirstResourceRow).toInt());
    }
}

} // namespace

QString valuesHelp()
{
    return calendarHelp(kHelp, kJsonHelp);
}

int runValuesCommand(const CommandCall &call)
{
    CalendarCommandLine line(call.paths);
    // A wrong command line ends as a usage error before any session is made.
    if (const std::optional<QString> error = line.parse(call.arguments))
        return call.usageError(*error);
    CalendarSession session(line.options(), call.paths);
    QJsonObject result;
    QJsonObject resources;
    // Every key first gets an Error entry, so rows the reads never report still appear, as the
    // JSON help promises.
    for (int row : {int(valuesgrid::SerialRow), int(valuesgrid::SysNrRow), int(valuesgrid::VersionRow)})
        result.insert(keyOf(row), resultEntry(QString(), false));
    for (int index = 0; index < kCalendarResources; ++index)
        resources.insert(keyOf(valuesgrid::rowOfResourceIndex(index)), resultEntry(QString(), false));
    // Each valueRead overwrites a placeholder: resource rows go into resources, the other rows
    // into result.
    QObject::connect(&session.operations(), &CalendarOperations::valueRead, [&](int row, const QString &text, bool read) {
        (row >= valuesgrid::FirstResourceRow ? resources : result).insert(keyOf(row), resultEntry(text, read));
    });
    // readAllValues is not called when the session is not ready.
    const bool answered = session.ready() && session.operations().readAllValues();
    // Inserted only after the reads, because inserting a QJsonObject stores a copy that later
    // changes to resources would not reach.
    result.insert(QStringLiteral("resources"), resources);
    return session.finish(answered, result);
}

} // namespace molvex
