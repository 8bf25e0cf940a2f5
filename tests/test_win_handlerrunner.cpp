// The window's handler runner: an error raised in a handler reaches the person once, in
// an error box, and never the event loop; an exchange handler is not entered while
// another exchange runs, whatever nests inside it; the window hears when an exchange
// begins and ends and when any handler returns, also after an error.

#include "app/handlerrunner.h"
#include "recordingsurface.h"

#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using namespace molvex;

class TestWinHandlerRunner : public QObject {
    Q_OBJECT

private slots:
    // outer, then inner nested in it: which ran, and what the window heard.
    void nesting_data()
    {
        QTest::addColumn<bool>("outerExchange");
        QTest::addColumn<bool>("innerExchange");
        QTest::addColumn<bool>("innerRuns");
        QTest::addColumn<int>("exchangeSignals");
        QTest::newRow("exchange in an exchange: refused") << true << true << false << 2;
        QTest::newRow("plain handler in an exchange") << true << false << true << 2;
        QTest::newRow("exchange in a plain handler") << false << true << true << 2;
        QTest::newRow("plain in plain") << false << false << true << 0;
    }
    void nesting()
    {
        QFETCH(bool, outerExchange);
        QFETCH(bool, innerExchange);
        QFETCH(bool, innerRuns);
        QFETCH(int, exchangeSignals);
        test::RecordingSurface surface;
        HandlerRunner runner(surface);
        QSignalSpy exchanges(&runner, &HandlerRunner::exchangeChanged);
        QSignalSpy returned(&runner, &HandlerRunner::handlerReturned);
        bool innerRan = false;
        bool exchangeSeenInside = false;
        auto run = [&runner](bool exchange, const std::function<void()> &handler) {
            exchange ? runner.runExchange(handler) : runner.run(handler);
        };
        run(outerExchange, [&] {
            QVERIFY(runner.handlerRunning());
            exchangeSeenInside = runner.exchangeRunning();
            run(innerExchange, [&] { innerRan = true; });
        });
        QCOMPARE(innerRan, innerRuns);
        QCOMPARE(exchangeSeenInside, outerExchange);
        QCOMPARE(exchanges.count(), exchangeSignals);
        QCOMPARE(returned.count(), innerRuns ? 2 : 1);
        QVERIFY(!runner.handlerRunning());
        QVERIFY(!runner.exchangeRunning());
        QVERIFY(surface.errors().isEmpty());
    }

    // An error ends its own handler only: one box with its text, the counts back to
    // rest, and the next exchange may run.
    void anErrorEndsItsHandlerInABox()
    {
        test::RecordingSurface surface;
        HandlerRunner runner(surface);
        QSignalSpy exchanges(&runner, &HandlerRunner::exchangeChanged);
        bool outerFinished = false;
        runner.run([&] {
            runner.runExchange([] { throw std::runtime_error("A unexpected failure."); });
            outerFinished = true;
        });
        QVERIFY(outerFinished);
        QCOMPARE(surface.errors(), QStringList{QStringLiteral("A unexpected failure.")});
        QCOMPARE(exchanges.count(), 2);
        QVERIFY(!runner.handlerRunning());
        QVERIFY(!runner.exchangeRunning());
        bool ranAfter = false;
        runner.runExchange([&] { ranAfter = true; });
        QVERIFY(ranAfter);
    }
};

QTEST_GUILESS_MAIN(TestWinHandlerRunner)
#include "test_win_handlerrunner.moc"
