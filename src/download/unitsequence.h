#pragma once

#include "rundisplay.h"
#include "runplan.h"
#include "runstate.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"
#include "unit/unitcommands.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace molvex {

// What one unit's sequence came to, for the driver to act on and record.
class UnitReport {
public:
    // The step the run takes next; none: the run's step stays as it is (a stop, or a
    // sequence that ended without a verdict).
    std::optional<RunStep> next() const { return m_next; }
    int failures() const { return m_failures; }       // units given up ("the unit fails")
    // What gave the unit up (the first thing that did); none: nothing did.
    std::optional<UnitEnd> failure() const { return m_failure; }
    bool stopped() const { return m_stopped; }        // a stop was seen, or the question answered No
    // The running program's version before the transfer, when it was read.
    const std::optional<QString> &versionBefore() const { return m_versionBefore; }

private:
    friend class UnitSequence;
    std::optional<RunStep> m_next;
    int m_failures = 0;
    std::optional<UnitEnd> m_failure;
    bool m_stopped = false;
    std::optional<QString> m_versionBefore;
};

// One unit's way from its running program into the transfer: the program's version,
// the restart into the bootloader (by command, or by the person), the bootloader's
// preparation (return delay, its version and type), the switch to the download speed
// and the last pause before the first line. A step that fails says so in the activity
// log; the run's next step is the driver's to take, from the report.
class UnitSequence {
public:
    // stopRequested: "Stop Sending" was clicked; looked at while the sequence waits.
    UnitSequence(const RunPlan &plan, UnitCommands &commands, PortControl &ports, UserSurface &surface,
                 RunDisplay &display, std::function<bool()> stopRequested);

    // checkVersion: a unit that runs the chosen version already asks the question.
    // Returns the run's next step: RunStep::Transfer when the unit is ready for its
    // first line. report() says the rest, also when an exception cut the sequence short.
    std::optional<RunStep> run(bool checkVersion, const QByteArray &sysNr, const QByteArray &serial);
    const UnitReport &report() const { return m_report; }

private:
    struct Unit {
        bool checkVersion;
        QByteArray sysNr;
        QByteArray serial;
        bool useSerial; // the serial field addresses the bootloader, not "cccccc"
    };

    void sequence(bool checkVersion, const QByteArray &sysNr, const QByteArray &serial);
    // Each step returns false when the sequence ends with it.
    bool readRunningVersion(const Unit &unit);
    bool restartIntoBootloader(const Unit &unit);
    bool askBootloader(const Unit &unit, bool &inBoot);
    bool setReturnDelay(const Unit &unit);
    bool awaitRestartByUser(const Unit &unit);
    bool prepareBootloader(const Unit &unit);
    bool switchSpeed(const Unit &unit);
    bool initiateTransfer(const Unit &unit);

    // The unit runs the chosen version, or another type: true when that ended the
    // sequence (asked and declined, restarted after a late Yes, or the wrong type).
    bool confirmVersion(const Unit &unit);
    bool unitTypeMatches() const;
    // This unit is given up, for why: the next of a set, or the end of the run.
    void unitFails(UnitEnd why);
    // The step the run takes when the sequence returns.
    void leadTo(RunStep next) { m_report.m_next = next; }
    QByteArray returnDelayField() const;
    bool bySet() const { return m_plan.bySet(); }
    void log(const QString &text) { m_surface.logLine(text); }

    const RunPlan &m_plan;
    LinkEngine &m_link;
    UnitCommands &m_commands;
    PortControl &m_ports;
    UserSurface &m_surface;
    RunDisplay &m_display;
    std::function<bool()> m_stopRequested;
    UnitReport m_report;
};

} // namespace molvex
