// The calendar commands of molvex-cli against molvex-unitsim over a pseudo-terminal: the
// real serial port and the real clock, end to end. A week from a CSV file, the unit
// clock, and a silent unit failing each command.
#include "childprocess.h"
#include "clirun.h"
#include "linkfixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace test = molvex::test;

namespace {

struct Line {
    QTemporaryDir dir;
    QString link = dir.filePath("ttyUNIT");
    QString traceFile = dir.filePath("unitsim.trace");
    test::ChildProcess sim;

    bool start(const QStringList &units) { return test::startUnitSim(sim, link, units, traceFile); }

    // The frames the units heard, in order (the trace's ">>" entries run together).
    QString heard() const { return test::heardInTrace(traceFile); }
    test::CliRun cli(const QStringList &args) const { return test::runCli(dir.path(), args); }
};

} // namespace

class TestPtyCalendarCli : public QObject {
    Q_OBJECT

private slots:
    // schedule --week: 28 frames of resource 10, each answered; the file's cells as typed.
    void scheduleWeek()
    {
        Line line;
        QVERIFY(line.start({"sys=5"}));
        QFile week(line.dir.filePath("week.csv"));
        QVERIFY(week.open(QIODevice::WriteOnly));
        week.write("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\r\nFrom,06:30,,,,,,\r\nTo,22:00,,,,,,\r\n"
                   "From,,,,,,,\r\nTo,,,,,,,\r\nFrom,,,,,,,\r\nTo,,,,,,,\r\nFrom,,,,,,,7:00\r\nTo,,,,,,,8:5\r\n");
        week.close();
        const auto r = line.cli({"schedule", "--port", line.link, "--sys", "5", "--res", "10", "--week", "week.csv"});
        QCOMPARE(r.exitCode, 0);
        QString expected;
        for (int day = 1; day <= 7; ++day)
            for (int period = 1; period <= 4; ++period) {
                QByteArray times = "        ";
                if (day == 1 && period == 1)
                    times = "06302200";
                if (day == 7 && period == 4)
                    times = " 700 85 ";
                expected += QString::fromLatin1(
                    test::textFrame("sK123405FF10" + QByteArray::number(day) + QByteArray::number(period) + times + "e"));
            }
        QCOMPARE(line.heard(), expected);
        QCOMPARE(r.out.filter("Recieved: sS").size(), 28);
        QCOMPARE(r.out.value(0), QString("---Write Schedule to Unit---"));
    }

    // schedule --week with a cell that is no time: refused with the file's line and
    // column, nothing on the line, status 1.
    void scheduleWeekRefused()
    {
        Line line;
        QVERIFY(line.start({"sys=5"}));
        QFile week(line.dir.filePath("week.csv"));
        QVERIFY(week.open(QIODevice::WriteOnly));
        week.write("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\nFrom,06:30,,,,,,\nTo,22:00,,,,,,\nFrom,,25:00,,,,,\n"
                   "To,,,,,,,\nFrom,,,,,,,\nTo,,,,,,,\nFrom,,,,,,,\nTo,,,,,,,\n");
        week.close();
        const auto r = line.cli({"schedule", "--port", line.link, "--sys", "5", "--res", "10", "--week", "week.csv"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("line 4, column 3: \"25:00\" is not a time: the hour must be 0 to 23"),
                 qPrintable(r.err));
        QCOMPARE(line.heard(), QString());
    }

    // clock --at: one "U" frame to all units, whatever their system number.
    void clock()
    {
        Line line;
        QVERIFY(line.start({"sys=12"}));
        const auto r = line.cli({"clock", "--port", line.link, "--at", "2016-01-01 07:05", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(line.heard(), QString::fromLatin1(test::textFrame("sU12340101160705FFe")));
        QCOMPARE(r.out, QStringList{R"({"clock":{"status":"OK","value":"2016-01-01 07:05"}})"});
        QVERIFY2(r.err.contains("Set time (2016-01-01 07:05) to all Units"), qPrintable(r.err));
    }

    // SIGINT stops a long run before its next request: the log says where, the port is
    // released (a second run gets it at once), and the status is 130.
    void signalStopsLongRun()
    {
        Line line;
        QVERIFY(line.start({"sys=5"}));
        test::RunningCli cli;
        QVERIFY(cli.start(line.dir.path(),
                          {"setpoint", "--port", line.link, "--sys", "5", "--res", "all", "--reset", "--delay", "300"}));
        QVERIFY(cli.waitFor("Res nr: 09 Night To:", false, 20'000));
        cli.send(SIGINT);
        QCOMPARE(cli.finish(20'000), 130);
        const QStringList lines = QString::fromLatin1(cli.out).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.last().startsWith("Stopped after "), qPrintable(lines.join('\n')));
        QVERIFY(!cli.out.contains("Res nr: 20"));
        QVERIFY2(QString::fromLocal8Bit(cli.err).contains("SIGINT: stopping"), "no note of the signal");
        QCOMPARE(line.cli({"clock", "--port", line.link}).exitCode, 0);
    }

    // A silent unit: every command ends with status 1 (and a wrong command line with 2).
    void silentUnit_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("clock") << QStringList{"clock"} << 1;
        QTest::newRow("setpoint") << QStringList{"setpoint", "--sys", "5", "--res", "8", "--day", "20", "--night", "16"}
                                  << 1;
        QTest::newRow("setpoint, system number asked") << QStringList{"setpoint", "--res", "all", "--reset"} << 1;
        QTest::newRow("schedule, one period") << QStringList{"schedule", "--sys", "5", "--res", "8", "--day", "1",
                                                             "--period", "1", "--from", "6:30", "--to", "22:00"}
                                              << 1;
        QTest::newRow("schedule, week") << QStringList{"schedule", "--res", "8", "--week", "week.csv"} << 1;
        QTest::newRow("values") << QStringList{"values"} << 1;
        QTest::newRow("wrong resource") << QStringList{"setpoint", "--res", "14", "--reset"} << 2;
    }
    void silentUnit()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        Line line;
        QVERIFY(line.start({"sys=5,silent"}));
        QFile week(line.dir.filePath("week.csv"));
        QVERIFY(week.open(QIODevice::WriteOnly));
        week.write("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\nFrom,,,,,,,\nTo,,,,,,,\nFrom,,,,,,,\nTo,,,,,,,\n"
                   "From,,,,,,,\nTo,,,,,,,\nFrom,,,,,,,\nTo,,,,,,,\n");
        week.close();
        args.insert(1, "--port");
        args.insert(2, line.link);
        const auto r = line.cli(args);
        QVERIFY2(r.exitCode == status, qPrintable(QString::number(r.exitCode) + "\n" + r.out.join('\n') + r.err));
    }
};

QTEST_GUILESS_MAIN(TestPtyCalendarCli)
#include "test_pty_calendar_cli.moc"
