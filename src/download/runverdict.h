#pragma once

#include "runstate.h"

#include <QString>

namespace molvex {

// The words of a run's end: each unit's verdict as a line of the final log, and the
// run's result in one line for a glance.

// "File transfered OK", "File transfer failed", "not answering", "transferred, not
// verified", "stopped", "refused".
QString unitEndText(UnitEnd end);
// How a verdict names its unit: "Sys nr 09", "Serial nr 482913", "Unit cc".
QString unitName(const UnitOutcome &unit);
// The unit's line in the final log: "Sys nr 09: not answering".
QString verdictLine(const UnitOutcome &unit);

// The run's result: whether every unit was updated, and in one line how the run went.
struct RunResult {
    enum class Kind {
        Updated, // every unit transferred and confirmed, the log file written
        Failed,  // a unit was not updated, or the run's record is lost
        Stopped, // "Stop Sending", or the version question answered No
        Refused, // nothing went to any unit
    };
    Kind kind = Kind::Failed;
    QString text; // "2 of 3 units updated; failed: 09", "Stopped: 1 of 3 units updated"
};
RunResult runResult(const RunOutcome &outcome);

} // namespace molvex
