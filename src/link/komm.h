#pragma once

#include "clock.h"
#include "port.h"

#include <QByteArray>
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

inline constexpr int kRxBufSize = 137;
inline constexpr int kSendAttempts = 4;
inline constexpr int kTickMs = 55;

// The link engine and the variables it shares with the operations above it:
// sending with repeats, raw sends for the transfer, the receive assembler, and the
// millisecond waits. One object, owned by the front end, handed to every operation.
class Komm {
public:
    Komm(Port &port, Clock &clock);
    ~Komm();
    Komm(const Komm &) = delete;
    Komm &operator=(const Komm &) = delete;

    Port &port() { return m_port; }
    Clock &clock() { return m_clock; }

    // Shared variables.
    QByteArray LastReply;
    bool ReplyFlag = false;
    QByteArray StoredChecksum;
    QByteArray CalculatedChecksum;
    int SendDelayMs = 3;
    int RepeatDelayMs = 100;
    int ReturnDelaySetting = 3;
    qint64 NextSendTime = 0;          // monotonic ms
    bool Sendhele = false;            // callers want whole text replies
    bool FrameDone = false;
    // The download's globals.
    QByteArray CurrentSysNr;
    bool StopRequested = false;
    bool VersionReadBusy = false;

    // Receive assembler state (positions counted from 1; RxPos 1: no frame under way).
    std::array<char, kRxBufSize> RxBuf{};
    int RxPos = 1;
    void restartAssembler() { RxPos = 1; }

    // Sends the frame and waits for a reply, four attempts in all.
    // 0: answered; 2: no answer. Throws LinkFailure when anything inside an attempt fails.
    int SendAndWait(const QByteArray &frame);
    // Steps 1-3 of one attempt: clear the flag, wait for NextSendTime, put the frame.
    void SendRaw(const QByteArray &frame);

    // RepeatDelay + round-half-even(Length * 10000 / Baud) milliseconds.
    static int FrameTimeoutMs(int repeatDelay, int length, int baud);
    // Ticks of 55 ms that a wait of Ms lasts: Ms * 1675 div 92000, at most 39045157.
    static qint64 TimeoutTicks(int ms);

    // Takes up to count bytes from the port and assembles replies.
    void AssembleReply(QByteArray &payload, int count, bool &frameDone, bool wholeFrame);
    // The port's data-available handler.
    void ComPortTriggerAvail(int count);
    // Called by ComPortTriggerAvail after a chunk whose last byte completed a reply,
    // once LastReply holds the payload. The download resets its repeat counter here
    // and moves the transfer on.
    std::function<void()> onFrameDone;

    // Waits; true when the whole time passed. BusyWaitMs handles no events.
    bool BusyWaitMs(int ms);
    bool WaitMs(int ms, bool pump);
    // The millisecond tick, noting a wrap.
    quint32 MsTick();
    bool TickWrapped = false;
    // Handles the pending events once; false when the program is quitting.
    bool PumpMessage();

private:
    bool attemptOnce(const QByteArray &frame); // one attempt of SendAndWait
    void putFrame(const QByteArray &frame);
    void completeReply(const QByteArray &payload);

    Port &m_port;
    Clock &m_clock;
    quint32 m_lastTick = 0;
    QMetaObject::Connection m_dataConnection;
};

} // namespace molvex
