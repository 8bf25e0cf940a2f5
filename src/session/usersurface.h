#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>

namespace molvex {

// The two logs a line can go to.
enum LogTarget { ActivityLog = 0x1, FinalLog = 0x2 };
Q_DECLARE_FLAGS(LogTargets, LogTarget)
Q_DECLARE_OPERATORS_FOR_FLAGS(LogTargets)

// What the operations need from a person: the two logs, message boxes and questions.
// The window shows them; the command-line front end prints and answers from flags;
// tests record them. The core never prints anything itself.
class UserSurface {
public:
    virtual ~UserSurface() = default;

    // A new last line of the activity log, scrolled into view.
    virtual void logLine(const QString &text) = 0;
    // A new last line of the final log.
    virtual void finalLine(const QString &text) = 0;
    // Activity log first, then the final log.
    void logTo(const QString &text, LogTargets targets)
    {
        if (targets & ActivityLog)
            logLine(text);
        if (targets & FinalLog)
            finalLine(text);
    }
    virtual void clearActivity() = 0;
    virtual void clearFinal() = 0;
    // The activity log's lines as they stand (saved as the download log file).
    virtual QStringList activityLines() const = 0;

    // Error box with an OK button (or OK and Cancel where the caller says so;
    // the button pressed makes no difference to any caller).
    virtual void showError(const QString &text) = 0;
    // Warning box with an OK button.
    virtual void showWarning(const QString &text) = 0;
    // Warning box with Yes and No; true for Yes.
    virtual bool askYesNo(const QString &text) = 0;
    // Confirmation box with Yes and Cancel; true for Yes.
    virtual bool confirmYesCancel(const QString &text) = 0;
    // A question that the request had answered beforehand: shown where a person
    // would want to see it, never asked.
    virtual void showAnswered(const QString &question, bool yes)
    {
        Q_UNUSED(question);
        Q_UNUSED(yes);
    }
};

// A surface that keeps the logs in memory; base of the test and command-line surfaces.
class MemorySurface : public UserSurface {
public:
    void logLine(const QString &text) override { m_activity << text; }
    void finalLine(const QString &text) override { m_final << text; }
    void clearActivity() override { m_activity.clear(); }
    void clearFinal() override { m_final.clear(); }
    QStringList activityLines() const override { return m_activity; }
    QStringList finalLines() const { return m_final; }

protected:
    QStringList m_activity;
    QStringList m_final;
};

} // namespace molvex
