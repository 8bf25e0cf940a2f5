#pragma once

#include "link/port.h"
#include "networkaddress.h"
#include "portcapture.h"
#include "receivedbytes.h"
#include "telnetcodec.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <optional>

namespace molvex {

// How long the network port waits, in milliseconds.
struct NetworkTimeouts {
    int connectMs = 5000; // the connection, name look-up included
    int answerMs = 3000;  // each answer of an RFC 2217 server (negotiation, a speed set)
};

// Why a network port did not open.
enum class NetworkFailure {
    None,
    BadAddress,       // the URL names no port
    Refused,          // nothing listens there, or the server turned the connection away
    UnknownHost,
    TimedOut,         // no connection within the connect time-out
    ClosedAtOnce,     // the server closed the connection during the negotiation
    NoTelnetAnswer,   // no answer to the negotiation: not a telnet server
    NoComPortOption,  // a telnet server without RFC 2217
    LineNotSet,       // the server did not confirm the speed or the framing
    Other,
};

// A line behind the network (see NetworkAddress), on QTcpSocket: an RFC 2217 server
// such as ser2net in front of a serial port, or a raw TCP server whose speed is fixed.
//
// open() connects (bounded by connectMs; a refused connection, an unknown host and a
// time-out each say so), and for rfc2217:// negotiates the COM port option, binary
// both ways and suppress-go-ahead, then sets the line to the port's baud, 8 data bits,
// no parity, 1 stop bit and no flow control, and waits until the server has confirmed
// each; anything refused or unanswered within answerMs fails the open with a PortError.
// Data bytes 0xFF are doubled on the way out and undone on the way in.
//
// setBaud() on an open rfc2217:// port sends the new speed and waits for the server's
// confirmation before it returns: the server applies a speed as it reads it from the
// stream, after the bytes put before it, and bytes put after the return go at the new
// speed. A speed the server does not confirm ends the port as lost. flushIn() and
// flushOut() purge the server's buffers as well as the port's.
//
// A tcp:// port runs at its server's fixed speed: refusesBaud() says why another speed
// cannot be had, for a run to refuse before it starts; put() at another speed sends
// nothing and ends the port as lost.
//
// A connection that drops while open (the server stopped, the network gone) closes the
// port and lost() follows. Waits inside open() and setBaud() handle no events: only
// this socket is read while they wait. All calls on the main thread.
class NetworkPort : public Port {
    Q_OBJECT
public:
    explicit NetworkPort(QObject *parent = nullptr);
    ~NetworkPort() override;

    void setTimeouts(const NetworkTimeouts &timeouts) { m_timeouts = timeouts; }

    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }

    QString device() const override { return m_device; }
    void setDevice(const QString &device) override;

    int baud() const override { return m_baud; }
    void setBaud(int baud) override;
    QString refusesBaud(int baud) const override;

    int outFree() const override;
    void put(const QByteArray &bytes) override;
    int bytesAvailable() const override { return m_rx.size(); }
    char getChar() override { return m_rx.take(); }
    void flushIn() override;
    void flushOut() override;

    void setTraceState(CaptureState state) override { m_capture.setTraceState(state); }
    void setLogState(CaptureState state) override { m_capture.setLogState(state); }
    CaptureState traceState() const override { return m_capture.traceState(); }
    CaptureState logState() const override { return m_capture.logState(); }

    // The address of the open port (or the one device() names); nothing when device()
    // names none.
    std::optional<NetworkAddress> address() const;
    // Milliseconds the connection took (about one round trip); -1 before one.
    double connectMs() const { return m_connectMs; }
    // The round trip of one RFC 2217 question and its answer (the speed asked, not
    // changed), the least of samples tries; nothing when the port is not an open
    // rfc2217:// port or the server did not answer.
    std::optional<double> measureRoundTripMs(int samples);
    // The speed the server confirmed last; 0 for none (and for tcp://).
    int confirmedBaud() const { return m_confirmedBaud; }
    // Why the last open() failed; None after one that worked.
    NetworkFailure lastFailure() const { return m_failure; }

private:
    void connectSocket(const NetworkAddress &address);
    void negotiate();
    void setLine(int baud);
    void onReadyRead();
    void takeBytes(const QByteArray &chunk);
    void handleEvent(const telnet::Event &event);
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void send(const QByteArray &wire);
    // Reads the socket until done() or the deadline; false when the time ran out or
    // the connection dropped.
    template <typename Done>
    bool waitFor(Done done, int timeoutMs);
    std::optional<rfc2217::Reply> awaitReply(rfc2217::Command command, int timeoutMs);
    [[noreturn]] void fail(NetworkFailure kind, const QString &why);
    void deviceLost(const QString &reason);
    void finishLost(const QString &reason);
    void closeNow();
    void notifyData();
    bool isRfc2217() const { return m_address && m_address->scheme == NetworkScheme::Rfc2217; }

    QTcpSocket m_socket;
    PortCapture m_capture;
    NetworkTimeouts m_timeouts;
    QString m_device;
    std::optional<NetworkAddress> m_address; // of the open port
    int m_baud = 57600;
    int m_confirmedBaud = 0;
    double m_connectMs = -1;
    NetworkFailure m_failure = NetworkFailure::None;
    bool m_open = false;
    bool m_lostPending = false;
    bool m_notifyPending = false;
    telnet::Decoder m_decoder;
    std::optional<telnet::Negotiation> m_negotiation;
    QList<rfc2217::Reply> m_replies; // answers not yet taken by awaitReply
    ReceivedBytes m_rx;
};

} // namespace molvex
