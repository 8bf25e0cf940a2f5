// molvex-cli download on several lines at once, each line a molvex-unitsim on its own
// pseudo-terminal: the lines run side by side, a failing line does not hold up or spoil
// the others, the exit status and the summary say which failed. The runs of the table
// all start with the test and run side by side, each row checking its own when its turn
// comes.
#include "childprocess.h"
#include "ports/comports.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>

namespace test = molvex::test;

namespace {

const QString kBin = QStringLiteral(MOLVEX_BIN_DIR);
const QByteArray kFirmware = ":0400000001020304F2\r\n:04000400AABBCCDDEA\r\n:04000800112233444A\r\n:00000001FF\r\n";
const QString kGood = QStringLiteral("boottime=300,after=0310");

// One case: each line's units (the simulator's --unit values), the ports' own sets
// (empty: none), the download's flags after the common ones.
struct LinesCase {
    const char *tag;
    QList<QStringList> units;
    QStringList sets;
    QStringList flags;
    int exitCode;
    int failing;    // the line whose summary names a failure; -1: none
    QString reason; // the start of that failure
};

QList<LinesCase> linesCases()
{
    return {
        {"two lines, both verified", {{"sys=1," + kGood}, {"sys=1," + kGood}}, {}, {"--sys", "1"}, 0, -1, {}},
        {"two lines, one unit silent",
         {{"sys=1," + kGood}, {"sys=1,silent"}},
         {},
         {"--sys", "1"},
         1,
         1,
         "Could not reset unit"},
        {"three lines of sets, one unit vanishes",
         {{"sys=1," + kGood, "sys=2," + kGood}, {"sys=1," + kGood, "sys=2," + kGood}, {"sys=1," + kGood, "sys=2,vanish=2"}},
         {"1-2", "1-2", "1-2"},
         {},
         1,
         2,
         "Port "},
    };
}

// Several simulators in one folder, the firmware file beside them, and molvex-cli run
// there on all of them at once; its output goes to files.
struct LinesRun {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<test::ChildProcess>> sims;
    QStringList links;
    QProcess cli;
    bool started = false;

    ~LinesRun()
    {
        if (cli.state() != QProcess::NotRunning) {
            cli.kill();
            cli.waitForFinished();
        }
    }
    bool startSims(const QList<QStringList> &units)
    {
        QFile file(dir.filePath("U40310.HEX"));
        if (!file.open(QIODevice::WriteOnly) || file.write(kFirmware) != kFirmware.size())
            return false;
        for (int i = 0; i < units.size(); ++i) {
            links << dir.filePath(QStringLiteral("ttyLINE%1").arg(i));
            sims.push_back(std::make_unique<test::ChildProcess>());
            if (!test::startUnitSim(*sims.back(), links.last(), units.at(i)))
                return false;
        }
        return true;
    }
    bool start(const LinesCase &c)
    {
        if (!startSims(c.units))
            return false;
        QStringList args{"download", "--baud", "115200", "--type", "U4", "--version", "0310"};
        for (int i = 0; i < links.size(); ++i)
            args << "--port" << (c.sets.isEmpty() ? links[i] : links[i] + ':' + c.sets[i]);
        cli.setWorkingDirectory(dir.path());
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.setStandardOutputFile(dir.filePath("cli.out"));
        cli.setStandardErrorFile(dir.filePath("cli.err"));
        cli.start(kBin + "/molvex-cli", args + c.flags);
        started = cli.waitForStarted(5000);
        return started;
    }
    // The exit status (-1: it did not end in time or crashed).
    int finish(int timeoutMs = 120'000)
    {
        if (cli.state() != QProcess::NotRunning && !cli.waitForFinished(timeoutMs)) {
            cli.kill();
            cli.waitForFinished();
            return -1;
        }
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    }
    QString read(const QString &name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }
    QStringList out() const { return read("cli.out").split('\n', Qt::SkipEmptyParts); }
    QString err() const { return read("cli.err"); }
    // The line's own lines of standard output, without the port in front.
    QStringList outOf(int line) const
    {
        QStringList own;
        const QString prefix = links[line] + ": ";
        for (const QString &text : out())
            if (text.startsWith(prefix))
                own << text.mid(prefix.size());
        return own;
    }
    // The one file in log/ whose name starts with stem and ends in the line's tag.
    QString logFileOf(int line, const QString &stem) const
    {
        const QString tag = links[line].mid(1).replace('/', '_');
        const QStringList names = QDir(dir.filePath("log")).entryList({stem + "*_" + tag + ".txt"}, QDir::Files);
        return names.size() == 1 ? "log/" + names.first() : QString();
    }
};

} // namespace

class TestPtyLines : public QObject {
    Q_OBJECT

