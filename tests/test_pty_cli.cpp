// molvex-cli against molvex-unitsim over a pseudo-terminal: the real serial port and the
// real clock, end to end. The whole download includes the unit's 15 s boot wait.
#include "childprocess.h"
#include "link/comports.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

// U40310.HEX with this many data records of 16 bytes and the end record: at 57600 baud
// over a pseudo-terminal, 300 lines keep the transfer going for some seconds.
bool writeLongFirmware(const QString &dir, int records)
{
    QByteArray text;
    for (int i = 0; i < records; ++i) {
        QByteArray record = QByteArray::fromHex("10") + char((i * 16) >> 8) + char(i * 16) + '\0';
        for (int b = 0; b < 16; ++b)
            record += char(i + b);
        quint8 sum = 0;
        for (char c : std::as_const(record))
            sum += quint8(c);
        record += char(-sum);
        text += ':' + record.toHex().toUpper() + "\r\n";
    }
    text += ":00000001FF\r\n";
    QFile file(dir + "/U40310.HEX");
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Whether another program could take the device now: no lock file of ours left, not in
// exclusive mode, no flock. Empty when free, otherwise what holds it.
QString heldBy(const QString &device, const QString &lockName)
{
    for (const QString &dir : molvex::lockDirectories()) {
        if (QFile::exists(dir + '/' + lockName))
            return "lock file " + dir + '/' + lockName;
    }
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("open: %1").arg(qt_error_string(errno));
    QString why;
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        why = "exclusive mode (TIOCEXCL)";
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        why = "flock";
    ::close(fd);
    return why;
}

// molvex-cli under way in the background, its output collected as it comes.
struct RunningCli {
    QProcess process;
    QByteArray out;
    QByteArray err;

    bool start(const QString &workDir, const QStringList &args)
    {
        process.setWorkingDirectory(workDir);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(kBin + "/molvex-cli", args);
        return process.waitForStarted(5000);
    }
    void collect()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }
    // True once the text is on standard output (or standard error); false when the
    // program ended or the time ran out first.
    bool waitFor(const QByteArray &text, bool onErr = false, int timeoutMs = 30'000)
    {
        auto seen = [&] {
            collect();
            return (onErr ? err : out).contains(text);
        };
        if (!QTest::qWaitFor([&] { return seen() || process.state() == QProcess::NotRunning; }, timeoutMs))
            return false;
        return seen();
    }
    void send(int signo) { ::kill(pid_t(process.processId()), signo); }
    // The exit status, or -1 when it did not end normally in time.
    int finish(int timeoutMs)
    {
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        collect();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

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
        // Not "in use": the reason is the real one.
        QVERIFY2(r.err.contains("Error: Com nr " + missing + " cannot be opened: " + missing +
                                ": No such file or directory"),
                 qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // The unit's line goes away during the transfer (the simulator closes its terminal):
    // the run ends at once, says so, and keeps its record.
    void lineVanishesMidTransfer()
    {
        Line line;
        QVERIFY(line.start({"sys=1,vanish=2"}));
        QVERIFY(writeFirmware(line.dir.path()));
        const CliRun r = runCli(line.dir.path(), {"download", "--port", line.link, "--baud", "115200", "--type", "U4",
                                                  "--version", "0310"});
        QCOMPARE(r.exitCode, 1);
        const QString all = r.out.join('\n') + "\n" + r.err;
        QVERIFY2(r.out.contains("Downloading file to unit"), qPrintable(all));
        const QStringList lost = r.out.filter(" was lost: ");
        QCOMPARE(lost.size(), 1);
        QVERIFY2(lost.first().startsWith("Port " + line.link), qPrintable(all));
        QCOMPARE(r.out.last(), QString("File transfer finished"));
        QVERIFY2(r.err.contains("download log file log/"), qPrintable(all));
    }

    // A signal is "Stop Sending": the stopped run's log file ends with the signal, the
    // port is released, the exit status is 128 + the signal. During the unit's sequence
    // the stop is repeated until it takes. A second signal quits at once, the port still
    // released.
    void signalStopsTheRun_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<QByteArray>("sendAt");
        QTest::addColumn<bool>("twice");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("logLast");

        QTest::newRow("SIGINT mid-transfer") << SIGINT << QByteArray("Downloading file to unit") << false << 130
                                             << "Stopped by SIGINT";
        QTest::newRow("SIGTERM mid-transfer") << SIGTERM << QByteArray("Downloading file to unit") << false << 143
                                              << "Stopped by SIGTERM";
        QTest::newRow("SIGHUP in the unit's sequence") << SIGHUP << QByteArray("Get version  no") << false << 129
                                                       << "Stopped by SIGHUP";
        QTest::newRow("second SIGINT") << SIGINT << QByteArray("Get version  no") << true << 130 << QString();
    }
    void signalStopsTheRun()
    {
        QFETCH(int, signo);
        QFETCH(QByteArray, sendAt);
        QFETCH(bool, twice);
        QFETCH(int, exitCode);
        QFETCH(QString, logLast);

        Line line;
        QVERIFY(line.start({"sys=1"}));
        QVERIFY(writeLongFirmware(line.dir.path(), 300));
        const QString device = molvex::canonicalDevice(line.link);
        const QString lockName = molvex::uucpLockName(device);

        RunningCli cli;
        QVERIFY(cli.start(line.dir.path(), {"download", "--port", line.link, "--baud", "57600", "--type", "U4",
                                            "--version", "0310", "--sys", "1"}));
        QVERIFY2(cli.waitFor(sendAt), (cli.out + cli.err).constData());
        cli.send(signo);
        if (twice) {
            // Two signals at once would be one: the second follows the first's note.
            QVERIFY2(cli.waitFor("again to quit at once", true), (cli.out + cli.err).constData());
            cli.send(signo);
        }
        QCOMPARE(cli.finish(twice ? 2000 : 20'000), exitCode);
        const QStringList out = QString::fromLocal8Bit(cli.out).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(!out.contains("Wait for unit to boot up"), cli.out.constData()); // the transfer never ended
        QVERIFY2(heldBy(device, lockName).isEmpty(), qPrintable(heldBy(device, lockName)));

        const QStringList logs = QDir(line.dir.filePath("log")).entryList(QDir::Files);
        if (logLast.isEmpty()) {
            QVERIFY2(!out.contains("Downloading file to unit"), cli.out.constData()); // quit before the run went on
            QVERIFY2(logs.isEmpty(), qPrintable(logs.join(' ')));
            return;
        }
        QCOMPARE(logs.size(), 1);
        QFile log(line.dir.filePath("log/" + logs.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(out.last(), logLast);
        QCOMPARE(log.readAll(), (out.join("\r\n") + "\r\n").toLatin1());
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
