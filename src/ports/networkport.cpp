#include "networkport.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcPorts)

namespace molvex {

namespace {

// outFree() counts free room against this many bytes: the full amount while closed, and 0 once the
// socket holds this many unwritten bytes.
constexpr int kBufferSize = 4096;
// Sent in the SetDataSize request and expected back unchanged in the server's confirmation.
constexpr int kDataBits = 8;

// The addresses of host, looked up on a thread of its own so that a slow name service
// holds the caller no longer than timeoutMs; nothing when the time ran out (the look-up
// then ends on its own, unheeded).
std::optional<QHostInfo> lookUp(const QString &host, int timeoutMs)
{
    // Held through a shared_ptr so the detached thread can still write here after the caller has
    // given up and returned.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<QHostInfo> info;
    };
    auto lookup = std::make_shared<Lookup>();
    // The thread captures the shared state and a copy of host, so neither dangles once lookUp()
    // has returned.
    std::thread([lookup, host] {
        QHostInfo info = QHostInfo::fromName(host);
        const std::lock_guard lock(lookup->mutex);
        lookup->info = std::move(info);
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // The predicate covers spurious wake-ups, and also a result stored before the wait began,
    // which returns at once.
    lookup->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lookup->info.has_value(); });
    // The result is copied under the lock; an empty optional means the time-out came first.
    return lookup->info;
}

// For example 5000 gives "5 s" and 3500 gives "3500 ms".
QString seconds(int ms)
{
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

} // namespace

// Only readyRead feeds data and telnet events; disconnects and errors lead to deviceLost() only
// while the port is open.
NetworkPort::NetworkPort(QObject *parent) : Port(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkPort::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &NetworkPort::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkPort::onSocketError);
}

NetworkPort::~NetworkPort()
{
    closeNow();
}

// Before open(), or after closeNow() has reset m_address, the device string is parsed anew.
std::optional<NetworkAddress> NetworkPort::address() const
{
    if (m_address)
        return m_address;
    return parseNetworkAddress(m_device);
}

// Records the kind for lastFailure() and writes out an open capture with the reason. It aborts the
// socket and drops address and negotiation so the next open() starts fresh. It always throws, so
// no caller continues past it; m_open is still false here because open() sets it last.
void NetworkPort::fail(NetworkFailure kind, const QString &why)
{
    m_failure = kind;
    qCInfo(lcPorts) << "open refused:" << m_device << why;
    if (m_capture.portOpen()) {
        m_capture.logEvent(QStringLiteral("Open failed: %1").arg(why));
        m_capture.portClosing();
    }
    m_socket.abort();
    m_address.reset();
    m_negotiation.reset();
    throw PortError(why.toStdString());
}

void NetworkPort::open()
{
    // An open port is not reconnected here, even for a new device; setDevice() does that.
    if (m_open)
        return;
    QString error;
    const std::optional<NetworkAddress> address = parseNetworkAddress(m_device, &error);
    // A bad address throws before the socket is touched.
    if (!address) {
        m_failure = NetworkFailure::BadAddress;
        throw PortError(error.toStdString());
    }
    m_failure = NetworkFailure::None;
    m_address = address;
    // Leftover bytes, queued replies and a half-decoded telnet sequence from an earlier connection
    // are dropped, so none leak into this one.
    m_rx.clear();
    m_replies.clear();
    m_decoder.reset();
    m_confirmedBaud = 0;
    connectSocket(*address);
    // The capture opens only after the connection is made, so connect failures reach only the
    // warning log.
    m_capture.portOpened();
    m_capture.logEvent(QStringLiteral("Connected to %1 in %2 ms").arg(address->url()).arg(m_connectMs, 0, 'f', 1));
    if (address->scheme == NetworkScheme::Rfc2217) {
        negotiate();
        setLine(m_baud);
        m_capture.logEvent(QStringLiteral("Line at %1 baud, 8N1, no flow control (confirmed by the server)").arg(m_baud));
    } else {
        m_capture.logEvent(QStringLiteral("Raw connection; the server's line runs at %1 baud").arg(address->fixedBaud));
    }
    // Set last: during negotiation, onDisconnected(), onSocketError() and handleEvent() see the
    // port closed and raise no loss, and failures throw instead.
    m_open = true;
    m_lostPending = false;
}

