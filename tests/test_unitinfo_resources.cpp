// Resource reads: the code table, "Read entered resurs" on the selected row, "Read all
// resurses" (its frames, a failed read in the middle, stopping it, losing the port) and
// the calendar page's ReadResource. Expected frames are built here with the fixture's
// own check sums.
#include "test_unitinfo_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace molvex;
using test::textFrame;
using test::UnitInfoFixture;

namespace {

// The field codes of resources 1 to 35, as the table of the unit's resources gives them.
const QList<QByteArray> kCodes{"18", "19", "20", "21", "22", "23", "24", "26", "27", "31", "33", "28",
                               "29", "25", "35", "30", "36", "37", "38", "39", "40", "41", "42", "43",
                               "44", "45", "46", "47", "48", "49", "50", "51", "52", "53", "17"};

QByteArray resourceFrame(const QByteArray &address, int resource)
{
    return textFrame("sR1234" + address + "FF" + kCodes[resource - 1] + "123456e");
}

// The simulated unit answers a resource with "0000" and its code.
QString valueOf(int resource)
{
    return QString::fromLatin1("0000" + kCodes[resource - 1]);
}

QString resultLine(int resource)
{
    return QStringLiteral("Res nr%1:  Read value:").arg(resource) + valueOf(resource);
}

int rowOf(int resource)
{
    return resource + 6;
}

} // namespace

class TestUnitInfoResources : public QObject {
    Q_OBJECT

private slots:
    void resourceCodes_data()
    {
        QTest::addColumn<int>("resource");
        QTest::addColumn<QByteArray>("code"); // empty: none
        for (int n = 1; n <= 35; ++n)
            QTest::addRow("%d", n) << n << kCodes[n - 1];
        QTest::newRow("0: two blanks") << 0 << QByteArray("  ");
        QTest::newRow("36") << 36 << QByteArray();
        QTest::newRow("255") << 255 << QByteArray();
        QTest::newRow("-1") << -1 << QByteArray();
    }
    void resourceCodes()
    {
        QFETCH(int, resource);
        QFETCH(QByteArray, code);
        QCOMPARE(resourceCode(resource).value_or(QByteArray()), code);
    }

