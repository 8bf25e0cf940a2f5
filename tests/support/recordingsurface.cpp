/*
 * Records each shown box with its kind, text and virtual time, and answers questions from the
 * queue. An empty queue falls back to the default answer and counts the question as unanswered. A
 * queued answer with a delay runs the clock first.
 */
#include "recordingsurface.h"

#include "virtualclock.h"

namespace molvex::test {

QStringList RecordingSurface::texts(Box box) const
{
    QStringList out;
    for (const Shown &s : m_shown)
        if (s.box == box)
            out << s.text;
    return out;
}

QStringList RecordingSurface::questions() const
{
    QStringList out;
    for (const Shown &s : m_shown)
        if (s.box == Box::YesNo || s.box == Box::YesCancel)
            out << s.text;
    return out;
}

void RecordingSurface::note(Box box, const QString &text)
{
    // Without a clock every box is stamped 0.
    m_shown.append({box, text, m_clock ? m_clock->monoMs() : 0});
}

bool RecordingSurface::ask(Box box, const QString &text)
{
    note(box, text);
    if (m_answers.isEmpty()) {
        ++m_unanswered;
        return m_defaultAnswer;
    }
    const Answer a = m_answers.dequeue();
    // The clock runs before the answer returns, so timers fire while the question would still be
    // open.
    if (a.afterMs > 0 && m_clock)
        m_clock->runFor(a.afterMs);
    return a.yes;
}

} // namespace molvex::test
