// molvex-cli clock: "Set time" of the page "Calendar testing".
#include "clicalendar.h"

#include <QDateTime>
#include <QJsonObject>
#include <cstdio>

namespace molvex {

namespace {

const char kHelp[] = R"HELP(Usage: molvex-cli clock --port PORT [--baud N] [--at "YYYY-MM-DD HH:MM"] [--json] [--verbose]

Sets the clock of every unit on the line with one "U" frame, as "Set time" does. The
frame carries no system number, so neither --sys nor --delay is taken.
  --at TIME         the date and time to set, "YYYY-MM-DD HH:MM" on the 24-hour clock;
                    without it, now to the minute (the seconds never go out)
)HELP";

const char kJsonHelp[] = R"HELP(
--json: {"clock": {"value": "2016-01-01 07:05", "status": "OK"}}; "value" is null and
"status" "Error" when no unit answered.
)HELP";

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm");

// "YYYY-MM-DD HH:MM" as a date and a time of day, read as plain fields: no time zone
// turns an hour that summer time skips or repeats into another. False when it is not one.
bool parseAt(const QString &text, QDate &date, QTime &time)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(' '));
    if (parts.size() != 2)
        return false;
    date = QDate::fromString(parts[0], kDateFormat);
    time = QTime::fromString(parts[1], kTimeFormat);
    return date.isValid() && time.isValid();
}

} // namespace

QString clockHelp()
{
    return calendarHelp(kHelp, kJsonHelp, false);
}

int runClockCommand(const CommandCall &call)
{
    CalendarCommandLine line(call.paths, false);
    const QCommandLineOption at{"at", "", "TIME"};
    line.addOption(at);
    if (const std::optional<QString> error = line.parse(call.arguments))
        return call.usageError(*error);
    const QDateTime now = QDateTime::currentDateTime();
    QDate date = now.date();
    QTime time(now.time().hour(), now.time().minute());
    if (line.isSet(at) && !parseAt(line.value(at), date, time))
        return call.usageError(QStringLiteral("--at needs \"YYYY-MM-DD HH:MM\", not \"%1\"").arg(line.value(at)));
    CalendarSession session(line.options(), call.paths);
    const QString shown = date.toString(kDateFormat) + QLatin1Char(' ') + time.toString(kTimeFormat);
    if (!session.ready())
        return session.finish(false, {{"clock", resultEntry(shown, false)}});
    const bool answered = session.operations().setUnitTime(date, time);
    return session.finish(answered, {{"clock", resultEntry(shown, answered)}});
}

} // namespace molvex