void NetworkPort::connectSocket(const NetworkAddress &address)
{
    const QString where = address.url();
    QElapsedTimer timer;
    timer.start();
    m_socket.abort();
    QHostAddress target;
    // A literal IP address parses here and skips the look-up.
    if (!target.setAddress(address.host)) {
        const std::optional<QHostInfo> found = lookUp(address.host, m_timeouts.connectMs);
        if (!found)
            fail(NetworkFailure::TimedOut, QStringLiteral("%1: the name \"%2\" was not looked up within %3 (connect time-out)")
                     .arg(where, address.host, seconds(m_timeouts.connectMs)));
        // A look-up that succeeds with no addresses counts as an unknown host, so first() below is
        // never called on an empty list.
        if (found->error() == QHostInfo::HostNotFound || (found->error() == QHostInfo::NoError && found->addresses().isEmpty()))
            fail(NetworkFailure::UnknownHost, QStringLiteral("%1: unknown host \"%2\"").arg(where, address.host));
        if (found->error() != QHostInfo::NoError)
            fail(NetworkFailure::Other, QStringLiteral("%1: cannot look up \"%2\": %3").arg(where, address.host, found->errorString()));
        // Only the first address is tried.
        target = found->addresses().first();
    }
    m_socket.connectToHost(target, address.port);
    // The connect gets whatever budget the look-up left, but at least 1 ms. For example, connectMs
    // 5000 with 5200 ms already spent gives max(1, -200) = 1.
    const int left = std::max(1, m_timeouts.connectMs - int(timer.elapsed()));
    if (!m_socket.waitForConnected(left)) {
        const QAbstractSocket::SocketError error = m_socket.error();
        // Every case calls fail(), which throws, so no case falls through despite the missing
        // breaks.
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            fail(NetworkFailure::Refused, QStringLiteral("%1: the connection was refused (no server listens on port %2 of %3)")
                     .arg(where)
                     .arg(address.port)
                     .arg(address.host));
        case QAbstractSocket::HostNotFoundError:
            fail(NetworkFailure::UnknownHost, QStringLiteral("%1: unknown host \"%2\"").arg(where, address.host));
        case QAbstractSocket::SocketTimeoutError:
            fail(NetworkFailure::TimedOut, QStringLiteral("%1: no connection within %2 (connect time-out): is %3 reachable?")
                     .arg(where, seconds(m_timeouts.connectMs), address.host));
        default:
            fail(NetworkFailure::Other, QStringLiteral("%1: cannot connect: %2").arg(where, m_socket.errorString()));
        }
    }
    // Includes the name look-up; for example, 1234567 ns elapsed gives 1.234567 ms.
    m_connectMs = double(timer.nsecsElapsed()) / 1e6;
    // Stop-and-wait: every small frame goes out at once.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Lets the system notice a peer that vanished from an idle connection, which then surfaces as
    // a socket error.
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
}

void NetworkPort::negotiate()
{
    using namespace telnet;
    // Only the COM port option is waited for below; answers about binary and suppress-go-ahead are
    // handled by handleEvent() as they arrive.
    m_negotiation.emplace(QList<quint8>{kComPortOption, kBinary, kSuppressGoAhead},
                          QList<quint8>{kBinary, kSuppressGoAhead});
    send(m_negotiation->start());
    const bool answered = waitFor([this] {
        return m_negotiation->localEnabled(kComPortOption) || m_negotiation->localRefused(kComPortOption);
    }, m_timeouts.answerMs);
    const QString where = m_address->url();
    // Checked before the answer, because waitFor() returns false both on silence and on a closed
    // connection; this tells the two apart.
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        fail(NetworkFailure::ClosedAtOnce, QStringLiteral("%1: the server closed the connection at once (is its serial device there and free?)").arg(where));
    if (!answered)
        fail(NetworkFailure::NoTelnetAnswer, QStringLiteral("%1: no telnet answer within %2: is it an RFC 2217 server? (a raw server is named tcp://)")
                 .arg(where, seconds(m_timeouts.answerMs)));
    // Reached only when the server answered, but answered no.
    if (m_negotiation->localRefused(kComPortOption))
        fail(NetworkFailure::NoComPortOption, QStringLiteral("%1: the server refused the COM port option (RFC 2217): it cannot set the line's speed; "
                            "name a raw server tcp://")
                 .arg(where));
}

