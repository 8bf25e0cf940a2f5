/*
 * Examines a network port URL for the user and returns a summary plus findings, each finding with
 * a fix. It parses the URL and opens the port at the unit exchange speed. For RFC 2217 it then
 * asks for the download speed and measures the round trip; for raw TCP it compares the fixed speed
 * against 9600 and the download speed. Open failures are turned into advice by their
 * NetworkFailure kind, and the round trip is turned into its cost over kReckonedLines lines.
 */
#include "networkdoctor.h"

namespace molvex {

namespace {

// Units are addressed at this speed first, whatever the download's.
constexpr int kUnitExchangeBaud = 9600;

// The fix for a port that does not open, by why.
QString openFix(NetworkFailure failure, const NetworkAddress &address)
{
    const QString host = address.host;
    switch (failure) {
    case NetworkFailure::Refused:
        return QStringLiteral("start the server on %1 (ser2net: an accepter such as telnet(rfc2217),tcp,%2 for "
                              "rfc2217://, tcp,%2 for tcp://), or correct the port number")
            .arg(host)
            .arg(address.port);
    case NetworkFailure::UnknownHost:
        return QStringLiteral("check the host's name (`getent hosts %1`), or give its address").arg(host);
    case NetworkFailure::TimedOut:
        return QStringLiteral("check that %1 is on and reachable (`ping %1`) and that no firewall drops port %2")
            .arg(host)
            .arg(address.port);
    case NetworkFailure::ClosedAtOnce:
        return QStringLiteral("check the serial device in the server's connector, and that no other program or "
                              "client holds it");
    case NetworkFailure::NoTelnetAnswer:
    case NetworkFailure::NoComPortOption:
        return QStringLiteral("configure the server's accepter as telnet(rfc2217),tcp,%1, or name the port "
                              "tcp://%2:%1?baud=N with its fixed speed")
            .arg(address.port)
            .arg(host);
    case NetworkFailure::LineNotSet:
        return QStringLiteral("check that the server's device is a serial port that takes 8N1 at that speed");
    // These kinds have no specific advice and fall through to the general line after the switch.
    case NetworkFailure::None:
    case NetworkFailure::BadAddress:
    case NetworkFailure::Other:
        break;
    }
    return QStringLiteral("check the server and the network between");
}

// Milliseconds with the digits that matter: 0.011, 0.42, 3.10, 45.
QString millis(double ms)
{
    // Below 0.1 it shows three decimals, below 10 two, else whole milliseconds: 0.42 gives "0.42"
    // and 45.3 gives "45".
    return QString::number(ms, 'f', ms < 0.1 ? 3 : ms < 10 ? 2 : 0);
}

// The port's message without the URL in front: the finding names the port.
QString problemOf(const PortError &error, const QString &url)
{
    QString text = QString::fromLocal8Bit(error.what());
    if (text.startsWith(url + QStringLiteral(": ")))
        text = text.mid(url.size() + 2);
    return text;
}

} // namespace

QString roundTripCost(double roundTripMs)
{
    // The cost is round trip times kReckonedLines. Under 1000 ms it is shown in ms, under 10 s in
    // seconds with one decimal, else in whole seconds: 2500 ms gives "2.5 s" and 25000 ms gives
    // "25 s".
    const double perFileMs = roundTripMs * kReckonedLines;
    const QString perFile = perFileMs < 1000 ? QStringLiteral("%1 ms").arg(perFileMs, 0, 'f', 0)
                                             : QStringLiteral("%1 s").arg(perFileMs / 1000, 0, 'f', perFileMs < 10'000 ? 1 : 0);
    return QStringLiteral("%1 ms per line, %2 per %3 lines").arg(millis(roundTripMs), perFile).arg(kReckonedLines);
}

NetworkCheck examineNetworkPort(const QString &url, qint32 downloadBaud, const NetworkTimeouts &timeouts)
{
    NetworkCheck check;
    QString error;
    const std::optional<NetworkAddress> address = parseNetworkAddress(url, &error);
    if (!address) {
        // An unparsable URL gives only this finding, with an empty summary.
        check.findings << PortFinding{url, error, QStringLiteral("name it rfc2217://HOST:PORT or tcp://HOST:PORT?baud=N")};
        return check;
    }
    // The port is opened by the canonical spelling, which is also the prefix problemOf strips from
    // its messages.
    const QString where = address->url();
    NetworkPort port;
    port.setTimeouts(timeouts);
    port.setDevice(where);
    // The port opens at 9600 because units are addressed at that speed first; for RFC 2217 the
    // download speed is asked for only after the open succeeds.
    port.setBaud(kUnitExchangeBaud);
    try {
        port.open();
    } catch (const PortError &e) {
        // lastFailure(), read after the throw, picks the advice.
        check.findings << PortFinding{url, problemOf(e, where), openFix(port.lastFailure(), *address)};
        return check;
    }
    QStringList works;
    if (address->scheme == NetworkScheme::Rfc2217) {
        port.setBaud(downloadBaud);
        // isOpen is checked because the speed change may have ended the connection; the server's
        // confirmed speed must equal the one asked for.
        if (port.isOpen() && port.confirmedBaud() == downloadBaud) {
            works << QStringLiteral("speaks RFC 2217, takes 9600 and %1 baud (confirmed)").arg(downloadBaud);
        } else {
            check.findings << PortFinding{url, QStringLiteral("the server did not confirm %1 baud").arg(downloadBaud),
                                          openFix(NetworkFailure::LineNotSet, *address)};
        }
        if (port.isOpen())
            check.roundTripMs = port.measureRoundTripMs(5).value_or(-1);
    } else {
        // A raw port has no exchange to time, so the TCP connect time stands in, which the summary
        // marks as "(the connection's)".
        check.roundTripMs = port.connectMs();
        const int fixed = address->fixedBaud;
        // A fixed speed other than 9600 cannot reach units even when it matches the download; 9600
        // with another download speed cannot run the download; both at 9600 works. For example,
        // ?baud=19200 always gives the first finding.
        if (fixed != kUnitExchangeBaud)
            check.findings << PortFinding{
                url, QStringLiteral("a raw port fixed at %1 baud cannot reach units, which are addressed at 9600 first").arg(fixed),
                QStringLiteral("set the server's line to 9600 and name it tcp://%1:%2, or use rfc2217://")
                    .arg(address->host)
                    .arg(address->port)};
        else if (downloadBaud != fixed)
            check.findings << PortFinding{
                url, QStringLiteral("a raw port runs at its server's fixed %1 baud: a download at %2 baud cannot run on it")
                         .arg(fixed)
                         .arg(downloadBaud),
                QStringLiteral("download at %1 baud (--baud %1), or configure the server's accepter as "
                               "telnet(rfc2217),tcp,%2 and name it rfc2217://%3:%2")
                    .arg(fixed)
                    .arg(address->port)
                    .arg(address->host)};
        else
            works << QStringLiteral("raw connection at the server's fixed %1 baud").arg(fixed);
    }
    port.close();
    QString summary = QStringLiteral("connects in %1 ms").arg(port.connectMs(), 0, 'f', 1);
    if (!works.isEmpty())
        summary += QStringLiteral(", ") + works.join(QStringLiteral(", "));
    // A negative round trip leaves the cost out of the summary and skips the slow check.
    if (check.roundTripMs >= 0) {
        summary += QStringLiteral("; round trip %1 ms%2: a transfer waits for every line's answer, which adds %3")
                       .arg(millis(check.roundTripMs))
                       .arg(address->scheme == NetworkScheme::RawTcp ? QStringLiteral(" (the connection's)") : QString())
                       .arg(roundTripCost(check.roundTripMs));
        // A round trip above kSlowRoundTripMs is also a finding, with the advice to run the
        // program close to the server.
        if (check.roundTripMs > kSlowRoundTripMs)
            check.findings << PortFinding{
                url, QStringLiteral("the round trip to the server is %1 ms, which adds %2 to a transfer")
                         .arg(millis(check.roundTripMs))
                         .arg(roundTripCost(check.roundTripMs)),
                QStringLiteral("run molvex-cli on a machine near the server (its own network, or the gateway itself)")};
    }
    check.summary = summary;
    return check;
}

} // namespace molvex
