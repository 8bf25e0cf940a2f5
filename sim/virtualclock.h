#pragma once

#include "link/clock.h"

#include <QDateTime>
#include <functional>
#include <map>
#include <memory>

namespace molvex::sim {

// Virtual time for headless tests: nothing sleeps; pump() jumps to the next scheduled
// event. Time is kept in microseconds so that byte times at high speeds stay exact.
// Events scheduled for the same moment run in the order they were scheduled.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(QDateTime wallStart = QDateTime(QDate(2026, 12, 10), QTime(14, 0, 0)));
    ~VirtualClock() override;

    qint64 monoMs() const override { return m_us / 1000; }
    qint64 monoUs() const { return m_us; }
    QDateTime now() const override { return m_wallStart.addMSecs(monoMs()); }

    // Moves time on without running any event (they run at the next pump).
    void sleepUntil(qint64 deadlineMs) override { sleepUntilUs(deadlineMs * 1000); }
    void sleepUntilUs(qint64 deadlineUs);
    void advanceMs(qint64 ms) { sleepUntilUs(m_us + ms * 1000); }

    // Runs the events due now; when none is due, jumps to the next event (or to the
    // deadline, whichever is first) and runs what is due then.
    bool pump(qint64 deadlineMs) override;
    std::unique_ptr<Alarm> makeAlarm(std::function<void()> callback) override;

    using EventId = quint64;
    EventId callAtUs(qint64 atUs, std::function<void()> fn);
    EventId callAfterUs(qint64 delayUs, std::function<void()> fn) { return callAtUs(m_us + delayUs, std::move(fn)); }
    void cancel(EventId id);
    bool hasEvents() const { return !m_events.empty(); }

    // Test helper: pumps until done() holds or limitMs of virtual time have passed.
    // Returns done().
    bool runUntil(const std::function<bool()> &done, qint64 limitMs);
    // Test helper: pumps for ms of virtual time.
    void runFor(qint64 ms);

    void setQuitting(bool quitting) override { m_quitting = quitting; }

private:
    bool runDue(qint64 atUs);

    QDateTime m_wallStart;
    qint64 m_us = 0;
    EventId m_nextId = 1;
    // (time, id) -> callback; ids grow, so equal times keep their order.
    std::map<std::pair<qint64, EventId>, std::function<void()>> m_events;
    std::map<EventId, qint64> m_timeOf;
    bool m_quitting = false;
};

} // namespace molvex::sim
