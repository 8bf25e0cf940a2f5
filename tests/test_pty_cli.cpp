// molvex-cli against molvex-unitsim over a pseudo-terminal: the real serial port and the
// real clock, end to end. The whole download includes the unit's 15 s boot wait.
#include "childprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace test = molvex::test;

namespace {

const QString kBin = QStringLiteral(MOLVEX_BIN_DIR);
const QByteArray kFirmware = ":0400000001020304F2\r\n:04000400AABBCCDDEA\r\n:04000800112233444A\r\n:00000001FF\r\n";

struct Line {
    QTemporaryDir dir;
    QString link = dir.filePath("ttyUNIT");
    test::ChildProcess sim;

    // Starts the simulator with these units; the link appears in the temporary directory.
    bool start(const QStringList &units) { return test::startUnitSim(sim, link, units); }
};

struct CliRun {
    int exitCode = -1;
    QStringList out;
    QString err;
};

CliRun runCli(const QString &workDir, const QStringList &args, int timeoutMs = 120'000)
{
    QProcess cli;
    cli.setWorkingDirectory(workDir);
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.start(kBin + "/molvex-cli", args);
    CliRun r;
    if (!cli.waitForStarted(5000) || !cli.waitForFinished(timeoutMs)) {
        cli.kill();
        cli.waitForFinished();
        r.err = "molvex-cli did not finish";
        return r;
    }
    r.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    r.out = QString::fromLocal8Bit(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    r.err = QString::fromLocal8Bit(cli.readAllStandardError());
    return r;
}

// U40310.HEX in the folder, holding the test image.
bool writeFirmware(const QString &dir)
{
    QFile file(dir + "/U40310.HEX");
    return file.open(QIODevice::WriteOnly) && file.write(kFirmware) == kFirmware.size();
}

} // namespace

class TestPtyCli : public QObject {
    Q_OBJECT

private slots:
    void wholeDownload()
    {
        Line line;
        QVERIFY(line.start({"sys=7,after=0310"}));
        QVERIFY(writeFirmware(line.dir.path()));

        const CliRun r = runCli(line.dir.path(), {"download", "--port", line.link, "--baud", "115200", "--type", "U4",
                                                  "--version", "0310", "--sys", "7"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out.mid(0, 10),
                 (QStringList{"Start download sysnr 07", "Version no is: U40305", "Get version  no",
                              "Set return delay to  3", "Get program version  no", "Bootloader ver. nr. is: U40100",
                              "Set baud to  115200", "Initiate download", "Downloading file to unit",
                              "Wait for unit to boot up"}));
        QCOMPARE(r.out.value(10), QString("Version no is: U40310"));
        QVERIFY(r.out.value(11).startsWith("Stored check sum: "));
        QVERIFY(r.out.value(12).startsWith("Calculated check sum : "));
        QCOMPARE(r.out.mid(13), (QStringList{"File transfered OK", "File transfer finished"}));

        const QStringList logs = QDir(line.dir.filePath("log")).entryList(QDir::Files);
        QCOMPARE(logs.size(), 1);
        QVERIFY(logs.first().startsWith("File_Download") && logs.first().endsWith(".txt"));
        QFile log(line.dir.filePath("log/" + logs.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), (r.out.join("\r\n") + "\r\n").toLatin1());
    }

    void portThatIsNotThere()
    {
        QTemporaryDir dir;
        QVERIFY(writeFirmware(dir.path()));
        const QString missing = dir.filePath("ttyNONE");
        const CliRun r = runCli(dir.path(), {"download", "--port", missing, "--baud", "57600", "--type", "U4",
                                             "--version", "0310"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Error: Com nr " + missing + " is open .Stopp other programs that use this port"),
                 qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // The unit goes away during the transfer: the line is given up, the run fails.
    void unitVanishesMidTransfer()
    {
        Line line;
        QVERIFY(line.start({"sys=1,vanish=2"}));
        QVERIFY(writeFirmware(line.dir.path()));
        const CliRun r = runCli(line.dir.path(), {"download", "--port", line.link, "--baud", "115200", "--type", "U4",
                                                  "--version", "0310"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains("Downloading file to unit"), qPrintable(r.out.join('\n')));
        QVERIFY2(r.out.contains("File transfer failed"), qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out.last(), QString("File transfer finished"));
    }

    void wrongUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no command") << QStringList{} << "say what to do";
        QTest::newRow("no port") << QStringList{"download", "--type", "U4", "--version", "0310", "--baud", "9600"}
                                 << "--port is required";
        QTest::newRow("two send types") << QStringList{"download", "--port", "1", "--type", "U4", "--version", "0310",
                                                       "--baud", "9600", "--sys", "2", "--set", "1-3"}
                                        << "choose one of";
        QTest::newRow("system number out of range")
            << QStringList{"download", "--port", "1", "--type", "U4", "--version", "0310", "--baud", "9600", "--sys", "360"}
            << "--sys needs a whole number from 1 to 359";
        QTest::newRow("unknown option") << QStringList{"download", "--bogus"} << "bogus";
    }
    void wrongUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const CliRun r = runCli(dir.path(), args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QCOMPARE(r.err.count('\n'), 1);
    }
};

QTEST_GUILESS_MAIN(TestPtyCli)
#include "test_pty_cli.moc"
