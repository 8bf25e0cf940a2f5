#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace molvex::test {

// Another program on the machine, started by a test and stopped (terminate, then kill)
// when the object goes.
class ChildProcess {
public:
    ~ChildProcess() { stop(); }
    // Its standard error goes to this file instead of the test's own; set before start().
    void setErrorFile(const QString &path) { m_errorFile = path; }
    // Starts it and waits up to 10 s for ready(); false when it did not start, ended,
    // or never got ready.
    bool start(const QString &program, const QStringList &args, const std::function<bool()> &ready);
    void kill() { m_process.kill(); }
    void stop();

private:
    QProcess m_process;
    QString m_errorFile;
};

// molvex-unitsim serving units in its --unit syntax (none: its one default unit), with
// its link at linkPath; true once the link is there. With a traceFile it traces the line
// (--verbose) into that file.
bool startUnitSim(ChildProcess &sim, const QString &linkPath, const QStringList &units = {},
                  const QString &traceFile = {}, const QStringList &options = {});

// molvex-unitsim as a USB adapter: its terminal also under the stable name in byIdDir
// (--by-id); true once that link leads to this simulator's terminal (a link that was
// there before, to another simulator's, is replaced: the adapter moved). linkPath must
// be one no other running simulator uses.
bool startUnitSimAs(ChildProcess &sim, const QString &linkPath, const QString &byIdDir, const QString &name,
                    const QStringList &units = {});

} // namespace molvex::test
