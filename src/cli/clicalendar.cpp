/*
 * Turns a calendar command's arguments into CalendarOptions, builds its help text and runs it in a
 * session. parse() checks --port and --baud first, then --sys and --delay only for a command that
 * addresses units. CalendarSession passes the options to the port control and to the calendar
 * operations. With --json the log goes to standard error, so standard output holds only the JSON
 * object. A signal is passed on as a stop of the operations.
 */
#include "clicalendar.h"

#include "cliparsing.h"
#include "commandline.h"
#include "commands.h"
#include "download/downloadset.h"
#include "unit/unitprotocol.h"

#include <QJsonDocument>
#include <cstdio>

namespace molvex {

namespace {

// The options every calendar command takes, in three parts: the options that say which
// unit and how fast to ask are left out for the clock, whose one frame goes to all units.
const char kLineOptionsHelp[] = R"HELP(
Every exchange runs at 9600 baud, each in its own opening of the port.
  --port PORT       COM number ("3": the link COM3 in the port directory, else
                    /dev/ttyS2), a device path such as /dev/ttyUSB0, or a line
                    behind the network (rfc2217://HOST:PORT, tcp://HOST:PORT)
  --baud N          the "Baud rate" box (9600 to 230400), which the port is set back
                    to after each exchange (default 9600)
)HELP";

// Appended to the help only for commands that address units, between the line options and the
// output options.
const char kUnitOptionsHelp[] = R"HELP(  --sys ADDR        the page's "Sys nr": a system number 1..359, its code (07, C3)
                    or cc (any unit). Without it the system number is first read
                    from the one unit on the line, as with an empty Sys nr box.
  --delay MS        the page's "Delay:" between requests, in milliseconds (default 0)
)HELP";

const char kOutputOptionsHelp[] = R"HELP(  --json            one JSON object on standard output; the log goes to standard error
  --verbose         the frames sent traced on standard error
  --help            this text

Output: the activity log lines on standard output, as the window's log shows them.
A signal (SIGINT, SIGTERM, SIGHUP) stops before the next request; a second one quits
at once.

Exit status: 0 when every exchange was answered; 1 when any was not or the port
could not be opened; 2 for a wrong command line; 128 + the signal number after a
signal.
)HELP";

} // namespace

CalendarCommandLine::CalendarCommandLine(const MachinePaths &paths, bool addressesUnits)
    : m_paths(paths), m_addressesUnits(addressesUnits)
{
    // A single dash before a word is read as a long option, so "-port 3" works like "--port 3".
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOptions({m_port, m_baud, m_json, m_verbose});
    // Without these, --sys or --delay on the clock's command line is an unknown option and parse()
    // fails.
    if (addressesUnits)
        m_parser.addOptions({m_sys, m_delay});
}

std::optional<QString> CalendarCommandLine::parse(const QStringList &arguments)
{
    // The parser takes its first argument as the program's name, so one is put before the real
    // arguments.
    if (!m_parser.parse(QStringList{QStringLiteral("molvex-cli")} + arguments))
        return m_parser.errorText();
    if (!m_parser.positionalArguments().isEmpty())
        return QStringLiteral("\"%1\" is no option").arg(m_parser.positionalArguments().first());
    m_options.json = m_parser.isSet(m_json);
    m_options.verbose = m_parser.isSet(m_verbose);
    // A port or baud error is reported before any --sys or --delay error.
    if (const std::optional<QString> error = readLine())
        return error;
    return m_addressesUnits ? readUnit() : std::nullopt;
}

// --port and --baud.
std::optional<QString> CalendarCommandLine::readLine()
{
    // A --port of only blanks counts as missing.
    if (m_parser.value(m_port).trimmed().isEmpty())
        return QStringLiteral("--port is required");
    QString error;
    const std::optional<QString> port = portDevice(m_parser.value(m_port), m_paths, &error);
    if (!port)
        return error;
    m_options.port = *port;
    // Without --baud, the default "9600" from CalendarOptions stays.
    if (!m_parser.isSet(m_baud))
        return std::nullopt;
    m_options.baud = m_parser.value(m_baud).trimmed();
    // The trimmed value must be one of the baud box's speeds; the message quotes it as given.
    if (!baudBoxSpeeds().contains(m_options.baud))
        return QStringLiteral("--baud needs one of %1, not \"%2\"")
            .arg(baudBoxSpeeds().join(QStringLiteral(", ")), m_parser.value(m_baud));
    return std::nullopt;
}

// --delay and --sys.
std::optional<QString> CalendarCommandLine::readUnit()
{
    if (m_parser.isSet(m_delay)) {
        m_options.delay = m_parser.value(m_delay);
        // A blank --delay is refused even where delayMilliseconds would accept it.
        if (!delayMilliseconds(m_options.delay) || m_options.delay.trimmed().isEmpty())
            return QStringLiteral("--delay needs a number of milliseconds from 0 to 86400000, not \"%1\"")
                .arg(m_options.delay);
    }
    if (!m_parser.isSet(m_sys))
        return std::nullopt;
    const auto address = unitAddress(m_parser.value(m_sys).trimmed());
    // The message quotes the untrimmed value, and kMaxSysNr sets the upper bound it states.
    if (!address)
        return QStringLiteral("--sys needs a system number from 1 to %1, its code (07, C3) or cc, not \"%2\"")
            .arg(kMaxSysNr)
            .arg(m_parser.value(m_sys));
    // The page's box takes "cc" or a decimal number.
    m_options.sysNr = *address == "cc" ? QStringLiteral("cc") : QString::number(sysNrOfCode(*address));
    return std::nullopt;
}

QString calendarHelp(const char *help, const char *jsonHelp, bool addressesUnits)
{
    QString text = QString::fromUtf8(help) + QString::fromUtf8(jsonHelp) + QString::fromUtf8(kLineOptionsHelp);
    if (addressesUnits)
        text += QString::fromUtf8(kUnitOptionsHelp);
    return text + QString::fromUtf8(kOutputOptionsHelp);
}

// With --json the activity log goes to standard error, keeping standard output for the JSON object
// alone.
CalendarSession::CalendarSession(const CalendarOptions &options, const MachinePaths &paths)
    : CommandRun(options.json ? stderr : stdout, paths), m_json(options.json),
      m_operations(m_link, m_ports, m_surface, m_model)
{
    setVerboseLogging(options.verbose);
    // The COM text is set before applyComNumber acts on it.
    m_ports.setComText(options.port);
    m_ports.applyComNumber();
    m_ports.setBaudText(options.baud);
    // An empty sysNr leaves the box empty, so the system number is read from the unit.
    m_operations.setSysNrText(options.sysNr);
    m_operations.setDelayText(options.delay);
}

int CalendarSession::finish(bool allAnswered, const QJsonObject &result)
{
    // The JSON document goes on only with --json; otherwise only the exit status comes from
    // allAnswered.
    return CommandRun::finish(allAnswered, m_json ? std::optional(QJsonDocument(result)) : std::nullopt);
}

QString CalendarSession::stopNote() const
{
    return QStringLiteral("stopping before the next request (again to quit at once)");
}

void CalendarSession::stopOnSignal()
{
    // The operations stop before their next request; stopNote is the message shown for this.
    m_operations.stop();
}

} // namespace molvex
