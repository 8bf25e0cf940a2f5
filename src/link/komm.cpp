/*
 * Komm runs request/reply exchanges over a Port. putFrame waits until NextSendTime and writes the
 * frame. attemptOnce pumps the Clock until ReplyFlag rises or a tick-based timeout passes, and
 * SendAndWait repeats that up to kSendAttempts times. Replies are assembled byte by byte in the
 * port's data handler, which runs inside those pumps and sets ReplyFlag, LastReply and the
 * check-sum fields that callers read afterwards. Each received chunk pushes NextSendTime forward
 * by SendDelayMs, so a put waits that long after the last chunk handled.
 */
#include "komm.h"

#include "frames.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcLink, "molvex.link", QtInfoMsg)

namespace molvex {

Komm::Komm(Port &port, Clock &clock) : m_port(port), m_clock(clock)
{
    // Starting at the current time lets the first send go out without waiting.
    NextSendTime = m_clock.monoMs();
    m_dataConnection =
        QObject::connect(&m_port, &Port::dataAvailable, [this](int count) { ComPortTriggerAvail(count); });
}

Komm::~Komm()
{
    // Cuts the port's link to this object, so a later data signal cannot reach a destroyed Komm.
    QObject::disconnect(m_dataConnection);
}

int Komm::FrameTimeoutMs(int repeatDelay, int length, int baud)
{
    // A baud of zero or less would divide by zero, so only the repeat delay is used.
    if (baud <= 0)
        return repeatDelay;
    // This is milliseconds per byte at ten bits a byte. Example: 19 bytes at 57600 baud gives 19 *
    // 0.1736 = 3.30, which rounds to 3, so 103 ms with a repeat delay of 100.
    const double factor = (1.0 / baud) * 1000.0 * 10.0;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return repeatDelay + int(std::nearbyint(length * factor));
}

qint64 Komm::TimeoutTicks(int ms)
{
    // 1675/92000 is about 1/54.9, roughly one tick per 55 ms. Example: 103 ms gives 172525 / 92000
    // = 1 tick.
    return std::min<qint64>(qint64(ms) * 1675 / 92000, 39045157);
}

void Komm::putFrame(const QByteArray &frame)
{
    // Drops any partly received frame from before this send.
    RxPos = 1;
    m_clock.sleepUntil(NextSendTime);
    // With too little room in the output buffer the frame is not sent. Events are handled once and
    // the attempt then waits for a reply as usual.
    if (m_port.outFree() < frame.size()) {
        m_clock.pumpPending();
        return;
    }
    qCDebug(lcLink) << ">>" << describeBytes(frame);
    m_port.put(frame);
}

bool Komm::attemptOnce(const QByteArray &frame)
{
    ReplyFlag = false;
    putFrame(frame);
    // A reply handled during putFrame's pumpPending already counts.
    bool seen = ReplyFlag;
    const qint64 ticks = TimeoutTicks(FrameTimeoutMs(RepeatDelayMs, int(frame.size()), m_port.baud()));
    const qint64 startTick = m_clock.monoMs() / kTickMs;
    // The timer expires once the tick clock is past startTick + ticks.
    const qint64 expiry = (startTick + ticks + 1) * kTickMs;
    while (!seen && m_clock.monoMs() < expiry) {
        const bool alive = m_clock.pump(expiry);
        seen = ReplyFlag;
        // When the clock reports quitting, the wait ends with whatever was seen.
        if (!alive)
            break;
    }
    return seen;
}

int Komm::SendAndWait(const QByteArray &frame)
{
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        bool answered = false;
        try {
            answered = attemptOnce(frame);
        } catch (const std::exception &e) {
            qCWarning(lcLink) << "exchange failed:" << e.what();
            throw LinkFailure();
        }
        if (answered)
            return 0;
    }
    return 2;
}

void Komm::SendRaw(const QByteArray &frame)
{
    try {
        ReplyFlag = false;
        putFrame(frame);
    } catch (const std::exception &e) {
        qCWarning(lcLink) << "raw send failed:" << e.what();
        throw LinkFailure();
    }
}

// Only the payload is stored here; the callers raise ReplyFlag themselves.
void Komm::completeReply(const QByteArray &payload)
{
    // Published at once, so a reply followed by more bytes in the same chunk never
    // leaves a stale value behind for a caller that sees ReplyFlag.
    LastReply = payload;
}

