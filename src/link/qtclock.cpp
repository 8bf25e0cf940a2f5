/*
 * Implements the clock on Qt: monotonic milliseconds from a QElapsedTimer started at construction,
 * alarms as single-shot precise QTimers, and a pump that blocks in the event loop until an event
 * arrives or the deadline passes.
 */
#include "qtclock.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace molvex {

namespace {

class QtAlarm : public Alarm {
public:
    QtAlarm(const QtClock &clock, std::function<void()> callback) : m_clock(clock)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(callback));
    }
    void armAt(qint64 deadlineMs) override
    {
        // The remaining time is clamped to 0..INT_MAX because QTimer takes an int; a deadline
        // already passed fires on the next turn of the event loop.
        const qint64 wait = std::clamp<qint64>(deadlineMs - m_clock.monoMs(), 0, std::numeric_limits<int>::max());
        m_timer.start(int(wait));
    }
    void cancel() override { m_timer.stop(); }
    bool isArmed() const override { return m_timer.isActive(); }

private:
    const QtClock &m_clock;
    QTimer m_timer;
};

} // namespace

QtClock::QtClock() { m_timer.start(); }

qint64 QtClock::monoMs() const { return m_timer.elapsed(); }

QDateTime QtClock::now() const { return QDateTime::currentDateTime(); }

void QtClock::sleepUntil(qint64 deadlineMs)
{
    // Loops because the sleep may end early; each round sleeps only what is left on the monotonic
    // clock.
    for (qint64 left = deadlineMs - monoMs(); left > 0; left = deadlineMs - monoMs())
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

bool QtClock::pump(qint64 deadlineMs)
{
    if (m_quitting)
        return false;
    const qint64 wait = deadlineMs - monoMs();
    if (wait > 0) {
        // Wakes the blocking wait at the deadline when nothing else arrives first.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        // Capped at one day so the value fits an int; the wait ends sooner whenever any other
        // event arrives.
        wake.start(int(std::min<qint64>(wait, 24 * 3600 * 1000)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        // With the deadline already passed, pending events are handled once without blocking.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return !m_quitting;
}

std::unique_ptr<Alarm> QtClock::makeAlarm(std::function<void()> callback)
{
    return std::make_unique<QtAlarm>(*this, std::move(callback));
}

} // namespace molvex
