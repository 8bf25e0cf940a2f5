#include "linkengine.h"

#include "frames.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcLink, "molvex.link", QtInfoMsg)

namespace molvex {

namespace {

// Frames longer than this cannot end before their terminator is seen.
constexpr int kShortestBootReply = 14;
constexpr int kShortestTextReply = 15;
constexpr int kMaxTimeoutTicks = 39045157;
// "#v" answers this while the bootloader is still busy: not a reply.
const QByteArray kBootBusy = "999999";
// A text reply's value starts at position 13; six characters unless told otherwise.
constexpr int kValueLength = 6;

} // namespace

LinkEngine::LinkEngine(Port &port, Clock &clock, QObject *parent)
    : QObject(parent), m_port(port), m_clock(clock), m_nextSendTime(clock.monoMs())
{
    connect(&m_port, &Port::dataAvailable, this, &LinkEngine::onDataAvailable);
}

LinkEngine::~LinkEngine() = default;

int LinkEngine::frameTimeoutMs(int repeatDelayMs, int length, int baud)
{
    if (baud <= 0)
        return repeatDelayMs;
    const double factor = (1.0 / baud) * 1000.0 * 10.0;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return repeatDelayMs + int(std::nearbyint(length * factor));
}

qint64 LinkEngine::timeoutTicks(int ms)
{
    return std::min<qint64>(qint64(ms) * 1675 / 92000, kMaxTimeoutTicks);
}

void LinkEngine::putFrame(const QByteArray &frame)
{
    m_rxPos = 1;
    m_clock.sleepUntil(m_nextSendTime);
    m_firstByteMs = -1;
    if (m_port.outFree() < frame.size()) {
        m_clock.pumpPending();
        return;
    }
    qCDebug(lcLink) << ">>" << describeBytes(frame);
    m_port.put(frame);
    m_lastPutMs = m_clock.monoMs();
}

bool LinkEngine::attemptOnce(const QByteArray &frame)
{
    lowerReplyFlag();
    putFrame(frame);
    bool seen = m_replyFlag;
    const qint64 ticks = timeoutTicks(frameTimeoutMs(m_delays.repeatDelayMs, int(frame.size()), m_port.baud()));
    const qint64 startTick = m_clock.monoMs() / kTickMs;
    // The timer expires once the tick clock is past startTick + ticks.
    const qint64 expiry = (startTick + ticks + 1) * kTickMs;
    return seen || waitForReply(expiry);
}

bool LinkEngine::waitForReply(qint64 deadlineMs, qint64 firstByteDeadlineMs, qint64 stallDeadlineMs)
{
    bool seen = m_replyFlag;
    for (;;) {
        const bool waitingFirst = firstByteDeadlineMs >= 0 && m_firstByteMs < 0;
        const bool frameUnderWay = m_rxPos > 1 && m_firstByteMs >= 0;
        const qint64 until = waitingFirst    ? std::min(deadlineMs, firstByteDeadlineMs)
                             : frameUnderWay ? std::max(deadlineMs, stallDeadlineMs)
                                             : deadlineMs;
        if (seen || m_clock.monoMs() >= until)
            break;
        const bool alive = m_clock.pump(until);
        seen = m_replyFlag;
        if (!alive)
            break;
    }
    return seen;
}

SendStatus LinkEngine::sendAndWait(const QByteArray &frame)
{
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        // A port that has gone (or was never opened) cannot carry an answer.
        if (!m_port.isOpen())
            return SendStatus::NoAnswer;
        bool answered = false;
        try {
            answered = attemptOnce(frame);
        } catch (const std::exception &e) {
            qCWarning(lcLink) << "exchange failed:" << e.what();
            throw LinkFailure();
        }
        if (answered)
            return SendStatus::Answered;
    }
    return SendStatus::NoAnswer;
}

