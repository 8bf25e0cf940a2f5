#pragma once

#include "session/usersurface.h"

#include <QList>
#include <functional>
#include <QQueue>
#include <QString>
#include <QStringList>

namespace molvex::sim {
class VirtualClock;
}

namespace molvex::test {

// A user surface for tests: keeps both logs (MemorySurface), records every box shown
// and answers the questions from a queue. A queued answer may take the person some
// virtual time; the clock's events run meanwhile, as they do under a modal box.
class RecordingSurface : public MemorySurface {
public:
    enum class Box { Error, Warning, YesNo, YesCancel };
    struct Shown {
        Box box;
        QString text;
        qint64 atMs; // virtual time when it was shown (0 without a clock)
    };

    explicit RecordingSurface(sim::VirtualClock *clock = nullptr) : m_clock(clock) {}

    // The next question is answered yes (or no) after afterMs of virtual time.
    void queueAnswer(bool yes, qint64 afterMs = 0) { m_answers.enqueue({yes, afterMs}); }
    // The answer when the queue is empty; such questions are counted in unanswered().
    void setDefaultAnswer(bool yes) { m_defaultAnswer = yes; }

    const QList<Shown> &shown() const { return m_shown; }
    QStringList texts(Box box) const;
    QStringList errors() const { return texts(Box::Error); }
    QStringList warnings() const { return texts(Box::Warning); }
    QStringList questions() const; // both kinds of question, in order
    int unanswered() const { return m_unanswered; }

    // Called with each new activity-log line, after it is in the log.
    std::function<void(const QString &)> onLogLine;
    void logLine(const QString &text) override
    {
        MemorySurface::logLine(text);
        if (onLogLine)
            onLogLine(text);
    }

    void showError(const QString &text) override { note(Box::Error, text); }
    void showWarning(const QString &text) override { note(Box::Warning, text); }
    bool askYesNo(const QString &text) override { return ask(Box::YesNo, text); }
    bool confirmYesCancel(const QString &text) override { return ask(Box::YesCancel, text); }

private:
    struct Answer {
        bool yes;
        qint64 afterMs;
    };
    void note(Box box, const QString &text);
    bool ask(Box box, const QString &text);

    sim::VirtualClock *m_clock;
    QQueue<Answer> m_answers;
    bool m_defaultAnswer = false;
    int m_unanswered = 0;
    QList<Shown> m_shown;
};

} // namespace molvex::test
