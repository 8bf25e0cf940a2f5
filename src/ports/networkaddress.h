#pragma once

#include <QString>
#include <optional>

namespace molvex {

// A line behind the network, named by URL wherever a port is named:
//   rfc2217://HOST:PORT          telnet with the COM port option (RFC 2217): the server
//                                sets the line's speed and framing on request
//   tcp://HOST:PORT[?baud=N]     a raw connection to a server whose speed is fixed
//                                (9600 unless baud= says otherwise)
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]).
enum class NetworkScheme { Rfc2217, RawTcp };

inline constexpr int kRawDefaultBaud = 9600;

struct NetworkAddress {
    NetworkScheme scheme = NetworkScheme::Rfc2217;
    QString host;     // without brackets
    quint16 port = 0;
    int fixedBaud = 0; // raw: the server's speed; 0 for rfc2217

    // The URL in its one spelling: "rfc2217://host:4001", "tcp://host:4002?baud=19200"
    // (baud= only when it is not 9600).
    QString url() const;
    bool operator==(const NetworkAddress &) const = default;
};

// Whether text names a network port (starts with a scheme and "://"), right or wrong.
bool isNetworkPortName(const QString &text);
// Whether text is the start of a network port's name being typed: a non-empty start of
// "rfc2217://", "tcp://" or "socket://", any letter case.
bool isNetworkSchemePrefix(const QString &text);

// The address a URL names; nothing, and why, when it is not one this program speaks.
std::optional<NetworkAddress> parseNetworkAddress(const QString &text, QString *error = nullptr);

// The URL at the start of text and what follows it after one ':' (a download set):
// "rfc2217://h:4001:1-3" is {"rfc2217://h:4001", "1-3"}. The URL's own port number is
// never taken for the tail. Nothing when text does not start with a network URL.
struct NetworkNameSplit {
    QString url;
    QString tail;
    bool hasTail = false;
};
std::optional<NetworkNameSplit> splitNetworkName(const QString &text);

} // namespace molvex