// Sets speed and framing and waits for each confirmation; fails the open otherwise.
void NetworkPort::setLine(int baud)
{
    using namespace rfc2217;
    // Replies left from earlier are dropped so a stale confirmation is not taken for this request.
    m_replies.clear();
    // All five requests go out in one write; awaitReply() searches by command, so the
    // confirmations may come back in any order.
    send(setBaudRate(quint32(baud)) + setByte(SetDataSize, kDataBits) + setByte(SetParity, kParityNone) +
         setByte(SetStopSize, kStopBitsOne) + setByte(SetControl, kControlNoFlow));
    const QString where = m_address->url();
    struct Expected {
        Command command;
        quint8 value;
        const char *what;
    };
    const std::optional<Reply> speed = awaitReply(SetBaudRate, m_timeouts.answerMs);
    // A reply that baudOf() cannot read counts as no confirmation.
    const std::optional<quint32> confirmed = speed ? baudOf(*speed) : std::nullopt;
    if (!confirmed)
        fail(NetworkFailure::LineNotSet, QStringLiteral("%1: the server did not confirm the speed %2 baud within %3")
                 .arg(where)
                 .arg(baud)
                 .arg(seconds(m_timeouts.answerMs)));
    // For example, asking 115200 while the server confirms 57600 fails with LineNotSet.
    if (int(*confirmed) != baud)
        fail(NetworkFailure::LineNotSet, QStringLiteral("%1: the server set %2 baud when %3 was asked").arg(where).arg(*confirmed).arg(baud));
    m_confirmedBaud = baud;
    // Flow control was sent but is not in this list, so its answer is never awaited and
    // handleEvent() discards it.
    for (const Expected &e : {Expected{SetDataSize, kDataBits, "data bits"}, Expected{SetParity, kParityNone, "parity"},
                              Expected{SetStopSize, kStopBitsOne, "stop bits"}}) {
        const std::optional<Reply> reply = awaitReply(e.command, m_timeouts.answerMs);
        if (!reply)
            fail(NetworkFailure::LineNotSet, QStringLiteral("%1: the server did not confirm the %2 within %3")
                     .arg(where, QLatin1String(e.what), seconds(m_timeouts.answerMs)));
        // A confirmation must carry exactly one byte, equal to the value asked.
        if (reply->value.size() != 1 || quint8(reply->value.at(0)) != e.value)
            fail(NetworkFailure::LineNotSet, QStringLiteral("%1: the server would not set the %2 (8N1 needed)").arg(where, QLatin1String(e.what)));
    }
    // The answer to the flow control comes when it comes; it is not needed.
}

void NetworkPort::close()
{
    closeNow();
}

// The capture is logged and written only for an open port. Socket, address and queues are cleared
// in any case, so this also tidies up after a half-made connection.
void NetworkPort::closeNow()
{
    if (m_open) {
        m_capture.logEvent(QStringLiteral("Close %1").arg(m_address ? m_address->url() : m_device));
        m_capture.portClosing();
    }
    m_open = false;
    m_lostPending = false;
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        // Bytes put before the close still go out; the server is not waited for.
        m_socket.flush();
        m_socket.abort();
    }
    // The decoder is not reset here; open() resets it before the next connection.
    m_address.reset();
    m_negotiation.reset();
    m_replies.clear();
    m_rx.clear();
}

