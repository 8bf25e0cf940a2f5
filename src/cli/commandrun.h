#pragma once

#include "clisurface.h"
#include "exitstatus.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/namedport.h"
#include "session/portcontrol.h"
#include "session/signalwatcher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <functional>
#include <optional>

namespace molvex {

// An item of a command's JSON result: {"value": value, or null when not ok, "status":
// "OK" or "Error"}.
QJsonObject resultEntry(const QString &value, bool ok);

// SIGINT, SIGTERM and SIGHUP while a command runs, the one place molvex-cli handles
// them: the first calls stop, every later one quit. A command a signal stopped exits
// with 128 + the number of the first.
class RunSignals {
public:
    using Handler = std::function<void(int signo)>;
    RunSignals(Handler stop, Handler quit);

    // Readable while a caught signal waits (see SignalWatcher::pendingFd).
    int pendingFd() const { return m_watcher.pendingFd(); }
    // Hands on a signal that came where no event was handled.
    void deliverPending() { m_watcher.deliverPending(); }
    // The first signal caught; 0 for none.
    int first() const { return m_first; }
    // 128 + the first signal after one; else kExitDone when done, kExitFailed when not.
    int exitStatus(bool done) const;

private:
    void received(int signo);

    SignalWatcher m_watcher;
    Handler m_stop;
    Handler m_quit;
    int m_first = 0;
};

// --rs485 on the command line: every port a command (or its workers) opens asks for the
// kernel's RS-485 mode.
void setRs485Wanted(bool wanted);
bool rs485Wanted();

// The base of a command that talks to units on one serial port: the real clock and
// port, the surface printing the activity log, the link and the port control, and the
// signals. The first signal stops what runs (stopOnSignal); a second one releases the
// port (and its lock) and quits at once.
class CommandRun {
public:
    virtual ~CommandRun() = default;
    CommandRun(const CommandRun &) = delete;
    CommandRun &operator=(const CommandRun &) = delete;

protected:
    // logTo: where the activity log goes (standard error when standard output carries
    // the result as JSON). paths: where the port is looked for.
    CommandRun(std::FILE *logTo, const MachinePaths &paths);

    // The first signal: what stopping does ("stopping after this read (again to quit
    // at once)"), noted after the signal's name before stopOnSignal stops what runs.
    virtual QString stopNote() const = 0;
    virtual void stopOnSignal() = 0;

    int stopSignal() const { return m_signals.first(); }
    bool signalled() const { return stopSignal() != 0; }
    // Whether the port opens (said once on standard error when not); closed again.
    bool portOpens();
    // The end of a command: a signal still waiting is handled, the result printed when
    // there is one, standard output flushed; the exit status (RunSignals::exitStatus).
    int finish(bool done, const std::optional<QJsonDocument> &result = std::nullopt);

    QtClock m_clock;
    NamedPort m_port;
    CliSurface m_surface;
    LinkEngine m_link;
    PortControl m_ports;
    RunSignals m_signals;

private:
    void stopFor(int signo);
    [[noreturn]] void quitAtOnce(int signo);
};

} // namespace molvex
