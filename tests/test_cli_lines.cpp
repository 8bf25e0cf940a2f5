// Several lines at once, the parts that need no line: --port given more than once and
// PORT:SET, the worker's own command line, the records a worker sends its supervisor,
// and why a run failed in one line.
#include "cli/commandline.h"
#include "cli/multilinedownload.h"
#include "cli/workerprotocol.h"
#include "cli/workerreport.h"

#include <QTest>

using namespace molvex;

namespace {

// The base line has no --port, so each row gives its own ports.
const QStringList kBase{"molvex-cli", "download", "--type", "U4", "--version", "0310", "--baud", "115200"};

// "device" or "device|set" for each port, to write the rows short.
QStringList portsAsText(const QList<LinePort> &ports)
{
    // An empty setText gives the device alone, so a trailing | never shows up in the compared
    // text.
    QStringList text;
    for (const LinePort &p : ports)
        text << (p.setText.isEmpty() ? p.device : p.device + '|' + p.setText);
    return text;
}

} // namespace

class TestCliLines : public QObject {
    Q_OBJECT
private slots:
    // The set is told from the device by what follows the last ':'.
    void splitPortSet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("set");
        // With no colon the whole text is the device and the set is empty.
        QTest::newRow("device alone") << "/dev/ttyUSB0" << "/dev/ttyUSB0" << "";
        QTest::newRow("device and range") << "/dev/ttyUSB0:1-4" << "/dev/ttyUSB0" << "1-4";
        QTest::newRow("COM number and set") << "3:1,3,4-7,10" << "3" << "1,3,4-7,10";
        // The blank after the colon is dropped, but the blanks inside the set are kept: ": 1, 2"
        // gives "1, 2".
        QTest::newRow("set with blanks") << "/dev/ttyS0: 1, 2" << "/dev/ttyS0" << "1, 2";
        // The text after the last colon, 1.0-port0, holds letters and a dot, so it is not a set
        // and the whole name stays the device.
        QTest::newRow("by-path name with colons")
            << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"
            << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0" << "";
        QTest::newRow("by-path name and set") << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0:5"
                                              << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0" << "5";
        // A trailing colon with an empty tail ends the device, so /dev/odd:1 can be named without
        // its :1 being read as a set.
        QTest::newRow("device ending in :digits, escaped") << "/dev/odd:1:" << "/dev/odd:1" << "";
        QTest::newRow("device ending in digits, and a set") << "/dev/odd:1:2" << "/dev/odd:1" << "2";
        // Tails holding no digit or holding letters stay part of the device.
        QTest::newRow("tail without a digit") << "/dev/x:-" << "/dev/x:-" << "";
        QTest::newRow("tail with letters") << "/dev/x:1a" << "/dev/x:1a" << "";
        // With nothing before the colon the text is not split at all.
        QTest::newRow("nothing before the colon") << ":1-3" << ":1-3" << "";
        // A URL's own port number is never a set.
        QTest::newRow("network port") << "rfc2217://h:4001" << "rfc2217://h:4001" << "";
        QTest::newRow("network port and set") << "rfc2217://h:4001:1-3" << "rfc2217://h:4001" << "1-3";
        // The set may follow a query such as ?baud=9600, which stays with the device.
        QTest::newRow("raw port with its speed and a set") << "tcp://10.0.0.7:4002?baud=9600:5"
                                                           << "tcp://10.0.0.7:4002?baud=9600" << "5";
        // The colons inside the bracketed IPv6 host are not taken as the set's colon.
        QTest::newRow("IPv6 host and set") << "rfc2217://[::1]:4001:2,4" << "rfc2217://[::1]:4001" << "2,4";
        QTest::newRow("network port with an empty tail") << "rfc2217://h:4001:" << "rfc2217://h:4001" << "";
    }
    void splitPortSet()
    {
        QFETCH(QString, text);
        QFETCH(QString, device);
        QFETCH(QString, set);
        // The molvex:: prefix is needed because this slot has the same name and would hide the
        // free function.
        const LinePort choice = molvex::splitPortSet(text);
        QCOMPARE(choice.device, device);
        QCOMPARE(choice.setText, set);
    }

    void repeatedPorts_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("sendType");
        // A single port with no send flag gives BySysNr.
        QTest::newRow("one port") << QStringList{"--port", "/dev/ttyUSB0"} << QStringList{"/dev/ttyUSB0"}
                                  << int(SendType::BySysNr);
        // A port's own set makes the send type BySet even without --set.
        QTest::newRow("one port with its set") << QStringList{"--port", "/dev/ttyUSB0:1-4"}
                                               << QStringList{"/dev/ttyUSB0|1-4"} << int(SendType::BySet);
        QTest::newRow("two ports, one unit each")
            << QStringList{"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB1", "--sys", "5"}
            << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"} << int(SendType::BySysNr);
        QTest::newRow("each port its own set")
            << QStringList{"--port", "/dev/ttyUSB0:1-4", "--port", "/dev/ttyUSB1:1-6"}
            << QStringList{"/dev/ttyUSB0|1-4", "/dev/ttyUSB1|1-6"} << int(SendType::BySet);
        // A port without its own set uses the common --set, so mixing the two is allowed.
        QTest::newRow("own set beside --set")
            << QStringList{"--set", "1-3", "--port", "/dev/ttyUSB0:7", "--port", "/dev/ttyUSB1"}
            << QStringList{"/dev/ttyUSB0|7", "/dev/ttyUSB1"} << int(SendType::BySet);
        QTest::newRow("three by restart") << QStringList{"--restart", "--port", "1", "--port", "2", "--port", "3"}
                                          << QStringList{"1", "2", "3"} << int(SendType::ByRestart);
        QTest::newRow("two network ports, each its set")
            << QStringList{"--port", "rfc2217://gw:4001:1-3", "--port", "RFC2217://gw:4002:4"}
            << QStringList{"rfc2217://gw:4001|1-3", "rfc2217://gw:4002|4"} << int(SendType::BySet);
        QTest::newRow("a network port beside a device")
            << QStringList{"--port", "socket://gw:4003", "--port", "/dev/ttyUSB0", "--sys", "5"}
            << QStringList{"tcp://gw:4003", "/dev/ttyUSB0"} << int(SendType::BySysNr);
    }
    void repeatedPorts()
    {
        QFETCH(QStringList, extra);
        QFETCH(QStringList, ports);
        QFETCH(int, sendType);
        CommandLine command;
        QString error;
        QVERIFY2(parseCommandLine(kBase + extra, MachinePaths{}, command, &error), qPrintable(error));
        QCOMPARE(portsAsText(command.ports), ports);
        QCOMPARE(int(command.request.sendType), sendType);
        // One port: the request is that port's whole download, as it always was.
        QCOMPARE(command.request.port, command.ports.first().device);
        // setText is only compared when the first port has its own set; otherwise it comes from
        // --set or is empty.
        if (!command.ports.first().setText.isEmpty())
            QCOMPARE(command.request.setText, command.ports.first().setText);
    }

    void portsRefused_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("reason");
        // Duplicates are found by device after the set is split off, so /dev/ttyUSB0 and
        // /dev/ttyUSB0:2 clash.
        QTest::newRow("same port twice") << QStringList{"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB0:2"}
                                         << "--port /dev/ttyUSB0 is given twice";
        QTest::newRow("same COM number twice") << QStringList{"--port", "3", "--port", "3"} << "is given twice";
        // A port's own set is refused beside --sys or --rs232.
        QTest::newRow("own set with --sys") << QStringList{"--sys", "2", "--port", "1:1-3", "--port", "2"}
                                            << "a port's own set goes with --set or alone";
        QTest::newRow("own set with --rs232") << QStringList{"--rs232", "--port", "1:1-3"} << "goes with --set or alone";
        // Once one port has its own set and there is no --set, every other port needs one, and 2:0
        // names no unit.
        QTest::newRow("one port without a set") << QStringList{"--port", "1:1-3", "--port", "2"}
                                                << "--port 2 has no set";
        QTest::newRow("wrong own set") << QStringList{"--port", "1:1-3", "--port", "2:0"} << "--port 2:0 needs a set";
        QTest::newRow("set with no port") << QStringList{"--port", ":"} << "--port needs a COM number or a device path";
        QTest::newRow("same network port twice")
            << QStringList{"--port", "rfc2217://gw:4001", "--port", "rfc2217://gw:4001:2"} << "is given twice";
        // A network port must carry its TCP port number, and only known schemes are taken.
        QTest::newRow("network port without its number") << QStringList{"--port", "rfc2217://gw"}
                                                         << "needs a TCP port number";
        QTest::newRow("unknown kind of network port") << QStringList{"--port", "http://gw:80"} << "unknown kind of port";
        // A worker serves exactly one port.
        QTest::newRow("worker with two ports") << QStringList{"--port", "1", "--port", "2", "--worker", "x"}
                                               << "--worker takes one --port";
    }
    void portsRefused()
    {
        QFETCH(QStringList, extra);
        QFETCH(QString, reason);
        CommandLine command;
        QString error;
        QVERIFY(!parseCommandLine(kBase + extra, MachinePaths{}, command, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void readTakesOnePort()
    {
        CommandLine command;
        QString error;
        // read and write talk to one unit, so a second --port is refused.
        QVERIFY(!parseCommandLine({"molvex-cli", "read", "--port", "1", "--port", "2", "serial"}, MachinePaths{}, command, &error));
        QVERIFY2(error.contains("read takes one --port"), qPrintable(error));
    }

    // A worker's command line makes the same download for its port as the command did:
    // every choice survives the trip, the port's own set replaces the common one.
    void workerGetsTheSameDownload_data()
    {
        // Each row gives at least two ports, so the loop below builds more than one worker.
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("by system number, delays, answers")
            << QStringList{"--port", "1", "--port", "/dev/ttyUSB1", "--sys", "12", "--send-delay", "7",
                           "--repeat-delay", "250", "--return-delay", "9", "--yes", "--force", "--auto-reset"};
        QTest::newRow("own sets and --set")
            << QStringList{"--port", "/dev/a:1-3", "--port", "/dev/b", "--set", "4,5", "--no", "--verbose"};
        QTest::newRow("by restart with a serial")
            << QStringList{"--port", "/dev/a", "--port", "/dev/b", "--restart", "--serial", "AB12CD", "--auto-reset"};
        QTest::newRow("RS-232") << QStringList{"--port", "/dev/a", "--port", "/dev/b", "--rs232"};
    }
    void workerGetsTheSameDownload()
    {
        QFETCH(QStringList, extra);
        CommandLine command;
        QString error;
        QVERIFY2(parseCommandLine(kBase + extra, MachinePaths{}, command, &error), qPrintable(error));
        // Each port's arguments from workerArguments must parse again into a one-port line tagged
        // with the given name.
        for (int i = 0; i < command.ports.size(); ++i) {
            CommandLine worker;
            const QStringList args = workerArguments(command, i, "tag");
            // workerArguments returns the arguments without the program name, so molvex-cli is put
            // in front here.
            QVERIFY2(parseCommandLine(QStringList{"molvex-cli"} + args, MachinePaths{}, worker, &error), qPrintable(error));
            QCOMPARE(worker.ports.size(), 1);
            QCOMPARE(worker.workerTag, QString("tag"));
            QCOMPARE(worker.request.logTag, QString("tag"));
            const LinePort &port = command.ports.at(i);
            QCOMPARE(worker.request.port, port.device);
            QCOMPARE(int(worker.request.sendType), int(command.request.sendType));
            // For BySet the worker gets the port's own set if it has one, otherwise the common
            // --set.
            if (command.request.sendType == SendType::BySet)
                QCOMPARE(worker.request.setText, port.setText.isEmpty() ? command.request.setText : port.setText);
            QCOMPARE(worker.request.sysNr, command.request.sysNr);
            QCOMPARE(worker.request.baud, command.request.baud);
            QCOMPARE(worker.request.serialField, command.request.serialField);
            QCOMPARE(worker.request.autoReset, command.request.autoReset);
            QVERIFY(worker.request.delays == command.request.delays);
            QCOMPARE(int(worker.request.sameVersionAnswer), int(command.request.sameVersionAnswer));
            QCOMPARE(worker.force, command.force);
            QCOMPARE(worker.verbose, command.verbose);
            QCOMPARE(worker.typeCode, command.typeCode);
            QCOMPARE(worker.version, command.version);
        }
    }

    void portFileTag_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("tag");
        // The leading slash is dropped and the remaining slashes, colons and blanks become
        // underscores; dots and dashes stay, so /tmp/my lines/../x gives tmp_my_lines_.._x.
        QTest::newRow("USB adapter") << "/dev/ttyUSB0" << "dev_ttyUSB0";
        QTest::newRow("pseudo-terminal") << "/dev/pts/3" << "dev_pts_3";
        QTest::newRow("COM number") << "3" << "3";
        QTest::newRow("by-path name")
            << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0" << "dev_serial_by-path_pci-0000_00_14.0-usb-0_2_1.0-port0";
        QTest::newRow("blanks and dots stay in the folder") << "/tmp/my lines/../x" << "tmp_my_lines_.._x";
    }
    void portFileTag()
    {
        QFETCH(QString, device);
        QFETCH(QString, tag);
        QCOMPARE(molvex::portFileTag(device), tag);
    }

    // Every record reads back as written; a line that is not a record, or a damaged
    // one, is no record (the supervisor prints it as a line of the log).
    void recordsRoundTrip()
    {
        // Each builder ends its record with a newline, while parseWorkerRecord takes a line
        // without one, so the last byte is cut.
        auto line = [](QByteArray record) { return record.chopped(1); }; // without '\n'
        std::optional<WorkerRecord> r = parseWorkerRecord(line(startRecord("A3")));
        QVERIFY(r && r->kind == WorkerRecord::Kind::Start);
        QCOMPARE(r->unit, QByteArray("A3"));
        // A progress record carries lines sent and line count, here 120 of 2000.
        r = parseWorkerRecord(line(progressRecord("07", 120, 2000)));
        QVERIFY(r && r->kind == WorkerRecord::Kind::Progress);
        QCOMPARE(r->unit, QByteArray("07"));
        QCOMPARE(r->linesSent, 120);
        QCOMPARE(r->lineCount, 2000);
        // Each of the three verdicts must come back as the same value.
        for (UnitVerdict verdict : {UnitVerdict::Verified, UnitVerdict::NotVerified, UnitVerdict::NotTransferred}) {
            r = parseWorkerRecord(line(unitRecord({"C3", verdict})));
            QVERIFY(r && r->kind == WorkerRecord::Kind::Unit);
            QCOMPARE(r->unit, QByteArray("C3"));
            QCOMPARE(int(r->verdict), int(verdict));
        }
        // Tabs and line breaks in the failure text are turned into spaces, so the record stays one
        // line: the tab becomes one space and CR LF becomes two.
        r = parseWorkerRecord(line(failureRecord("Port /dev/x was lost:\tgone\r\nreally")));
        QVERIFY(r && r->kind == WorkerRecord::Kind::Failure);
        QCOMPARE(r->text, QString("Port /dev/x was lost: gone  really"));
    }
    void notRecords_data()
    {
        QTest::addColumn<QByteArray>("line");
        // A record begins with the mark byte \x1f; a line without it is log text, even when it
        // reads like a record.
        QTest::newRow("log line") << QByteArray("File transfered OK");
        QTest::newRow("log line with the keyword") << QByteArray("progress\t07\t1\t2");
        QTest::newRow("unknown keyword") << QByteArray("\x1fstatus\t07");
        // Progress needs two counts, written as digits and not negative.
        QTest::newRow("progress short of a field") << QByteArray("\x1fprogress\t07\t1");
        QTest::newRow("progress with a word for a count") << QByteArray("\x1fprogress\t07\tten\t20");
        QTest::newRow("negative count") << QByteArray("\x1fprogress\t07\t-1\t20");
        // Verdicts must be known words, start needs a unit, and the mark byte alone is no record.
        QTest::newRow("unknown verdict") << QByteArray("\x1funit\t07\tfine");
        QTest::newRow("start without a unit") << QByteArray("\x1fstart");
        QTest::newRow("mark alone") << QByteArray("\x1f");
    }
    void notRecords()
    {
        QFETCH(QByteArray, line);
        // A line that is not a record yields an empty optional.
        QVERIFY(!parseWorkerRecord(line));
    }

    void runFailure_data()
    {
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("logFileError");
        QTest::addColumn<QStringList>("activity");
        QTest::addColumn<QString>("failure");
        // The same activity lines go to every row except the last, so each row shows which cause
        // wins over the log.
        const QStringList silent{"Start download sysnr 01", "Could not get version number", "Downloading stopped",
                                 "File transfer finished"};
        // A verified run has no failure text, whatever the log says.
        QTest::newRow("verified") << true << false << "" << "" << "" << silent << "";
        QTest::newRow("signal") << false << true << "SIGINT" << "" << "" << silent << "Stopped by SIGINT";
        // The box message is returned as it stands.
        QTest::newRow("box") << false << false << "" << "Port /dev/x was lost: gone" << "" << silent
                             << "Port /dev/x was lost: gone";
        // Stopped with no signal gives the same-version refusal, with its hint about --yes.
        QTest::newRow("version question No") << false << true << "" << "" << "" << silent
                                             << "Downloading stopped: the unit has this version already (--yes sends it anyway)";
        // A log file error is wrapped as a failure to write the download log.
        QTest::newRow("log file") << false << false << "" << "" << "log/F.txt: Permission denied" << silent
                                  << "Could not write download log file log/F.txt: Permission denied";
        // The latest line that gives a reason is picked, Could not get version number, and the two
        // lines after it are passed over.
        QTest::newRow("last line that says why") << false << false << "" << "" << "" << silent
                                                 << "Could not get version number";
        // With nothing logged the general message is all that is left.
        QTest::newRow("nothing logged") << false << false << "" << "" << "" << QStringList{}
                                        << "not every unit was verified";
    }
    void runFailure()
    {
        QFETCH(bool, verified);
        QFETCH(bool, stopped);
        QFETCH(QString, signal);
        QFETCH(QString, box);
        QFETCH(QString, logFileError);
        QFETCH(QStringList, activity);
        QFETCH(QString, failure);
        RunOutcome outcome;
        outcome.allVerified = verified;
        outcome.stopped = stopped;
        outcome.logFileError = logFileError;
        // The signal name and box message are passed beside the outcome, not stored in it.
        QCOMPARE(molvex::runFailure(outcome, signal, box, activity), failure);
    }
};

QTEST_GUILESS_MAIN(TestCliLines)
#include "test_cli_lines.moc"
