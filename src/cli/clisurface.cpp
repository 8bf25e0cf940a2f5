/*
 * Terminal form of the surface. Log lines go to the output stream, while errors, warnings, notes,
 * questions and the progress bar go to the error stream. Every write first clears a bar that is
 * showing, so text never continues a half-drawn bar. The bar is redrawn in place with a carriage
 * return and erase-to-end-of-line. A question reads one line from standard input and answers No
 * when input is not a terminal or the interrupt pipe fires first.
 */
#include "clisurface.h"

#include "cliparsing.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace molvex {

namespace {

constexpr int kBarWidth = 30;
constexpr qint64 kRedrawMs = 100;

// Text for the terminal: control characters shown, not obeyed.
QByteArray local(const QString &text) { return terminalText(text).toLocal8Bit(); }

} // namespace

CliSurface::CliSurface(std::FILE *out, std::FILE *err) : m_out(out), m_err(err) {}

void CliSurface::logLine(const QString &text)
{
    // The base class records the line too. The copy in m_logCopy gets Latin-1 text ending in CR
    // LF, without the control-character filter.
    MemorySurface::logLine(text);
    clearBar();
    std::fprintf(m_out, "%s\n", local(text).constData());
    std::fflush(m_out);
    if (m_logCopy) {
        std::fprintf(m_logCopy, "%s\r\n", text.toLatin1().constData());
        std::fflush(m_logCopy);
    }
}

void CliSurface::printError(const char *prefix, const QString &text)
{
    clearBar();
    std::fprintf(m_err, "%s%s\n", prefix, local(text).constData());
    std::fflush(m_err);
}

void CliSurface::showError(const QString &text)
{
    // Only errors raise m_errorCount; warnings set m_lastBox but are not counted.
    ++m_errorCount;
    m_lastBox = text;
    printError("Error: ", text);
}

void CliSurface::showWarning(const QString &text)
{
    m_lastBox = text;
    printError("Warning: ", text);
}

void CliSurface::note(const QString &text)
{
    printError("molvex-cli: ", text);
}

bool CliSurface::askTerminal(const QString &text, const char *choices, bool yesDefault)
{
    clearBar();
    std::fprintf(m_err, "%s %s ", local(text).constData(), choices);
    std::fflush(m_err);
    // When input is not a terminal, the answer is No and nothing is read.
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(m_err, "(standard input is not a terminal: No)\n");
        std::fflush(m_err);
        return false;
    }
    if (!waitForAnswer()) {
        std::fprintf(m_err, "(interrupted: No)\n");
        std::fflush(m_err);
        return false;
    }
    // fgets reads at most 63 bytes; the rest of a longer reply stays in standard input.
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        return false;
    const QString reply = QString::fromLocal8Bit(line).trimmed().toLower();
    // A bare Enter gives the default, which is No for both callers.
    if (reply.isEmpty())
        return yesDefault;
    return reply == QLatin1String("y") || reply == QLatin1String("yes");
}

bool CliSurface::waitForAnswer() const
{
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {m_interruptFd, POLLIN, 0}};
    // Without an interrupt pipe (a negative fd), only standard input is polled.
    const nfds_t count = m_interruptFd >= 0 ? 2 : 1;
    for (;;) {
        // A signal's handler returns here with EINTR; its byte is in the interrupt pipe.
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return true; // let fgets report it
        }
        // The interrupt is checked before input, so a signal wins when both are ready at once.
        if (count == 2 && fds[1].revents != 0)
            return false;
        if (fds[0].revents != 0)
            return true;
    }
}

bool CliSurface::askYesNo(const QString &text)
{
    return askTerminal(text, "[y/N]", false);
}

void CliSurface::showAnswered(const QString &question, bool yes)
{
    clearBar();
    std::fprintf(m_err, "%s %s\n", local(question).constData(), yes ? "Yes" : "No");
    std::fflush(m_err);
}

bool CliSurface::confirmYesCancel(const QString &text)
{
    return askTerminal(text, "[y/N]", false);
}

void CliSurface::showProgress(int value, int maximum)
{
    // Nothing is drawn when the bar is off, when maximum is 0 or less (which also avoids dividing
    // by it), or when the value has not changed.
    if (!m_barEnabled || maximum <= 0 || value == m_estimate.value())
        return;
    // When update returns true, the throttle is reset, so this value is drawn at once.
    if (m_estimate.update(value))
        m_lastDrawMs = -1;
    const qint64 elapsed = m_estimate.elapsedMs();
    // Redraws come at most every 100 ms, except that a value at or past maximum is always drawn.
    if (value < maximum && m_lastDrawMs >= 0 && elapsed - m_lastDrawMs < kRedrawMs)
        return;
    m_lastDrawMs = elapsed;
    // The width is computed in 64 bits to avoid overflow: 50 of 200 gives 50*30/200 = 7 '#' and 23
    // '.'.
    const int filled = int(qint64(std::clamp(value, 0, maximum)) * kBarWidth / maximum);
    QString bar = QStringLiteral("[%1%2] ")
                      .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.'))) +
                  linesAndPercent(value, maximum);
    const QString left = m_estimate.timeLeft(maximum);
    if (!left.isEmpty())
        bar += QStringLiteral("  ") + left;
    // \r returns to column 0, and \033[K erases whatever an earlier, longer bar left after the new
    // one.
    std::fprintf(m_err, "\r%s\033[K", local(bar).constData());
    std::fflush(m_err);
    m_barShown = true;
}

void CliSurface::clearBar()
{
    if (!m_barShown)
        return;
    std::fprintf(m_err, "\r\033[K");
    std::fflush(m_err);
    m_barShown = false;
    // The throttle is reset too, so the next bar after other output is drawn at once.
    m_lastDrawMs = -1;
}

} // namespace molvex
