// The layer the operations share: the claim of the line, the units' value rule on the
// engine, and the check sums that the unit commands keep before a reply's reaction runs.
#include "linkfixture.h"
#include "unit/linelease.h"
#include "unit/unitcommands.h"
#include "unit/unitprotocol.h"

#include <QLoggingCategory>
#include <QTest>
#include <stdexcept>

using namespace molvex;
using test::LinkFixture;

Q_LOGGING_CATEGORY(lcUnitTest, "molvex.test.unit", QtInfoMsg)

class TestUnitLayer : public QObject {
    Q_OBJECT
private slots:
    // One claim per line: a second lease is refused while the first is held, and the
    // line is free again once it ends.
    void secondClaimRefused()
    {
        LinkFixture f;
        int first = 0;
        int second = 0;
        {
            LineLease a(f.link, f.ports, f.surface, &first, lcUnitTest());
            QVERIFY(a.held());
            LineLease b(f.link, f.ports, f.surface, &second, lcUnitTest());
            QVERIFY(!b.held());
            QCOMPARE(b.run(-1, [] { return 1; }), -1);
            QCOMPARE(LineOwner::of(f.ports).holder(), static_cast<const void *>(&first));
        }
        LineLease c(f.link, f.ports, f.surface, &second, lcUnitTest());
        QVERIFY(c.held());
    }

    // The bracket: open sets the exchange speed; an exception closes the port and says
    // "A unexpected failure." once; a lease that opened the port closes it when it ends.
    void bracketOnEveryPath()
    {
        LinkFixture f;
        int holder = 0;
        {
            LineLease lease(f.link, f.ports, f.surface, &holder, lcUnitTest());
            int baudInside = 0;
            const bool result = lease.run(false, [&]() -> bool {
                lease.keepWholeReplies();
                if (!lease.open())
                    return false;
                baudInside = f.bus.baud();
                throw std::runtime_error("port gone");
            });
            QCOMPARE(baudInside, kExchangeBaud);
            QVERIFY(!result);
            QVERIFY(!f.bus.isOpen());
            QVERIFY(!f.link.wholeReplies());
            QCOMPARE(f.surface.errors(), QStringList{"A unexpected failure."});
        }
        {
            LineLease lease(f.link, f.ports, f.surface, &holder, lcUnitTest());
            QVERIFY(lease.open());
        }
        QVERIFY(!f.bus.isOpen());
    }

    // The engine reads no field codes: a text value is six characters until the units'
    // rule says a system number's is two.
    void valueRule_data()
    {
        QTest::addColumn<bool>("unitRule");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("lastReply");
        QTest::newRow("system number, units' rule") << true << QByteArray("sS0839FF0716070000e") << QByteArray("07");
        QTest::newRow("system number, no rule") << false << QByteArray("sS0839FF0716070000e") << QByteArray("070000");
        QTest::newRow("version, units' rule") << true << QByteArray("sS0876FF0517U40310e") << QByteArray("U40310");
    }
    void valueRule()
    {
        QFETCH(bool, unitRule);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, lastReply);
        LinkFixture f;
        f.link.setValueLength(unitRule ? LinkEngine::ValueLength(replyValueLength) : LinkEngine::ValueLength());
        f.openAt(9600);
        f.receiveEarlier(reply);
        QCOMPARE(f.link.lastReply(), lastReply);
    }

    // A reaction to the check-sum reply (the transfer pump's, inside the request's wait)
    // finds the value already kept.
    void checksumKeptBeforeReaction()
    {
        LinkFixture f;
        UnitCommands commands(f.link);
        f.addUnit("sys=5,stored=1A2B3C,calc=1A2B3D");
        f.openAt(9600);
        QByteArray seenInReaction;
        connect(&f.link, &LinkEngine::replyCompleted, this, [&] { seenInReaction = commands.storedChecksum(); });
        QVERIFY(commands.readStoredChecksum("05"));
        QCOMPARE(seenInReaction, QByteArray("1A2B3C"));
        QVERIFY(commands.readCalculatedChecksum("05"));
        QCOMPARE(commands.calculatedChecksum(), QByteArray("1A2B3D"));
        QCOMPARE(commands.storedChecksum(), QByteArray("1A2B3C"));
    }
};

QTEST_GUILESS_MAIN(TestUnitLayer)
#include "test_unit_layer.moc"
