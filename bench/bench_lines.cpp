// bench_lines: figures for several lines at once (not a test).
// molvex-cli downloads a 1500-line firmware file at 115200 baud to one unit on each of
// 4, 16 and 32 molvex-unitsim lines at once, and to one line alone. Prints the wall time
// of the whole command and of the transfer phase ("Downloading file to unit" to "Wait
// for unit to boot up", as the command prints it), each run against the one-line run,
// and the CPU time (user + system) per line of molvex-cli and its workers, from
// getrusage(RUSAGE_CHILDREN) around each run. The simulators' own CPU is not counted,
// but they share the machine's cores with the workers: on a machine with fewer cores
// than lines, the wall time says as much about the machine as about the program.
#include "intelhex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kLines = 1500;
const QString kBin = QStringLiteral(MOLVEX_BIN_DIR);

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Intel HEX: 16 data bytes a line, then the end record.
bool writeFirmware(const QString &path)
{
    return molvex::test::writeHexFile(path, kLines - 1, [](int i, int b) { return char(i * 7 + b * 13); });
}

struct RunFigures {
    int exitCode = -1;
    double wallS = 0;
    double transferS = 0; // the mean of the lines' transfer phases
    double cpuS = 0;      // molvex-cli and its workers
};

// The lines of molvex-cli's standard output as they come, each with the time it was read.
RunFigures runCli(const QString &dir, const QStringList &links)
{
    QStringList args{"download", "--baud", "115200", "--type", "U4", "--version", "0310", "--sys", "1", "--yes"};
    for (const QString &link : links)
        args << "--port" << link;
    QProcess cli;
    cli.setWorkingDirectory(dir);
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(dir + "/cli.err");
    RunFigures f;
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    cli.start(kBin + "/molvex-cli", args);
    QMap<QString, qint64> started;
    QByteArray pending;
    double transferSum = 0;
    int transfers = 0;
    while (cli.state() != QProcess::NotRunning || cli.bytesAvailable() > 0) {
        cli.waitForReadyRead(20);
        pending += cli.readAllStandardOutput();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromLocal8Bit(pending.left(end));
            pending.remove(0, end + 1);
            // One line alone prints its log without the port in front.
            const QString port = links.size() > 1 ? line.section(QStringLiteral(": "), 0, 0) : QString();
            if (line.endsWith(QLatin1String("Downloading file to unit")))
                started[port] = clock.elapsed();
            else if (line.endsWith(QLatin1String("Wait for unit to boot up")) && started.contains(port)) {
                transferSum += double(clock.elapsed() - started.take(port)) / 1000.0;
                ++transfers;
            }
        }
    }
    cli.waitForFinished(-1);
    f.wallS = double(clock.elapsed()) / 1000.0;
    f.cpuS = childCpuSeconds() - cpuBefore;
    f.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    f.transferS = transfers > 0 ? transferSum / transfers : 0;
    return f;
}

// count simulators, one unit each, and molvex-cli on all of them.
RunFigures runLines(int count)
{
    QTemporaryDir dir;
    if (!writeFirmware(dir.filePath("U40310.HEX")))
        return {};
    std::vector<std::unique_ptr<QProcess>> sims;
    QStringList links;
    for (int i = 0; i < count; ++i) {
        links << dir.filePath(QStringLiteral("ttyLINE%1").arg(i));
        sims.push_back(std::make_unique<QProcess>());
        sims.back()->setStandardOutputFile(QProcess::nullDevice());
        sims.back()->setStandardErrorFile(QProcess::nullDevice());
        sims.back()->start(kBin + "/molvex-unitsim", {"--link", links.last(), "--unit", "sys=1,after=0310,boottime=300"});
    }
    for (const QString &link : links)
        for (int tries = 0; tries < 200 && !QFile::exists(link); ++tries)
            QThread::msleep(10);
    const RunFigures figures = runCli(dir.path(), links);
    for (auto &sim : sims) {
        sim->terminate();
        sim->waitForFinished(5000);
    }
    if (figures.exitCode != 0) {
        QFile err(dir.filePath("cli.err"));
        if (err.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s", err.readAll().constData());
    }
    return figures;
}

void print(const char *what, int count, const RunFigures &f)
{
    std::printf("%-18s exit %d  wall %6.2f s  transfer %6.2f s  CPU %5.3f s (%5.3f s per line)\n", what, f.exitCode,
                f.wallS, f.transferS, f.cpuS, f.cpuS / count);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("bench_lines: %d lines of firmware at 115200 baud, one unit a line\n", kLines);
    const RunFigures one = runLines(1);
    print("1 line alone", 1, one);
    std::printf("  (this machine has %d cores)\n", QThread::idealThreadCount());
    for (const int count : {4, 16, 32}) {
        const RunFigures many = runLines(count);
        const QByteArray what = QByteArray::number(count) + " lines at once";
        print(what.constData(), count, many);
        if (one.wallS > 0 && one.transferS > 0 && one.cpuS > 0)
            std::printf("  %d lines / 1 line: wall %.3f (goal at most 1.15), transfer %.3f, CPU per line %.2f\n", count,
                        many.wallS / one.wallS, many.transferS / one.transferS, many.cpuS / count / one.cpuS);
    }
    return 0;
}
