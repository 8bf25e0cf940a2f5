// The census of a line on the simulated bus in virtual time: which units answer, what
// they report, and what two units with the same number make of their replies.

#include "census/census.h"
#include "download/downloadset.h"
#include "download/unittypes.h"
#include "linkfixture.h"

#include <QSignalSpy>
#include <QTest>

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
    void askedOncePerSilentNumber();
    void fieldOfAFoundUnitAskedAgain();
    void stopsBetweenUnits();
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
    // The same two with different turnarounds: their bytes overlap out of step.
    QTest::newRow("two units share 7, out of step")
        << QStringLiteral("sys=7,serial=100007,type=U2,version=0210,delay=3;"
                          "sys=7,serial=200017,type=U4,version=0305,delay=5")
        << QStringLiteral("7") << QStringList{QStringLiteral("7 07      | ") + kRemarkGarbled};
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
    QVERIFY(!f.bus.isOpen());
    QVERIFY(!f.link.wholeReplies());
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
    // Four silent numbers wait the whole time-out; the unit's four replies less.
    QVERIFY2(elapsedMs <= 8 * Census::replyTimeoutMs(), qPrintable(QString::number(elapsedMs)));
    QVERIFY(elapsedMs >= 4 * Census::replyTimeoutMs());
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
    QCOMPARE(f.census.rows().size(), 1);
    QCOMPARE(progress.size(), 2); // 1 and 2 were asked, nothing after the stop
    QCOMPARE(progress.last().at(1).toInt(), 10);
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
