#pragma once

#include "commandrun.h"
#include "commands.h"
#include "calendar/calendaroperations.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace molvex {

// The commands of the page "Calendar testing" (setpoint, schedule, clock, values); each
// lives in its own file and reads its own command line.
int runSetpointCommand(const CommandCall &call);
int runScheduleCommand(const CommandCall &call);
int runClockCommand(const CommandCall &call);
int runValuesCommand(const CommandCall &call);
QString setpointHelp();
QString scheduleHelp();
QString clockHelp();
QString valuesHelp();

// What every calendar command takes: the port, the baud box, the page's Sys nr box and
// delay box (not the clock), --json and --verbose.
struct CalendarOptions {
    QString port;
    QString baud = QStringLiteral("9600");
    QString sysNr; // the Sys nr box: "cc", a decimal 1..359, or empty (ask the unit)
    QString delay = QStringLiteral("0");
    bool json = false;
    bool verbose = false;
};

// The command line of one calendar command: the common flags and the command's own.
class CalendarCommandLine {
public:
    // paths: where --port looks for ports. addressesUnits: whether --sys and --delay are
    // offered at all (not for a command whose one frame goes to every unit).
    explicit CalendarCommandLine(const MachinePaths &paths, bool addressesUnits = true);
    void addOption(const QCommandLineOption &option) { m_parser.addOption(option); }
    // Parses the arguments after the command's name; why they are wrong, or nothing.
    // --port is required.
    std::optional<QString> parse(const QStringList &arguments);
    const CalendarOptions &options() const { return m_options; }
    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }

private:
    std::optional<QString> readLine();
    std::optional<QString> readUnit();

    MachinePaths m_paths;
    CalendarOptions m_options;
    QCommandLineParser m_parser;
    QCommandLineOption m_port{"port", "", "PORT"};
    QCommandLineOption m_baud{"baud", "", "N"};
    QCommandLineOption m_sys{"sys", "", "ADDR"};
    QCommandLineOption m_delay{"delay", "", "MS"};
    QCommandLineOption m_json{"json", ""};
    QCommandLineOption m_verbose{"verbose", ""};
    bool m_addressesUnits;
};

// The help of a calendar command: its own help, that of its JSON output and that of the
// options it takes with every calendar command (--sys and --delay only when it
// addressesUnits), its output and exit status.
QString calendarHelp(const char *help, const char *jsonHelp, bool addressesUnits = true);

// One run of a calendar command: the line, the identity and calendar operations with
// their own model, the surface printing the activity log; a signal stops before the
// next request.
class CalendarSession : private CommandRun {
public:
    CalendarSession(const CalendarOptions &options, const MachinePaths &paths);

    CalendarOperations &operations() { return m_operations; }
    CalendarModel &model() { return m_model; }
    CliSurface &surface() { return m_surface; }
    // Whether the port opens (said once on standard error when not) and no signal has
    // come: the first requests may go.
    bool ready() { return portOpens() && !signalled(); }

    // Prints the JSON object when asked, and gives the exit status: 0 when every exchange
    // was answered, 128 + the signal after one, 1 otherwise.
    int finish(bool allAnswered, const QJsonObject &result);

private:
    QString stopNote() const override;
    void stopOnSignal() override;

    bool m_json;
    CalendarModel m_model;
    CalendarOperations m_operations;
};

} // namespace molvex