    std::map<QString, std::unique_ptr<LinesRun>> m_runs; // by row

private slots:
    void initTestCase()
    {
        for (const LinesCase &c : linesCases()) {
            auto run = std::make_unique<LinesRun>();
            run->start(c);
            m_runs[c.tag] = std::move(run);
        }
    }
    void cleanupTestCase() { m_runs.clear(); }

    // Every line runs its whole download; each line of output carries its port; each
    // line's activity log and download log file are its own; the summary lists every
    // unit, and a failing line with its reason, while the other lines still verify.
    void linesAtOnce_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("unitsPerLine");
        for (const LinesCase &c : linesCases())
            QTest::newRow(c.tag) << c.exitCode << c.failing << c.reason << int(c.units.first().size());
    }
    void linesAtOnce()
    {
        QFETCH(int, exitCode);
        QFETCH(int, failing);
        QFETCH(QString, reason);
        QFETCH(int, unitsPerLine);
        LinesRun *run = m_runs[QString::fromLatin1(QTest::currentDataTag())].get();
        QVERIFY(run && run->started);
        const int status = run->finish();
        const QString all = run->out().join('\n') + "\n" + run->err();
        QCOMPARE(status, exitCode);

        for (const QString &line : run->out())
            QVERIFY2(std::any_of(run->links.begin(), run->links.end(), [&](const QString &l) { return line.startsWith(l + ": "); }),
                     qPrintable("no port in front of: " + line));
        const QString summary = run->err().mid(run->err().indexOf("molvex-cli: summary\n"));
        QVERIFY2(summary.startsWith("molvex-cli: summary\n"), qPrintable(all));
        for (int i = 0; i < run->links.size(); ++i) {
            const QString port = QRegularExpression::escape(run->links[i]);
            const QStringList own = run->outOf(i);
            QCOMPARE(own.last(), QString("File transfer finished"));
            // Each line's activity log goes to its own file as it is written, and its
            // download log file (named by its port) holds the same lines.
            const QString activityFile = run->logFileOf(i, "Activity");
            const QString downloadFile = run->logFileOf(i, "File_Download");
            QVERIFY2(!activityFile.isEmpty() && !downloadFile.isEmpty(), qPrintable(QDir(run->dir.filePath("log")).entryList().join(' ')));
            QCOMPARE(run->read(activityFile), own.join("\r\n") + "\r\n");
            QCOMPARE(run->read(downloadFile), own.join("\r\n") + "\r\n");
            const QRegularExpression verified("^  " + port + " +\\d\\d +verified$", QRegularExpression::MultilineOption);
            const QRegularExpression failed("^  " + port + " +- +failed: (.*)$", QRegularExpression::MultilineOption);
            if (i == failing) {
                const QRegularExpressionMatch m = failed.match(summary);
                QVERIFY2(m.hasMatch() && m.captured(1).startsWith(reason), qPrintable(summary));
                QVERIFY2(summary.count(verified) < unitsPerLine, qPrintable(summary));
            } else {
                QVERIFY2(!failed.match(summary).hasMatch(), qPrintable(summary));
                QVERIFY2(summary.count(verified) == unitsPerLine, qPrintable(summary));
            }
        }
    }

