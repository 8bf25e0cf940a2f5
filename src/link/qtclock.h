#pragma once

#include "clock.h"

#include <QElapsedTimer>

namespace molvex {

// The real clock: QElapsedTimer for deadlines, the system's local time for stamps,
// QCoreApplication's event loop for the pump.
class QtClock : public Clock {
public:
    QtClock();
    qint64 monoMs() const override;
    QDateTime now() const override;
    void sleepUntil(qint64 deadlineMs) override;
    bool pump(qint64 deadlineMs) override;
    std::unique_ptr<Alarm> makeAlarm(std::function<void()> callback) override;

    void setQuitting(bool quitting) override { m_quitting = quitting; }

private:
    QElapsedTimer m_timer;
    bool m_quitting = false;
};

} // namespace molvex
