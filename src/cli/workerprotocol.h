#pragma once

#include "download/runstate.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace molvex {

// What a download worker tells the command that supervises it, in records on its
// standard output among the activity-log lines. A record is one line that starts with
// the byte 0x1F (no activity-log line does), then a keyword and fields separated by tabs:
//
//   <1F>start <TAB> unit
//                     as the run begins with a unit, before anything is sent to it
//   <1F>progress <TAB> unit <TAB> lines sent <TAB> lines in the file
//                     while a file is sent; at most one a percent, and the last line's
//   <1F>unit <TAB> unit <TAB> verified | not-verified | not-transferred
//                     at the end of the run, one per unit it addressed, in order
//   <1F>failure <TAB> text
//                     at the end, when not every unit was verified: why, in one line
//
// A unit is its system-number code ("07", "cc" for any unit). Everything else the worker
// writes is the activity log on standard output and its messages on standard error.
inline constexpr char kRecordMark = '\x1f';

// What became of one unit of a run, as the summary says it.
enum class UnitVerdict {
    Verified,       // transferred, and its check sums (or, in a set, its sweep) confirmed it
    NotVerified,    // the whole file went to it, but it was not confirmed
    NotTransferred, // it did not get the whole file
};

struct UnitResult {
    QByteArray sysNr; // its system-number code, "cc" for any unit
    UnitVerdict verdict = UnitVerdict::NotTransferred;
};

// The verdict of one unit of a run.
UnitResult unitResultOf(const UnitRun &unit);

struct WorkerRecord {
    enum class Kind { Start, Progress, Unit, Failure };
    Kind kind = Kind::Progress;
    QByteArray unit;
    int linesSent = 0;
    int lineCount = 0;
    UnitVerdict verdict = UnitVerdict::NotTransferred;
    QString text; // failure
};

QByteArray startRecord(const QByteArray &unit);
QByteArray progressRecord(const QByteArray &unit, int linesSent, int lineCount);
QByteArray unitRecord(const UnitResult &result);
QByteArray failureRecord(const QString &text);

// The record in a line of the worker's output (without its line end); nothing for a line
// that is not a record, or a record that does not read.
std::optional<WorkerRecord> parseWorkerRecord(const QByteArray &line);

// The verdict as the summary shows it: "verified", "transferred, not verified",
// "not transferred".
QString verdictText(UnitVerdict verdict);

} // namespace molvex