SendStatus LinkEngine::sendOnce(const QByteArray &frame, int timeoutMs)
{
    if (!m_port.isOpen())
        return SendStatus::NoAnswer;
    try {
        lowerReplyFlag();
        putFrame(frame);
        const bool seen = m_replyFlag || waitForReply(m_clock.monoMs() + timeoutMs);
        return seen ? SendStatus::Answered : SendStatus::NoAnswer;
    } catch (const std::exception &e) {
        qCWarning(lcLink) << "single exchange failed:" << e.what();
        throw LinkFailure();
    }
}

SendStatus LinkEngine::sendOnce(const QByteArray &frame, int firstByteMs, int timeoutMs, int stallMs)
{
    if (!m_port.isOpen())
        return SendStatus::NoAnswer;
    try {
        lowerReplyFlag();
        putFrame(frame);
        // Measured from the put, after the send delay: the reply's bytes cannot come sooner.
        const qint64 start = m_clock.monoMs();
        const qint64 deadline = start + std::max(timeoutMs, firstByteMs);
        const bool seen = m_replyFlag || waitForReply(deadline, start + firstByteMs, deadline + std::max(stallMs, 0));
        return seen ? SendStatus::Answered : SendStatus::NoAnswer;
    } catch (const std::exception &e) {
        qCWarning(lcLink) << "single exchange failed:" << e.what();
        throw LinkFailure();
    }
}

SendStatus LinkEngine::listen(int timeoutMs)
{
    if (!m_port.isOpen())
        return SendStatus::NoAnswer;
    try {
        lowerReplyFlag();
        m_firstByteMs = -1;
        return waitForReply(m_clock.monoMs() + timeoutMs) ? SendStatus::Answered : SendStatus::NoAnswer;
    } catch (const std::exception &e) {
        qCWarning(lcLink) << "listening failed:" << e.what();
        throw LinkFailure();
    }
}

void LinkEngine::sendRaw(const QByteArray &frame)
{
    try {
        lowerReplyFlag();
        putFrame(frame);
    } catch (const std::exception &e) {
        qCWarning(lcLink) << "raw send failed:" << e.what();
        throw LinkFailure();
    }
}

void LinkEngine::completeReply(const QByteArray &payload, ReceivedReply::Kind kind, const QByteArray &frame)
{
    // Published at once, so a reply followed by more bytes in the same chunk never
    // leaves a stale value behind for a caller that sees the reply flag.
    m_replyFlag = true;
    m_lastReply = payload;
    m_answer = {kind, frame};
}

void LinkEngine::lowerReplyFlag()
{
    m_replyFlag = false;
    m_answer = {};
}

QByteArray LinkEngine::field(int from, int to) const // positions counted from 1, inclusive
{
    return QByteArray(m_rxBuffer.data() + from - 1, to - from + 1);
}

// A bootloader reply ends with CR after at least 14 bytes: '#', letter, serial field,
// six data bytes (the payload), check byte.
bool LinkEngine::endOfBootReply(QByteArray &payload)
{
    const char letter = m_rxBuffer[1];
    if (letter != 'b' && letter != 'd' && letter != 'r' && letter != 'v')
        return false;
    const QByteArray data = field(9, 14);
    const QByteArray frame = field(1, m_rxPos - 1);
    qCDebug(lcLink) << "boot reply" << letter << data;
    m_rxPos = 1;
    if (letter == 'v' && data == kBootBusy) {
        // Not a reply: nothing of it is published, not even by an ACK behind it.
        lowerReplyFlag();
        return false;
    }
    payload = data;
    completeReply(payload, ReceivedReply::Kind::Boot, frame);
    return true;
}

// A text reply "sS" ends with 'e' after at least 15 bytes. Addressed to "FF" its
// payload is the whole frame, or its value (see setValueLength).
bool LinkEngine::endOfTextReply(QByteArray &payload)
{
    qCDebug(lcLink) << "text reply" << payload;
    const QByteArray frame = field(1, m_rxPos - 1);
    const bool toPc = m_rxBuffer[6] == 'F' && m_rxBuffer[7] == 'F';
    if (toPc && m_wholeReplies)
        payload = frame;
    else if (toPc)
        payload = field(13, 12 + (m_valueLength ? m_valueLength(frame) : kValueLength));
    completeReply(payload, ReceivedReply::Kind::Text, frame);
    m_rxPos = 1; // the next byte starts afresh, in this chunk or the next
    if (toPc && !m_wholeReplies)
        emit valueReplyAssembled(frame);
    return true;
}

