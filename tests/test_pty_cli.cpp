// molvex-cli against molvex-unitsim over a pseudo-terminal: the real serial port and the
// real clock, end to end. The whole download includes the unit's 15 s boot wait; the fault
// tables' runs therefore all start with the test and run side by side, each row checking
// its own run when its turn comes.
#include "childprocess.h"
#include "clirun.h"
#include "intelhex.h"
#include "ports/comports.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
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
    QString traceFile = dir.filePath("unitsim.trace");
    test::ChildProcess sim;

    // Starts the simulator with these units; the link appears in the temporary directory.
    // Traced: the simulator writes the line's traffic to traceFile.
    // options: further options of the simulator (--chunk N, --latency MS).
    bool start(const QStringList &units, bool traced = false, const QStringList &options = {})
    {
        return test::startUnitSim(sim, link, units, traced ? traceFile : QString(), options);
    }
    // Everything the units heard from the program (traced), in order, as the trace shows
    // bytes: printable ones as they are, the others as <hh>.
    QString heard() const { return test::heardInTrace(traceFile); }
};

using test::CliRun;
using test::RunningCli;
using test::runCli;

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
    return test::writeHexFile(dir + "/U40310.HEX", records, [](int i, int b) { return char(i + b); });
}

// Whether another program could take the device now: no lock file of ours left, not in
// exclusive mode, no flock. Empty when free, otherwise what holds it.
QString heldBy(const QString &device, const QString &lockName)
{
    // The lock folders molvex-cli uses: the machine's own.
    for (const QString &dir : molvex::MachinePaths{}.lockDirs) {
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

// One case of the fault tables: its unit, firmware file and molvex-cli options.
struct TrialSetup {
    QString unit;
    QByteArray firmware;      // U40310.HEX
    QStringList options;      // after the download command's own
    bool logIsFile = false;   // "log" in the working folder is a regular file
};

// A case's own traced line and molvex-cli run, under way in the background; the
// program's output goes to files, so nothing needs collecting while other tests run.
struct Trial {
    Line line;
    QProcess cli;
    bool started = false;

    ~Trial()
    {
        if (cli.state() != QProcess::NotRunning) {
            cli.kill();
            cli.waitForFinished();
        }
    }

    QString logFolder() const { return line.dir.filePath("log"); }

    bool start(const TrialSetup &setup)
    {
        QFile file(line.dir.filePath("U40310.HEX"));
        if (!file.open(QIODevice::WriteOnly) || file.write(setup.firmware) != setup.firmware.size())
            return false;
        file.close();
        QFile log(logFolder());
        if (setup.logIsFile && !log.open(QIODevice::WriteOnly))
            return false;
        if (!line.start({setup.unit}, true))
            return false;
        cli.setWorkingDirectory(line.dir.path());
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.setStandardOutputFile(line.dir.filePath("cli.out"));
        cli.setStandardErrorFile(line.dir.filePath("cli.err"));
        cli.start(kBin + "/molvex-cli", QStringList{"download", "--port", line.link, "--baud", "115200", "--type",
                                                    "U4", "--version", "0310"} +
                                            setup.options);
        started = cli.waitForStarted(5000);
        return started;
    }
    CliRun finish()
    {
        CliRun r;
        // It may have ended while others waited: no waiting then.
        if (cli.state() != QProcess::NotRunning && !cli.waitForFinished(60'000)) {
            cli.kill();
            cli.waitForFinished();
            r.err = "molvex-cli did not finish";
            return r;
        }
        QFile out(line.dir.filePath("cli.out"));
        QFile err(line.dir.filePath("cli.err"));
        if (!out.open(QIODevice::ReadOnly) || !err.open(QIODevice::ReadOnly)) {
            r.err = "molvex-cli's output is missing";
            return r;
        }
        r.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        r.out = QString::fromLocal8Bit(out.readAll()).split('\n', Qt::SkipEmptyParts);
        r.err = QString::fromLocal8Bit(err.readAll());
        return r;
    }
};

const QString kQuickBoot = QStringLiteral("sys=1,boottime=300");

// Files molvex-cli refuses before any frame (reason: what its log says), and one it sends.
struct BadFileCase {
    const char *tag;
    QByteArray firmware;
    bool force;
    QString reason; // empty: sent, and the unit verified
};

QList<BadFileCase> badFileCases()
{
    const QByteArray wrongSum = ":0400000001020304F3\r\n:00000001FF\r\n";
    QByteArray withNul = kFirmware;
    withNul.replace("AABBCC", QByteArray("AA\0BCC", 6));
    QByteArray utf16;
    for (char c : kFirmware)
        utf16 += QByteArray(1, c) + '\0';
    return {
        {"empty", QByteArray(), false, "the file is empty"},
        {"text named like firmware", "Release notes U4 0310\r\nFixes the display.\r\n", false,
         "line 1: 'R' where a record starts with ':'"},
        {"wrong record check sum", wrongSum, false, "line 1: record check sum F3, expected F2"},
        {"NUL byte in a line", withNul, false, "line 2: byte 00 at column 12 is no hex digit"},
        {"UTF-16 without a byte-order mark", utf16, false, "line 1: byte 00 at column 2 is no hex digit"},
        {"line of 5000 characters, forced", ':' + QByteArray(4999, '0') + "\r\n:00000001FF\r\n", true,
         "line 1: 5000 characters"},
        {"wrong record check sum, forced", wrongSum, true, QString()},
    };
}

// The unit's line goes away in each phase of the run; the activity line before the loss.
struct LostCase {
    const char *tag;
    QString vanish;
    QString before;
};

const QList<LostCase> kLostCases = {
    {"restart", "reset", "Get version  no"},
    {"transfer", "2", "Downloading file to unit"},
    {"boot wait", "boot", "Wait for unit to boot up"},
    {"check sum", "checksum", "Version no is: U40305"},
};

// Bytes the unit sends right behind each acknowledgement, as the trace shows them.
struct NoiseCase {
    const char *tag;
    QString option;
    QString shown;
};

const QList<NoiseCase> kAckNoises = {
    {"7F 00", "acknoise", "<7f><00>"},
    {"a second ACK", "acknoise=06", "<06>"},
};

} // namespace

class TestPtyCli : public QObject {
    Q_OBJECT

    std::map<QString, std::unique_ptr<Trial>> m_trials; // "function/row"

    void startTrial(const QString &function, const QString &row, const TrialSetup &setup)
    {
        auto trial = std::make_unique<Trial>();
        trial->start(setup);
        m_trials[function + '/' + row] = std::move(trial);
    }
    // The current row's trial (empty when it was never started).
    std::unique_ptr<Trial> takeTrial()
    {
        const QString key = QString::fromLatin1(QTest::currentTestFunction()) + '/' +
                            QString::fromLatin1(QTest::currentDataTag());
        auto found = m_trials.find(key);
        if (found == m_trials.end())
            return {};
        std::unique_ptr<Trial> trial = std::move(found->second);
        m_trials.erase(found);
        return trial;
    }

private slots:
    // The fault tables' runs, each on its own line, all start here.
    void initTestCase()
    {
        for (const BadFileCase &c : badFileCases())
            startTrial("badFileSendsNothing", c.tag,
                       {kQuickBoot, c.firmware, c.force ? QStringList{"--force"} : QStringList{}});
        for (const LostCase &c : kLostCases)
            startTrial("portLostInEachPhase", c.tag, {kQuickBoot + ",vanish=" + c.vanish, kFirmware, {}});
        startTrial("unwritableLogFolder", QString(), {kQuickBoot, kFirmware, {}, true});
        for (const NoiseCase &c : kAckNoises)
            startTrial("noiseBehindAcknowledgements", c.tag, {kQuickBoot + ',' + c.option, kFirmware, {}});
    }
    // Runs of rows that were not run end here.
    void cleanupTestCase() { m_trials.clear(); }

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
        // The run in one line, last.
        QVERIFY2(r.err.endsWith("molvex-cli: 1 of 1 unit updated\n"), qPrintable(r.err));

        const QStringList logs = QDir(line.dir.filePath("log")).entryList({"File_Download*"}, QDir::Files); // beside the service record
        QCOMPARE(logs.size(), 1);
        QVERIFY(logs.first().startsWith("File_Download") && logs.first().endsWith(".txt"));
        QFile log(line.dir.filePath("log/" + logs.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), (r.out.join("\r\n") + "\r\n").toLatin1());

        // The run is in the service record, and the history shows it.
        const CliRun history = runCli(line.dir.path(), {"history", "--sys", "7", "--json"});
        QCOMPARE(history.exitCode, 0);
        const QJsonArray entries = QJsonDocument::fromJson(history.out.join('\n').toUtf8()).array();
        QCOMPARE(entries.size(), 1);
        const QJsonObject entry = entries.first().toObject();
        QCOMPARE(entry.value("port").toString(), line.link);
        QCOMPARE(entry.value("sendType").toString(), QString("RS 485 sys nr."));
        QCOMPARE(entry.value("versionBefore").toString(), QString("U40305"));
        QCOMPARE(entry.value("versionAfter").toString(), QString("U40310"));
        QCOMPARE(entry.value("verdict").toString(), QString("verified"));
        QCOMPARE(entry.value("repeats").toInt(), 0);
        QCOMPARE(runCli(line.dir.path(), {"history", "--sys", "8"}).out.size(), 1); // the header alone
    }

    // The census over the real port: the units found, the gaps left out, one row each.
    void scanFindsTheUnits()
    {
        Line line;
        QVERIFY(line.start({"sys=3,serial=100003", "sys=7,serial=100007,type=U2,version=0210", "sys=200,serial=100200"}));
        const CliRun r = runCli(line.dir.path(), {"scan", "--port", line.link, "--range", "1-9,200", "--json"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QJsonObject census = QJsonDocument::fromJson(r.out.join('\n').toUtf8()).object();
        QCOMPARE(census.value("complete"), QJsonValue(true));
        QVERIFY(!census.contains("stoppedAt"));
        const QJsonArray rows = census.value("units").toArray();
        QStringList found;
        for (const QJsonValue &row : rows) {
            const QJsonObject o = row.toObject();
            found << QStringList{QString::number(o.value("sysNr").toInt()), o.value("code").toString(),
                                 o.value("serial").toString(), o.value("version").toString(),
                                 o.value("checksum1").toString(), o.value("remark").toString()}
                         .join(' ');
        }
        QCOMPARE(found, (QStringList{"3 03 100003 U40305 00AB12 ", "7 07 100007 U20210 00AB12 ",
                                     "200 K0 100200 U40305 00AB12 "}));

        // The port as the other commands take it: here a path relative to the folder. The
        // unit is the last number asked: a reply held up on a busy machine still counts.
        const CliRun table = runCli(line.dir.path(), {"scan", "--port", "ttyUNIT", "--range", "7"});
        QCOMPARE(table.exitCode, 0);
        QCOMPARE(table.out.size(), 2);
        QVERIFY(table.out.value(1).startsWith("7       07    100007     U2    U20210   00AB12"));
    }

    // The census through an adapter that hands the units' bytes over only on its 16 ms
    // timer, with them coming out in pieces, and through one that hands bytes over as
    // they come: every unit found, the last number asked among them.
    void scanThroughAdapters_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("latency timer 16 ms") << QStringList{"--latency", "16"};
        QTest::newRow("latency timer 16 ms, pieces of 4 bytes") << QStringList{"--latency", "16", "--chunk", "4"};
        QTest::newRow("bytes as they come") << QStringList{"--chunk", "1"};
    }
    void scanThroughAdapters()
    {
        QFETCH(QStringList, options);
        Line line;
        QVERIFY(line.start({"sys=2,serial=100002", "sys=5,serial=100005", "sys=9,serial=100009"}, false, options));
        const CliRun r = runCli(line.dir.path(), {"scan", "--port", line.link, "--range", "1-9", "--json"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QJsonObject census = QJsonDocument::fromJson(r.out.join('\n').toUtf8()).object();
        QCOMPARE(census.value("complete"), QJsonValue(true));
        QCOMPARE(census.value("lineNoisy"), QJsonValue(false));
        QStringList found;
        for (const QJsonValue &row : census.value("units").toArray())
            found << row.toObject().value("serial").toString() + "/" + row.toObject().value("remark").toString();
        QCOMPARE(found, (QStringList{"100002/", "100005/", "100009/"}));
    }

    // A scan cut short over the real port: the unit on 4 takes its line with it when it is
    // asked its check sum, or a signal comes once 5 has been asked. The rows before the
    // cut are whole, the last line (or the JSON) says where it stopped, and the exit
    // status says it was cut short.
    void scanCutShort_data()
    {
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<int>("signo"); // 0: none
        QTest::addColumn<bool>("json");
        QTest::addColumn<int>("exitCode");
        const QStringList vanishing{"sys=2,serial=100002", "sys=4,serial=100004,vanish=checksum"};
        QTest::newRow("port lost") << vanishing << 0 << false << 1;
        QTest::newRow("port lost, JSON") << vanishing << 0 << true << 1;
        QTest::newRow("SIGINT") << QStringList{"sys=2,serial=100002"} << SIGINT << false << 128 + SIGINT;
    }
    void scanCutShort()
    {
        QFETCH(QStringList, units);
        QFETCH(int, signo);
        QFETCH(bool, json);
        QFETCH(int, exitCode);
        Line line;
        QVERIFY(line.start(units, true));
        RunningCli cli;
        QStringList args{"scan", "--port", line.link, "--range", "1-40"};
        if (json)
            args << "--json";
        QVERIFY(cli.start(line.dir.path(), args));
        if (signo != 0) {
            QVERIFY(QTest::qWaitFor([&] { return line.heard().contains("05FF17000000e"); }, 20'000));
            cli.send(signo);
        }
        QCOMPARE(cli.finish(30'000), exitCode);
        const QStringList out = QString::fromLocal8Bit(cli.out).split('\n', Qt::SkipEmptyParts);
        const QString err = QString::fromLocal8Bit(cli.err);
        const QString all = out.join('\n') + '\n' + err;
        int stoppedAt = 0;
        QStringList found;
        const QRegularExpression incomplete("^incomplete: stopped at number (\\d+)$");
        if (json) {
            const QJsonObject census = QJsonDocument::fromJson(cli.out).object();
            QCOMPARE(census.value("complete"), QJsonValue(false));
            stoppedAt = census.value("stoppedAt").toInt();
            for (const QJsonValue &row : census.value("units").toArray())
                found << QString::number(row.toObject().value("sysNr").toInt());
            QVERIFY2(err.contains(QString("incomplete: stopped at number %1\n").arg(stoppedAt)), qPrintable(all));
        } else {
            const QRegularExpressionMatch last = incomplete.match(out.value(out.size() - 1));
            QVERIFY2(last.hasMatch(), qPrintable(all));
            stoppedAt = last.captured(1).toInt();
            for (const QString &row : out.mid(1, out.size() - 2))
                found << row.section(' ', 0, 0);
        }
        QCOMPARE(found, QStringList{"2"});
        if (signo == 0) {
            QCOMPARE(stoppedAt, 4);
            QVERIFY2(err.contains("Error: Port " + line.link + " was lost: "), qPrintable(all));
        } else {
            QVERIFY2(stoppedAt > 5 && stoppedAt <= 40, qPrintable(all));
        }
    }

    // Every command of molvex-cli --help has a help of its own, shown by --help wherever
    // it stands, and every option that help lists is one the command line takes.
    void helpListsWhatIsTaken_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("needed"); // options its help must list
        QTest::newRow("download") << "download" << QStringList{"--port", "--baud", "--type", "--version", "--set", "--force"};
        QTest::newRow("read") << "read" << QStringList{"--baud", "--sys"};
        QTest::newRow("write") << "write" << QStringList{"--baud", "--sys"};
        for (const char *command : {"setpoint", "schedule", "clock", "values"})
            QTest::newRow(command) << command << QStringList{"--port", "--baud", "--json", "--verbose"};
        QTest::newRow("ports") << "ports" << QStringList{"--json"};
        QTest::newRow("doctor") << "doctor" << QStringList{"--port", "--baud", "--json"};
        QTest::newRow("scan") << "scan" << QStringList{"--port", "--range", "--json"};
        QTest::newRow("history") << "history" << QStringList{"--since", "--sys", "--json"};
    }
    void helpListsWhatIsTaken()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, needed);
        QTemporaryDir dir;
        const CliRun overview = runCli(dir.path(), {"--help"});
        QCOMPARE(overview.exitCode, 0);
        QVERIFY2(overview.output.contains("\n  " + command + " ") || overview.output.contains("molvex-cli " + command + " "),
                 qPrintable(overview.output));
        const CliRun help = runCli(dir.path(), {command, "--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.output.contains("molvex-cli " + command + " "), qPrintable(help.output));
        // --help after other arguments, even wrong ones, is still the help.
        const CliRun late = runCli(dir.path(), {command, "--port", "/nonexistent/tty", "--bogus", "-h"});
        QCOMPARE(late.exitCode, 0);
        QCOMPARE(late.output, help.output);
        const QRegularExpression listed("^  (--[a-z0-9-]+)", QRegularExpression::MultilineOption);
        QStringList options;
        for (const QRegularExpressionMatch &m : listed.globalMatch(help.output))
            options << m.captured(1);
        for (const QString &option : std::as_const(needed))
            QVERIFY2(options.contains(option), qPrintable(option + " not in:\n" + help.output));
        for (const QString &option : std::as_const(options)) {
            const CliRun r = runCli(dir.path(), {command, option});
            QVERIFY2(!r.err.contains("Unknown option"), qPrintable(option + ": " + r.err));
        }
    }

    // Exit statuses of scan that need no unit: a wrong command line, a port not there.
    void scanExitStatus_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no port") << QStringList{"scan"} << 2;
        QTest::newRow("unknown option") << QStringList{"scan", "--port", "x", "--fast"} << 2;
        QTest::newRow("range of no numbers") << QStringList{"scan", "--port", "x", "--range", "7-4"} << 2;
        QTest::newRow("port not there") << QStringList{"scan", "--port", "/dev/ttyNONE"} << 1;
        QTest::newRow("no port by that name") << QStringList{"scan", "--port", "ttyNONE"} << 1;
        QTest::newRow("help") << QStringList{"scan", "--help"} << 0;
        QTest::newRow("history, bad date") << QStringList{"history", "--since", "13.12.2026"} << 2;
        QTest::newRow("history, a date and more") << QStringList{"history", "--since", "2026-01-01xyz"} << 2;
        QTest::newRow("history of an empty folder") << QStringList{"history"} << 0;
    }
    void scanExitStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const CliRun r = runCli(dir.path(), args);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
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

        const QStringList logs = QDir(line.dir.filePath("log")).entryList({"File_Download*"}, QDir::Files); // beside the service record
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

    // A file that is not a clean Intel HEX file is refused before anything goes on the
    // line, also one whose line could never be sent even with --force; --force sends the
    // others as they are.
    void badFileSendsNothing_data()
    {
        QTest::addColumn<QString>("reason");
        for (const BadFileCase &c : badFileCases())
            QTest::newRow(c.tag) << c.reason;
    }
    void badFileSendsNothing()
    {
        QFETCH(QString, reason);
        const std::unique_ptr<Trial> trial = takeTrial();
        QVERIFY(trial && trial->started);
        const CliRun r = trial->finish();
        const QString all = r.out.join('\n') + "\n" + r.err;
        const QString heard = trial->line.heard();
        if (reason.isEmpty()) {
            QVERIFY2(r.exitCode == 0, qPrintable(all));
            QVERIFY2(r.out.contains("File transfered OK"), qPrintable(all));
            QCOMPARE(heard.count(":0400000001020304F3<0d>"), 1);
            return;
        }
        QCOMPARE(r.exitCode, 1);
        const qsizetype at = r.out.indexOf("Error while Loading file");
        QVERIFY2(at >= 0, qPrintable(all));
        QVERIFY2(r.out.value(at + 1).startsWith("U40310.HEX: " + reason), qPrintable(all));
        QVERIFY2(heard.isEmpty(), qPrintable(heard));
    }

    // The unit's line goes away (the simulator closes its terminal) in each phase of the
    // run: the run ends at once, says so once, and keeps its record.
    void portLostInEachPhase_data()
    {
        QTest::addColumn<QString>("before");
        for (const LostCase &c : kLostCases)
            QTest::newRow(c.tag) << c.before;
    }
    void portLostInEachPhase()
    {
        QFETCH(QString, before);
        const std::unique_ptr<Trial> trial = takeTrial();
        QVERIFY(trial && trial->started);
        const CliRun r = trial->finish();
        const QString all = r.out.join('\n') + "\n" + r.err;
        QCOMPARE(r.exitCode, 1);
        const QStringList lost = r.out.filter(" was lost: ");
        QCOMPARE(lost.size(), 1);
        QVERIFY2(lost.first().startsWith("Port " + trial->line.link + " was lost: "), qPrintable(all));
        QCOMPARE(r.out.value(r.out.indexOf(lost.first()) - 1), before);
        QCOMPARE(r.out.last(), QString("File transfer finished"));
        QVERIFY2(r.err.contains("download log file log/"), qPrintable(all));

        const QStringList logs = QDir(trial->logFolder()).entryList({"File_Download*"}, QDir::Files); // beside the service record
        QCOMPARE(logs.size(), 1);
        QFile log(trial->logFolder() + '/' + logs.first());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), (r.out.join("\r\n") + "\r\n").toLatin1()); // the lost line with the rest
        // The old reply time-outs took 9 s and more; the record is written right away.
        QFile trace(trial->line.traceFile);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        QVERIFY2(trace.readAll().contains("a unit vanished"), "the unit never vanished");
        const qint64 lateMs = QFileInfo(trace).lastModified().msecsTo(QFileInfo(log).lastModified());
        QVERIFY2(lateMs < 2000, qPrintable(QString("log file written %1 ms after the line went").arg(lateMs)));
    }

    // A download log file that cannot be written fails the run, however well it went.
    void unwritableLogFolder()
    {
        const std::unique_ptr<Trial> trial = takeTrial();
        QVERIFY(trial && trial->started);
        const CliRun r = trial->finish();
        const QString all = r.out.join('\n') + "\n" + r.err;
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains("File transfered OK"), qPrintable(all));
        QVERIFY2(!r.out.filter(QRegularExpression("^Could not write download log file log/.+: ")).isEmpty(),
                 qPrintable(all));
        QVERIFY2(r.err.contains("molvex-cli: could not write the download log file log/"), qPrintable(all));
        QVERIFY(QFileInfo(trial->logFolder()).isFile());
    }

    // Noise right behind each ACK, in the same read: every line goes once and the
    // transfer goes through.
    void noiseBehindAcknowledgements_data()
    {
        QTest::addColumn<QString>("noise");
        for (const NoiseCase &c : kAckNoises)
            QTest::newRow(c.tag) << c.shown;
    }
    void noiseBehindAcknowledgements()
    {
        QFETCH(QString, noise);
        const std::unique_ptr<Trial> trial = takeTrial();
        QVERIFY(trial && trial->started);
        const CliRun r = trial->finish();
        const QString all = r.out.join('\n') + "\n" + r.err;
        QVERIFY2(r.exitCode == 0, qPrintable(all));
        QVERIFY2(r.out.contains("File transfered OK"), qPrintable(all));
        const QString heard = trial->line.heard();
        for (const QString &line : QString::fromLatin1(kFirmware).split("\r\n", Qt::SkipEmptyParts))
            QVERIFY2(heard.count(line + "<0d>") == 1, qPrintable(line + " in " + heard));
        QFile trace(trial->line.traceFile);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        QCOMPARE(trace.readAll().count(("<< <06>" + noise + "  @").toLatin1()), 4);
    }

    // A wrong command line: exit 2 and one line on standard error, naming the command
    // when one was named, before anything is opened.
    void wrongUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no command") << QStringList{} << "molvex-cli: " << "say what to do";
        QTest::newRow("no such command") << QStringList{"upload"} << "molvex-cli: " << "unknown command \"upload\"";
        QTest::newRow("no port") << QStringList{"download", "--type", "U4", "--version", "0310", "--baud", "9600"}
                                 << "molvex-cli download: " << "--port is required";
        QTest::newRow("two send types") << QStringList{"download", "--port", "1", "--type", "U4", "--version", "0310",
                                                       "--baud", "9600", "--sys", "2", "--set", "1-3"}
                                        << "molvex-cli download: " << "choose one of";
        QTest::newRow("system number out of range")
            << QStringList{"download", "--port", "1", "--type", "U4", "--version", "0310", "--baud", "9600", "--sys", "360"}
            << "molvex-cli download: " << "--sys needs a whole number from 1 to 359";
        QTest::newRow("unknown option") << QStringList{"download", "--bogus"} << "molvex-cli download: " << "bogus";
        QTest::newRow("options before the command") << QStringList{"--port", "1", "read"} << "molvex-cli: "
                                                    << "say what to read";
        QTest::newRow("read nothing") << QStringList{"read", "--port", "1"} << "molvex-cli read: " << "say what to read";
        QTest::newRow("write, a flag of read") << QStringList{"write", "--port", "1", "sysnr", "7", "--serial", "1", "--sys", "2"}
                                               << "molvex-cli write: " << "--sys does not go with write sysnr";
        QTest::newRow("setpoint, no resource") << QStringList{"setpoint", "--port", "1", "--reset"}
                                               << "molvex-cli setpoint: " << "--res needs";
        QTest::newRow("ports, a stray word") << QStringList{"ports", "all"} << "molvex-cli ports: " << "unexpected argument";
        QTest::newRow("doctor, a speed") << QStringList{"doctor", "--baud", "1"} << "molvex-cli doctor: " << "--baud must be";
        QTest::newRow("scan, no port") << QStringList{"scan"} << "molvex-cli scan: " << "--port is required";
        QTest::newRow("history, a date") << QStringList{"history", "--since", "x"} << "molvex-cli history: " << "--since needs";
    }
    void wrongUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const CliRun r = runCli(dir.path(), args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith(said) && r.err.contains(reason), qPrintable(r.err));
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY(r.out.isEmpty());
    }

    // doctor: a simulated line that works, a port that is not there, each with its exit
    // status; the JSON form names the finding.
    void doctorOnePort()
    {
        Line line;
        QVERIFY(line.start({"sys=1"}));
        CliRun r = runCli(line.dir.path(), {"doctor", "--port", line.link, "--baud", "115200"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out, QStringList{line.link + ": no problem found (opens, takes 9600 and 115200 baud)"});

        const QString missing = line.dir.filePath("ttyNONE");
        r = runCli(line.dir.path(), {"doctor", "--port", missing});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringList{missing + ": the device does not exist. Fix: plug the adapter in, or choose a port "
                                              "that `molvex-cli ports` lists"});
        r = runCli(line.dir.path(), {"doctor", "--port", missing, "--json"});
        QCOMPARE(r.exitCode, 1);
        const QJsonObject json = QJsonDocument::fromJson(r.out.join('\n').toUtf8()).object();
        QCOMPARE(json.value("findings").toArray().first().toObject().value("problem").toString(),
                 QStringLiteral("the device does not exist"));
    }

    // Output into a pipe that is closed early (| head -1): the run goes to its end and
    // releases the line, so the next command can open it (a run killed half way left
    // the terminal in exclusive mode).
    void pipeClosedEarly()
    {
        Line line;
        QVERIFY(line.start({"sys=3"}));
        // A week's 28 frames log more than the output buffer holds: the writes go on
        // after head has gone.
        QFile week(line.dir.filePath("week.csv"));
        QVERIFY(week.open(QIODevice::WriteOnly));
        week.write("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\n");
        for (int row = 0; row < 8; ++row)
            week.write(row % 2 ? "To,22:00,22:00,22:00,22:00,22:00,22:00,22:00\n" : "From,6:30,6:30,6:30,6:30,6:30,6:30,6:30\n");
        week.close();
        QProcess shell;
        shell.start("sh", {"-c", "\"$0\" schedule --port \"$1\" --sys 3 --res 10 --week \"$2\" | head -1",
                           kBin + "/molvex-cli", line.link, week.fileName()});
        QVERIFY(shell.waitForFinished(60'000));
        QCOMPARE(QString::fromLocal8Bit(shell.readAllStandardOutput()).count('\n'), 1);
        QCOMPARE(molvex::probeDevice(molvex::MachinePaths{}, line.link), 0);
        const CliRun r = runCli(line.dir.path(), {"read", "--port", line.link, "--sys", "3", "version"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + "\n" + r.err));
    }

    // read: every item of the identity page in one run, the JSON object on standard
    // output, the activity log on standard error.
    void readEveryItem()
    {
        Line line;
        QVERIFY(line.start({"sys=5,version=0310,serial=ABC123,stored=00CD34,calc=00EF56,res20=777777"}));
        const CliRun r = runCli(line.dir.path(), {"read", "--port", line.link, "sysnr", "version", "serial",
                                                  "checksum1", "checksum2", "resources", "--json"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out.size(), 1);
        const QJsonObject all = QJsonDocument::fromJson(r.out.first().toUtf8()).object();
        const QList<std::pair<QString, QString>> expected{{"sysnr", "05"},          {"version", "U40310"},
                                                          {"serial", "ABC123"},     {"checksum1", "00CD34"},
                                                          {"checksum2", "00EF56"}};
        for (const auto &[item, value] : expected) {
            QCOMPARE(all.value(item).toObject().value("status").toString(), QString("OK"));
            QCOMPARE(all.value(item).toObject().value("value").toString(), value);
        }
        const QJsonObject resources = all.value("resources").toObject();
        QCOMPARE(resources.size(), 34);
        for (const QJsonValue &resource : resources)
            QCOMPARE(resource.toObject().value("status").toString(), QString("OK"));
        QCOMPARE(resources.value("1").toObject().value("value").toString(), QString("000018"));
        QCOMPARE(resources.value("3").toObject().value("value").toString(), QString("777777"));
        QCOMPARE(resources.value("34").toObject().value("value").toString(), QString("000053"));
        QVERIFY2(r.err.contains("Sys nr: 05\nVersion no: U40310\nSerial nr: ABC123\n"), qPrintable(r.err));
        QVERIFY2(r.err.contains("Res nr34:  Read value:000053\n"), qPrintable(r.err));
    }

    // write: a new system number and a new serial number, each read back at its address.
    void writeThenReadBack()
    {
        Line line;
        QVERIFY(line.start({"sys=5"}));
        const QString dir = line.dir.path();
        CliRun r = runCli(dir, {"write", "--port", line.link, "sysnr", "7", "--serial", "100005"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out, QStringList{"Sys nr: 07  downloaded to unit OK "});
        r = runCli(dir, {"read", "--port", line.link, "--sys", "07", "serial"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out, QStringList{"Serial nr: 100005"});

        r = runCli(dir, {"write", "--port", line.link, "serial", "4321", "--sys", "7", "--json"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out, QStringList{R"({"serial":{"status":"OK","value":"004321"}})"});
        r = runCli(dir, {"read", "--port", line.link, "--sys", "7", "serial"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out, QStringList{"Serial nr: 004321"});
        // --rs485 on a port without that mode: said in the log, and the read goes on.
        r = runCli(dir, {"read", "--port", line.link, "--rs485", "--sys", "7", "serial", "--json"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out, QStringList{R"({"serial":{"status":"OK","value":"004321"}})"});
        QVERIFY2(r.err.contains("has no RS-485 mode (refused by the driver: "), qPrintable(r.err));
        QCOMPARE(r.err.count("RS-485"), 1);
    }

    // A read is "OK" with exit 0 only on its own answer: against a unit that answers it
    // with a lone acknowledge, another unit's code or a wrong check sum, the item is
    // "Error", exit 1, and the log on standard error says why.
    void readAgainstHostileUnit_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("reason");
        QTest::newRow("good unit") << "" << 0 << R"({"version":{"status":"OK","value":"U40305"}})"
                                   << "Version no: U40305";
        QTest::newRow("lone acknowledge") << ",ackonly" << 1 << R"({"version":{"status":"Error","value":null}})"
                                          << "acknowledge without a value\nError reading version no: ";
        QTest::newRow("another unit's code") << ",replyas=77" << 1
                                             << R"({"version":{"status":"Error","value":null}})"
                                             << "reply from 77, expected 05\n";
        QTest::newRow("wrong check sum") << ",wrongsum" << 1 << R"({"version":{"status":"Error","value":null}})"
                                         << "reply check sum ";
    }
    void readAgainstHostileUnit()
    {
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, json);
        QFETCH(QString, reason);
        Line line;
        QVERIFY(line.start({"sys=5" + fault}));
        const CliRun r = runCli(line.dir.path(), {"read", "--port", line.link, "--sys", "5", "version", "--json"});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.out.join('\n') + "\n" + r.err));
        QCOMPARE(r.out, QStringList{json});
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    }

    // A unit that answers nothing: every item is named with its failure, exit 1.
    void readFromSilentUnit()
    {
        Line line;
        QVERIFY(line.start({"sys=1,silent"}));
        const CliRun r = runCli(line.dir.path(),
                                {"read", "--port", line.link, "--sys", "1", "sysnr", "serial", "res:2", "--json"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out.size(), 1);
        const QJsonObject all = QJsonDocument::fromJson(r.out.first().toUtf8()).object();
        QCOMPARE(all.keys(), (QStringList{"res:2", "serial", "sysnr"}));
        for (const QJsonValue &item : all) {
            QCOMPARE(item.toObject().value("status").toString(), QString("Error"));
            QVERIFY(item.toObject().value("value").isNull());
        }
        QVERIFY2(r.err.contains("Error reading sys nr: \nError reading Serial nr\nError reading res nr:2\n"),
                 qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestPtyCli)
#include "test_pty_cli.moc"
