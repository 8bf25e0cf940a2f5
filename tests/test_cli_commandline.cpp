// molvex-cli's command line: what becomes a request, and what is refused before any
// port is opened.
#include "cli/commandline.h"

#include <QTest>

using namespace molvex;

namespace {

// The base line names a port, type and version but no --baud, so every row adds its speed or
// expects the missing-baud error; the version is kept as the text 0310.
const QStringList kBase{"molvex-cli", "download", "--port", "3", "--type", "U4", "--version", "0310"};

} // namespace

class TestCliCommandLine : public QObject {
    Q_OBJECT
private slots:
    void refused_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("reason");
        // With nothing added, kBase alone fails on the missing --baud.
        QTest::newRow("no baud") << QStringList{} << "--baud is required";
        // A speed the list does not hold and a word in place of a number get the same message.
        QTest::newRow("a speed the box does not offer") << QStringList{"--baud", "12345"} << "--baud needs one of";
        QTest::newRow("a speed that is no number") << QStringList{"--baud", "fast"} << "--baud needs one of";
        // These rows show a set must be numbers up to 359 joined by commas and ascending ranges:
        // an empty item, letters, 400, the reversed range 7-4 and a blank are all refused.
        QTest::newRow("set with an empty item") << QStringList{"--baud", "57600", "--set", "1,,2"} << "--set needs";
        QTest::newRow("set of letters") << QStringList{"--baud", "57600", "--set", "a-b"} << "--set needs";
        QTest::newRow("set above 359") << QStringList{"--baud", "57600", "--set", "1,400"} << "--set needs";
        QTest::newRow("set that names no unit") << QStringList{"--baud", "57600", "--set", "7-4"} << "--set needs";
        QTest::newRow("blank set") << QStringList{"--baud", "57600", "--set", " "} << "--set needs";
        // System number 0 is refused; valid numbers start at 1.
        QTest::newRow("system number 0") << QStringList{"--baud", "57600", "--sys", "0"} << "--sys needs";
        // --sys and --rs232 each choose how to send, and only one of them may be given.
        QTest::newRow("two send types") << QStringList{"--baud", "57600", "--sys", "2", "--rs232"} << "choose one of";
        // --serial is refused unless --restart is also given.
        QTest::newRow("serial without restart") << QStringList{"--baud", "57600", "--serial", "123456"}
                                                << "--serial goes with --restart";
        QTest::newRow("yes and no") << QStringList{"--baud", "57600", "--yes", "--no"} << "choose --yes or --no";
        // The repeat delay cannot be negative.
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
        // parseCommandLine returns false and fills error; only a substring of the message is
        // checked, so the wording around it may change.
        QVERIFY(!parseCommandLine(kBase + extra, MachinePaths{}, command, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void missingCommandOrFlag_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        // A bare program name, an unknown command and a download with every flag but --port each
        // stop the parse.
        QTest::newRow("nothing") << QStringList{"molvex-cli"} << "say what to do";
        QTest::newRow("another command") << QStringList{"molvex-cli", "upload"} << "unknown command";
        // This line gives --baud and everything else, so the only thing missing is the port.
        QTest::newRow("no port") << QStringList{"molvex-cli", "download", "--type", "U4", "--version", "1", "--baud", "9600"}
                                 << "--port is required";
    }
    void missingCommandOrFlag()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        CommandLine command;
        QString error;
        QVERIFY(!parseCommandLine(arguments, MachinePaths{}, command, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void request_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("sendType");
        QTest::addColumn<QString>("baud");
        // The send type follows from the flag: --sys gives BySysNr, --set BySet, --restart
        // ByRestart and --rs232 Rs232; the baud is kept as text.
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
        // Every row also gets --repeat-delay 250 and --no, so the delay and answer checks below
        // hold for all send types.
        QVERIFY2(parseCommandLine(kBase + extra + QStringList{"--repeat-delay", "250", "--no"}, MachinePaths{}, command, &error),
                 qPrintable(error));
        QCOMPARE(int(command.request.sendType), sendType);
        QCOMPARE(command.request.baud, baud);
        // The port keeps the text it was given, 3, and is not turned into a device path.
        QCOMPARE(command.request.port, QString("3"));
        // Only the repeat delay is given, so the middle value is 250 and the two delays not given
        // come out as 3 each.
        QCOMPARE(command.request.delays, (LinkDelays{3, 250, 3}));
        // --no is stored as the preset answer to the same-version question.
        QCOMPARE(int(command.request.sameVersionAnswer), int(PresetAnswer::No));
        // Type code and version are held on CommandLine itself, not on its request.
        QCOMPARE(command.typeCode, QString("U4"));
        QCOMPARE(command.version, QString("0310"));
    }

    // read and write: what the request holds. sysNr is the Sys nr cell (a code becomes
    // its number); items keep their order, without repeats.
    void unitInfoRequest_data()
    {
        // Each row gives the command's words after the program name; --json is added to all of
        // them by unitInfoRequest.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("sysNr");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("baud");
        // The enum values are stored as int because the data columns are declared as int.
        const int read = int(CommandLine::Command::Read);
        const int write = int(CommandLine::Command::Write);
        // Without --sys the target is cc, and without --baud the speed is 9600.
        QTest::newRow("read, any unit") << QStringList{"read", "--port", "3", "sysnr", "version"} << read << "cc"
                                        << QStringList{"sysnr", "version"} << QString() << "9600";
        // res:03 is stored as res:3, so the later res:3 repeats it and is dropped; the result is
        // resources, res:3, serial, checksum2.
        QTest::newRow("read, order kept, repeats dropped")
            << QStringList{"read", "--port", "3", "--sys", "7", "resources", "res:03", "serial", "res:3", "checksum2"}
            << read << "7" << QStringList{"resources", "res:3", "serial", "checksum2"} << QString() << "9600";
        // The code C3 is stored as 123, and --baud 57600 replaces the default.
        QTest::newRow("read, a code") << QStringList{"read", "--port", "3", "--sys", "C3", "checksum1", "--baud", "57600"}
                                      << read << "123" << QStringList{"checksum1"} << QString() << "57600";
        // Code 07 loses its leading zero and becomes 7.
        QTest::newRow("read, code 07") << QStringList{"read", "--port", "3", "--sys", "07", "res:34"} << read << "7"
                                       << QStringList{"res:34"} << QString() << "9600";
        // cc may be given on purpose, and --sys may come before --port.
        QTest::newRow("read, cc") << QStringList{"read", "--sys", "cc", "--port", "3", "res:1"} << read << "cc"
                                  << QStringList{"res:1"} << QString() << "9600";
        // For write serial the value goes to value, items stay empty, and --sys may follow the
        // value.
        QTest::newRow("write serial") << QStringList{"write", "--port", "3", "serial", "123", "--sys", "359"} << write
                                      << "359" << QStringList{} << "123" << "9600";
        // A serial of letters may be written, and cc is taken as its target.
        QTest::newRow("write serial to any unit")
            << QStringList{"write", "--port", "3", "serial", "ABCDEF", "--sys", "cc"} << write << "cc" << QStringList{}
            << "ABCDEF" << "9600";
        // For write sysnr the new number A3 is the value, sysNr stays cc, and --serial says which
        // unit to change.
        QTest::newRow("write sysnr") << QStringList{"write", "--port", "3", "sysnr", "A3", "--serial", "100005"}
                                     << write << "cc" << QStringList{} << "A3" << "9600";
    }
    void unitInfoRequest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, command);
        QFETCH(QString, sysNr);
        QFETCH(QStringList, items);
        QFETCH(QString, value);
        QFETCH(QString, baud);
        CommandLine out;
        QString error;
        // --json is added after the row's words, so every row must end with json set.
        QVERIFY2(parseCommandLine(QStringList{"molvex-cli"} + arguments + QStringList{"--json"}, MachinePaths{}, out, &error),
                 qPrintable(error));
        QCOMPARE(int(out.command), command);
        QCOMPARE(out.info.port, QString("3"));
        QCOMPARE(out.info.sysNr, sysNr);
        QCOMPARE(out.info.items, items);
        QCOMPARE(out.info.value, value);
        QCOMPARE(out.info.baud, baud);
        QVERIFY(out.info.json);
    }

