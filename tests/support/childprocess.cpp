/*
 * Starts and stops helper programs for tests through QProcess, and builds the command lines for
 * the unit simulator. start waits for the process to run, then polls a readiness test from the
 * caller. stop asks the child to end before killing it. The two simulator helpers differ in what
 * they wait for: the link file existing, or a by-id symlink that resolves to the same terminal as
 * the link.
 */
#include "childprocess.h"

#include <QFileInfo>
#include <QTest>

namespace molvex::test {

bool ChildProcess::start(const QString &program, const QStringList &args, const std::function<bool()> &ready)
{
    // The standard error channel mode must be chosen before start. With no error file, the child's
    // standard error goes to the test's own.
    if (m_errorFile.isEmpty())
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        m_process.setStandardErrorFile(m_errorFile);
    m_process.start(program, args);
    if (!m_process.waitForStarted(5000))
        return false;
    // Polls ready for up to 10 s, stopping early if the child exits. The state check afterwards
    // rejects a child that ended even when ready() had turned true.
    return QTest::qWaitFor([&] { return ready() || m_process.state() == QProcess::NotRunning; }, 10000) &&
           m_process.state() == QProcess::Running;
}

void ChildProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate gets 5 s; only then kill, with another 5 s to reap the child.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool startUnitSim(ChildProcess &sim, const QString &linkPath, const QStringList &units, const QString &traceFile,
                  const QStringList &options)
{
    QStringList args = QStringList{QStringLiteral("--link"), linkPath} + options;
    for (const QString &unit : units)
        args << QStringLiteral("--unit") << unit;
    // --verbose is passed only with a trace file, and the error file is set before sim.start so
    // the trace goes there.
    if (!traceFile.isEmpty()) {
        args << QStringLiteral("--verbose");
        sim.setErrorFile(traceFile);
    }
    return sim.start(QStringLiteral(MOLVEX_BIN_DIR "/molvex-unitsim"), args,
                     [&] { return QFileInfo::exists(linkPath); });
}

bool startUnitSimAs(ChildProcess &sim, const QString &linkPath, const QString &byIdDir, const QString &name,
                    const QStringList &units)
{
    QStringList args{QStringLiteral("--link"), linkPath, QStringLiteral("--by-id"), name,
                     QStringLiteral("--by-id-dir"), byIdDir};
    for (const QString &unit : units)
        args << QStringLiteral("--unit") << unit;
    const QString byId = byIdDir + QLatin1Char('/') + name;
    return sim.start(QStringLiteral(MOLVEX_BIN_DIR "/molvex-unitsim"), args, [&] {
        // Compares resolved targets, so a by-id link still pointing at another simulator's
        // terminal does not count as ready.
        const QString target = QFileInfo(byId).symLinkTarget();
        return !target.isEmpty() && target == QFileInfo(linkPath).symLinkTarget();
    });
}

} // namespace molvex::test
