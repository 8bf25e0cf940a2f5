// molvex-cli schedule: "Write calendar" with a week from a file, or "Send single".
#include "clicalendar.h"

#include "calendar/weekfile.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>

namespace molvex {

namespace {

const char kHelp[] = R"HELP(Usage: molvex-cli schedule --port PORT [--baud N] [--sys ADDR] [--delay MS] [--json]
                           [--verbose] --res R --week FILE
       molvex-cli schedule --port PORT [--baud N] --sys ADDR [--json] [--verbose]
                           --res R --day D --period P --from HH:MM --to HH:MM

The first form sends the 28 periods of calendar resource R from a week in FILE, Monday's
four first, as "Write calendar" does. The second sends one period, as "Send single"
does; it never reads the system number from the unit, so --sys is required.
  --res R           8 to 13 or 17 to 20
  --week FILE       a CSV file laid out like the calendar grid: the header row
                    "Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun", then the rows From, To, From, To,
                    From, To, From, To with the cell texts as typed into the grid (8:30,
                    08:30, 8:5; an empty cell is a period never entered); a cell is
                    empty or a time: hour 0 to 23, a colon, minutes 0 to 59, one or
                    two digits each
  --day D           1 (Monday) to 7 (Sunday)
  --period P        1 to 4
  --from HH:MM      start and end of the period: one or two digits each (6:30 goes out
  --to HH:MM        as " 630"), or "" for none
A file that cannot be read, is malformed or has a cell that is no time (its line,
column and text are said) sends nothing and gives exit status 1.
)HELP";

const char kJsonHelp[] = R"HELP(
--json: {"1.1": {"value": "<the unit's reply>", "status": "OK"}, ..., "7.4": {...}}, one
entry per period sent (day.period); "value" is null and "status" "Error" when the unit
did not answer.
)HELP";

struct ScheduleRequest {
    int index = -1; // the resource's selector index
    QString weekFile;
    SinglePeriodInput single;
};

// "HH:MM" (one or two digits each) into hour and minute; "" is no time.
bool splitTime(const QString &text, QString &hour, QString &minute)
{
    // The pattern is anchored with one or two digits on each side: "6:30" gives 6 and 30, while
    // "630" and "6:300" fail. The regex is static, so it is compiled once.
    static const QRegularExpression kTime(QStringLiteral("^([0-9]{1,2}):([0-9]{1,2})$"));
    // An empty text counts as valid and leaves hour and minute untouched.
    if (text.isEmpty())
        return true;
    const auto match = kTime.match(text);
    // Without a match, hour and minute are still overwritten with the empty captures before false
    // is returned.
    hour = match.captured(1);
    minute = match.captured(2);
    return match.hasMatch();
}

struct Flags {
    // The options are kept in one struct so that parseRequest and parseSingle test the same option
    // objects.
    QCommandLineOption res{"res", "", "R"}, week{"week", "", "FILE"}, day{"day", "", "D"}, period{"period", "", "P"},
        from{"from", "", "HH:MM"}, to{"to", "", "HH:MM"};
};

bool parseSingle(const CalendarCommandLine &line, const Flags &f, const CalendarOptions &options,
                 ScheduleRequest &request, QString *error)
{
    // Without --week, all four of --day, --period, --from and --to are required. The first one
    // missing ends the check.
    for (const QCommandLineOption *option : {&f.day, &f.period, &f.from, &f.to})
        if (!line.isSet(*option)) {
            *error = QStringLiteral("give --week FILE, or --day, --period, --from and --to");
            return false;
        }
    if (options.sysNr.isEmpty()) {
        *error = QStringLiteral("--sys is required for one period");
        return false;
    }
    SinglePeriodInput &in = request.single;
    in = {options.sysNr, line.value(f.res), line.value(f.day), line.value(f.period), {}, {}, {}, {}};
    if (!splitTime(line.value(f.from), in.fromHour, in.fromMinute) || !splitTime(line.value(f.to), in.toHour, in.toMinute)) {
        *error = QStringLiteral("--from and --to need HH:MM, not \"%1\" and \"%2\"").arg(line.value(f.from), line.value(f.to));
        return false;
    }
    // singlePeriod checks the whole input. Only whether it gives a value counts here; its reason
    // passes on through error.
    return singlePeriod(in, error).has_value();
}

