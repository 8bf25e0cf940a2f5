#pragma once

#include "bootcommands.h"
#include "downloadrequest.h"
#include "link/linkengine.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <limits>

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
};
inline const QString kVerdictVerified = QStringLiteral("verified");
inline const QString kVerdictFailed = QStringLiteral("failed");
inline const QString kVerdictStopped = QStringLiteral("stopped");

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
// Units are always addressed at this speed outside the file transfer.
inline constexpr int kUnitBaud = 9600;
// A blocking pause before a run and before each transfer.
inline constexpr int kSettleMs = 300;

// The state of one download run, shared by its three parts: the unit sequence, the
// transfer pump and the run driver. Nothing outside the download layer sees it.
struct RunContext {
    RunContext(LinkEngine &link, DownloadCommands &commands, PortControl &ports, UserSurface &surface)
        : link(link), commands(commands), ports(ports), surface(surface), replyDeadline(link.clock().monoMs())
    {
    }

    LinkEngine &link;
    DownloadCommands &commands;
    PortControl &ports;
    UserSurface &surface;

    DownloadRequest request;
    RunStep step = RunStep::Idle;
    int repeatCount = 0;       // sends of the current line or request without an answer
    qint64 replyDeadline;      // monotonic ms; the timer does nothing before it
    QByteArray currentSysNr;   // the code of the unit being worked on ("cc": any)
    bool stopRequested = false;

    QList<QByteArray> lines;   // the firmware file, one row per line
    int lastLineSent = -1;     // of the current unit's transfer; a line sent again is a repeat
    int lineIndex = 0;         // the line on the way
    qint64 transferStart = 0;
    qint64 bootWaitStart = 0;
    qint64 nextChecksumStep = kEarliest;

    QList<int> setNumbers;     // the set's system numbers, in order
    int setPosition = 0;       // 1-based position in the set; past the end: done
    struct SetUnit {
        bool transferred = false;
        bool versionRead = false;
        bool verified = false;
    };
    QList<SetUnit> setUnits;   // by position; element 0 unused

    bool runActive = false;
    QString lostReason;        // set when the port went away during the run
    RunOutcome outcome;
    bool singleVerified = false;
    bool singleTransferred = false;

    RunView view;
    std::function<void()> viewChanged;

    qint64 now() const { return link.clock().monoMs(); }
    bool bySet() const { return request.sendType == SendType::BySet; }
    void log(const QString &text) { surface.logLine(text); }
    void logBoth(const QString &text) { surface.logTo(text, ActivityLog | FinalLog); }
    void notifyView()
    {
        if (viewChanged)
            viewChanged();
    }
    template <typename T>
    void setView(T RunView::*member, const T &value)
    {
        if (view.*member != value) {
            view.*member = value;
            notifyView();
        }
    }
    void noteStopped()
    {
        if (runActive)
            outcome.stopped = true;
    }
    SetUnit *setUnit(int position) { return position >= 1 && position < setUnits.size() ? &setUnits[position] : nullptr; }
    // The service record's unit: started (the one before it ends there), the one being
    // worked on, and the one at a set position (the sweep's).
    void beginUnit(int sysNr, const QByteArray &code, const QByteArray &serial);
    UnitRun *currentUnit() { return outcome.units.isEmpty() ? nullptr : &outcome.units.last(); }
    UnitRun *unitAt(int position)
    {
        return position >= 1 && position <= outcome.units.size() ? &outcome.units[position - 1] : nullptr;
    }
    // The unit the check sums being read belong to.
    UnitRun *checkedUnit() { return bySet() ? unitAt(setPosition) : currentUnit(); }
    void endUnit(UnitRun &unit) { unit.durationMs = now() - unit.startMs; }
    // The bootloader's serial field for a unit addressed by its system-number code.
    static QByteArray serialFieldOf(const QByteArray &code);
};

} // namespace molvex
