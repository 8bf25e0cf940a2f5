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
    // Starts it and waits up to 10 s for ready(); false when it did not start, ended,
    // or never got ready.
    bool start(const QString &program, const QStringList &args, const std::function<bool()> &ready);
    void kill() { m_process.kill(); }
    void stop();

private:
    QProcess m_process;
};

// molvex-unitsim serving units in its --unit syntax (none: its one default unit), with
// its link at linkPath; true once the link is there.
bool startUnitSim(ChildProcess &sim, const QString &linkPath, const QStringList &units = {});

} // namespace molvex::test
