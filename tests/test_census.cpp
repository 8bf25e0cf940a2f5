// The census of a line on the simulated bus in virtual time: which units answer, what
// they report, what two units with the same number and a noisy line make of their
// replies, and a census cut short.

#include "census/census.h"
#include "download/downloadset.h"
#include "download/unittypes.h"
#include "link/frames.h"
#include "linkfixture.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace molvex;
using namespace molvex::test;

namespace {

struct CensusFixture : LinkFixture {
    Census census{link, ports, surface};

    CensusFixture()
    {
        bus.setCollisions(true);
        QStringList codes;
        for (const auto &type : kBuiltInUnitTypes)
            codes << QString::fromLatin1(type.code);
        census.setKnownTypes(codes);
    }

    bool scan(const QString &range)
    {
        QList<int> numbers;
        if (!parseDownloadSet(range, numbers))
            return false;
        return census.run(numbers);
    }

    // Bytes that are no frame, arriving every few milliseconds from now on.
    void addLineNoise()
    {
        noise = [this] {
            bus.injectReceived(QByteArray("\xff\x7f", 2));
            clock.callAfterUs(7'000, noise);
        };
        clock.callAfterUs(1'000, noise);
    }
    std::function<void()> noise;

    // "sys code serial type version cs1 cs2 | remark" per row found.
    QStringList table() const
    {
        QStringList lines;
        for (const CensusRow &r : census.rows())
            lines << QStringList{QString::number(r.sysNr), r.code, r.serial, r.typeCode, r.version, r.storedChecksum,
                                 r.calculatedChecksum}
                             .join(u' ') +
                         QStringLiteral(" | ") + r.remark;
        return lines;
    }
};

const QString kThreeUnits = QStringLiteral("sys=3,serial=100003,type=U4,version=0305,stored=00AB12,calc=00AB12;"
                                           "sys=7,serial=100007,type=U2,version=0210,stored=001234,calc=001234;"
                                           "sys=200,serial=100200,type=D2,version=0101,stored=00FFEE,calc=00FFEE");

} // namespace

class TestCensus : public QObject {
    Q_OBJECT
private slots:
    void lineTable_data();
    void lineTable();
    void noisyLine_data();
    void noisyLine();
    void askedOncePerSilentNumber();
    void firstByte_data();
    void firstByte();
    void replyStalledMidway();
    void fieldOfAFoundUnitAskedAgain();
    void stopsBetweenUnits();
    void cutShort_data();
    void cutShort();
    void refusedPort();
};

void TestCensus::lineTable_data()
{
    QTest::addColumn<QString>("units"); // unit specs separated by ';'
    QTest::addColumn<QString>("range");
    QTest::addColumn<QStringList>("expected");

    const QStringList three{
        QStringLiteral("3 03 100003 U4 U40305 00AB12 00AB12 | "),
        QStringLiteral("7 07 100007 U2 U20210 001234 001234 | "),
        QStringLiteral("200 K0 100200 D2 D20101 00FFEE 00FFEE | "),
    };
    QTest::newRow("units 3, 7 and 200 in 1-359") << kThreeUnits << QStringLiteral("1-359") << three;
    QTest::newRow("a range that leaves 200 out") << kThreeUnits << QStringLiteral("1-10") << three.mid(0, 2);
    QTest::newRow("a set in the download set's syntax") << kThreeUnits << QStringLiteral("200,3") << QStringList{three[2], three[0]};
    QTest::newRow("a silent unit is a gap") << kThreeUnits + QStringLiteral(";sys=5,silent") << QStringLiteral("1-8")
                                            << three.mid(0, 2);
    QTest::newRow("a type no unit type knows")
        << QStringLiteral("sys=9,serial=100009,type=Q7,version=0001") << QStringLiteral("9")
        << QStringList{QStringLiteral("9 09 100009 Q7 Q70001 00AB12 00AB12 | ") + kRemarkUnknownType};
    // A unit slower than the first time-out answers while the next number waits: the
    // time-out grows and the unit is asked again.
    QTest::newRow("a unit slower than the time-out")
        << QStringLiteral("sys=3,serial=100003,delay=60;sys=5,serial=100005") << QStringLiteral("1-6")
        << QStringList{QStringLiteral("3 03 100003 U4 U40305 00AB12 00AB12 | "),
                       QStringLiteral("5 05 100005 U4 U40305 00AB12 00AB12 | ")};
    // Two units with number 7 that answer in step: the version replies are the same
    // bytes and come through, the serial numbers differ and their sum does not hold.
    QTest::newRow("two units share 7, in step")
        << QStringLiteral("sys=7,serial=100007,type=U2,version=0210,stored=001234,calc=001234;"
                          "sys=7,serial=200017,type=U2,version=0210,stored=001234,calc=001234")
        << QStringLiteral("6-8") << QStringList{QStringLiteral("7 07  U2 U20210 001234 001234 | ") + kRemarkBadChecksum};
    // A range that names numbers more than once asks each once.
    QTest::newRow("a range naming numbers twice") << kThreeUnits << QStringLiteral("1-10,7,1-10") << three.mid(0, 2);
}

void TestCensus::lineTable()
{
    QFETCH(QString, units);
    QFETCH(QString, range);
    QFETCH(QStringList, expected);

    CensusFixture f;
    for (const QString &spec : units.split(u';'))
        f.addUnit(spec);
    QVERIFY(f.scan(range));
    QCOMPARE(f.table().join(u'\n'), expected.join(u'\n'));
    QVERIFY(f.census.isComplete());
    QVERIFY(!f.census.lineNoisy());
    QVERIFY(!f.bus.isOpen());
    QVERIFY(!f.link.wholeReplies());
}

// Bytes that complete no reply make no unit: a number that gave only noise is left out
// and the census notes the line as noisy. A number that also gave a whole reply is a
// unit, remarked as before.
void TestCensus::noisyLine_data()
{
    QTest::addColumn<QString>("units"); // unit specs separated by ';'
    QTest::addColumn<bool>("noise");    // noise on the line all along
    QTest::addColumn<QString>("range");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("noisy");

    const QString unit3 = QStringLiteral("3 03 100003 U4 U40305 00AB12 00AB12 | ");
    QTest::newRow("noise and no unit") << QString() << true << QStringLiteral("1-5") << QStringList{} << true;
    QTest::newRow("noise and a unit") << QStringLiteral("sys=3") << true << QStringLiteral("1-5") << QStringList{unit3}
                                      << true;
    // Two units on 7 with different turnarounds talk over each other at every field:
    // nothing whole comes from 7.
    QTest::newRow("two units share 7, out of step")
        << QStringLiteral("sys=7,serial=100007,type=U2,version=0210,delay=3;"
                          "sys=7,serial=200017,type=U4,version=0305,delay=5")
        << false << QStringLiteral("7") << QStringList{} << true;
    // The same, one of them answering only its version: the other fields come whole.
    QTest::newRow("two units share 7, one field garbled")
        << QStringLiteral("sys=7,serial=100007,type=U2,version=0210,delay=3;"
                          "sys=7,serial=200017,type=U4,version=0305,delay=5,mute=15/11/12")
        << false << QStringLiteral("7") << QStringList{QStringLiteral("7 07 100007   00AB12 00AB12 | ") + kRemarkGarbled}
        << false;
}

void TestCensus::noisyLine()
{
    QFETCH(QString, units);
    QFETCH(bool, noise);
    QFETCH(QString, range);
    QFETCH(QStringList, expected);
    QFETCH(bool, noisy);

    CensusFixture f;
    for (const QString &unit : units.split(u';', Qt::SkipEmptyParts))
        f.addUnit(unit);
    if (noise)
        f.addLineNoise();
    QSignalSpy found(&f.census, &Census::unitFound);
    QVERIFY(f.scan(range));
    QCOMPARE(f.table().join(u'\n'), expected.join(u'\n'));
    QCOMPARE(found.size(), expected.size());
    QCOMPARE(f.census.lineNoisy(), noisy);
    QVERIFY(f.census.isComplete());
}

// One request per silent number, and each gives up after the census time-out rather
// than after four attempts.
void TestCensus::askedOncePerSilentNumber()
{
    CensusFixture f;
    f.addUnit(QStringLiteral("sys=3"));
    const qint64 startUs = f.clock.monoUs();
    QVERIFY(f.scan(QStringLiteral("1-5")));
    const qint64 elapsedMs = (f.clock.monoUs() - startUs) / 1000;

    QList<QByteArray> expected;
    for (const char *code : {"01", "02", "03"})
        expected << textFrame(QByteArray("sR1234") + code + "FF17000000e");
    for (const char *field : {"15", "11", "12"})
        expected << textFrame(QByteArray("sR123403FF") + field + "000000e");
    for (const char *code : {"04", "05"})
        expected << textFrame(QByteArray("sR1234") + code + "FF17000000e");
    QCOMPARE(f.bus.sentFrames(), expected);
    QCOMPARE(f.bus.entries().first().baud, 9600);
    // Four silent numbers wait the whole time-out (replies come whole here); the unit's
    // four replies less. After the last number the census listens for a late reply.
    QVERIFY2(elapsedMs <= 8 * Census::replyTimeoutMs() + Census::lateReplyListenMs(), qPrintable(QString::number(elapsedMs)));
    QVERIFY(elapsedMs >= 4 * Census::replyTimeoutMs());
}

// The wait for a reply ends at its first byte's time-out unless a byte has come; once
// one has, the rest is waited for. A reply whose first byte is late comes in while a
// later number is asked, or while the census listens after the last: its unit is asked
// again, and the time-out grows to cover it. With bytes handed over as they come
// (chunk 1) or whole replies (chunk 0, as a port that hands a reply over only once it
// is complete).
void TestCensus::firstByte_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QList<int>>("found");
    QTest::addColumn<int>("versionAsks"); // of number 3
    QTest::addColumn<bool>("grown");      // the time-outs grew
    QTest::addColumn<int>("leastMs");     // the census took at least this long
    QTest::addColumn<int>("mostMs");      // and at most this long

