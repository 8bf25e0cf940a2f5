#include "clicalendar.h"

#include "cliparsing.h"
#include "commandline.h"
#include "exitstatus.h"
#include "subcommands.h"
#include "download/downloadset.h"
#include "unitinfo/unitinfo.h"

#include <QJsonDocument>
#include <csignal>
#include <cstdio>

namespace molvex {

namespace {

// The options every calendar command takes, in three parts: the options that say which
// unit and how fast to ask are left out for the clock, whose one frame goes to all units.
const char kLineOptionsHelp[] = R"HELP(
Every exchange runs at 9600 baud, each in its own opening of the port.
  --port PORT       COM number ("3": the link COM3 in the port directory, else
                    /dev/ttyS2) or a device path such as /dev/ttyUSB0
  --baud N          the "Baud rate" box (9600 to 230400), which the port is set back
                    to after each exchange (default 9600)
)HELP";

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
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOptions({m_port, m_baud, m_json, m_verbose, m_help});
    if (addressesUnits)
        m_parser.addOptions({m_sys, m_delay});
}

bool CalendarCommandLine::parse(const QStringList &arguments, CalendarOptions &out, QString *error)
{
    if (!m_parser.parse(QStringList{QStringLiteral("molvex-cli")} + arguments)) {
        *error = m_parser.errorText();
        return false;
    }
    out.help = m_parser.isSet(m_help);
    if (out.help)
        return true;
    if (!m_parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("\"%1\" is no option").arg(m_parser.positionalArguments().first());
        return false;
    }
    out.json = m_parser.isSet(m_json);
    out.verbose = m_parser.isSet(m_verbose);
    if (m_parser.value(m_port).trimmed().isEmpty()) {
        *error = QStringLiteral("--port is required");
        return false;
    }
    const std::optional<QString> port = portDevice(m_parser.value(m_port), m_paths, error);
    if (!port)
        return false;
    out.port = *port;
    if (m_parser.isSet(m_baud)) {
        out.baud = m_parser.value(m_baud).trimmed();
        if (!baudBoxSpeeds().contains(out.baud)) {
            *error = QStringLiteral("--baud needs one of %1, not \"%2\"")
                         .arg(baudBoxSpeeds().join(QStringLiteral(", ")), m_parser.value(m_baud));
            return false;
        }
    }
    if (m_addressesUnits && m_parser.isSet(m_delay)) {
        out.delay = m_parser.value(m_delay);
        if (!delayMilliseconds(out.delay) || out.delay.trimmed().isEmpty()) {
            *error = QStringLiteral("--delay needs a number of milliseconds from 0 to 86400000, not \"%1\"").arg(out.delay);
            return false;
        }
    }
    if (m_addressesUnits && m_parser.isSet(m_sys)) {
        const auto address = unitAddress(m_parser.value(m_sys).trimmed());
        if (!address) {
            *error = QStringLiteral("--sys needs a system number from 1 to %1, its code (07, C3) or cc, not \"%2\"")
                         .arg(kMaxSysNr)
                         .arg(m_parser.value(m_sys));
            return false;
        }
        // The page's box takes "cc" or a decimal number.
        out.sysNr = *address == "cc" ? QStringLiteral("cc") : QString::number(sysNrOfCode(*address));
    }
    return true;
}

int printCalendarHelp(const char *help, const char *jsonHelp, bool addressesUnits)
{
    std::fputs(help, stdout);
    std::fputs(jsonHelp, stdout);
    std::fputs(kLineOptionsHelp, stdout);
    if (addressesUnits)
        std::fputs(kUnitOptionsHelp, stdout);
    std::fputs(kOutputOptionsHelp, stdout);
    return kExitDone;
}

int calendarUsageError(const char *command, const QString &reason)
{
    printText(stderr, QStringLiteral("molvex-cli %1: %2 (see molvex-cli %1 --help)\n")
                          .arg(QString::fromLatin1(command), reason));
    return kExitUsage;
}

CalendarSession::CalendarSession(const CalendarOptions &options, const MachinePaths &paths)
    : UnitLine(options.json, paths), m_options(options),
      m_operations(m_link, m_ports, m_surface, m_model), m_signals({SIGINT, SIGTERM, SIGHUP})
{
    setVerboseLogging(options.verbose);
    m_surface.setInterruptFd(m_signals.pendingFd());
    QObject::connect(&m_signals, &SignalWatcher::signalReceived, &m_operations, [this](int signo) { onSignal(signo); });
    m_ports.setComText(options.port);
    m_ports.applyComNumber();
    m_ports.setBaudText(options.baud);
    m_operations.setSysNrText(options.sysNr);
    m_operations.setDelayText(options.delay);
}

bool CalendarSession::portOpens()
{
    const bool opens = m_ports.setPortOpen(true);
    m_ports.setPortOpen(false);
    return opens;
}

int CalendarSession::finish(bool allAnswered, const QJsonObject &result)
{
    m_signals.deliverPending();
    if (m_options.json)
        printJson(stdout, QJsonDocument(result));
    std::fflush(stdout);
    if (m_stopSignal != 0)
        return kExitSignalBase + m_stopSignal;
    return allAnswered ? kExitDone : kExitFailed;
}

QJsonObject CalendarSession::entry(const QString &value, bool ok)
{
    return QJsonObject{{"value", ok ? QJsonValue(value) : QJsonValue()},
                       {"status", ok ? IdentityGrid::kOk : IdentityGrid::kError}};
}

void CalendarSession::onSignal(int signo)
{
    const QString name = SignalWatcher::signalName(signo);
    if (m_stopSignal != 0)
        quitOnSecondSignal(m_surface, m_port, signo);
    m_stopSignal = signo;
    m_surface.note(QStringLiteral("%1: stopping before the next request (again to quit at once)").arg(name));
    m_operations.stop();
}

} // namespace molvex
