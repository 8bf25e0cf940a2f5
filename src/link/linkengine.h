#pragma once

#include "clock.h"
#include "port.h"

#include <QByteArray>
#include <QObject>
#include <array>
#include <functional>
#include <stdexcept>

namespace molvex {

// "A unexpected failure.": something failed inside an exchange. The handler that
// started the exchange catches it, shows it in an error box and is abandoned.
class LinkFailure : public std::runtime_error {
public:
    LinkFailure() : std::runtime_error("A unexpected failure.") {}
};

inline constexpr int kReceiveBufferSize = 137;
inline constexpr int kSendAttempts = 4;
inline constexpr int kTickMs = 55;

// The three delays of the "Advanced settings" page, as the engine uses them.
struct LinkDelays {
    int sendDelayMs = 3;     // after the last received byte, before the next frame
    int repeatDelayMs = 100; // added to a frame's wire time to make its time-out
    int returnDelay = 3;     // the bootloader's turnaround, sent to the unit by "#r"
    bool operator==(const LinkDelays &) const = default;
};

enum class SendStatus { Answered = 0, NoAnswer = 2 };

// A completed reply as it came, whatever the payload rules made of it: a lone ACK, or
// the whole frame from its first byte to its terminator ('e' or CR).
struct ReceivedReply {
    enum class Kind { None, Ack, Text, Boot };
    Kind kind = Kind::None;
    QByteArray frame; // empty for None and Ack
};

// What the receive assembler made of one chunk of received bytes.
struct Assembly {
    QByteArray payload; // the reply's payload when frameDone
    bool frameDone = false;
};

// The link engine: sends frames with repeats, sends raw lines for the transfer,
// assembles replies from the bytes the port delivers, and waits in milliseconds.
// One object, owned by the front end, handed to every operation. All its state is
// private; callers see operations, results and replyCompleted().
class LinkEngine : public QObject {
    Q_OBJECT
public:
    LinkEngine(Port &port, Clock &clock, QObject *parent = nullptr);
    ~LinkEngine() override;
    LinkEngine(const LinkEngine &) = delete;
    LinkEngine &operator=(const LinkEngine &) = delete;

    Port &port() { return m_port; }
    Clock &clock() { return m_clock; }

    const LinkDelays &delays() const { return m_delays; }
    void setDelays(const LinkDelays &delays) { m_delays = delays; }
    // Whole text replies (the frame itself) instead of their value fields.
    bool wholeReplies() const { return m_wholeReplies; }
    void setWholeReplies(bool whole) { m_wholeReplies = whole; }
    // When wholeReplies() is off, the payload of a text reply to "FF" is its value: this
    // many characters from position 13, as the reply (the whole frame) says. Which field
    // has how many is the units' business, not the link's: six until a rule is set.
    using ValueLength = std::function<int(const QByteArray &frame)>;
    void setValueLength(ValueLength rule) { m_valueLength = std::move(rule); }

    // Sends the frame and waits for a reply, four attempts in all, each for the
    // frame's time-out; no attempt while the port is closed. Throws LinkFailure when
    // anything inside an attempt fails.
    SendStatus sendAndWait(const QByteArray &frame);
    // One attempt's sending part: clears the reply flag, waits (without handling
    // events) until the send delay after the last received byte has passed, puts the frame.
    void sendRaw(const QByteArray &frame);
    // One attempt and no repeat, for callers that ask many addresses and must not
    // spend four attempts on each: sends the frame and waits until a reply completes or
    // timeoutMs (on the monotonic clock, not in 55 ms ticks) have passed since the frame
    // was put. Throws LinkFailure as sendAndWait does.
    SendStatus sendOnce(const QByteArray &frame, int timeoutMs);
    // The same, for a reply that may well never come: the wait ends firstByteMs after
    // the frame was put unless a byte has arrived by then; once one has, it waits for the
    // rest until timeoutMs. A silent address costs the request and its first byte's time
    // instead of the whole reply's. A frame still under way at timeoutMs (its sender
    // stalled in the middle) is given up to stallMs more to end.
    SendStatus sendOnce(const QByteArray &frame, int firstByteMs, int timeoutMs, int stallMs = 0);
    // When the first byte after the last frame put arrived (monotonic ms), -1 while none
    // has; and when that frame was put.
    qint64 firstByteMs() const { return m_firstByteMs; }
    qint64 lastPutMs() const { return m_lastPutMs; }
    // Waits without sending until a reply completes or timeoutMs pass: for a reply that
    // may still be on its way after the last exchange gave up on it. The reply flag is
    // lowered first; answer() holds what came.
    SendStatus listen(int timeoutMs);
    // Bytes taken from the port since the engine was made; a caller compares two
    // readings to learn whether anything at all was heard between them.
    quint64 bytesHeard() const { return m_bytesHeard; }
    // The next received byte starts a new frame.
    void restartAssembler() { m_rxPos = 1; }

