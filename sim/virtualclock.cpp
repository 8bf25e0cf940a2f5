/*
 * Runs simulated time without sleeping: a scheduled call is stored under its (time, id) key in
 * m_events, with m_timeOf mapping each id back to its time so cancel can find the entry. pump
 * first runs whatever is already due; if nothing was due, it jumps straight to the earliest event
 * or to the deadline. VirtualAlarm wraps a single pending event so that re-arming replaces it.
 * runUntil and runFor call pump repeatedly until a condition holds or an amount of virtual time
 * has passed.
 */
#include "virtualclock.h"

#include <algorithm>

namespace molvex::sim {

namespace {

class VirtualAlarm : public Alarm {
public:
    VirtualAlarm(VirtualClock &clock, std::function<void()> callback) : m_clock(clock), m_callback(std::move(callback))
    {
    }
    ~VirtualAlarm() override { cancel(); }
    void armAt(qint64 deadlineMs) override
    {
        cancel();
        // The callback captures this, which is why the destructor cancels first: the clock then
        // never calls into a freed alarm.
        m_pending = m_clock.callAtUs(deadlineMs * 1000, [this] {
            // The pending id is cleared before the callback runs, so the callback may call armAt
            // again without cancelling an event that has already been used up.
            m_pending = 0;
            m_callback();
        });
    }
    void cancel() override
    {
        if (m_pending) {
            m_clock.cancel(m_pending);
            m_pending = 0;
        }
    }
    bool isArmed() const override { return m_pending != 0; }

private:
    VirtualClock &m_clock;
    std::function<void()> m_callback;
    VirtualClock::EventId m_pending = 0;
};

} // namespace

VirtualClock::VirtualClock(QDateTime wallStart) : m_wallStart(std::move(wallStart)) {}

VirtualClock::~VirtualClock() = default;

void VirtualClock::sleepUntilUs(qint64 deadlineUs)
{
    m_us = std::max(m_us, deadlineUs);
}

VirtualClock::EventId VirtualClock::callAtUs(qint64 atUs, std::function<void()> fn)
{
    const EventId id = m_nextId++;
    // A time in the past is clamped to now. For example, at m_us 5000 a call for 3000 is scheduled
    // at 5000, so events never run before the current time.
    const qint64 at = std::max(atUs, m_us);
    m_events.emplace(std::make_pair(at, id), std::move(fn));
    m_timeOf.emplace(id, at);
    return id;
}

void VirtualClock::cancel(EventId id)
{
    // An unknown id, or one that has already run or been cancelled, is ignored.
    auto it = m_timeOf.find(id);
    if (it == m_timeOf.end())
        return;
    m_events.erase({it->second, id});
    m_timeOf.erase(it);
}

bool VirtualClock::runDue(qint64 atUs)
{
    // Only the events already scheduled when this round began run in it.
    const EventId watermark = m_nextId;
    bool ran = false;
    for (;;) {
        // Events added by callbacks during this round get ids at or above the watermark and wait
        // for the next round. This keeps a callback that reschedules itself for now from looping
        // forever.
        auto it = std::find_if(m_events.begin(), m_events.end(), [&](const auto &e) {
            return e.first.first <= atUs && e.first.second < watermark;
        });
        if (it == m_events.end() || it->first.first > atUs)
            break;
        // The event is removed from both maps before it runs, so the callback can safely schedule
        // or cancel other events.
        auto fn = std::move(it->second);
        m_timeOf.erase(it->first.second);
        m_events.erase(it);
        ran = true;
        fn();
    }
    return ran;
}

bool VirtualClock::pump(qint64 deadlineMs)
{
    if (m_quitting)
        return false;
    // Any event not yet run has a time beyond now, so the earliest one marks how far time can
    // jump.
    if (!runDue(m_us)) {
        const qint64 deadlineUs = deadlineMs * 1000;
        if (deadlineUs > m_us) {
            qint64 target = deadlineUs;
            if (!m_events.empty())
                target = std::min(target, m_events.begin()->first.first);
            m_us = std::max(m_us, target);
            runDue(m_us);
        }
    }
    return !m_quitting;
}

std::unique_ptr<Alarm> VirtualClock::makeAlarm(std::function<void()> callback)
{
    return std::make_unique<VirtualAlarm>(*this, std::move(callback));
}

bool VirtualClock::runUntil(const std::function<bool()> &done, qint64 limitMs)
{
    // The limit is counted from the current virtual time, not from zero.
    const qint64 limit = monoMs() + limitMs;
    while (!done() && monoMs() < limit)
        pump(limit);
    return done();
}

void VirtualClock::runFor(qint64 ms)
{
    const qint64 until = monoMs() + ms;
    while (monoMs() < until)
        pump(until);
    // Runs events due exactly at the end time, which the loop stops short of once monoMs reaches
    // until.
    runDue(m_us);
}

} // namespace molvex::sim