void NetworkPort::setDevice(const QString &device)
{
    if (device == m_device)
        return;
    m_device = device;
    if (!m_open)
        return;
    // If the reopen throws, the port stays closed on the new device.
    closeNow();
    open();
}

QString NetworkPort::refusesBaud(int baud) const
{
    const std::optional<NetworkAddress> where = address();
    if (!where || where->scheme != NetworkScheme::RawTcp || where->fixedBaud == baud)
        return {};
    return QStringLiteral("%1 is a raw TCP port: its server's line runs at a fixed %2 baud, so nothing can run on it "
                          "at %3 baud. Use %2 baud, or name the port rfc2217:// when the server can set the speed")
        .arg(where->url())
        .arg(where->fixedBaud)
        .arg(baud);
}

void NetworkPort::setBaud(int baud)
{
    // Stored in every case, so the next open() sets the line to it.
    m_baud = baud;
    if (!m_open || m_lostPending)
        return;
    // A raw port only logs whether the speed is possible; put() enforces it.
    if (!isRfc2217()) {
        m_capture.logEvent(refusesBaud(baud).isEmpty() ? QStringLiteral("Baud %1").arg(baud)
                                                       : QStringLiteral("Baud %1 not possible: fixed at %2")
                                                             .arg(baud)
                                                             .arg(m_address->fixedBaud));
        return;
    }
    // A speed the server already confirmed costs no round trip.
    if (baud == m_confirmedBaud)
        return;
    // Bytes put before the change are pushed ahead of the speed request, so the server applies the
    // new speed after them.
    m_socket.flush();
    // Older speed replies are dropped so the wait below takes the answer to this request.
    m_replies.removeIf([](const rfc2217::Reply &r) { return r.command == rfc2217::SetBaudRate; });
    send(rfc2217::setBaudRate(quint32(baud)));
    const std::optional<rfc2217::Reply> reply = awaitReply(rfc2217::SetBaudRate, m_timeouts.answerMs);
    // A loss raised during the wait, such as the server turning the COM port option off, already
    // ends the port; nothing more is logged.
    if (m_lostPending)
        return;
    const std::optional<quint32> confirmed = reply ? rfc2217::baudOf(*reply) : std::nullopt;
    if (confirmed && int(*confirmed) == baud) {
        m_confirmedBaud = baud;
        m_capture.logEvent(QStringLiteral("Baud %1 (confirmed by the server)").arg(baud));
        return;
    }
    // Cleared so a later setBaud() of any speed, even this one, sends the request again.
    m_confirmedBaud = 0;
    const QString why = confirmed ? QStringLiteral("the server set %1 baud when %2 was asked").arg(*confirmed).arg(baud)
                                  : QStringLiteral("the server did not confirm the speed %1 baud within %2")
                                        .arg(baud)
                                        .arg(seconds(m_timeouts.answerMs));
    m_capture.logEvent(QStringLiteral("Baud %1 refused: %2").arg(baud).arg(why));
    deviceLost(why);
}

int NetworkPort::outFree() const
{
    // For example, 1000 bytes queued gives 3096; 5000 queued gives 0, never a negative count.
    if (!m_open)
        return kBufferSize;
    return int(std::max<qint64>(0, kBufferSize - m_socket.bytesToWrite()));
}

void NetworkPort::put(const QByteArray &bytes)
{
    if (!m_open || m_lostPending || bytes.isEmpty())
        return;
    // Checked on every put, so a raw port at the wrong speed sends nothing and ends as lost on its
    // first write.
    if (const QString refusal = refusesBaud(m_baud); !refusal.isEmpty()) {
        m_capture.logEvent(QStringLiteral("Nothing sent at %1 baud: fixed at %2").arg(m_baud).arg(m_address->fixedBaud));
        deviceLost(refusal);
        return;
    }
    // The trace records the bytes as put, before any escaping.
    send(isRfc2217() ? telnet::escape(bytes) : bytes);
    m_capture.traceBytes(TraceDirection::Sent, bytes);
}

