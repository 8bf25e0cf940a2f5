#pragma once

#include "downloadrequest.h"
#include "link/linkengine.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"
#include "unit/unitcommands.h"
#include "unit/unitprotocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <limits>
#include <optional>

namespace molvex {

// Where a run stands; the timer and the reply reaction act on it.
enum class RunStep {
    Idle,               // no run, or a unit's sequence is under way
    NextUnit,           // a set hands over to its next unit
    ReturnDelay,        // (no timer work)
    Transfer,           // lines go out, one per acknowledgement
    BootWait,           // the new program boots; its version is asked
    StoredChecksum,     // the stored check sum is asked once a second
    CalculatedChecksum, // the calculated check sum is asked once a second
    CompareChecksums,   // both are in: the unit's verdict
    Finish,             // the run ends at the next tick
    VersionSweep,       // a set's units are asked their versions, one by one
};

// What became of one unit of a run: its line in the final log and its part of the
// run's result.
enum class UnitEnd {
    TransferredOk,  // "File transfered OK": the file went through and the unit's own answers confirmed it
    TransferFailed, // "File transfer failed": the file did not go through, or the answers did not confirm it
    NotAnswering,   // the unit did not answer a command of its sequence, a check-sum or a version read
    NotVerified,    // the file went through, but nothing after it confirmed it (a set's sweep passed it by)
    Stopped,        // the run stopped before the unit's verdict ("Stop Sending", the version question's No)
    Refused,        // nothing went to it: the run was refused, or the unit is of another type
};

// One unit of a run, as the service record keeps it. Filled as the run goes; the
// verdict and the end are set when the next unit starts or the run ends.
struct UnitRun {
    int sysNr = 0;              // 0: the unit was addressed as any unit ("cc")
    QByteArray code;            // its system-number code, or "cc"
    QString serial;             // the serial number, when the run named one
    QDateTime started;          // wall clock, for the record
    qint64 startMs = 0;         // monotonic
    qint64 durationMs = 0;
    QString versionBefore;      // the running program's version before the transfer
    QString versionAfter;       // the new program's version after it
    QString storedChecksum;     // check sum 1
    QString calculatedChecksum; // check sum 2
    int repeats = 0;            // firmware lines sent again for want of an acknowledgement
    bool transferred = false;   // the whole file went to it (verified or not)
    QString verdict;            // kVerdictVerified, kVerdictFailed or kVerdictStopped
    // What gave the unit up, the first time something did; none: nothing did.
    std::optional<UnitEnd> failure;
};
inline const QString kVerdictVerified = QStringLiteral("verified");
inline const QString kVerdictFailed = QStringLiteral("failed");
inline const QString kVerdictStopped = QStringLiteral("stopped");

// The verdict on one unit the run was to reach, as the final log and the result name it.
struct UnitOutcome {
    QByteArray code; // its system-number code, "cc" for any unit
    QString serial;  // the serial number the run named it by (a restart run's field), if any
    UnitEnd end = UnitEnd::TransferFailed;
};

// How a run ended, for front ends that must say so (the command line's exit status).
struct RunOutcome {
    int unitsTransferredOk = 0; // "File transfered OK" (and, in a set, "... sysnr NN")
    int unitsFailed = 0;        // "File transfer failed", "Unable to get chksum...", refused units
    bool stopped = false;       // "Stop Sending", or the version question answered No
    bool refused = false;       // the run never started a unit (no type, no version, bad set, ...)
    bool allVerified = false;   // every unit of the run transferred and verified
    bool abandoned = false;     // "A unexpected failure." ended the run
    bool portLost = false;      // the port went away during the run
    QString logFile;            // the download log file written (empty: none)
    QString logFileError;       // why the run's log file could not be written (empty: it was)
    QString port;               // the port of the run, as the request named it
    SendType sendType = SendType::BySysNr;
    QString typeCode;           // the chosen unit type's code
    QList<UnitRun> units;       // every unit the run started, in order
    // Every unit the run was to reach, in order, with its verdict: the started ones and
    // those a stop or a failure kept it from (a refused set whose text does not read: none).
    QList<UnitOutcome> verdicts;
    QString refusal;            // why the run was refused, in a few words ("Sett is wrong format")
};

// What the front ends show of a run: the progress bar, the two time labels and the
// run's buttons.
struct RunView {
    int lineCount = 3000;               // the progress bar's maximum
    int linesSent = 0;                  // its value
    QString elapsedText{"0sek"};        // seconds since the transfer started
    QString bootUpText;                 // seconds since the boot wait started
    bool bootUpVisible = false;         // the boot-up time and its caption
    bool downloadEnabled = true;        // "Download to Unit"
    bool stopVisible = false;           // "Stop Sending"
    bool pagesEnabled = true;           // the identity and settings pages
};

inline constexpr qint64 kEarliest = std::numeric_limits<qint64>::min() / 2;
// A blocking pause before a run and before each transfer.
inline constexpr int kSettleMs = 300;

} // namespace molvex