    // "Read entered resurs" reads the resource of the row last selected (row - 6,
    // whatever the column); rows 0 to 6 name none: nothing is sent and the baud is not
    // touched, though the port is opened and closed again.
    void readEnteredResurs_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("resource"); // 0: none
        QTest::newRow("Res nr 1") << 7 << 0 << 1;
        QTest::newRow("Res nr 8, status column") << 14 << 3 << 8;
        QTest::newRow("Res nr 34") << 40 << 1 << 34;
        QTest::newRow("header row") << 0 << 1 << 0;
        QTest::newRow("Serial nr") << 1 << 1 << 0;
        QTest::newRow("blank row") << 6 << 2 << 0;
        QTest::newRow("nothing selected yet") << -1 << -1 << 0;
    }
    void readEnteredResurs()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, resource);
        UnitInfoFixture f;
        f.addUnit("sys=5");
        f.setReadString(IdentityGrid::SysNrRow, "05");
        if (row >= 0)
            f.grid.selectCell(row, column);
        QCOMPARE(f.info.readResourceRow(f.grid.selectedResource()), resource > 0);
        QCOMPARE(f.bus.openCount(), 1);
        QVERIFY(!f.bus.isOpen());
        if (resource == 0) {
            QCOMPARE(f.grid.information(), QString("You Need to select a res nr to read"));
            QCOMPARE(f.bus.sentFrames(), QList<QByteArray>());
            QCOMPARE(f.surface.activityLines(), QStringList());
            QCOMPARE(f.bus.baud(), 57600);
            return;
        }
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>{resourceFrame("05", resource)});
        QCOMPARE(f.sentBauds(), QList<int>{9600});
        QCOMPARE(f.readString(rowOf(resource)), valueOf(resource));
        QCOMPARE(f.status(rowOf(resource)), QString("OK"));
        QCOMPARE(f.surface.activityLines(), (QStringList{resultLine(resource), "Set baud to  57600"}));
        QCOMPARE(f.grid.information(), QString());
    }

    // All 34 in ascending order, each at 9600 and followed by the baud box's speed again;
    // resource 35 is never read. A Sys nr cell that is neither a number nor a code reads
    // from "cc".
    void readAll_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("05") << "05" << "sys=5" << QByteArray("05");
        QTest::newRow("103") << "103" << "sys=103" << QByteArray("A3");
        QTest::newRow("A3") << "A3" << "sys=103" << QByteArray("A3");
        QTest::newRow("cc") << "cc" << "sys=5" << QByteArray("cc");
        QTest::newRow("empty") << "" << "sys=5" << QByteArray("cc");
    }
    void readAll()
    {
        QFETCH(QString, cell);
        QFETCH(QString, unit);
        QFETCH(QByteArray, address);
        UnitInfoFixture f;
        f.addUnit(unit);
        f.setReadString(IdentityGrid::SysNrRow, cell);
        f.grid.setInformation("Wrong systemnr");
        QStringList labels;
        connect(&f.grid, &IdentityGrid::informationChanged, this, [&] { labels << f.grid.information(); });
        QSignalSpy progress(&f.info, &UnitInfo::progress);

        QVERIFY(f.info.readAllResources());

        QList<QByteArray> frames;
        QStringList log;
        QStringList expectedLabels{""};
        for (int n = 1; n <= 34; ++n) {
            frames << resourceFrame(address, n);
            log << resultLine(n) << "Set baud to  57600";
            expectedLabels << QStringLiteral("Res nr %1 of 34").arg(n);
            QCOMPARE(f.readString(rowOf(n)), valueOf(n));
            QCOMPARE(f.status(rowOf(n)), QString("OK"));
            QCOMPARE(progress.at(n - 1), (QList<QVariant>{n, 34}));
        }
        expectedLabels << "";
        QCOMPARE(f.bus.sentFrames(), frames);
        QCOMPARE(f.sentBauds(), QList<int>(34, 9600));
        QCOMPARE(f.surface.activityLines(), log);
        QCOMPARE(progress.size(), 34);
        QCOMPARE(labels, expectedLabels);
        QVERIFY(!f.bus.isOpen());
        QCOMPARE(f.bus.openCount(), 1);
        QCOMPARE(f.bus.baud(), 57600);
    }

    // A resource the unit does not answer costs its four attempts; the run goes on.
    void readAllPassesOverAFailure()
    {
        UnitInfoFixture f;
        f.addUnit("sys=5,mute=27"); // resource 9
        f.setReadString(IdentityGrid::SysNrRow, "05");
        f.setReadString(rowOf(9), "old");
        QVERIFY(!f.info.readAllResources());

        QList<QByteArray> frames;
        for (int n = 1; n <= 34; ++n)
            frames << QList<QByteArray>(n == 9 ? kSendAttempts : 1, resourceFrame("05", n));
        QCOMPARE(f.bus.sentFrames(), frames);
        const QStringList log = f.surface.activityLines();
        QCOMPARE(log.size(), 68);
        QCOMPARE(log.at(8), QString("Res nr5:  Read value:000022"));
        QCOMPARE(log.at(16), QString("Error reading res nr:9"));
        QCOMPARE(log.at(17), QString("Set baud to  57600"));
        QCOMPARE(log.at(18), resultLine(10));
        QCOMPARE(f.readString(rowOf(9)), QString("old"));
        QCOMPARE(f.status(rowOf(9)), QString("Error"));
        for (int n = 10; n <= 34; ++n)
            QCOMPARE(f.status(rowOf(n)), QString("OK"));
        QVERIFY(!f.bus.isOpen());
    }

    // Units whose answers are not the read's own: no row is "OK" unless it holds its own
    // resource's value. A flood of repeated replies runs into the reads after it (their
    // answers name the field before); a lone acknowledge or another unit's code fails
    // every read.
    void readAllHostileUnit_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason"); // a log line every failed read gives
        QTest::addColumn<int>("atMostOk");
        QTest::newRow("flood of repeats") << "flood=10" << "^reply for field \\d\\d, expected \\d\\d$" << 33;
        QTest::newRow("lone acknowledge") << "ackonly" << "^acknowledge without a value$" << 0;
        QTest::newRow("another unit's code") << "replyas=77" << "^reply from 77, expected 05$" << 0;
    }
    void readAllHostileUnit()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QFETCH(int, atMostOk);
        UnitInfoFixture f;
        f.addUnit("sys=5," + fault);
        f.setReadString(IdentityGrid::SysNrRow, "05");
        QVERIFY(!f.info.readAllResources());
        int ok = 0;
        for (int n = 1; n <= 34; ++n) {
            if (f.status(rowOf(n)) == "OK") {
                ++ok;
                QCOMPARE(f.readString(rowOf(n)), valueOf(n));
            } else {
                QCOMPARE(f.status(rowOf(n)), QString("Error"));
            }
        }
        QVERIFY2(ok <= atMostOk, qPrintable(QString::number(ok)));
        const QStringList reasons = f.surface.activityLines().filter(QRegularExpression(reason));
        QVERIFY(!reasons.isEmpty());
        QCOMPARE(f.surface.activityLines().filter("Error reading res nr:").size(), 34 - ok);
        QVERIFY(!f.bus.isOpen());
    }

    // A click on "stop" arrives while a read is under way; the run ends before the next
    // read, says so and closes the port. During the last read there is nothing left to
    // stop; before the run, stop does nothing.
    void stopBetweenReads_data()
    {
        QTest::addColumn<int>("clickDuring"); // 0: before the run
        QTest::addColumn<int>("reads");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("during the first") << 1 << 1 << "Read all resurses stopped before res nr 2";
        QTest::newRow("during res nr 12") << 12 << 12 << "Read all resurses stopped before res nr 13";
        QTest::newRow("during the last") << 34 << 34 << "Set baud to  57600";
        QTest::newRow("before the run") << 0 << 34 << "Set baud to  57600";
    }
    void stopBetweenReads()
    {
        QFETCH(int, clickDuring);
        QFETCH(int, reads);
        QFETCH(QString, lastLine);
        UnitInfoFixture f;
        f.addUnit("sys=5");
        f.setReadString(IdentityGrid::SysNrRow, "05");
        if (clickDuring == 0)
            f.info.stop();
        const auto click = connect(&f.info, &UnitInfo::progress, this, [&](int n) {
            if (n == clickDuring)
                f.clock.callAfterUs(5'000, [&] { f.info.stop(); });
        });
        QCOMPARE(f.info.readAllResources(), reads == 34);
        QCOMPARE(f.bus.sentFrames().size(), reads);
        QCOMPARE(f.surface.activityLines().last(), lastLine);
        QCOMPARE(f.surface.activityLines().filter("stopped").size(), reads == 34 ? 0 : 1);
        QCOMPARE(f.status(rowOf(reads)), QString("OK"));
        QCOMPARE(f.status(rowOf(reads + 1)), QString()); // no row after 34
        QCOMPARE(f.grid.information(), QString());
        QVERIFY(!f.bus.isOpen());

        // The next run starts afresh.
        disconnect(click);
        f.bus.clearTranscript();
        QVERIFY(f.info.readAllResources());
        QCOMPARE(f.bus.sentFrames().size(), 34);
    }

    // The adapter goes away between two reads: the run stops there instead of trying the rest.
    void portLostEndsReadAll()
    {
        UnitInfoFixture f;
        f.addUnit("sys=5");
        f.setReadString(IdentityGrid::SysNrRow, "05");
        f.surface.onLogLine = [&](const QString &line) {
            if (line == resultLine(5))
                f.clock.callAfterUs(1, [&] { f.bus.unplug("gone"); });
        };
        QVERIFY(!f.info.readAllResources());
        QCOMPARE(f.bus.sentFrames().size(), 5);
        QCOMPARE(f.surface.activityLines().last(), QString("Read all resurses stopped before res nr 6: the port is closed"));
        QVERIFY(f.surface.activityLines().filter("Error").isEmpty());
        QVERIFY(!f.bus.isOpen());
    }

    // While "Read all resurses" runs, a click on another button does nothing: the run keeps
    // its port open and reads all 34.
    void otherButtonsWaitForReadAll()
    {
        UnitInfoFixture f;
        f.addUnit("sys=5");
        f.setReadString(IdentityGrid::SysNrRow, "05");
        int clicks = 0;
        bool nested = true;
        bool again = true;
        connect(&f.info, &UnitInfo::progress, this, [&](int n) {
            if (n == 3 && clicks == 0)
                f.clock.callAfterUs(5'000, [&] {
                    ++clicks;
                    nested = f.info.readSysNrRow();
                    again = f.info.readAllResources();
                });
        });
        QVERIFY(f.info.readAllResources());
        QCOMPARE(clicks, 1);
        QVERIFY(!nested);
        QVERIFY(!again);
        QVERIFY(!f.info.isBusy());
        QCOMPARE(f.bus.sentFrames().size(), 34);
        QCOMPARE(f.readString(IdentityGrid::SysNrRow), QString("05"));
        QCOMPARE(f.bus.openCount(), 1);
    }

    // A number that names no unit stops "Read all resurses" before it sends anything.
    void readAllWrongSysNr_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::newRow("0") << "0";
        QTest::newRow("360") << "360";
        QTest::newRow("-5") << "-5";
    }
    void readAllWrongSysNr()
    {
        QFETCH(QString, cell);
        UnitInfoFixture f;
        f.addUnit("sys=5");
        f.setReadString(IdentityGrid::SysNrRow, cell);
        QVERIFY(!f.info.readAllResources());
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>());
        QCOMPARE(f.grid.information(), QString("Wrong systemnr"));
        QCOMPARE(f.surface.activityLines(), QStringList());
        QVERIFY(!f.bus.isOpen());
    }

    // The calendar page's read: two log lines of its own, the value, and then the
    // blocking pause, also after a failure.
    void readResource_data()
    {
        QTest::addColumn<QString>("sysNr");
        QTest::addColumn<int>("resource");
        QTest::addColumn<QByteArray>("frame"); // empty: nothing sent
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("log");
        const auto sent = [](const QByteArray &frame, const QString &result) {
            return QStringList{"Sendt: " + QString::fromLatin1(frame) + " Recieved value: " + result,
                               "Set baud to  57600"};
        };
        const QByteArray res8 = textFrame("sR123405FF26123456e");
        QTest::newRow("05, 8") << "05" << 8 << res8 << "000026"
                               << QStringList{"SysNr: 05 Rnr: 08"} + sent(res8, "000026");
        QTest::newRow("5 is sent as 05") << "5" << 8 << res8 << "000026"
                                         << QStringList{"SysNr: 5 Rnr: 08"} + sent(res8, "000026");
        const QByteArray res35 = textFrame("sR123405FF17123456e");
        QTest::newRow("35 is the version") << "05" << 35 << res35 << "U40305"
                                           << QStringList{"SysNr: 05 Rnr: 35"} + sent(res35, "U40305");
        const QByteArray res1 = textFrame("sR1234ccFF18123456e");
        QTest::newRow("blank reads from cc") << "" << 1 << res1 << "000018"
                                             << QStringList{"SysNr:  Rnr: 01"} + sent(res1, "000018");
        const QByteArray res0 = textFrame("sR123405FF  123456e");
        QTest::newRow("0: two blanks, no answer") << "05" << 0 << res0 << "Error"
                                                  << QStringList{"SysNr: 05 Rnr: 00"} + sent(res0, "Error");
        QTest::newRow("x refused") << "x" << 8 << QByteArray() << "Wrong systemnr" << QStringList{"SysNr: x Rnr: 08"};
    }
    void readResource()
    {
        QFETCH(QString, sysNr);
        QFETCH(int, resource);
        QFETCH(QByteArray, frame);
        QFETCH(QString, result);
        QFETCH(QStringList, log);
        UnitInfoFixture f;
        f.addUnit("sys=5");
        const qint64 start = f.clock.monoMs();
        bool ranDuringPause = false;
        f.clock.callAfterUs(frame.isEmpty() ? 100 : 800'000, [&] { ranDuringPause = true; });
        QCOMPARE(f.info.readResource(sysNr, resource, 1000), result);
        const int attempts = frame.isEmpty() ? 0 : result == "Error" ? kSendAttempts : 1;
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>(attempts, frame));
        QCOMPARE(f.surface.activityLines(), log);
        QVERIFY(f.clock.monoMs() - start >= 1000);
        QVERIFY(!ranDuringPause);
        QVERIFY(!f.bus.isOpen());
        for (int n = 1; n <= 34; ++n)
            QCOMPARE(f.readString(rowOf(n)), QString());
    }

    void readResourceEdges()
    {
        UnitInfoFixture f;
        f.addUnit("sys=5");
        // A number without a code: refused at once.
        QCOMPARE(f.info.readResource("05", 36, 500), QString("Error"));
        QCOMPARE(f.clock.monoMs(), qint64(0));
        QCOMPARE(f.bus.openCount(), 0);
        QVERIFY(f.surface.activityLines().isEmpty());

        // A port that does not open: "Port Error", and the pause all the same.
        f.bus.setOpenFails(true);
        QCOMPARE(f.info.readResource("05", 8, 500), QString("Port Error"));
        QCOMPARE(f.surface.activityLines(), QStringList{"SysNr: 05 Rnr: 08"});
        QVERIFY(f.clock.monoMs() >= 500);
        QCOMPARE(f.surface.errors().size(), 1);
        QVERIFY(!f.bus.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestUnitInfoResources)
#include "test_unitinfo_resources.moc"
