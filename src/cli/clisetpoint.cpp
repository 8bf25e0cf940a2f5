// molvex-cli setpoint: the setpoint panel of the page "Calendar testing".
#include "clicalendar.h"

#include <QJsonObject>
#include <cstdio>

namespace molvex {

namespace {

const char kHelp[] = R"HELP(Usage: molvex-cli setpoint --port PORT [--baud N] [--sys ADDR] [--delay MS] [--json]
                           [--verbose] --res R (--day TEXT --night TEXT | --reset)

Sends a day and a night setpoint to calendar resource R, as a row's "Send" does, or
puts it back to no setpoint (six blanks) with --reset, as "Reset" does. R is 8 to 13
or 17 to 20, or all: then the same day and night texts go to all ten, as "Send all"
does (or --reset resets all ten, as "Reset all"), with the delay between resources.
  --res R           8..13, 17..20 or all
  --day TEXT        the day setpoint as typed: commas are dropped, it is padded with
                    zeros in front to six characters and cut to six ("21,5" sends 000215)
  --night TEXT      the night setpoint, the same way
  --reset           no setpoint for day and night
The night frame is sent only when the unit answered the day frame.
)HELP";

const char kJsonHelp[] = R"HELP(
--json: {"8": {"day": "000215", "night": "000018", "status": "OK"}, ...}, one entry per
resource asked for; "day" and "night" are null and "status" "Error" when the
frames were not both answered.
)HELP";

struct SetpointRequest {
    QList<int> resources; // resource numbers, in table order
    QString day;
    QString night;
    bool reset = false;
};

// The command line; why it is wrong, or nothing.
std::optional<QString> parseRequest(CalendarCommandLine &line, const QStringList &arguments, SetpointRequest &request)
{
    // These options live only in this function; the parse and the reads of the values all happen
    // here.
    const QCommandLineOption res{"res", "", "R"}, day{"day", "", "TEXT"}, night{"night", "", "TEXT"}, reset{"reset", ""};
    for (const auto &option : {res, day, night, reset})
        line.addOption(option);
    if (const std::optional<QString> error = line.parse(arguments))
        return error;
    const QString r = line.value(res).trimmed();
    if (r == QLatin1String("all")) {
        // "all" expands to every resource index from 0 below kCalendarResources, each turned into
        // its resource number, in table order.
        for (int index = 0; index < kCalendarResources; ++index)
            request.resources << calendarResourceNumber(index).toInt();
    } else if (const auto index = calendarResourceIndex(r.toInt()); index && !r.isEmpty()) {
        request.resources << r.toInt();
    } else {
        return QStringLiteral("--res needs 8 to 13, 17 to 20 or all, not \"%1\"").arg(line.value(res));
    }
    request.reset = line.isSet(reset);
    const bool texts = line.isSet(day) || line.isSet(night);
    // --reset refuses any day or night text, and without --reset both are needed. For example,
    // "--day 21" alone fails, and so does "--reset --night 18".
    if (request.reset ? texts : !(line.isSet(day) && line.isSet(night)))
        return QStringLiteral("give --day and --night, or --reset");
    request.day = line.value(day);
    request.night = line.value(night);
    return std::nullopt;
}

// Every resource asked for starts with status Error and null texts. A resource that never reports
// keeps that entry.
QJsonObject notSent(const QList<int> &resources)
{
    QJsonObject result;
    for (int resource : resources)
        result.insert(QString::number(resource),
                      QJsonObject{{"day", QJsonValue()}, {"night", QJsonValue()}, {"status", "Error"}});
    return result;
}

} // namespace

QString setpointHelp()
{
    return calendarHelp(kHelp, kJsonHelp);
}

int runSetpointCommand(const CommandCall &call)
{
    CalendarCommandLine line(call.paths);
    SetpointRequest request;
    if (const std::optional<QString> error = parseRequest(line, call.arguments, request))
        return call.usageError(*error);
    CalendarSession session(line.options(), call.paths);
    QJsonObject result = notSent(request.resources);
    if (!session.ready())
        return session.finish(false, result);
    // The texts sent are computed once for the JSON entries. --reset turns both into setpointValue
    // of an empty text.
    const QString day = QString::fromLatin1(setpointValue(request.reset ? QString() : request.day));
    const QString night = QString::fromLatin1(setpointValue(request.reset ? QString() : request.night));
    QObject::connect(&session.operations(), &CalendarOperations::setpointsSent, [&](const QString &resource, bool ok) {
        // The signal's resource text goes through toInt and back, giving the same form as the keys
        // from notSent. A resource outside the request leaves result unchanged.
        const QString key = QString::number(resource.toInt());
        if (result.contains(key))
            result.insert(key, QJsonObject{{"day", ok ? QJsonValue(day) : QJsonValue()},
                                           {"night", ok ? QJsonValue(night) : QJsonValue()},
                                           {"status", ok ? "OK" : "Error"}});
    });
    CalendarOperations &operations = session.operations();
    bool answered = false;
    // More than one resource occurs only with "all", which takes the send-all or reset-all path.
    if (request.resources.size() > 1) {
        SetpointRows rows;
        // Every row gets the same day and night texts. The reset path does not use rows.
        rows.fill({request.day, request.night});
        answered = request.reset ? operations.resetAllSetpoints() : operations.sendAllSetpoints(rows);
    } else {
        const int resource = request.resources.first();
        answered = request.reset ? operations.resetSetpoint(resource)
                                 : operations.sendSetpoint(resource, request.day, request.night);
    }
    return session.finish(answered, result);
}

} // namespace molvex