bool parseRequest(CalendarCommandLine &line, const QStringList &arguments, ScheduleRequest &request, QString *error)
{
    const Flags f;
    for (const QCommandLineOption *option : {&f.res, &f.week, &f.day, &f.period, &f.from, &f.to})
        line.addOption(*option);
    if (const std::optional<QString> wrong = line.parse(arguments)) {
        *error = *wrong;
        return false;
    }
    const CalendarOptions &options = line.options();
    const QString res = line.value(f.res).trimmed();
    // A blank --res is refused before conversion. A non-number becomes 0 through toInt and goes to
    // calendarResourceIndex like any other number.
    const auto index = res.isEmpty() ? std::nullopt : calendarResourceIndex(res.toInt());
    if (!index) {
        *error = QStringLiteral("--res needs 8 to 13 or 17 to 20, not \"%1\"").arg(line.value(f.res));
        return false;
    }
    request.index = *index;
    // Without --week, the command line is read as the single-period form, with its own required
    // options.
    if (!line.isSet(f.week))
        return parseSingle(line, f, options, request, error);
    // With --week, any of the single-period options is a conflict. names().first() gives the
    // option's name, as in "--day does not go with --week".
    for (const QCommandLineOption *option : {&f.day, &f.period, &f.from, &f.to})
        if (line.isSet(*option)) {
            *error = QStringLiteral("--%1 does not go with --week").arg(option->names().first());
            return false;
        }
    request.weekFile = line.value(f.week);
    return true;
}

// The week of the file into the model, as if typed into the grid; false after saying why.
bool loadWeek(const QString &path, int index, CalendarSession &session)
{
    QString reason;
    // The file is read first and then parsed. Either failure is noted with the path in front and
    // ends the load.
    const std::optional<QString> text = readWeekFileText(path, &reason);
    if (!text) {
        session.surface().note(QStringLiteral("%1: %2").arg(path, reason));
        return false;
    }
    WeekCsvError error;
    const auto week = readWeekCsv(*text, &error);
    if (!week) {
        session.surface().note(QStringLiteral("%1: %2").arg(path, error.text()));
        return false;
    }
    storeWeek(session.model(), index, *week, QString());
    return true;
}

} // namespace

QString scheduleHelp()
{
    return calendarHelp(kHelp, kJsonHelp);
}

int runScheduleCommand(const CommandCall &call)
{
    CalendarCommandLine line(call.paths);
    ScheduleRequest request;
    QString error;
    if (!parseRequest(line, call.arguments, request, &error))
        return call.usageError(error);
    CalendarSession session(line.options(), call.paths);
    QJsonObject result;
    // The week file is loaded before ready() is checked, so an unreadable or malformed file ends
    // the command before anything is sent.
    if (!request.weekFile.isEmpty() && !loadWeek(request.weekFile, request.index, session))
        return session.finish(false, result);
    if (!session.ready())
        return session.finish(false, result);
    // The connection is made before the send so that every periodSent lands in result under
    // "day.period", for example "1.1" up to "7.4". result is captured by reference and outlives
    // the send.
    QObject::connect(&session.operations(), &CalendarOperations::periodSent,
                     [&](const SchedulePeriod &period, const QByteArray &, const QString &reply, bool ok) {
                         result.insert(period.day + QLatin1Char('.') + period.period, resultEntry(reply, ok));
                     });
    CalendarOperations &operations = session.operations();
    // An empty weekFile marks the single-period form: one period goes out instead of the
    // resource's 28.
    const bool answered = request.weekFile.isEmpty() ? operations.sendSingle(request.single)
                                                     : operations.writeCalendar(request.index);
    return session.finish(answered, result);
}

} // namespace molvex
