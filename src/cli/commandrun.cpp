/*
 * Shared plumbing for commands that talk to units over a serial port: a process-wide --rs485 flag,
 * JSON result entries, and RunSignals, which turns the first caught SIGINT, SIGTERM or SIGHUP into
 * a stop and every later one into an immediate quit. CommandRun builds the port, surface, link and
 * port control, and routes the first signal to its subclass's stopOnSignal.
 */
#include "commandrun.h"

#include "cliparsing.h"

#include <csignal>
#include <cstdlib>

namespace molvex {

namespace {
// Read only by CommandRun's constructor, so it must be set before a command builds its CommandRun;
// a later change does not reach a port already set up.
bool g_rs485 = false;
} // namespace

void setRs485Wanted(bool wanted)
{
    g_rs485 = wanted;
}

bool rs485Wanted()
{
    return g_rs485;
}

QJsonObject resultEntry(const QString &value, bool ok)
{
    return QJsonObject{{"value", ok ? QJsonValue(value) : QJsonValue()},
                       {"status", ok ? QStringLiteral("OK") : QStringLiteral("Error")}};
}

RunSignals::RunSignals(Handler stop, Handler quit)
    : m_watcher({SIGINT, SIGTERM, SIGHUP}), m_stop(std::move(stop)), m_quit(std::move(quit))
{
    QObject::connect(&m_watcher, &SignalWatcher::signalReceived, &m_watcher, [this](int signo) { received(signo); });
}

void RunSignals::received(int signo)
{
    // Any later signal quits, of whichever kind, even while stop is still running; m_first keeps
    // the first number for the exit status.
    if (m_first != 0) {
        m_quit(signo);
        return;
    }
    m_first = signo;
    m_stop(signo);
}

int RunSignals::exitStatus(bool done) const
{
    // Example: SIGINT (2) first gives 130, even when the command went on to finish its work.
    if (m_first != 0)
        return kExitSignalBase + m_first;
    return done ? kExitDone : kExitFailed;
}

CommandRun::CommandRun(std::FILE *logTo, const MachinePaths &paths)
    : m_port(paths), m_surface(logTo, stderr), m_link(m_port, m_clock), m_ports(m_port, m_surface, paths),
      m_signals([this](int signo) { stopFor(signo); }, [this](int signo) { quitAtOnce(signo); })
{
    // Lets the surface be interrupted while a caught signal waits to be handled.
    m_surface.setInterruptFd(m_signals.pendingFd());
    m_port.setRs485(rs485Wanted());
}

bool CommandRun::portOpens()
{
    // Opened only as a probe and closed at once.
    const bool opens = m_ports.setPortOpen(true);
    m_ports.setPortOpen(false);
    return opens;
}

int CommandRun::finish(bool done, const std::optional<QJsonDocument> &result)
{
    // Handing on a signal that is still waiting sets m_first, so the exit status below reflects
    // it.
    m_signals.deliverPending();
    if (result)
        printJson(stdout, *result);
    std::fflush(stdout);
    return m_signals.exitStatus(done);
}

void CommandRun::stopFor(int signo)
{
    m_surface.note(QStringLiteral("%1: %2").arg(SignalWatcher::signalName(signo), stopNote()));
    stopOnSignal();
}

void CommandRun::quitAtOnce(int signo)
{
    m_surface.note(QStringLiteral("%1 again: quitting at once").arg(SignalWatcher::signalName(signo)));
    // std::_Exit runs no destructors, so the port is closed and standard output flushed by hand;
    // the status uses this second signal's number.
    m_port.close();
    std::fflush(stdout);
    std::_Exit(kExitSignalBase + signo);
}

} // namespace molvex
