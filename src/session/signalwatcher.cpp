#include "signalwatcher.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace molvex {

namespace {

// The pipe each signal is written to; -1: none. Read in the handler, so lock-free.
struct WriteFds {
    WriteFds()
    {
        for (auto &fd : fds)
            fd.store(-1);
    }
    std::array<std::atomic<int>, NSIG> fds;
};
WriteFds g_pipes;
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe: one write(2) of the signal number, errno kept.
void onSignal(int signo)
{
    const int savedErrno = errno;
    if (signo > 0 && signo < NSIG) {
        const int fd = g_pipes.fds[size_t(signo)].load(std::memory_order_relaxed);
        if (fd >= 0) {
            const unsigned char byte = static_cast<unsigned char>(signo);
            [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1); // a full pipe drops it
        }
    }
    errno = savedErrno;
}

} // namespace

SignalWatcher::SignalWatcher(const QList<int> &signalNumbers, QObject *parent) : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    m_readFd = fds[0];
    m_writeFd = fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::deliverPending);

    for (const int signo : signalNumbers) {
        if (signo <= 0 || signo >= NSIG)
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        Installed installed{signo, g_pipes.fds[size_t(signo)].load(), {}};
        // The pipe first, so a signal that arrives as the handler goes in is not lost.
        g_pipes.fds[size_t(signo)].store(m_writeFd);
        if (::sigaction(signo, &action, &installed.previous) != 0) {
            g_pipes.fds[size_t(signo)].store(installed.previousFd);
            continue;
        }
        m_installed << installed;
    }
}

SignalWatcher::~SignalWatcher()
{
    for (auto it = m_installed.crbegin(); it != m_installed.crend(); ++it) {
        ::sigaction(it->signo, &it->previous, nullptr);
        g_pipes.fds[size_t(it->signo)].store(it->previousFd);
    }
    m_notifier.reset();
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

void SignalWatcher::deliverPending()
{
    if (m_readFd < 0)
        return;
    // All of it first: a receiver may wait in a nested event loop or end the process.
    QByteArray caught;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n > 0) {
            caught.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: empty
    }
    for (const char byte : std::as_const(caught))
        emit signalReceived(static_cast<unsigned char>(byte));
}

QString SignalWatcher::signalName(int signo)
{
    switch (signo) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    case SIGQUIT: return QStringLiteral("SIGQUIT");
    default: return QStringLiteral("signal %1").arg(signo);
    }
}

} // namespace molvex