    // Unit 1 answers first: its reply shows how the port hands bytes over.
    const QString one = QStringLiteral("sys=1");
    const int unitMs = 4 * Census::replyTimeoutMs();
    const int listen = Census::lateReplyListenMs();
    QTest::newRow("bytes as they come: silent numbers cost their first byte's time")
        << 1 << QStringList{one} << "1-10" << QList<int>{1} << 1 << false << 9 * Census::firstByteTimeoutMs()
        << unitMs + 9 * Census::firstByteTimeoutMs() + listen;
    QTest::newRow("whole replies: silent numbers wait for a whole reply")
        << 0 << QStringList{one} << "1-10" << QList<int>{1} << 1 << false << 9 * Census::replyTimeoutMs()
        << unitMs + 9 * Census::replyTimeoutMs() + listen;
    QTest::newRow("first byte just before its time-out, the rest after it")
        << 1 << QStringList{one, "sys=3,delay=5"} << "1-4" << QList<int>{1, 3} << 1 << false << 0
        << 2 * unitMs + 2 * Census::firstByteTimeoutMs() + listen;
    QTest::newRow("first byte just after its time-out, a later number asked")
        << 1 << QStringList{one, "sys=3,delay=7"} << "1-4" << QList<int>{1, 3} << 2 << true << 0 << 5000;
    QTest::newRow("first byte just after its time-out, the last number")
        << 1 << QStringList{one, "sys=3,delay=7"} << "1-3" << QList<int>{1, 3} << 2 << true << 0 << 5000;
    QTest::newRow("a unit slower than the listening after the last number")
        << 1 << QStringList{one, "sys=3,delay=400"} << "1-3" << QList<int>{1} << 1 << false << 0 << 5000;
    // Asked three times more: each late reply doubles the margin, the third covers it.
    QTest::newRow("whole replies, a unit slower than the time-out, the last number")
        << 0 << QStringList{one, "sys=3,delay=20"} << "1-3" << QList<int>{1, 3} << 4 << true << 0 << 5000;
}

void TestCensus::firstByte()
{
    QFETCH(int, chunk);
    QFETCH(QStringList, units);
    QFETCH(QString, range);
    QFETCH(QList<int>, found);
    QFETCH(int, versionAsks);
    QFETCH(bool, grown);
    QFETCH(int, leastMs);
    QFETCH(int, mostMs);

    CensusFixture f;
    f.bus.setCollisions(false);
    f.bus.setReplyChunkSize(chunk);
    for (const QString &unit : units)
        f.addUnit(unit);
    const qint64 startUs = f.clock.monoUs();
    QVERIFY(f.scan(range));
    const qint64 elapsedMs = (f.clock.monoUs() - startUs) / 1000;
    QList<int> rows;
    for (const CensusRow &row : f.census.rows())
        rows << row.sysNr;
    QCOMPARE(rows, found);
    QCOMPARE(f.bus.sentFrames().count(textFrame("sR123403FF17000000e")), versionAsks);
    QCOMPARE(f.census.currentFirstByteMs() > Census::firstByteTimeoutMs(), grown);
    QVERIFY2(elapsedMs >= leastMs && elapsedMs <= mostMs, qPrintable(QStringLiteral("%1 ms").arg(elapsedMs)));
    QVERIFY(!f.census.lineNoisy());
    QVERIFY(f.census.isComplete());
}

// A reply that has begun but stalls past its time-out (its sender held up on a busy
// machine) is waited for, not taken for noise.
void TestCensus::replyStalledMidway()
{
    CensusFixture f;
    const QByteArray reply = textFrame("sS1234FF0317U40305e");
    connect(&f.census, &Census::progress, &f.census, [&f, reply](int, int, int sysNr) {
        if (sysNr != 3)
            return;
        f.clock.callAfterUs(30'000, [&f, reply] { f.bus.injectReceived(reply.left(5)); });
        f.clock.callAfterUs(30'000 + 300'000, [&f, reply] { f.bus.injectReceived(reply.mid(5)); });
    });
    QVERIFY(f.scan(QStringLiteral("3")));
    QCOMPARE(f.table(), QStringList{QStringLiteral("3 03  U4 U40305   | ")});
    QVERIFY(!f.census.lineNoisy());
}

// A unit that answered its version is there: a field it does not answer (a reply held
// up on a busy machine looks the same) is asked twice more, with a longer wait, before
// it is left empty.
void TestCensus::fieldOfAFoundUnitAskedAgain()
{
    CensusFixture f;
    f.addUnit(QStringLiteral("sys=3,serial=100003,mute=11"));
    QVERIFY(f.scan(QStringLiteral("3")));
    QCOMPARE(f.table(), QStringList{QStringLiteral("3 03 100003 U4 U40305  00AB12 | ")});
    const QByteArray stored = textFrame("sR123403FF11000000e");
    QCOMPARE(f.bus.sentFrames().count(stored), 3);
}

void TestCensus::stopsBetweenUnits()
{
    CensusFixture f;
    f.addUnit(QStringLiteral("sys=2"));
    f.addUnit(QStringLiteral("sys=4"));
    QSignalSpy progress(&f.census, &Census::progress);
    connect(&f.census, &Census::unitFound, &f.census, [&f](const CensusRow &) { f.census.stop(); });
    QVERIFY(f.scan(QStringLiteral("1-10")));
    QVERIFY(f.census.wasStopped());
    QVERIFY(!f.census.isComplete());
    QCOMPARE(f.census.stoppedAt(), 3);
    QCOMPARE(f.census.rows().size(), 1);
    QCOMPARE(progress.size(), 2); // 1 and 2 were asked, nothing after the stop
    QCOMPARE(progress.last().at(1).toInt(), 10);
    QVERIFY(!f.bus.isOpen());
}

// A lost port or a stop cuts the census short: the rows hold the numbers finished
// before it, and the census says the first number it did not finish. Units on 2, 4
// and 6; the cut comes as a number is about to be asked, or once it has given its
// version.
void TestCensus::cutShort_data()
{
    QTest::addColumn<bool>("unplug"); // false: a stop
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("asked"); // the cut comes after at's version reply
    QTest::addColumn<QString>("range");
    QTest::addColumn<QList<int>>("found");
    QTest::addColumn<int>("stoppedAt"); // 0: complete

    QTest::newRow("port lost between units") << true << 5 << false << "1-9" << QList<int>{2, 4} << 5;
    QTest::newRow("port lost while a unit is asked") << true << 4 << true << "1-9" << QList<int>{2} << 4;
    QTest::newRow("port lost while the last unit is asked") << true << 4 << true << "1-4" << QList<int>{2} << 4;
    QTest::newRow("stop while a unit is asked") << false << 4 << true << "1-9" << QList<int>{2, 4} << 5;
    // Nothing was left to ask: the census is whole.
    QTest::newRow("stop while the last unit is asked") << false << 4 << true << "1-4" << QList<int>{2, 4} << 0;
}

void TestCensus::cutShort()
{
    QFETCH(bool, unplug);
    QFETCH(int, at);
    QFETCH(bool, asked);
    QFETCH(QString, range);
    QFETCH(QList<int>, found);
    QFETCH(int, stoppedAt);

    CensusFixture f;
    for (const int n : {2, 4, 6})
        f.addUnit(QStringLiteral("sys=%1").arg(n));
    const auto cut = [&f, unplug] {
        if (unplug)
            f.bus.unplug(QStringLiteral("cable pulled"));
        else
            f.census.stop();
    };
    if (asked) {
        const QByteArray versionOf = sysNrCode(at) + "17";
        connect(&f.link, &LinkEngine::replyCompleted, &f.census, [&f, cut, versionOf] {
            if (f.link.lastReply().mid(8, 4) == versionOf)
                cut();
        });
    } else {
        connect(&f.census, &Census::progress, &f.census, [cut, at](int, int, int sysNr) {
            if (sysNr == at)
                cut();
        });
    }
    QVERIFY(f.scan(range));
    QList<int> rows;
    for (const CensusRow &row : f.census.rows())
        rows << row.sysNr;
    QCOMPARE(rows, found);
    QCOMPARE(f.census.isComplete(), stoppedAt == 0);
    QCOMPARE(f.census.stoppedAt(), stoppedAt);
    QCOMPARE(f.census.portLost(), unplug);
    QCOMPARE(f.surface.errors(), unplug ? QStringList{QStringLiteral("Port 1 was lost: cable pulled")} : QStringList{});
    QVERIFY(!f.bus.isOpen());
}

void TestCensus::refusedPort()
{
    CensusFixture f;
    f.bus.setOpenFails(true);
    QVERIFY(!f.scan(QStringLiteral("1-3")));
    QVERIFY(f.bus.sentFrames().isEmpty());
}

QTEST_GUILESS_MAIN(TestCensus)
#include "test_census.moc"
