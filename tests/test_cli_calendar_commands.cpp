// The command lines of molvex-cli's calendar commands: a wrong one gives status 2 before
// anything is opened; a right one goes on to the port (here one that does not exist,
// status 1).
#include "cli/commands.h"
#include "cli/exitstatus.h"
#include "localzone.h"

#include <QTest>

using namespace molvex;

class TestCliCalendarCommands : public QObject {
    Q_OBJECT

private slots:
    void commandLines_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args"); // --port /nonexistent/tty is added
        QTest::addColumn<int>("status");
        // Each row here ends in 1 only if its flags got past the parser, because the port it then
        // tries to open does not exist; the value 21,5 with a comma is accepted for --day.
        QTest::newRow("setpoint") << "setpoint" << QStringList{"--res", "8", "--day", "21,5", "--night", "18"} << 1;
        // --res takes the word all as well as a resource number.
        QTest::newRow("setpoint all reset") << "setpoint" << QStringList{"--res", "all", "--reset"} << 1;
        // --res 7 and 8x are refused while 8 and 10 pass, so a resource must be a plain number
        // from the accepted range.
        QTest::newRow("setpoint res 7") << "setpoint" << QStringList{"--res", "7", "--reset"} << 2;
        QTest::newRow("setpoint res 8x") << "setpoint" << QStringList{"--res", "8x", "--reset"} << 2;
        // --day needs --night beside it, --reset shuts out --day, and giving neither leaves
        // setpoint nothing to do, so all three are usage errors.
        QTest::newRow("setpoint day without night") << "setpoint" << QStringList{"--res", "8", "--day", "1"} << 2;
        QTest::newRow("setpoint reset with day") << "setpoint" << QStringList{"--res", "8", "--reset", "--day", "1"}
                                                 << 2;
        QTest::newRow("setpoint nothing") << "setpoint" << QStringList{"--res", "8"} << 2;
        // --sys 360 is refused while the code C3 is taken, the same limits the read and write
        // commands keep.
        QTest::newRow("setpoint sys 360") << "setpoint" << QStringList{"--sys", "360", "--res", "8", "--reset"} << 2;
        QTest::newRow("setpoint sys C3") << "setpoint" << QStringList{"--sys", "C3", "--res", "8", "--reset"} << 1;
        // A speed outside the offered ones and a negative delay are both refused before any port
        // is touched.
        QTest::newRow("setpoint bad baud") << "setpoint" << QStringList{"--baud", "1200", "--res", "8", "--reset"} << 2;
        QTest::newRow("setpoint bad delay") << "setpoint" << QStringList{"--delay", "-1", "--res", "8", "--reset"} << 2;
        // A --week file that does not exist still gives 1, not the usage status 2.
        QTest::newRow("schedule week, missing file") << "schedule" << QStringList{"--res", "10", "--week", "/nonexistent.csv"}
                                                     << 1;
        // A week file and a single --day entry shut each other out.
        QTest::newRow("schedule week with --day") << "schedule"
                                                  << QStringList{"--res", "10", "--week", "w.csv", "--day", "1"} << 2;
        // An empty --to value is accepted here, while leaving --to out altogether is refused
        // further down.
        QTest::newRow("schedule one") << "schedule"
                                      << QStringList{"--sys", "5", "--res", "8", "--day", "1", "--period", "4",
                                                     "--from", "6:30", "--to", ""}
                                      << 1;
        // A single entry needs --sys, which the --week form does not ask for.
        QTest::newRow("schedule one without --sys") << "schedule"
                                                    << QStringList{"--res", "8", "--day", "1", "--period", "4", "--from",
                                                                   "6:30", "--to", "7:00"}
                                                    << 2;
        // Day 8 and period 0 fall outside what the parser takes, so both give 2.
        QTest::newRow("schedule one, day 8") << "schedule"
                                             << QStringList{"--sys", "5", "--res", "8", "--day", "8", "--period", "4",
                                                            "--from", "6:30", "--to", "7:00"}
                                             << 2;
        QTest::newRow("schedule one, period 0") << "schedule"
                                                << QStringList{"--sys", "5", "--res", "8", "--day", "1", "--period", "0",
                                                               "--from", "6:30", "--to", "7:00"}
                                                << 2;
        // A time written with a dot, 6.30, is refused; only the colon form 6:30 gets through.
        QTest::newRow("schedule one, 6.30") << "schedule"
                                            << QStringList{"--sys", "5", "--res", "8", "--day", "1", "--period", "1",
                                                           "--from", "6.30", "--to", "7:00"}
                                            << 2;
        QTest::newRow("schedule one, no --to") << "schedule"
                                               << QStringList{"--sys", "5", "--res", "8", "--day", "1", "--period", "1",
                                                              "--from", "6:30"}
                                               << 2;
        // Resource 21 is refused for schedule, while 10 is taken in the rows above.
        QTest::newRow("schedule res 21") << "schedule" << QStringList{"--res", "21", "--week", "w.csv"} << 2;
        QTest::newRow("clock") << "clock" << QStringList{"--at", "2016-01-01 07:05"} << 1;
        // With no --at the clock command is still accepted and goes on to the port.
        QTest::newRow("clock, now") << "clock" << QStringList{} << 1;
        // Under the Oslo zone set in commandLines, 02:30 on these two dates does not exist or
        // occurs twice, and both are still accepted.
        QTest::newRow("clock, the hour summer time skips") << "clock" << QStringList{"--at", "2025-03-30 02:30"} << 1;
        QTest::newRow("clock, the hour it repeats") << "clock" << QStringList{"--at", "2025-10-26 02:30"} << 1;
        // 24:00, 30 February and a date with no time are all refused as --at values.
        QTest::newRow("clock, 24:00") << "clock" << QStringList{"--at", "2016-01-01 24:00"} << 2;
        QTest::newRow("clock, 30 February") << "clock" << QStringList{"--at", "2016-02-30 07:05"} << 2;
        QTest::newRow("clock, no time") << "clock" << QStringList{"--at", "2016-01-01"} << 2;
        // The clock's one frame goes to every unit: neither a unit nor a delay is taken.
        QTest::newRow("clock, --sys") << "clock" << QStringList{"--sys", "5"} << 2;
        QTest::newRow("clock, --delay") << "clock" << QStringList{"--delay", "10"} << 2;
        // values takes --sys and --delay, but not --res, and no word that is not an option.
        QTest::newRow("values") << "values" << QStringList{"--sys", "cc", "--delay", "10"} << 1;
        QTest::newRow("values, unknown option") << "values" << QStringList{"--res", "8"} << 2;
        QTest::newRow("values, stray word") << "values" << QStringList{"now"} << 2;
    }
    void commandLines()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        // The port goes after the row's own flags, so no row has to name one, and a row that
        // parses always ends at the failed open.
        args << "--port" << "/nonexistent/tty";
        // Times are read as plain fields, under any zone (this one has summer time).
        const test::LocalZone oslo("Europe/Oslo");
        // The program name comes first and MachinePaths is left at its defaults.
        QCOMPARE(runCommandLine(QStringList{"molvex-cli", command} + args, MachinePaths{}), status);
    }

    void portRequired()
    {
        QCOMPARE(runCommandLine({"molvex-cli", "clock"}, MachinePaths{}), kExitUsage);
        // A port given as a single blank counts as missing, not as a device name to open.
        QCOMPARE(runCommandLine({"molvex-cli", "values", "--port", " "}, MachinePaths{}), kExitUsage);
    }
};

QTEST_GUILESS_MAIN(TestCliCalendarCommands)
#include "test_cli_calendar_commands.moc"
