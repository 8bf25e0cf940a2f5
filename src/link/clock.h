#pragma once

#include <QDateTime>
#include <functional>
#include <memory>

namespace molvex {

// A one-shot timer created by a Clock: its callback runs once, from the event loop, at
// the first moment at or after the deadline it was armed for. Arming it again moves
// the deadline; an armed alarm costs nothing until it fires.
class Alarm {
public:
    virtual ~Alarm() = default;
    virtual void armAt(qint64 deadlineMs) = 0;
    virtual void cancel() = 0;
    virtual bool isArmed() const = 0;
};

// Time and the event pump. In the programs: the system clocks and Qt's event loop.
// In tests: a virtual clock that jumps to the next scheduled event.
class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic milliseconds; every deadline is measured on this.
    virtual qint64 monoMs() const = 0;
    // Wall clock, only for what a person reads (log file names, stamps).
    virtual QDateTime now() const = 0;

    // Blocks until monoMs() >= deadline without handling any event.
    virtual void sleepUntil(qint64 deadlineMs) = 0;
    void sleepMs(qint64 ms) { sleepUntil(monoMs() + ms); }

    // Handles the pending events once. When none is pending, blocks until one arrives
    // or the deadline passes (a deadline at or before now never blocks).
    // Returns false when the program is quitting.
    virtual bool pump(qint64 deadlineMs) = 0;
    bool pumpPending() { return pump(monoMs()); }

    virtual std::unique_ptr<Alarm> makeAlarm(std::function<void()> callback) = 0;

    // Makes every later pump() return false (the program is closing), or lets it go on.
    // A clock that never quits ignores it.
    virtual void setQuitting(bool quitting) { (void)quitting; }
};

} // namespace molvex
