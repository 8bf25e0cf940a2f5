#pragma once

#include "session/usersurface.h"

class QListWidget;
class QWidget;

namespace molvex {

// The user surface of the window: the activity log (Terminal), the final log
// (FinaleTerminal), and message boxes over the main window.
class QtSurface : public UserSurface {
public:
    QtSurface(QListWidget *activityLog, QListWidget *finalLog, QWidget *boxParent);

    // Appends and scrolls the newest line into view.
    void logLine(const QString &text) override;
    void finalLine(const QString &text) override;
    void clearActivity() override;
    void clearFinal() override;
    QStringList activityLines() const override;

    void showError(const QString &text) override;
    void showWarning(const QString &text) override;
    bool askYesNo(const QString &text) override;
    bool confirmYesCancel(const QString &text) override;
    // A question with OK and Cancel ("Confirm", a question icon): true for OK.
    bool confirmOkCancel(const QString &text);

    // While the window is closing no box is shown: errors and warnings are dropped,
    // questions are answered No/Cancel, so a handler still on the stack ends quickly.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    bool isQuiet() const { return m_quiet; }

    // Errors that the system shows with OK and Cancel (either button only closes the box).
    static bool hasOkCancel(const QString &errorText);

private:
    QListWidget *m_activityLog;
    QListWidget *m_finalLog;
    QWidget *m_boxParent;
    bool m_quiet = false;
};

} // namespace molvex
