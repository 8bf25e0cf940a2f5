/*
 * Runs the command-line program for tests, either to completion (runCli) or in the background
 * (RunningCli), and extracts from a simulator trace what the units heard. RunningCli keeps adding
 * output to out and err on each collect, so waitFor and finish see everything that has arrived so
 * far. start comes before the other calls. An exit code becomes -1 when the process crashed or was
 * killed for running over its time.
 */
#include "clirun.h"

#include <QFile>
#include <QTest>

#include <signal.h>

namespace molvex::test {

CliRun runCli(const QString &workDir, const QStringList &args, int timeoutMs, const QProcessEnvironment &environment)
{
    QProcess cli;
    cli.setProcessEnvironment(environment);
    if (!workDir.isEmpty())
        cli.setWorkingDirectory(workDir);
    // Standard input comes from the null device, so the program sees end of input at once rather
    // than blocking on the test.
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(MOLVEX_BIN_DIR "/molvex-cli"), args);
    CliRun r;
    // A run that fails to start or overruns timeoutMs is killed and reaped. r then keeps exitCode
    // -1 and empty output, and err says what happened.
    if (!cli.waitForStarted(5000) || !cli.waitForFinished(timeoutMs)) {
        cli.kill();
        cli.waitForFinished();
        r.err = QStringLiteral("molvex-cli did not finish");
        return r;
    }
    r.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    r.output = QString::fromLocal8Bit(cli.readAllStandardOutput());
    // SkipEmptyParts drops blank lines, so out holds only lines with text while output keeps the
    // exact text.
    r.out = r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromLocal8Bit(cli.readAllStandardError());
    return r;
}

bool RunningCli::start(const QString &workDir, const QStringList &args)
{
    process.setWorkingDirectory(workDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(MOLVEX_BIN_DIR "/molvex-cli"), args);
    return process.waitForStarted(5000);
}

void RunningCli::collect()
{
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
}

bool RunningCli::waitFor(const QByteArray &text, bool onErr, int timeoutMs)
{
    auto seen = [&] {
        collect();
        return (onErr ? err : out).contains(text);
    };
    // Gives up early when the process ends. seen() is asked once more because the last output may
    // have arrived together with the exit.
    if (!QTest::qWaitFor([&] { return seen() || process.state() == QProcess::NotRunning; }, timeoutMs))
        return false;
    return seen();
}

void RunningCli::send(int signo)
{
    ::kill(pid_t(process.processId()), signo);
}

int RunningCli::finish(int timeoutMs)
{
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    collect();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString heardInTrace(const QString &traceFile)
{
    QFile trace(traceFile);
    if (!trace.open(QIODevice::ReadOnly))
        return QStringLiteral("(no trace)");
    QString all;
    for (const QByteArray &entry : trace.readAll().split('\n')) {
        // An entry counts only with " >> " before a later "  @". For "x >> abc  @t", from is 1 and
        // to is 9, so mid(5, 4) appends "abc"; 4 is the length of " >> ".
        const qsizetype from = entry.indexOf(" >> ");
        const qsizetype to = entry.lastIndexOf("  @");
        if (from >= 0 && to > from)
            all += QString::fromLatin1(entry.mid(from + 4, to - from - 4));
    }
    return all;
}

} // namespace molvex::test