    void writeSysNrTakesSerialAndType()
    {
        CommandLine out;
        QString error;
        // The port is a device path here rather than a COM number, and --json is left out on
        // purpose.
        QVERIFY2(parseCommandLine({"molvex-cli", "write", "--port", "/dev/ttyUSB0", "sysnr", "7", "--serial", "12",
                                   "--type", "D2"},
                                  MachinePaths{}, out, &error),
                 qPrintable(error));
        // writeSerial false marks this as a system number write, not a serial write.
        QVERIFY(!out.info.writeSerial);
        QCOMPARE(out.info.serial, QString("12"));
        QCOMPARE(out.info.typeCode, QString("D2"));
        QCOMPARE(out.info.port, QString("/dev/ttyUSB0"));
        QVERIFY(!out.info.json);
    }

    // Refused before the port is opened.
    void unitInfoRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        // read needs at least one item, and an unknown one is named in quotes in the message.
        QTest::newRow("read nothing") << QStringList{"read", "--port", "3"} << "say what to read";
        QTest::newRow("read something unknown") << QStringList{"read", "--port", "3", "serial", "colour"}
                                                << "nothing to read called \"colour\"";
        // A resource number must be from 1 to 34; 35, an empty number and x1 fail the same way.
        QTest::newRow("resource 0") << QStringList{"read", "--port", "3", "res:0"} << "res:N needs a resource from 1 to 34";
        QTest::newRow("resource 35") << QStringList{"read", "--port", "3", "res:35"} << "res:N needs";
        QTest::newRow("resource without number") << QStringList{"read", "--port", "3", "res:"} << "res:N needs";
        QTest::newRow("resource of letters") << QStringList{"read", "--port", "3", "res:x1"} << "res:N needs";
        QTest::newRow("read without port") << QStringList{"read", "serial"} << "--port is required";
        // --sys refuses 360, 0 and the code 00, and takes cc only in lower case, so CC is refused.
        QTest::newRow("system number 360") << QStringList{"read", "--port", "3", "--sys", "360", "serial"} << "--sys needs";
        QTest::newRow("system number 0") << QStringList{"read", "--port", "3", "--sys", "0", "serial"} << "--sys needs";
        QTest::newRow("code 00") << QStringList{"read", "--port", "3", "--sys", "00", "serial"} << "--sys needs";
        QTest::newRow("CC") << QStringList{"read", "--port", "3", "--sys", "CC", "serial"} << "--sys needs";
        // 4800 is not among the offered speeds, so read refuses it too.
        QTest::newRow("baud not in the box") << QStringList{"read", "--port", "3", "--baud", "4800", "serial"}
                                             << "--baud needs one of";
        // Download flags such as --version and --serial are named in the refusal when given to
        // read.
        QTest::newRow("download flag on read") << QStringList{"read", "--port", "3", "--version", "1", "serial"}
                                               << "--version does not go with read";
        QTest::newRow("serial on read") << QStringList{"read", "--port", "3", "--serial", "1", "serial"}
                                        << "--serial does not go with read";
        // write needs an item, and version is not one it can write.
        QTest::newRow("write nothing") << QStringList{"write", "--port", "3"} << "say what to write";
        QTest::newRow("write something unknown") << QStringList{"write", "--port", "3", "version", "1"}
                                                 << "nothing to write called";
        QTest::newRow("write serial without value") << QStringList{"write", "--port", "3", "serial", "--sys", "1"}
                                                    << "write serial needs its VALUE";
        // A serial must be 1 to 6 characters, so 1234567 is refused, and write serial must also
        // have --sys.
        QTest::newRow("serial of 7 characters") << QStringList{"write", "--port", "3", "serial", "1234567", "--sys", "1"}
                                                << "the serial number needs 1 to 6 characters";
        QTest::newRow("write serial without sys") << QStringList{"write", "--port", "3", "serial", "123456"}
                                                  << "write serial needs --sys";
        QTest::newRow("write serial, bad sys") << QStringList{"write", "--port", "3", "serial", "1", "--sys", "x"}
                                               << "--sys needs";
        // A second value after the serial is refused and quoted in the message.
        QTest::newRow("write serial, two values") << QStringList{"write", "--port", "3", "serial", "1", "2", "--sys", "1"}
                                                  << "unexpected argument \"2\"";
        QTest::newRow("write sysnr without new") << QStringList{"write", "--port", "3", "sysnr", "--serial", "1"}
                                                 << "write sysnr needs its NEW";
        // The new system number may be neither 360 nor cc.
        QTest::newRow("write sysnr 360") << QStringList{"write", "--port", "3", "sysnr", "360", "--serial", "1"}
                                         << "the new system number needs";
        QTest::newRow("write sysnr cc") << QStringList{"write", "--port", "3", "sysnr", "cc", "--serial", "1"}
                                        << "the new system number needs";
        QTest::newRow("write sysnr without serial") << QStringList{"write", "--port", "3", "sysnr", "7"}
                                                    << "write sysnr needs --serial";
        // For write sysnr, --serial picks the unit and is held to at most 6 characters.
        QTest::newRow("write sysnr, serial of 7") << QStringList{"write", "--port", "3", "sysnr", "7", "--serial", "1234567"}
                                                  << "--serial needs at most 6 characters";
        // --sys and write sysnr shut each other out, as do --type and write serial.
        QTest::newRow("write sysnr with sys") << QStringList{"write", "--port", "3", "sysnr", "7", "--serial", "1",
                                                             "--sys", "5"}
                                              << "--sys does not go with write sysnr";
        QTest::newRow("type on write serial") << QStringList{"write", "--port", "3", "serial", "1", "--sys", "1",
                                                             "--type", "D2"}
                                              << "--type does not go with write serial";
        // --json is refused on download; only read and write take it.
        QTest::newRow("json on download") << QStringList{"download", "--port", "3", "--type", "U4", "--version", "1",
                                                         "--baud", "9600", "--json"}
                                          << "--json goes with read and write";
    }
    void unitInfoRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        CommandLine out;
        QString error;
        QVERIFY(!parseCommandLine(QStringList{"molvex-cli"} + arguments, MachinePaths{}, out, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestCliCommandLine)
#include "test_cli_commandline.moc"