    // A signal goes on to every line: each stops its run and writes its download log
    // file with the stop as its last line; the command exits as one line would. The
    // summary names the unit each line was sending to, also when a second signal quit
    // the workers at once, before they could give their verdicts.
    void signalStopsEveryLine_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("twice");
        QTest::addColumn<QString>("failure");
        QTest::newRow("SIGINT") << SIGINT << false << "Stopped by SIGINT";
        QTest::newRow("SIGHUP") << SIGHUP << false << "Stopped by SIGHUP";
        QTest::newRow("SIGINT twice") << SIGINT << true << "(Stopped by SIGINT|the worker ended with exit status 130)";
    }
    void signalStopsEveryLine()
    {
        QFETCH(int, signo);
        QFETCH(bool, twice);
        QFETCH(QString, failure);
        LinesRun run;
        QVERIFY(run.startSims({{"sys=1"}, {"sys=1"}}));
        QByteArray text; // enough lines to keep both transfers going for seconds
        for (int i = 0; i < 300; ++i)
            text += ":0400000001020304F2\r\n";
        text += ":00000001FF\r\n";
        QFile file(run.dir.filePath("U40310.HEX"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        run.cli.setWorkingDirectory(run.dir.path());
        run.cli.setStandardInputFile(QProcess::nullDevice());
        run.cli.start(kBin + "/molvex-cli", {"download", "--port", run.links[0], "--port", run.links[1], "--baud",
                                             "57600", "--type", "U4", "--version", "0310", "--sys", "1", "--force"});
        QVERIFY(run.cli.waitForStarted(5000));
        QByteArray out;
        QByteArray err;
        // Both lines on standard output.
        auto waitFor = [&](const QByteArray &text) {
            return QTest::qWaitFor([&] {
                out += run.cli.readAllStandardOutput();
                err += run.cli.readAllStandardError();
                return out.count(text) == 2 || run.cli.state() == QProcess::NotRunning;
            }, 30'000) && out.count(text) == 2;
        };
        QVERIFY2(waitFor("Downloading file to unit"), (out + err).constData());
        ::kill(pid_t(run.cli.processId()), signo);
        if (twice) {
            // Two signals at once would be one: the second follows the first's note.
            QVERIFY(QTest::qWaitFor([&] {
                err += run.cli.readAllStandardError();
                return err.contains("again to quit at once") || run.cli.state() == QProcess::NotRunning;
            }, 10'000));
            ::kill(pid_t(run.cli.processId()), signo);
        }
        QVERIFY(run.cli.waitForFinished(20'000));
        QCOMPARE(run.cli.exitCode(), 128 + signo);
        err += run.cli.readAllStandardError();
        QVERIFY2(err.contains(": stopping the downloads (again to quit at once)"), err.constData());
        for (int i = 0; i < 2; ++i) {
            const QString port = QRegularExpression::escape(run.links[i]);
            const QString summary = QString::fromLocal8Bit(err);
            QVERIFY2(QRegularExpression("^  " + port + " +- +failed: " + failure + "$", QRegularExpression::MultilineOption)
                         .match(summary)
                         .hasMatch(),
                     err.constData());
            QVERIFY2(QRegularExpression("^  " + port + " +01 +not transferred$", QRegularExpression::MultilineOption)
                         .match(summary)
                         .hasMatch(),
                     err.constData());
            if (twice)
                continue; // a worker that quit at once wrote no log file
            const QString log = run.read(run.logFileOf(i, "File_Download"));
            QVERIFY2(log.endsWith(failure + "\r\n"), qPrintable(log));
            QVERIFY2(!log.contains("Wait for unit to boot up"), qPrintable(log)); // stopped mid-transfer
        }
    }

    // A worker alone: its activity log as ever, with its records among the lines (the
    // whole file as the transfer ends, the unit's verdict), and its activity log copied
    // to its own file as it is written.
    void workerReports()
    {
        LinesRun run;
        QVERIFY(run.startSims({{"sys=1," + kGood}}));
        QProcess cli;
        cli.setWorkingDirectory(run.dir.path());
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.start(kBin + "/molvex-cli", {"download", "--port", run.links[0], "--baud", "115200", "--type", "U4",
                                         "--version", "0310", "--sys", "1", "--worker", "line0"});
        QVERIFY(cli.waitForFinished(60'000));
        QCOMPARE(cli.exitCode(), 0);
        const QList<QByteArray> out = cli.readAllStandardOutput().split('\n');
        QStringList log;
        QList<QByteArray> records;
        for (const QByteArray &line : out) {
            if (line.startsWith('\x1f'))
                records << line;
            else if (!line.isEmpty())
                log << QString::fromLatin1(line);
        }
        QVERIFY2(records.contains("\x1fprogress\t01\t4\t4"), records.join('|').constData());
        QCOMPARE(records.last(), QByteArray("\x1funit\t01\tverified"));
        // The whole file is reported as the boot wait begins, before the new version.
        const qsizetype through = out.indexOf("\x1fprogress\t01\t4\t4");
        QVERIFY(through >= 0 && out.indexOf("Version no is: U40310") > through);
        const QStringList copies = QDir(run.dir.filePath("log")).entryList({"Activity*_line0.txt"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(run.read("log/" + copies.first()), log.join("\r\n") + "\r\n");
        QCOMPARE(QDir(run.dir.filePath("log")).entryList({"File_Download*_line0.txt"}, QDir::Files).size(), 1);
    }

    // Two ports that are one device (a link and what it points to) are refused before
    // any worker starts.
    void sameDeviceTwice()
    {
        QTemporaryDir dir;
        QFile device(dir.filePath("ttyREAL"));
        QVERIFY(device.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(device.fileName(), dir.filePath("ttyLINK")));
        QProcess cli;
        cli.setWorkingDirectory(dir.path());
        cli.start(kBin + "/molvex-cli", {"download", "--port", "ttyLINK", "--port", dir.filePath("ttyREAL"), "--baud",
                                         "115200", "--type", "U4", "--version", "0310"});
        QVERIFY(cli.waitForFinished(10'000));
        QCOMPARE(cli.exitCode(), 2);
        const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
        QVERIFY2(err.contains("are the same device " + QFileInfo(device).canonicalFilePath()), qPrintable(err));
        QVERIFY(!QDir(dir.filePath("log")).exists());
    }
};

QTEST_GUILESS_MAIN(TestPtyLines)
#include "test_pty_lines.moc"
