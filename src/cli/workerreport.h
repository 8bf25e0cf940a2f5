#pragma once

#include "download/runstate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace molvex {

// A download worker's records for the command that supervises it (workerprotocol.h):
// its progress while a file goes and the verdicts at the end of the run.
class WorkerReport {
public:
    explicit WorkerReport(std::FILE *out = stdout) : m_out(out) {}

    // The run has begun with each of these units (the codes of the run's units so far);
    // a record for each not reported yet.
    void unitsStarted(const QList<QByteArray> &units);
    // The lines sent of the unit's file: a record when the unit or the percent changed,
    // for the file's last line, and always when final (the transfer step ended).
    void progress(const QByteArray &unit, int linesSent, int lineCount, bool final = false);
    // The units' verdicts and, when not every unit was verified, why.
    void end(const RunOutcome &outcome, const QString &failure);

private:
    void write(const QByteArray &record);

    std::FILE *m_out;
    QByteArray m_unit;
    int m_percent = -1;
    qsizetype m_started = 0;
};

// Why a run did not verify every unit, in one line: the signal that stopped it, the last
// box shown, the version question answered No, the download log file that could not be
// written, else the last activity-log line that says what went wrong. Empty for a
// verified run.
QString runFailure(const RunOutcome &outcome, const QString &stoppedBy, const QString &lastBox,
                   const QStringList &activity);

// A new file for a copy of this worker's activity log, "log/Activity" + yyyyMMdd_HHmmss +
// "_" + tag + ".txt" ("_2", "_3", ... when taken), open for writing; nullptr when none
// could be made, with the reason in *reason. *name: the file's name.
std::FILE *openActivityLogCopy(const QString &tag, QString *name, QString *reason);

} // namespace molvex
