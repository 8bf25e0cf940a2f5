#pragma once

#include "session/usersurface.h"

#include "progressestimate.h"
#include <cstdio>

namespace molvex {

// The user surface of the command line: each activity-log line on standard output as it
// is written, error and warning boxes on standard error, questions asked on the
// terminal (No when standard input is not one) and answers given by flags shown there. Optionally a progress bar on standard error, which
// each printed line clears first. A question on the terminal gives up with No as soon as
// the interrupt descriptor turns readable (a caught signal waits to be handled).
class CliSurface : public MemorySurface {
public:
    explicit CliSurface(std::FILE *out = stdout, std::FILE *err = stderr);

    void logLine(const QString &text) override;
    void showError(const QString &text) override;
    void showWarning(const QString &text) override;
    bool askYesNo(const QString &text) override;
    bool confirmYesCancel(const QString &text) override;
    void showAnswered(const QString &question, bool yes) override;

    // Polled next to standard input while a question waits for its answer; -1: none.
    void setInterruptFd(int fd) { m_interruptFd = fd; }

    // The error boxes shown so far.
    int errorCount() const { return m_errorCount; }
    // The text of the last error or warning box; empty when none was shown.
    QString lastBox() const { return m_lastBox; }
    // Each activity-log line also goes to this file (Latin-1, CR LF), flushed at once.
    void setLogCopy(std::FILE *copy) { m_logCopy = copy; }

    // A note of the front end's own on standard error ("molvex-cli: ...").
    void note(const QString &text);

    // Draws "[#####.....]  120/2000 lines   6%  0:42 left" over the previous bar.
    void setBarEnabled(bool enabled) { m_barEnabled = enabled; }
    void showProgress(int value, int maximum);
    void clearBar();

private:
    // A line on standard error, the progress bar cleared first.
    void printError(const char *prefix, const QString &text);
    bool askTerminal(const QString &text, const char *choices, bool yesDefault);
    // Blocks until standard input has a line (true) or the interrupt descriptor turns
    // readable (false).
    bool waitForAnswer() const;

    std::FILE *m_out;
    std::FILE *m_err;
    int m_interruptFd = -1;
    int m_errorCount = 0;
    bool m_barEnabled = false;
    bool m_barShown = false;
    ProgressEstimate m_estimate;
    qint64 m_lastDrawMs = -1;
    QString m_lastBox;
    std::FILE *m_logCopy = nullptr;
};

} // namespace molvex
