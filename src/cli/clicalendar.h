#pragma once

#include "clisurface.h"
#include "unitline.h"
#include "calendar/calendaroperations.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/serialport.h"
#include "session/portcontrol.h"
#include "session/signalwatcher.h"
#include "unitinfo/unitinfo.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace molvex {

// The commands of the page "Calendar testing" (setpoint, schedule, clock, values); each
// lives in its own file and reads its own command line.
int runSetpointCommand(const QStringList &arguments, const MachinePaths &paths);
int runScheduleCommand(const QStringList &arguments, const MachinePaths &paths);
int runClockCommand(const QStringList &arguments, const MachinePaths &paths);
int runValuesCommand(const QStringList &arguments, const MachinePaths &paths);

// What every calendar command takes: the port, the baud box, the page's Sys nr box and
// delay box (not the clock), --json, --verbose and --help.
struct CalendarOptions {
    QString port;
    QString baud = QStringLiteral("9600");
    QString sysNr; // the Sys nr box: "cc", a decimal 1..359, or empty (ask the unit)
    QString delay = QStringLiteral("0");
    bool json = false;
    bool verbose = false;
    bool help = false;
};

// The command line of one calendar command: the common flags and the command's own.
class CalendarCommandLine {
public:
    // paths: where --port looks for ports. addressesUnits: whether --sys and --delay are
    // offered at all (not for a command whose one frame goes to every unit).
    explicit CalendarCommandLine(const MachinePaths &paths, bool addressesUnits = true);
    void addOption(const QCommandLineOption &option) { m_parser.addOption(option); }
    // Parses; false with *error for a wrong command line. --port is required unless
    // --help is given.
    bool parse(const QStringList &arguments, CalendarOptions &out, QString *error);
    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }
    QStringList positional() const { return m_parser.positionalArguments(); }

private:
    MachinePaths m_paths;
    QCommandLineParser m_parser;
    QCommandLineOption m_port{"port", "", "PORT"};
    QCommandLineOption m_baud{"baud", "", "N"};
    QCommandLineOption m_sys{"sys", "", "ADDR"};
    QCommandLineOption m_delay{"delay", "", "MS"};
    QCommandLineOption m_json{"json", ""};
    QCommandLineOption m_verbose{"verbose", ""};
    QCommandLineOption m_help{{"help", "h"}, ""};
    bool m_addressesUnits;
};

// --help of a calendar command: its own help, that of its JSON output and that of the
// options it takes with every calendar command (--sys and --delay only when it
// addressesUnits), its output and exit status, on standard output; the exit status 0.
int printCalendarHelp(const char *help, const char *jsonHelp, bool addressesUnits = true);

// "molvex-cli COMMAND: reason (see molvex-cli COMMAND --help)" on standard error; the
// exit status of a wrong command line.
int calendarUsageError(const char *command, const QString &reason);

// One run of a calendar command: the port, the link, the identity and calendar
// operations with their own model, the surface printing the activity log, and the
// signals that stop it (the first stops before the next request, a second quits at once).
class CalendarSession : private UnitLine {
public:
    CalendarSession(const CalendarOptions &options, const MachinePaths &paths);

    CalendarOperations &operations() { return m_operations; }
    CalendarModel &model() { return m_model; }
    CliSurface &surface() { return m_surface; }
    // Whether the port opens (said once on standard error when not).
    bool portOpens();
    bool signalled() const { return m_stopSignal != 0; }

    // Prints the JSON object when asked, and gives the exit status: 0 when every exchange
    // was answered, 128 + the signal after one, 1 otherwise.
    int finish(bool allAnswered, const QJsonObject &result);

    // {"value": value or null, "status": "OK" or "Error"}
    static QJsonObject entry(const QString &value, bool ok);

private:
    void onSignal(int signo);

    CalendarOptions m_options;
    CalendarModel m_model;
    CalendarOperations m_operations;
    SignalWatcher m_signals;
    int m_stopSignal = 0;
};

} // namespace molvex
