#pragma once

#include "downloadlog.h"
#include "runstate.h"

#include <functional>
#include <utility>

namespace molvex {

// What the front ends show of a run (progress bar, time labels, the run's buttons),
// published on every change. The driver owns it; its helpers draw their progress on it.
class RunDisplay {
public:
    explicit RunDisplay(std::function<void()> changed) : m_changed(std::move(changed)) {}

    const RunView &view() const { return m_view; }

    // One value; published only when it changes.
    template <typename T>
    void set(T RunView::*member, const T &value)
    {
        if (m_view.*member != value) {
            m_view.*member = value;
            m_changed();
        }
    }
    // Several values at once; published once, changed or not.
    template <typename F>
    void update(F &&change)
    {
        change(m_view);
        m_changed();
    }

    void showElapsed(qint64 ms) { set(&RunView::elapsedText, elapsedText(ms)); }
    void showBootUpTime(qint64 ms) { set(&RunView::bootUpText, elapsedText(ms)); }
    void setBootUpVisible(bool visible) { set(&RunView::bootUpVisible, visible); }
    void countLineSent() { set(&RunView::linesSent, m_view.linesSent + 1); }

private:
    RunView m_view;
    std::function<void()> m_changed;
};

} // namespace molvex
