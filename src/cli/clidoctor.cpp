// molvex-cli doctor: what keeps a serial port from working on this machine, one line
// per problem with its fix.
#include "clidoctor.h"

#include "cliparsing.h"
#include "exitstatus.h"
#include "ports/comports.h"
#include "ports/networkaddress.h"
#include "ports/networkdoctor.h"
#include "ports/portdoctor.h"
#include "ports/portenumerator.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace molvex {

namespace {

// doctorHelp returns this text as it stands; its --baud speeds must agree with the list
// parseDoctor accepts.
const char kDoctorHelp[] = R"HELP(Usage: molvex-cli doctor [--port PORT] [--baud N] [--json]

Checks one serial port, or every port of this machine, for what keeps a download from
working, and says for each problem what to do, in one line:
  - the device does not exist;
  - this user may not open it: which group would let them, and the command that adds
    them (or that the login session predates being added);
  - another program has it open or locked (named, with its pid); a stale lock file;
  - it does not open, or cannot be set to 9600 baud and to the download speed;
  - a modem manager or a Braille display daemon runs, which grab USB serial ports.
As advice, which does not change the exit status: a USB adapter whose latency timer
(sysfs latency_timer) is above 2 ms, what that costs a download per line, and the
setting and udev rule that lower it.
A port that another program uses is never opened.

A line behind the network (rfc2217://HOST:PORT, tcp://HOST:PORT?baud=N) is connected
to: a refused connection, an unknown host and a connect time-out (5 s) each say so;
an RFC 2217 server is negotiated with and asked to set and confirm 9600 baud and the
download speed; a raw server's fixed speed is checked against both. The round trip
to the server is measured and what it adds to a transfer is said: a transfer waits for
the answer to every line, so each line costs one round trip more than on a local port.

  --port PORT   a COM number ("3"), a device path, a stable name under
                /dev/serial/by-id, a network URL, or auto (the one USB serial port
                present); default: every port that `molvex-cli ports` lists
  --baud N      the download speed to try besides 9600 (9600 to 230400); default 57600
  --json        one JSON object: {"ports": [...], "findings": [{"port", "problem",
                "fix", "advice"}, ...]}; a network port adds {"port", "summary",
                "roundTripMs"} to "network"

Exit status: 0 when nothing is wrong (advice aside); 1 when anything is; 2 for a wrong
command line.
)HELP";

// Every port the doctor looks at without --port: the machine's serial ports as the
// COM box lists them (COM links, Qt's ports, stable names).
QStringList allPorts(const MachinePaths &paths)
{
    QStringList ports;
    // Only each entry's device is kept; an empty result leads runDoctor to report "no serial port
    // found".
    for (const PortFacts &facts : SystemPortEnumerator(paths).ports(false))
        ports << facts.device;
    return ports;
}

// A network port's result besides its findings.
struct NetworkNote {
    // The port exactly as given, a network URL, so summaryOf can match it against the list of
    // ports.
    QString port;
    NetworkCheck check;
};

// With json, one object is printed and the function returns. Otherwise every finding's line comes
// first, then a "no problem found" line for each port that has nothing but advice.
void printFindings(const QStringList &ports, const QList<PortFinding> &findings, qint32 baud,
                   const QList<NetworkNote> &network, bool json)
{
    if (json) {
        QJsonArray list;
        for (const PortFinding &finding : findings)
            list.append(QJsonObject{{"port", finding.port},
                                    {"problem", finding.problem},
                                    {"fix", finding.fix},
                                    {"advice", finding.advice}});
        QJsonObject root{{"ports", QJsonArray::fromStringList(ports)}, {"findings", list}};
        if (!network.isEmpty()) {
            QJsonArray notes;
            for (const NetworkNote &note : network)
                notes.append(QJsonObject{{"port", note.port},
                                         {"summary", note.check.summary},
                                         {"roundTripMs", note.check.roundTripMs >= 0 ? QJsonValue(note.check.roundTripMs)
                                                                                     : QJsonValue()}});
            root.insert("network", notes);
        }
        printJson(stdout, QJsonDocument(root), true);
        return;
    }
    // A network port shows its own summary; any other port gets the fixed text with the tried
    // speed, for example "opens, takes 9600 and 57600 baud".
    const auto summaryOf = [&](const QString &port) {
        for (const NetworkNote &note : network)
            if (note.port == port)
                return note.check.summary;
        return QStringLiteral("opens, takes 9600 and %1 baud").arg(baud);
    };
    for (const PortFinding &finding : findings)
        printText(stdout, finding.line() + u'\n');
    for (const QString &port : ports) {
        bool clean = true;
        for (const PortFinding &finding : findings)
            clean = clean && (finding.port != port || finding.advice);
        if (clean)
            printText(stdout, QStringLiteral("%1: no problem found (%2)\n").arg(port, summaryOf(port)));
    }
}

struct DoctorOptions {
    // Local ports are held as device paths, network ports as their URLs.
    QStringList ports;         // the device paths to examine
    bool onePort = false;      // --port: one port, else every port of the machine
    qint32 baud = 57600;       // the download speed tried besides 9600
    bool json = false;
};

// The options; why the command line is wrong, or nothing.
std::optional<QString> parseDoctor(const CommandCall &call, DoctorOptions &options)
{
    QCommandLineParser parser;
    // A single-dash word such as -port is read as --port.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port{"port", "", "PORT"};
    const QCommandLineOption baud{"baud", "", "N"};
    const QCommandLineOption json{"json", ""};
    parser.addOptions({port, baud, json});
    if (const std::optional<QString> error = parseOwnCommandLine(parser, call.arguments))
        return error;
    if (parser.isSet(baud)) {
        static const QList<qint32> speeds{9600, 19200, 38400, 57600, 115200, 230400};
        bool ok = false;
        // A value that is no number leaves ok false, so "fast" fails as surely as an unlisted
        // speed such as 4800.
        options.baud = parser.value(baud).toInt(&ok);
        if (!ok || !speeds.contains(options.baud))
            return QStringLiteral("--baud must be one of 9600, 19200, 38400, 57600, 115200, 230400");
    }
    options.json = parser.isSet(json);
    options.onePort = parser.isSet(port);
    // Without --port every enumerated port is examined, and that list may be empty.
    if (!options.onePort) {
        options.ports = allPorts(call.paths);
        return std::nullopt;
    }
    const PortChoice choice = choosePort(parser.value(port), SystemPortEnumerator(call.paths), call.paths);
    if (!choice.error.isEmpty())
        return choice.error;
    // A network name is kept as it is; any other choice is turned into the device path that
    // examinePort opens.
    options.ports << (isNetworkPortName(choice.device) ? choice.device : devicePathFor(call.paths, choice.device));
    return std::nullopt;
}

} // namespace

