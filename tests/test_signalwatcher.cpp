// SignalWatcher: signals raised in this process arrive as signalReceived() on the event
// loop, never inside the handler; the handlers found before are put back afterwards.
#include "session/signalwatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <poll.h>

using namespace molvex;

namespace {

// Written only from recordSignal; volatile sig_atomic_t is the type a handler may store to.
volatile sig_atomic_t g_caught = 0;
void recordSignal(int signo) { g_caught = signo; }

// Passing null as the new action only reads the current disposition.
struct sigaction dispositionOf(int signo)
{
    struct sigaction now {};
    ::sigaction(signo, nullptr, &now);
    return now;
}

// A zero timeout makes poll return at once; true only if the fd has data to read.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace

class TestSignalWatcher : public QObject {
    Q_OBJECT

private slots:
    void deliveredOnTheEventLoop_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void deliveredOnTheEventLoop()
    {
        QFETCH(int, signo);
        SignalWatcher watcher({SIGINT, SIGTERM, SIGHUP});
        QSignalSpy received(&watcher, &SignalWatcher::signalReceived);
        QCOMPARE(::raise(signo), 0);
        // raise() runs the handler before it returns, yet the spy has nothing: the emission waits
        // for the event loop, which QTRY_COMPARE then spins.
        QCOMPARE(received.count(), 0); // nothing from inside the handler
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), signo);
    }

    // SIGHUP twice with SIGTERM between: all three arrive, in raise order, so repeats are not
    // merged.
    void severalInOrder()
    {
        SignalWatcher watcher({SIGTERM, SIGHUP});
        QSignalSpy received(&watcher, &SignalWatcher::signalReceived);
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        QTRY_COMPARE(received.count(), 3);
        QCOMPARE(received.at(0).at(0).toInt(), SIGHUP);
        QCOMPARE(received.at(1).at(0).toInt(), SIGTERM);
        QCOMPARE(received.at(2).at(0).toInt(), SIGHUP);
    }

    // What a blocking wait outside the event loop polls for: readable while a signal
    // waits, delivered at once by deliverPending().
    void pendingWithoutTheEventLoop()
    {
        SignalWatcher watcher({SIGHUP});
        QSignalSpy received(&watcher, &SignalWatcher::signalReceived);
        QVERIFY(watcher.pendingFd() >= 0);
        QVERIFY(!readable(watcher.pendingFd()));
        ::raise(SIGHUP);
        QVERIFY(readable(watcher.pendingFd()));
        // Emits at once, without the event loop, and leaves the fd empty.
        watcher.deliverPending();
        QCOMPARE(received.count(), 1);
        QVERIFY(!readable(watcher.pendingFd()));
        // Spinning the event loop afterwards must not emit the same signal a second time.
        QTest::qWait(20);
        QCOMPARE(received.count(), 1); // not delivered twice
    }

    void previousHandlerRestored_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<int>("kind"); // 0: a handler of its own, 1: ignored, 2: default
        QTest::newRow("SIGHUP, own handler") << SIGHUP << 0;
        QTest::newRow("SIGTERM, own handler") << SIGTERM << 0;
        QTest::newRow("SIGHUP, ignored") << SIGHUP << 1;
        QTest::newRow("SIGTERM, default") << SIGTERM << 2;
    }
    void previousHandlerRestored()
    {
        QFETCH(int, signo);
        QFETCH(int, kind);
        struct sigaction before {};
        before.sa_handler = kind == 0 ? recordSignal : kind == 1 ? SIG_IGN : SIG_DFL;
        sigemptyset(&before.sa_mask);
        struct sigaction saved {};
        // Installs the row's disposition and keeps the process's original in saved.
        QCOMPARE(::sigaction(signo, &before, &saved), 0);

        {
            SignalWatcher watcher({signo});
            QVERIFY(dispositionOf(signo).sa_handler != before.sa_handler);
        }
        // Judged before the original is put back and checked only after, so a failure still leaves
        // the process as it was.
        const bool restored = dispositionOf(signo).sa_handler == before.sa_handler;
        // Raised only with the test's own handler: under the default action SIGTERM would end the
        // process.
        if (restored && kind == 0) {
            g_caught = 0;
            ::raise(signo);
            QCOMPARE(int(g_caught), signo);
        }
        ::sigaction(signo, &saved, nullptr);
        QVERIFY(restored);
    }

    // The latest watcher of a signal receives it; once it goes, the earlier one again.
    void nestedWatchers()
    {
        SignalWatcher outer({SIGHUP, SIGTERM});
        QSignalSpy outerReceived(&outer, &SignalWatcher::signalReceived);
        {
            // inner takes SIGHUP from outer; SIGTERM, which inner does not watch, still reaches
            // outer.
            SignalWatcher inner({SIGHUP});
            QSignalSpy innerReceived(&inner, &SignalWatcher::signalReceived);
            ::raise(SIGHUP);
            ::raise(SIGTERM);
            QTRY_COMPARE(innerReceived.count(), 1);
            QTRY_COMPARE(outerReceived.count(), 1);
            QCOMPARE(outerReceived.at(0).at(0).toInt(), SIGTERM);
        }
        ::raise(SIGHUP);
        // With inner gone, SIGHUP goes back to outer.
        QTRY_COMPARE(outerReceived.count(), 2);
        QCOMPARE(outerReceived.at(1).at(0).toInt(), SIGHUP);
    }

    void signalNames_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGINT") << SIGINT << "SIGINT";
        QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM";
        QTest::newRow("SIGHUP") << SIGHUP << "SIGHUP";
        // Signals other than the three named get "signal" and their number.
        QTest::newRow("other") << SIGUSR1 << QStringLiteral("signal %1").arg(SIGUSR1);
    }
    void signalNames()
    {
        QFETCH(int, signo);
        QFETCH(QString, name);
        QCOMPARE(SignalWatcher::signalName(signo), name);
    }
};

QTEST_GUILESS_MAIN(TestSignalWatcher)
#include "test_signalwatcher.moc"