// One received byte: whether it completed a reply, and whether that was an ACK.
LinkEngine::ByteResult LinkEngine::takeByte(char c, QByteArray &payload)
{
    // A frame that outgrows the buffer is dropped; the byte is looked at afresh.
    if (m_rxPos > kReceiveBufferSize)
        m_rxPos = 1;
    if (m_rxPos == 1 && c != '#' && c != 's') {
        if (c != kAck)
            return ByteResult::Nothing;
        completeReply(payload, ReceivedReply::Kind::Ack, {});
        return ByteResult::Ack;
    }
    if (m_rxPos == 1)
        m_rxBuffer.fill('0');
    m_rxBuffer[m_rxPos - 1] = c;
    ++m_rxPos;
    if (m_rxBuffer[0] == 's' && (m_rxBuffer[1] == 'R' || m_rxBuffer[1] == 'Z')) {
        m_rxPos = 1; // the system's own request coming back
        return ByteResult::Nothing;
    }
    if (m_rxPos > kShortestBootReply && c == kCr)
        return endOfBootReply(payload) ? ByteResult::Reply : ByteResult::Nothing;
    if (m_rxPos > kShortestTextReply && c == 'e' && m_rxBuffer[1] == 'S')
        return endOfTextReply(payload) ? ByteResult::Reply : ByteResult::Nothing;
    return ByteResult::Nothing;
}

// A chunk completes a reply when its last byte did. A chunk in which an ACK was
// recognised completes one too, whatever line noise follows the ACK in it.
Assembly LinkEngine::assemble(int count)
{
    Assembly result;
    bool mark = false; // the last byte completed a reply: the next one starts a frame
    bool ackSeen = false;
    for (int n = 0; n < count; ++n) {
        if (!m_port.charReady())
            break;
        const char c = m_port.getChar();
        ++m_bytesHeard;
        if (mark) {
            m_rxPos = 1;
            mark = false;
        }
        const ByteResult taken = takeByte(c, result.payload);
        mark = taken != ByteResult::Nothing;
        ackSeen = ackSeen || taken == ByteResult::Ack;
        if (m_replyFlag)
            result.frameDone = mark;
    }
    result.frameDone = result.frameDone || (ackSeen && m_replyFlag);
    return result;
}

void LinkEngine::onDataAvailable(int count)
{
    m_nextSendTime = m_clock.monoMs() + m_delays.sendDelayMs;
    if (m_firstByteMs < 0 && count > 0)
        m_firstByteMs = m_clock.monoMs();
    const Assembly assembly = assemble(count);
    m_frameDone = assembly.frameDone;
    if (m_frameDone) {
        m_lastReply = assembly.payload;
        emit replyCompleted();
    }
}

bool LinkEngine::busyWaitMs(int ms)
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

quint32 LinkEngine::msTick()
{
    const auto tick = quint32(m_clock.monoMs());
    m_tickWrapped = tick < m_lastTick;
    m_lastTick = tick;
    return tick;
}

bool LinkEngine::pumpEvents()
{
    return m_clock.pumpPending();
}

bool LinkEngine::waitMs(int ms, bool pump)
{
    if (ms <= 0)
        return true;
    try {
        const quint32 start = msTick();
        const qint64 deadline = m_clock.monoMs() + ms + 1;
        for (;;) {
            const bool alive = pump ? m_clock.pump(deadline) : (m_clock.sleepUntil(deadline), true);
            const quint32 now = msTick();
            if (!alive || now < start)
                return false;
            if (now - start > quint32(ms) || m_tickWrapped)
                return true;
        }
    } catch (...) {
        return false;
    }
}

} // namespace molvex
