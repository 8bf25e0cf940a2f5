#pragma once

#include <QFrame>

class QListWidget;

namespace molvex {

// The left panel (AdvPanel1): the activity log (Terminal) over the final log
// (FinaleTerminal), each under its caption.
class LogPanel : public QFrame {
    Q_OBJECT
public:
    explicit LogPanel(QWidget *parent = nullptr);

    QListWidget *activityLog() const { return m_activityLog; }
    QListWidget *finalLog() const { return m_finalLog; }

private:
    QListWidget *m_activityLog = nullptr; // Terminal
    QListWidget *m_finalLog = nullptr;    // FinaleTerminal
};

} // namespace molvex
