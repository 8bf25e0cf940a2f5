/*
 * Recognises, splits and parses network port URLs with two regular expressions, and writes a
 * parsed address back in one spelling. The scheme-only pattern decides whether text is meant as a
 * network port at all. The full pattern splits the text into scheme, host, port, query and an
 * optional tail after a final colon. Parsing refuses any tail and maps "socket" to raw TCP. It
 * strips IPv6 brackets and checks the port and baud ranges, putting the reason into the optional
 * error text.
 */
#include "networkaddress.h"

#include <QRegularExpression>

namespace molvex {

namespace {

// The speeds a raw server may be said to run at.
constexpr int kLowestBaud = 50;
constexpr int kHighestBaud = 4000000;

const QRegularExpression &schemeForm()
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return form;
}

// scheme://host[:port][?query], then optionally ":" and a tail.
const QRegularExpression &nameForm()
{
    static const QRegularExpression form(QStringLiteral(
        "^(([A-Za-z][A-Za-z0-9+.-]*)://(\\[[^\\]]*\\]|[^:/?\\[\\]\\s]*)(?::([0-9]*))?(?:\\?([^:]*))?)(?::(.*))?$"));
    return form;
}

// The reason is written only where the caller gave a place for it.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

QString NetworkAddress::url() const
{
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (scheme == NetworkScheme::Rfc2217)
        return QStringLiteral("rfc2217://%1:%2").arg(shownHost).arg(port);
    QString text = QStringLiteral("tcp://%1:%2").arg(shownHost).arg(port);
    if (fixedBaud != kRawDefaultBaud)
        text += QStringLiteral("?baud=%1").arg(fixedBaud);
    return text;
}

bool isNetworkPortName(const QString &text)
{
    // Only the scheme and "://" are checked, so a malformed URL still counts as a network name.
    return schemeForm().match(text.trimmed()).hasMatch();
}

bool isNetworkSchemePrefix(const QString &text)
{
    const QString typed = text.trimmed().toLower();
    if (typed.isEmpty())
        return false;
    for (const char *scheme : {"rfc2217://", "tcp://", "socket://"})
        if (QLatin1String(scheme).startsWith(typed))
            return true;
    return false;
}

std::optional<NetworkNameSplit> splitNetworkName(const QString &text)
{
    const QRegularExpressionMatch m = nameForm().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return NetworkNameSplit{m.captured(1), m.captured(6), m.capturedStart(6) >= 0};
}

std::optional<NetworkAddress> parseNetworkAddress(const QString &text, QString *error)
{
    const QString url = text.trimmed();
    const QString usage = QStringLiteral(" (rfc2217://HOST:PORT or tcp://HOST:PORT?baud=N)");
    const QRegularExpressionMatch m = nameForm().match(url);
    // A tail means more text after the URL, which a port name may not have.
    if (!m.hasMatch() || m.capturedStart(6) >= 0) {
        fail(error, QStringLiteral("\"%1\" is not a network port%2").arg(url, usage));
        return std::nullopt;
    }
    NetworkAddress address;
    const QString scheme = m.captured(2).toLower();
    if (scheme == QLatin1String("rfc2217"))
        address.scheme = NetworkScheme::Rfc2217;
    else if (scheme == QLatin1String("tcp") || scheme == QLatin1String("socket"))
        address.scheme = NetworkScheme::RawTcp;
    else {
        fail(error, QStringLiteral("%1: unknown kind of port \"%2://\"%3").arg(url, m.captured(2), usage));
        return std::nullopt;
    }
    QString host = m.captured(3);
    // The pattern's bracketed form always ends in ']', so dropping the first and last character
    // leaves the address; "[]" becomes empty and is refused below.
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty()) {
        fail(error, QStringLiteral("%1: the host is missing%2").arg(url, usage));
        return std::nullopt;
    }
    address.host = host;
    bool ok = false;
    const int port = m.captured(4).toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        fail(error, QStringLiteral("%1: needs a TCP port number from 1 to 65535 after the host%2").arg(url, usage));
        return std::nullopt;
    }
    address.port = quint16(port);
    const QString query = m.captured(5);
    const bool hasQuery = m.capturedStart(5) >= 0;
    if (address.scheme == NetworkScheme::Rfc2217) {
        if (hasQuery) {
            fail(error, QStringLiteral("%1: an rfc2217:// port takes no \"?%2\": the program sets its speed").arg(url, query));
            return std::nullopt;
        }
        // An rfc2217 address keeps fixedBaud at 0.
        return address;
    }
    address.fixedBaud = kRawDefaultBaud;
    if (hasQuery) {
        // At most seven digits, so toInt cannot overflow. Any other query, such as another key or
        // extra text, gives 0 and fails the range check.
        static const QRegularExpression baudForm(QStringLiteral("^baud=([0-9]{1,7})$"));
        const QRegularExpressionMatch b = baudForm.match(query);
        const int baud = b.hasMatch() ? b.captured(1).toInt() : 0;
        if (baud < kLowestBaud || baud > kHighestBaud) {
            fail(error, QStringLiteral("%1: \"?%2\" is not the server's speed: tcp://HOST:PORT?baud=N, N from %3 to %4")
                            .arg(url, query)
                            .arg(kLowestBaud)
                            .arg(kHighestBaud));
            return std::nullopt;
        }
        address.fixedBaud = baud;
    }
    return address;
}

} // namespace molvex