    // The last completed reply: its payload (value field, six bytes, or the whole
    // frame), and whether one has completed since the last send.
    const QByteArray &lastReply() const { return m_lastReply; }
    bool replyFlag() const { return m_replyFlag; }
    void clearReplyFlag() { lowerReplyFlag(); }
    // The reply behind the reply flag, whole, independent of wholeReplies(): the latest
    // one completed since the flag was last cleared (by a send or clearReplyFlag());
    // Kind::None while the flag is down. A caller that judges an answer looks here.
    const ReceivedReply &answer() const { return m_answer; }

    // RepeatDelay + round-half-even(Length * 10000 / Baud) milliseconds.
    static int frameTimeoutMs(int repeatDelayMs, int length, int baud);
    // Ticks of 55 ms that a wait of ms lasts: ms * 1675 div 92000, at most 39045157.
    static qint64 timeoutTicks(int ms);

    // Takes up to count bytes from the port through the assembler.
    Assembly assemble(int count);
    // Where the assembler stands in its buffer (1: no frame under way).
    int assemblerPosition() const { return m_rxPos; }
    // Whether the last chunk delivered by the port completed a reply.
    bool lastChunkCompletedReply() const { return m_frameDone; }
    // The earliest moment (monotonic ms) the next frame may leave.
    qint64 nextSendTime() const { return m_nextSendTime; }

    // Waits; true when the whole time passed. busyWaitMs handles no events.
    bool busyWaitMs(int ms);
    bool waitMs(int ms, bool pump);
    // Handles the pending events once; false when the program is quitting.
    bool pumpEvents();

signals:
    // A chunk whose last byte completed a reply was taken; lastReply() holds it.
    // Emitted from inside the port's data-available handling, which may itself run
    // inside a wait of sendAndWait.
    void replyCompleted();
    // A text reply to "FF" was assembled while wholeReplies() is off: the whole frame.
    // Emitted at once, byte by byte as the assembler meets the end of a reply, before
    // the chunk's replyCompleted(); a listener that keeps a value from it has it by the
    // time any reaction to the reply runs.
    void valueReplyAssembled(const QByteArray &frame);

private:
    void onDataAvailable(int count);
    bool attemptOnce(const QByteArray &frame);
    // Handles events until a reply is seen or the monotonic deadline passes.
    bool waitForReply(qint64 deadlineMs, qint64 firstByteDeadlineMs = -1, qint64 stallDeadlineMs = -1);
    void putFrame(const QByteArray &frame);
    void completeReply(const QByteArray &payload, ReceivedReply::Kind kind, const QByteArray &frame);
    void lowerReplyFlag();
    enum class ByteResult { Nothing, Reply, Ack };
    ByteResult takeByte(char c, QByteArray &payload);
    bool endOfBootReply(QByteArray &payload);
    bool endOfTextReply(QByteArray &payload);
    QByteArray field(int from, int to) const;
    // The millisecond tick, noting a wrap.
    quint32 msTick();

    Port &m_port;
    Clock &m_clock;
    LinkDelays m_delays;
    bool m_wholeReplies = false;
    QByteArray m_lastReply;
    bool m_replyFlag = false;
    ReceivedReply m_answer;
    ValueLength m_valueLength;
    qint64 m_nextSendTime = 0; // monotonic ms
    bool m_frameDone = false;
    quint64 m_bytesHeard = 0;
    qint64 m_firstByteMs = -1;
    qint64 m_lastPutMs = -1;
    // Receive buffer; positions counted from 1, m_rxPos 1: no frame under way.
    std::array<char, kReceiveBufferSize> m_rxBuffer{};
    int m_rxPos = 1;
    quint32 m_lastTick = 0;
    bool m_tickWrapped = false;
};

} // namespace molvex