void NetworkPort::send(const QByteArray &wire)
{
    m_socket.write(wire);
    // Flushed at once because the waits in this class run no event loop that would otherwise write
    // the bytes out.
    m_socket.flush();
}

void NetworkPort::flushIn()
{
    // Pending socket data is decoded first, so it is cleared too and its telnet events are still
    // handled. The notifyData() this schedules then finds nothing and emits nothing.
    if (m_open && m_socket.bytesAvailable() > 0)
        onReadyRead(); // what has arrived is discarded with the rest
    m_rx.clear();
    if (!m_open || m_lostPending)
        return;
    // Also asks the RFC 2217 server to purge its own receive buffer.
    if (isRfc2217())
        send(rfc2217::setByte(rfc2217::PurgeData, rfc2217::kPurgeReceive));
    m_capture.logEvent(QStringLiteral("Flush input"));
}

void NetworkPort::flushOut()
{
    if (!m_open || m_lostPending)
        return;
    if (isRfc2217())
        send(rfc2217::setByte(rfc2217::PurgeData, rfc2217::kPurgeTransmit));
    m_capture.logEvent(QStringLiteral("Flush output"));
}

std::optional<double> NetworkPort::measureRoundTripMs(int samples)
{
    if (!m_open || !isRfc2217())
        return std::nullopt;
    // With samples of 0 or less the loop never runs and nothing is returned.
    std::optional<double> least;
    for (int i = 0; i < samples; ++i) {
        // Stale speed replies are dropped so each timing matches its own request.
        m_replies.removeIf([](const rfc2217::Reply &r) { return r.command == rfc2217::SetBaudRate; });
        QElapsedTimer timer;
        timer.start();
        send(rfc2217::setBaudRate(0)); // 0 asks for the speed and changes nothing
        // A single unanswered sample discards all the others.
        if (!awaitReply(rfc2217::SetBaudRate, m_timeouts.answerMs))
            return std::nullopt;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The smallest sample is kept, so one delayed answer does not raise the result.
        least = least ? std::min(*least, ms) : ms;
    }
    return least;
}

template <typename Done>
bool NetworkPort::waitFor(Done done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Available bytes are decoded before the state check, so data delivered just before a close
    // still counts; after each chunk done() is tested again.
    while (!done()) {
        if (m_socket.bytesAvailable() > 0) {
            onReadyRead();
            continue;
        }
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return false;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        // The result is not used: the loop re-checks the state and the deadline itself.
        m_socket.waitForReadyRead(int(left));
    }
    return true;
}

std::optional<rfc2217::Reply> NetworkPort::awaitReply(rfc2217::Command command, int timeoutMs)
{
    // Finds the first queued reply for this command; replies for other commands stay queued for
    // later waits.
    const auto found = [&] {
        return std::find_if(m_replies.begin(), m_replies.end(), [&](const rfc2217::Reply &r) { return r.command == command; });
    };
    if (!waitFor([&] { return found() != m_replies.end(); }, timeoutMs))
        return std::nullopt;
    const auto it = found();
    rfc2217::Reply reply = *it;
    m_replies.erase(it);
    return reply;
}

void NetworkPort::onReadyRead()
{
    const QByteArray chunk = m_socket.readAll();
    if (chunk.isEmpty())
        return;
    // With no address (not open) or on a raw port, every byte is data.
    if (!m_address || m_address->scheme == NetworkScheme::RawTcp) {
        takeBytes(chunk);
        return;
    }
    QByteArray data;
    QList<telnet::Event> events;
    // The decoder keeps a partial sequence across chunks and splits data from telnet events.
    m_decoder.feed(chunk, data, events);
    // Events are handled before the data is taken, so replies are queued before any handler
    // scheduled by takeBytes() runs.
    for (const telnet::Event &event : std::as_const(events))
        handleEvent(event);
    takeBytes(data);
}