QString doctorHelp()
{
    return QString::fromUtf8(kDoctorHelp);
}

int runDoctor(const CommandCall &call)
{
    DoctorOptions options;
    if (const std::optional<QString> error = parseDoctor(call, options))
        return call.usageError(*error);
    const PortDoctor doctor(DoctorEnvironment::current(call.paths));
    QList<PortFinding> findings;
    QList<NetworkNote> network;
    // Without --port the services are always checked; with one port they are checked only when its
    // canonical device is a USB serial adapter, a by-id link included.
    bool usbConcerned = !options.onePort;
    for (const QString &path : std::as_const(options.ports)) {
        if (isNetworkPortName(path)) {
            network << NetworkNote{path, examineNetworkPort(path, options.baud)};
            // A network port's findings join the others, so they count toward the exit status too.
            findings << network.last().check.findings;
            continue;
        }
        findings << doctor.examinePort(path, options.baud);
        usbConcerned = usbConcerned || PortDoctor::isUsbSerial(canonicalDevice(path));
    }
    if (usbConcerned)
        findings << doctor.examineServices();
    // No port at all is a problem in itself, which makes the exit status a failure.
    if (options.ports.isEmpty())
        findings << PortFinding{{}, QStringLiteral("no serial port found"),
                                QStringLiteral("plug the adapter in; `dmesg` shows whether the kernel saw it")};
    printFindings(options.ports, findings, options.baud, network, options.json);
    // Advice never fails the run; any other finding does.
    const bool faulty = std::any_of(findings.cbegin(), findings.cend(), [](const PortFinding &f) { return !f.advice; });
    return faulty ? kExitFailed : kExitDone;
}

} // namespace molvex
