#pragma once

#include <QFrame>

class QLabel;
class QListWidget;

namespace molvex {

// The left panel (AdvPanel1): the activity log (Terminal) over the final log
// (FinaleTerminal), each under its caption. Lines are never elided: a line wider than
// the view scrolls sideways. Ctrl+C (or "Copy" on the context menu) copies the
// selected lines of a log, in order, one a line.
class LogPanel : public QFrame {
    Q_OBJECT
public:
    explicit LogPanel(QWidget *parent = nullptr);

    QListWidget *activityLog() const { return m_activityLog; }
    QListWidget *finalLog() const { return m_finalLog; }

    // The activity log and its caption are shown or hidden together.
    void setActivityLogShown(bool shown);
    bool isActivityLogShown() const;

    // The selected lines of a log, in the log's order, joined by newlines.
    static QString selectedLines(const QListWidget *log);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeCopyable(QListWidget *log);
    static void copySelection(const QListWidget *log);

    QLabel *m_activityCaption = nullptr;  // TerminalLabel
    QListWidget *m_activityLog = nullptr; // Terminal
    QListWidget *m_finalLog = nullptr;    // FinaleTerminal
};

} // namespace molvex
