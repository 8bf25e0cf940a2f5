#pragma once

#include <QList>
#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace molvex {

// Turns POSIX signals into a Qt signal on the event loop (self-pipe): the handler only
// writes the signal number to a non-blocking pipe; a QSocketNotifier on the read end
// emits signalReceived() wherever events are next processed, nested waits included.
//
// The constructor installs handlers (SA_RESTART) for the given signals; the destructor
// puts back the handlers found there. Watchers of the same signal nest: the latest
// one receives it until it is destroyed. Main thread only.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(const QList<int> &signalNumbers, QObject *parent = nullptr);
    ~SignalWatcher() override;

    SignalWatcher(const SignalWatcher &) = delete;
    SignalWatcher &operator=(const SignalWatcher &) = delete;

    // Readable while a caught signal waits to be delivered; for a blocking wait outside
    // the event loop (poll) that must give up when a signal comes. -1 when the pipe
    // could not be made (no handlers are installed then).
    int pendingFd() const { return m_readFd; }
    // Delivers the signals waiting in the pipe now, without the event loop.
    void deliverPending();

    // "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for others.
    static QString signalName(int signo);

signals:
    void signalReceived(int signo);

private:
    struct Installed {
        int signo;
        int previousFd;
        struct sigaction previous;
    };

    int m_readFd = -1;
    int m_writeFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<Installed> m_installed;
};

} // namespace molvex
