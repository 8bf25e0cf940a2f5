#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <array>
#include <optional>

namespace molvex::telnet {

// Telnet bytes (RFC 854) and the options this client speaks.
inline constexpr quint8 kIac = 255;
inline constexpr quint8 kDont = 254;
inline constexpr quint8 kDo = 253;
inline constexpr quint8 kWont = 252;
inline constexpr quint8 kWill = 251;
inline constexpr quint8 kSb = 250;
inline constexpr quint8 kNop = 241;
inline constexpr quint8 kSe = 240;

inline constexpr quint8 kBinary = 0;           // RFC 856: 8-bit data
inline constexpr quint8 kSuppressGoAhead = 3;  // RFC 858: full duplex
inline constexpr quint8 kComPortOption = 44;   // RFC 2217

// A subnegotiation longer than this is cut (RFC 2217's longest is a signature text).
inline constexpr int kMaxSubnegotiation = 256;

// What the decoder found between the data bytes.
struct Event {
    enum class Kind {
        Option,         // IAC WILL/WONT/DO/DONT option
        Subnegotiation, // IAC SB option payload IAC SE
        Command,        // IAC and any other command byte (NOP, GA, ...)
    };
    Kind kind = Kind::Command;
    quint8 verb = 0;    // Option: WILL/WONT/DO/DONT; Command: the command byte
    quint8 option = 0;  // Option, Subnegotiation
    QByteArray payload; // Subnegotiation: the bytes after the option, IAC IAC undone
    bool truncated = false; // Subnegotiation: longer than kMaxSubnegotiation, cut there
    bool operator==(const Event &) const = default;
};

// Splits what a telnet server sends into data and events. The state carries over from
// one chunk to the next: an IAC, a command or a subnegotiation may be split anywhere.
// Inside a subnegotiation, IAC followed by anything but IAC or SE ends it and that byte
// is taken as the command after IAC.
class Decoder {
public:
    // Appends the data bytes of chunk to data and what else it held to events.
    void feed(QByteArrayView chunk, QByteArray &data, QList<Event> &events);
    void reset() { *this = Decoder(); }
    // Whether the stream stopped in the middle of a command or subnegotiation.
    bool midCommand() const { return m_state != State::Data; }

private:
    enum class State { Data, Iac, Verb, SbOption, SbData, SbIac };
    void endSubnegotiation(QList<Event> &events);

    State m_state = State::Data;
    quint8 m_verb = 0;
    Event m_sb;
};

// Data for the wire: every IAC doubled.
QByteArray escape(QByteArrayView data);
// IAC verb option.
QByteArray option(quint8 verb, quint8 option);
// IAC SB option payload IAC SE, IAC in the payload doubled.
QByteArray subnegotiation(quint8 option, QByteArrayView payload);

// The client's side of option negotiation for the options it wants (RFC 1143 without
// its queue): it asks once for each, agrees to nothing else, and answers a request only
// when it changes an option's state, so two ends never loop.
class Negotiation {
public:
    // localWanted: options this end offers (WILL); remoteWanted: those it asks the
    // server to do (DO).
    Negotiation(QList<quint8> localWanted, QList<quint8> remoteWanted);

    // The requests that open the negotiation.
    QByteArray start();
    // The answer to one option event (empty when none is due).
    QByteArray answer(const Event &event);

    bool localEnabled(quint8 opt) const { return m_local[opt] == Side::Yes; }
    bool remoteEnabled(quint8 opt) const { return m_remote[opt] == Side::Yes; }
    // The server turned down an option this end offered.
    bool localRefused(quint8 opt) const { return m_localRefused[opt]; }

private:
    enum class Side : quint8 { No, Asked, Yes };
    QList<quint8> m_localWanted;
    QList<quint8> m_remoteWanted;
    std::array<Side, 256> m_local{};
    std::array<Side, 256> m_remote{};
    std::array<bool, 256> m_localRefused{};
};

} // namespace molvex::telnet

namespace molvex::rfc2217 {

// COM-PORT-OPTION commands from the client; the server answers with the code + 100.
enum Command : quint8 {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
inline constexpr quint8 kServerOffset = 100;

inline constexpr quint8 kParityNone = 1;
inline constexpr quint8 kStopBitsOne = 1;
inline constexpr quint8 kControlNoFlow = 1;
inline constexpr quint8 kPurgeReceive = 1;  // what the server received from the line
inline constexpr quint8 kPurgeTransmit = 2; // what the server has yet to send on it

// The whole command on the wire: IAC SB COM-PORT-OPTION command value IAC SE.
QByteArray request(Command command, QByteArrayView value);
QByteArray setBaudRate(quint32 baud);
QByteArray setByte(Command command, quint8 value);

// A server's answer: the client command it answers and its value.
struct Reply {
    Command command;
    QByteArray value;
};
// The answer in a subnegotiation event; nothing for anything else (a client's
// command, another option, an empty payload).
std::optional<Reply> replyOf(const telnet::Event &event);
// The speed in a SET-BAUDRATE answer; nothing when the value is not four bytes.
std::optional<quint32> baudOf(const Reply &reply);

} // namespace molvex::rfc2217
