// molvex-cli's command line: what becomes a request, and what is refused before any
// port is opened.
#include "cli/commandline.h"

#include <QTest>

using namespace molvex;

namespace {

const QStringList kBase{"molvex-cli", "download", "--port", "3", "--type", "U4", "--version", "0310"};

} // namespace

class TestCliCommandLine : public QObject {
    Q_OBJECT
private slots:
    void refused_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no baud") << QStringList{} << "--baud is required";
        QTest::newRow("a speed the box does not offer") << QStringList{"--baud", "12345"} << "--baud needs one of";
        QTest::newRow("a speed that is no number") << QStringList{"--baud", "fast"} << "--baud needs one of";
        QTest::newRow("set with an empty item") << QStringList{"--baud", "57600", "--set", "1,,2"} << "--set needs";
        QTest::newRow("set of letters") << QStringList{"--baud", "57600", "--set", "a-b"} << "--set needs";
        QTest::newRow("set above 359") << QStringList{"--baud", "57600", "--set", "1,400"} << "--set needs";
        QTest::newRow("set that names no unit") << QStringList{"--baud", "57600", "--set", "7-4"} << "--set needs";
        QTest::newRow("blank set") << QStringList{"--baud", "57600", "--set", " "} << "--set needs";
        QTest::newRow("system number 0") << QStringList{"--baud", "57600", "--sys", "0"} << "--sys needs";
        QTest::newRow("two send types") << QStringList{"--baud", "57600", "--sys", "2", "--rs232"} << "choose one of";
        QTest::newRow("serial without restart") << QStringList{"--baud", "57600", "--serial", "123456"}
                                                << "--serial goes with --restart";
        QTest::newRow("yes and no") << QStringList{"--baud", "57600", "--yes", "--no"} << "choose --yes or --no";
        QTest::newRow("negative delay") << QStringList{"--baud", "57600", "--repeat-delay", "-1"}
                                        << "--repeat-delay needs";
        QTest::newRow("unknown flag") << QStringList{"--baud", "57600", "--fast"} << "Unknown option";
    }
    void refused()
    {
        QFETCH(QStringList, extra);
        QFETCH(QString, reason);
        CommandLine command;
        QString error;
        QVERIFY(!parseCommandLine(kBase + extra, command, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void missingCommandOrFlag_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << QStringList{"molvex-cli"} << "say what to do";
        QTest::newRow("another command") << QStringList{"molvex-cli", "upload"} << "unknown command";
        QTest::newRow("no port") << QStringList{"molvex-cli", "download", "--type", "U4", "--version", "1", "--baud", "9600"}
                                 << "--port is required";
    }
    void missingCommandOrFlag()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        CommandLine command;
        QString error;
        QVERIFY(!parseCommandLine(arguments, command, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void request_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("sendType");
        QTest::addColumn<QString>("baud");
        QTest::newRow("one unit") << QStringList{"--baud", "115200", "--sys", "7"} << int(SendType::BySysNr) << "115200";
        QTest::newRow("a set") << QStringList{"--baud", "57600", "--set", "1,3,4-7"} << int(SendType::BySet) << "57600";
        QTest::newRow("restart") << QStringList{"--baud", "230400", "--restart"} << int(SendType::ByRestart)
                                 << "230400";
        // RS-232 stays at 9600, as the window's baud box does.
        QTest::newRow("RS-232 without a speed") << QStringList{"--rs232"} << int(SendType::Rs232) << "9600";
        QTest::newRow("RS-232 with any speed") << QStringList{"--rs232", "--baud", "57600"} << int(SendType::Rs232)
                                               << "9600";
    }
    void request()
    {
        QFETCH(QStringList, extra);
        QFETCH(int, sendType);
        QFETCH(QString, baud);
        CommandLine command;
        QString error;
        QVERIFY2(parseCommandLine(kBase + extra + QStringList{"--repeat-delay", "250", "--no"}, command, &error),
                 qPrintable(error));
        QCOMPARE(int(command.request.sendType), sendType);
        QCOMPARE(command.request.baud, baud);
        QCOMPARE(command.request.port, QString("3"));
        QCOMPARE(command.request.delays, (LinkDelays{3, 250, 3}));
        QCOMPARE(int(command.request.sameVersionAnswer), int(PresetAnswer::No));
        QCOMPARE(command.typeCode, QString("U4"));
        QCOMPARE(command.version, QString("0310"));
    }
};

QTEST_GUILESS_MAIN(TestCliCommandLine)
#include "test_cli_commandline.moc"