void NetworkPort::takeBytes(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    m_rx.append(data);
    m_capture.traceBytes(TraceDirection::Received, data);
    // Delivered from the event loop, outside the socket's signal and outside a wait of
    // open() or setBaud(): a handler may wait for further replies.
    if (!m_notifyPending) {
        // The flag merges many chunks into one queued call; notifyData() clears it.
        m_notifyPending = true;
        QMetaObject::invokeMethod(this, &NetworkPort::notifyData, Qt::QueuedConnection);
    }
}

void NetworkPort::handleEvent(const telnet::Event &event)
{
    using telnet::Event;
    if (event.kind == Event::Kind::Option) {
        if (m_negotiation) {
            const QByteArray answer = m_negotiation->answer(event);
            if (!answer.isEmpty())
                send(answer);
            // Only once open: during negotiate(), a refused COM port option is reported by
            // negotiate() itself.
            if (m_open && event.option == telnet::kComPortOption && !m_negotiation->localEnabled(telnet::kComPortOption))
                deviceLost(QStringLiteral("the server turned the COM port option (RFC 2217) off"));
        }
        return;
    }
    const std::optional<rfc2217::Reply> reply = rfc2217::replyOf(event);
    if (!reply)
        return;
    if (reply->command == rfc2217::NotifyLineState) {
        // Overrun, parity, framing error or break on the server's line: as a line error.
        const quint8 state = reply->value.isEmpty() ? 0 : quint8(reply->value.at(0));
        // Only the bits of this mask count; the state is logged as two hex digits, for example 2
        // as "02", and a beep is asked for.
        if (m_open && (state & 0x1e)) {
            m_capture.logEvent(QStringLiteral("Line error on the server's line (line state %1)").arg(state, 2, 16, QLatin1Char('0')));
            emit beepRequested();
        }
        return;
    }
    // Discarded, not queued: nothing awaits these answers.
    if (reply->command == rfc2217::NotifyModemState || reply->command == rfc2217::PurgeData ||
        reply->command == rfc2217::SetControl)
        return;
    // The queue is bounded: at 16 replies the oldest goes first, so unawaited replies cannot pile
    // up.
    constexpr int kKeptReplies = 16;
    if (m_replies.size() >= kKeptReplies)
        m_replies.removeFirst();
    m_replies.append(*reply);
}

void NetworkPort::notifyData()
{
    m_notifyPending = false;
    // The count covers everything buffered at delivery, possibly several chunks, or nothing if
    // flushIn() emptied the buffer meanwhile.
    if (const int count = bytesAvailable(); count > 0)
        emit dataAvailable(count);
}

void NetworkPort::onDisconnected()
{
    // A close seen while not open, such as during negotiation or after close(), raises no loss.
    if (m_open)
        deviceLost(QStringLiteral("the server closed the connection"));
}

void NetworkPort::onSocketError(QAbstractSocket::SocketError error)
{
    if (!m_open)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError)
        deviceLost(QStringLiteral("the server closed the connection"));
    else if (error != QAbstractSocket::SocketTimeoutError)
        deviceLost(QStringLiteral("the connection failed: %1").arg(m_socket.errorString()));
}

void NetworkPort::deviceLost(const QString &reason)
{
    // Only the first loss counts; m_lostPending then makes put(), setBaud() and the flushes no-ops
    // until the queued close.
    if (!m_open || m_lostPending)
        return;
    m_lostPending = true;
    qCWarning(lcPorts) << "port lost:" << m_device << reason;
    m_capture.logEvent(QStringLiteral("Connection lost: %1").arg(reason));
    // Closed from the event loop: the socket may be inside its own signal here.
    QMetaObject::invokeMethod(this, [this, reason] { finishLost(reason); }, Qt::QueuedConnection);
}

void NetworkPort::finishLost(const QString &reason)
{
    // The port is closed only if nothing closed or reopened it meanwhile, but lost() is emitted in
    // every case.
    if (m_open && m_lostPending)
        closeNow();
    emit lost(reason);
}

} // namespace molvex
