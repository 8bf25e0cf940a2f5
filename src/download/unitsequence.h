#pragma once

#include "runstate.h"

#include <QByteArray>

namespace molvex {

class TransferPump;

// One unit's way from its running program into the transfer: the program's version,
// the restart into the bootloader (by command, or by the person), the bootloader's
// preparation (return delay, its version and type), the switch to the download speed
// and the start of the transfer. A step that fails says so in the activity log and
// leaves the run's next step to the driver.
class UnitSequence {
public:
    UnitSequence(RunContext &run, TransferPump &pump) : m_run(run), m_pump(pump) {}

    // checkVersion: a unit that runs the chosen version already asks the question.
    // The run's lines are loaded and checked before its first unit.
    void run(bool checkVersion, const QByteArray &sysNr, const QByteArray &serial);

private:
    struct Unit {
        bool checkVersion;
        QByteArray sysNr;
        QByteArray serial;
        bool useSerial; // the serial field addresses the bootloader, not "cccccc"
    };

    // Each step returns false when the sequence ends with it.
    bool readRunningVersion(const Unit &unit);
    bool restartIntoBootloader(const Unit &unit);
    bool askBootloader(const Unit &unit, bool &inBoot);
    bool setReturnDelay(const Unit &unit);
    bool awaitRestartByUser(const Unit &unit);
    bool prepareBootloader(const Unit &unit);
    bool switchSpeed(const Unit &unit);
    bool startTransfer(const Unit &unit);

    // The unit runs the chosen version, or another type: true when that ended the
    // sequence (asked and declined, restarted after a late Yes, or the wrong type).
    bool confirmVersion(const Unit &unit);
    bool unitTypeMatches() const;
    // This unit is given up: the next of a set, or the end of the run.
    void unitFails();
    QByteArray returnDelayField() const;

    RunContext &m_run;
    TransferPump &m_pump;
};

} // namespace molvex
