/*
 * Implements the ports command. It reads the one option, lists the ports through
 * SystemPortEnumerator with the call's paths, and prints either an indented text listing or an
 * indented JSON array. The text form takes each port's factRows and skips the Device and State
 * rows, which the heading line already shows. The JSON form turns every empty or absent fact into
 * null, so each object has the same keys whatever is known about the port.
 */
#include "cliports.h"

#include "cliparsing.h"
#include "exitstatus.h"

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace molvex {

namespace {

const char kPortsHelp[] = R"HELP(Usage: molvex-cli ports [--json]

Lists the serial ports of this machine: USB adapters, ACM devices, real UARTs, the COM
numbers of the port directory (see the README), and the links of /dev/serial/by-id
(or of the folder MOLVEX_BY_ID_DIR names). For each: the device, its stable name under
by-id, the description, manufacturer, serial number, vendor and product ids that Qt's
port information gives, its COM number, and whether it is free, locked (by which
process, when its lock file names a live one), not accessible to this user, or does
not open. A port is opened for a moment to tell, unless a live lock file names its
holder; a port that another program has open is left alone.

  --json   one JSON array instead, an object per port
  --help   this text

Any of the ports can be given to --port of download, read and write: its COM number,
its device path or its stable name; so can a line behind the network, which is not
listed (rfc2217://HOST:PORT, tcp://HOST:PORT[?baud=N]). Exit status: 0; 2 for a wrong
command line.
)HELP";

// These are fixed keys for the JSON "state" field and do not depend on the wording of stateText.
// The return after the switch covers a value outside the listed enumerators.
QString stateKey(PortState state)
{
    switch (state) {
    case PortState::Unknown: return QStringLiteral("unknown");
    case PortState::Free: return QStringLiteral("free");
    case PortState::Locked: return QStringLiteral("locked");
    case PortState::NoAccess: return QStringLiteral("not-accessible");
    case PortState::Missing: return QStringLiteral("missing");
    case PortState::Failed: return QStringLiteral("failed");
    }
    return {};
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue idOrNull(const std::optional<quint16> &id)
{
    // Ids become four lowercase hex digits, zero padded: vendor id 0x403 gives "0403".
    return id ? QJsonValue(QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0'))) : QJsonValue();
}

QJsonObject portJson(const PortFacts &p)
{
    // An absent fact is null, not an empty string or 0: an empty text, a missing id, a comNumber
    // of 0 or less, or a lockPid of 0 or less.
    return QJsonObject{
        {QStringLiteral("device"), p.device},
        {QStringLiteral("byId"), textOrNull(p.byIdName)},
        {QStringLiteral("description"), textOrNull(p.description)},
        {QStringLiteral("manufacturer"), textOrNull(p.manufacturer)},
        {QStringLiteral("serialNumber"), textOrNull(p.serialNumber)},
        {QStringLiteral("vendorId"), idOrNull(p.vendorId)},
        {QStringLiteral("productId"), idOrNull(p.productId)},
        {QStringLiteral("comNumber"), p.comNumber > 0 ? QJsonValue(p.comNumber) : QJsonValue()},
        {QStringLiteral("usb"), p.isUsb()},
        {QStringLiteral("state"), stateKey(p.state)},
        {QStringLiteral("stateText"), p.stateText()},
        {QStringLiteral("lockPid"), p.lockPid > 0 ? QJsonValue(p.lockPid) : QJsonValue()},
        {QStringLiteral("lockProcess"), textOrNull(p.lockProcess)},
    };
}

} // namespace

QString portsText(const QList<PortFacts> &ports)
{
    // An empty list still prints one line, so the text output is never empty.
    if (ports.isEmpty())
        return QStringLiteral("no serial ports found\n");
    QString text;
    for (const PortFacts &p : ports) {
        // The heading line carries the device and its state text, which is why those two rows are
        // skipped below.
        text += QStringLiteral("%1  %2\n").arg(p.device, p.stateText());
        for (const auto &[name, value] : p.factRows()) {
            if (name != QLatin1String("Device") && name != QLatin1String("State"))
                text += QStringLiteral("    %1: %2\n").arg(name, value);
        }
    }
    return text;
}

QJsonArray portsJson(const QList<PortFacts> &ports)
{
    QJsonArray out;
    for (const PortFacts &p : ports)
        out.append(portJson(p));
    return out;
}

QString portsHelp()
{
    return QString::fromUtf8(kPortsHelp);
}

int runPorts(const CommandCall &call)
{
    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOption(json);
    if (const std::optional<QString> error = parseOwnCommandLine(parser, call.arguments))
        return call.usageError(*error);
    // Enumeration runs only after the parse has succeeded, so a wrong command line never opens any
    // port.
    const QList<PortFacts> ports = SystemPortEnumerator(call.paths).ports(true);
    if (parser.isSet(json))
        printJson(stdout, QJsonDocument(portsJson(ports)), true);
    else
        printText(stdout, portsText(ports));
    // Once the line parses, the status is always 0, even when the listing is empty.
    return kExitDone;
}

} // namespace molvex