void Komm::AssembleReply(QByteArray &payload, int count, bool &frameDone, bool wholeFrame)
{
    bool mark = false;
    frameDone = false;
    payload.clear();
    auto field = [this](int from, int to) { // positions counted from 1, inclusive
        return QByteArray(RxBuf.data() + from - 1, to - from + 1);
    };
    for (int n = 0; n < count; ++n) {
        if (!m_port.charReady())
            break;
        const char c = m_port.getChar();
        if (mark) {
            RxPos = 1;
            mark = false;
        }
        // A frame that outgrows the buffer is dropped; the byte is looked at afresh.
        if (RxPos > kRxBufSize)
            RxPos = 1;
        // At a frame start only '#' (bootloader) or 's' (text) begins a frame. A lone ACK there
        // completes a reply with the payload as it stands, and any other byte is dropped.
        if (RxPos == 1 && c != '#' && c != 's') {
            if (c == kAck) {
                ReplyFlag = true;
                mark = true;
                completeReply(payload);
            }
        } else {
            // Filling with '0' keeps bytes of an earlier frame from satisfying the fixed-position
            // checks below.
            if (RxPos == 1)
                RxBuf.fill('0');
            RxBuf[RxPos - 1] = c;
            ++RxPos;
            if (RxBuf[0] == 's' && (RxBuf[1] == 'R' || RxBuf[1] == 'Z')) {
                RxPos = 1; // the system's own request coming back
            } else if (RxPos > 14 && c == kCr) {
                const char letter = RxBuf[1];
                if (letter == 'b' || letter == 'd' || letter == 'r' || letter == 'v') {
                    qCDebug(lcLink) << "boot reply" << letter << payload;
                    payload = field(9, 14);
                    // A busy answer lowers the flag, so an ACK earlier in the same chunk no longer
                    // counts.
                    if (letter == 'v' && payload == "999999") {
                        ReplyFlag = false;
                    } else {
                        ReplyFlag = true;
                        mark = true;
                        completeReply(payload);
                    }
                    RxPos = 1;
                }
            } else if (RxPos > 15 && c == 'e' && RxBuf[1] == 'S') {
                qCDebug(lcLink) << "text reply" << payload;
                // For other addresses the payload is left as it is: empty, unless an earlier reply
                // in this chunk set it.
                if (RxBuf[6] == 'F' && RxBuf[7] == 'F') {
                    if (wholeFrame) {
                        payload = field(1, RxPos - 1);
                    } else {
                        // Positions 11-12 select the payload: "16" takes two characters, anything
                        // else six. Codes "11" and "12" are also kept as the stored and calculated
                        // check sums.
                        const QByteArray code = field(11, 12);
                        if (code == "16") {
                            payload = field(13, 14);
                        } else {
                            payload = field(13, 18);
                            if (code == "11")
                                StoredChecksum = payload;
                            else if (code == "12")
                                CalculatedChecksum = payload;
                        }
                    }
                }
                ReplyFlag = true;
                mark = true;
                completeReply(payload);
                RxPos = 1; // the next byte starts afresh, in this chunk or the next
            }
        }
        // frameDone ends up telling whether the chunk's last byte completed a reply while the flag
        // was up.
        if (ReplyFlag)
            frameDone = mark;
    }
}

void Komm::ComPortTriggerAvail(int count)
{
    NextSendTime = m_clock.monoMs() + SendDelayMs;
    QByteArray payload;
    AssembleReply(payload, count, FrameDone, Sendhele);
    if (FrameDone) {
        LastReply = payload;
        if (onFrameDone)
            onFrameDone();
    }
}

bool Komm::BusyWaitMs(int ms)
{
    if (ms <= 0)
        return true;
    try {
        m_clock.sleepUntil(m_clock.monoMs() + ms + 1);
    } catch (...) {
        return false;
    }
    return true;
}

quint32 Komm::MsTick()
{
    // Truncating to 32 bits makes the tick go back to 0 after about 49.7 days of monoMs(), which
    // TickWrapped records.
    const auto tick = quint32(m_clock.monoMs());
    TickWrapped = tick < m_lastTick;
    m_lastTick = tick;
    return tick;
}

bool Komm::PumpMessage()
{
    return m_clock.pumpPending();
}

bool Komm::WaitMs(int ms, bool pump)
{
    if (ms <= 0)
        return true;
    try {
        const quint32 start = MsTick();
        // The extra millisecond, with the strict comparison below, makes at least ms pass.
        // Example: ms 10 from tick 5000 returns true once the tick reaches 5011.
        const qint64 deadline = m_clock.monoMs() + ms + 1;
        for (;;) {
            bool alive = true;
            if (pump)
                alive = m_clock.pump(deadline);
            else
                m_clock.sleepUntil(deadline);
            const quint32 now = MsTick();
            // Quitting ends the wait as unfinished.
            if (!alive)
                return false;
            if (now < start)
                return false;
            if (now - start > quint32(ms))
                return true;
            if (TickWrapped)
                return true;
        }
    } catch (...) {
        // Any failure while waiting is reported as an unfinished wait, not as LinkFailure.
        return false;
    }
}

} // namespace molvex
