#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace molvex::test {

// What a finished molvex-cli run left: its exit status (-1 when it crashed or did not
// finish), its standard output as it came and as non-empty lines, its standard error.
struct CliRun {
    int exitCode = -1;
    QString output;
    QStringList out;
    QString err;
};

// molvex-cli with these arguments in workDir (empty: the test's own), its standard input
// empty, waited for up to timeoutMs, in the environment given (the test's own when none).
CliRun runCli(const QString &workDir, const QStringList &args, int timeoutMs = 120'000,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// molvex-cli under way in the background, its standard input empty, its output
// collected as it comes.
struct RunningCli {
    QProcess process;
    QByteArray out;
    QByteArray err;

    bool start(const QString &workDir, const QStringList &args);
    void collect();
    // True once the text is on standard output (or standard error); false when the
    // program ended or the time ran out first.
    bool waitFor(const QByteArray &text, bool onErr = false, int timeoutMs = 30'000);
    void send(int signo);
    // The exit status, or -1 when it did not end normally in time.
    int finish(int timeoutMs);
};

// Everything the units heard on a line that molvex-unitsim traced into traceFile, in
// order: the ">>" entries run together, bytes as the trace shows them (printable ones as
// they are, the others as <hh>).
QString heardInTrace(const QString &traceFile);

} // namespace molvex::test
