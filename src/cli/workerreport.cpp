/*
 * Writes a worker's records to a stream while a run goes and when it ends, works out the one-line
 * reason a run failed, and opens a new file for a copy of the activity log. WorkerReport remembers
 * how many units it has announced and the last unit and percent it reported, so repeated calls
 * emit only what changed. Each record is flushed at once so the supervisor can read it while the
 * run is still going.
 */
#include "workerreport.h"

#include "workerprotocol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace molvex {

void WorkerReport::write(const QByteArray &record)
{
    std::fwrite(record.constData(), 1, size_t(record.size()), m_out);
    std::fflush(m_out);
}

void WorkerReport::unitsStarted(const QList<QByteArray> &units)
{
    // units is the whole list so far and m_started counts those already announced, so only the new
    // tail is written; a list no longer than before writes nothing.
    for (; m_started < units.size(); ++m_started)
        write(startRecord(units[m_started]));
}

void WorkerReport::progress(const QByteArray &unit, int linesSent, int lineCount, bool final)
{
    // A file with no lines gives nothing to report and no percent to divide out.
    if (lineCount <= 0)
        return;
    const int percent = int(qint64(qBound(0, linesSent, lineCount)) * 100 / lineCount);
    if (!final && unit == m_unit && percent == m_percent && linesSent != lineCount)
        return;
    m_unit = unit;
    m_percent = percent;
    write(progressRecord(unit, linesSent, lineCount));
}

void WorkerReport::end(const RunOutcome &outcome, const QString &failure)
{
    for (const UnitRun &unit : outcome.units)
        write(unitRecord(unitResultOf(unit)));
    if (!failure.isEmpty())
        write(failureRecord(failure));
}

QString runFailure(const RunOutcome &outcome, const QString &stoppedBy, const QString &lastBox,
                   const QStringList &activity)
{
    if (outcome.allVerified)
        return QString();
    if (!stoppedBy.isEmpty())
        return QStringLiteral("Stopped by ") + stoppedBy;
    if (!lastBox.isEmpty())
        return lastBox;
    // A worker is stopped by a signal or by the answer No to the version question.
    if (outcome.stopped)
        return QStringLiteral("Downloading stopped: the unit has this version already (--yes sends it anyway)");
    if (!outcome.logFileError.isEmpty())
        return QStringLiteral("Could not write download log file ") + outcome.logFileError;
    // The closing lines of a run say nothing of why it failed.
    static const QStringList kClosing{"File transfer finished", "Downloading stopped", "Transfer stopped",
                                      "Wait for unit to boot up"};
    // Walks back from the newest line, skipping the closing lines above. An empty log, or one with
    // only closing lines, gives the generic text.
    for (qsizetype i = activity.size() - 1; i >= 0; --i)
        if (!kClosing.contains(activity[i]))
            return activity[i];
    return QStringLiteral("not every unit was verified");
}

std::FILE *openActivityLogCopy(const QString &tag, QString *name, QString *reason)
{
    QDir().mkpath(QStringLiteral("log"));
    const QString stem = QStringLiteral("log/Activity") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QLatin1Char('_') + tag;
    // At most 100 names are tried. Only a name that is already taken moves on to the next one; any
    // other error ends the search.
    for (int n = 1; n <= 100; ++n) {
        *name = n == 1 ? stem + QStringLiteral(".txt") : stem + QStringLiteral("_%1.txt").arg(n);
        // O_EXCL: an earlier file, or one another program made meanwhile, is never replaced.
        const int fd = ::open(QFile::encodeName(*name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            return ::fdopen(fd, "w");
        if (errno != EEXIST)
            break;
    }
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    // After 100 taken names errno is still EEXIST, so the reason reports an existing file.
    return nullptr;
}

} // namespace molvex
