#pragma once

#include "rundisplay.h"
#include "runplan.h"
#include "runstate.h"
#include "session/usersurface.h"
#include "unit/unitcommands.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace molvex {

// The moments of a run that the pump's steps are timed by (monotonic ms).
struct PumpTimes {
    const qint64 now;
    const qint64 replyDeadline;   // of the line on the way
    const qint64 nextChecksumStep; // earliest next check-sum request
    const qint64 bootWaitStart;
};

// How a boot wait's version read ended, when it ended the boot wait.
struct BootWaitEnd {
    const std::optional<RunStep> next; // none: the next timer call asks again
    const std::optional<QString> versionAfter;
    const bool failed;                 // no version within the give-up time
};

// The boot wait began.
struct BootWaitStarted {
    const RunStep next;
    const qint64 start; // monotonic ms
};

// A check sum that a reply brought.
struct ChecksumFound {
    const RunStep next;
    const QString value;
};

// The file transfer and its verification: a line goes out, its acknowledgement sends
// the next one, a line's deadline repeats it; after the last line the unit boots,
// its new version is read, then the stored and the calculated check sums, and the
// two are compared. The pump keeps no state of the run: the driver passes where the
// run stands and takes the step each piece of work returns.
class TransferPump {
public:
    static constexpr qint64 kChecksumStepMs = 1000; // between two check-sum requests

    TransferPump(const RunPlan &plan, UnitCommands &commands, UserSurface &surface, RunDisplay &display);

    static bool ownsStep(RunStep step);
    // When the timer next has work in one of the pump's steps (before the reply
    // deadline, which the driver adds); none in a step that is not the pump's.
    std::optional<qint64> nextDue(RunStep step, const PumpTimes &times) const;
    // When the boot-up time label next shows another second.
    static qint64 nextBootUpSecond(qint64 now, qint64 bootWaitStart);

    // Lines. A line's reply deadline, in ms from its send (it goes out with its CR).
    int lineDeadlineMs(int index) const;
    bool hasLine(int index) const { return index < m_plan.lineCount(); }
    // Throws PortLost when the run's port has closed.
    void sendLine(int index);
    // The last line was acknowledged: the unit's file is through and it boots.
    BootWaitStarted finishFile(const QByteArray &sysNr, qint64 transferTime);
    BootWaitStarted startBootWait();

    // The boot wait. A unit of a set hands over to the next one (or, after the last,
    // to the version sweep) after a while; from the read time on its new version is
    // asked, and given up on after the give-up time.
    std::optional<RunStep> setHandOver(qint64 elapsed, bool unitsLeft) const;
    static bool versionReadDue(qint64 elapsed);
    // True when the new program answered (a read already under way is not joined).
    bool askNewVersion(const QByteArray &sysNr);
    // What the answer (or its absence) means; the give-up time is measured now.
    BootWaitEnd judgeBootWait(bool answered, qint64 bootWaitStart, const QByteArray &sysNr);

    // Check sums: the timer call that asks only counts; the reply moves the run on.
    void requestStoredChecksum(const QByteArray &sysNr);
    void requestCalculatedChecksum(const QByteArray &sysNr);
    // A reply completed in a check-sum step; none in any other step.
    std::optional<ChecksumFound> checksumReply(RunStep step);
    // Both check sums are in: true when the unit is verified.
    bool compareChecksums();

private:
    QByteArray checksumAddress(const QByteArray &sysNr) const;
    void log(const QString &text) { m_surface.logLine(text); }
    void logBoth(const QString &text) { m_surface.logTo(text, ActivityLog | FinalLog); }

    const RunPlan &m_plan;
    LinkEngine &m_link;
    UnitCommands &m_commands;
    UserSurface &m_surface;
    RunDisplay &m_display;
};

} // namespace molvex
