#include "downloader.h"

#include "downloadlog.h"
#include "downloadset.h"
#include "firmware.h"
#include "firmwarecheck.h"
#include "runverdict.h"
#include "link/frames.h"
#include "transferpump.h"
#include "unitsequence.h"
#include "unit/linelease.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <optional>

Q_LOGGING_CATEGORY(lcDownload, "molvex.download", QtInfoMsg)

namespace molvex {

namespace {

constexpr int kRepeatLimit = 7;          // sends without an answer before a step gives up
constexpr qint64 kSweepStartMs = 20000;  // a set's version sweep begins after this boot wait
constexpr qint64 kSweepStepMs = 3000;    // between two units of the sweep
constexpr qint64 kNextUnitHoldMs = 2000; // the timer holds off while the next unit starts

const QString kStopLine = QStringLiteral("Transfer stopped");

QString latin1(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

// The bootloader's serial field for a unit addressed by its system-number code.
QByteArray serialFieldOf(const QByteArray &code) { return "-" + padZeros(code, 5); }

} // namespace

// The driver's side of a run: the plan it works from, and the run's state, which only
// the driver changes. Its helpers (the unit sequence and the transfer pump) do the work
// of a step and return the step that follows and what they found.
class Downloader::Private {
public:
    Private(Downloader *q, LinkEngine &link, PortControl &ports, UserSurface &surface)
        : q(q),
          link(link),
          ports(ports),
          surface(surface),
          display([q] { emit q->viewChanged(); }),
          commands(link),
          pump(plan, commands, surface, display),
          sequence(plan, commands, ports, surface, display, [this] { return stopRequested; }),
          replyDeadline(link.clock().monoMs())
    {
        alarm = link.clock().makeAlarm([this] { onAlarm(); });
        replyConnection =
            QObject::connect(&link, &LinkEngine::replyCompleted, q, [this] { entry([this] { onReply(); }); });
        lostConnection = QObject::connect(&link.port(), &Port::lost, q,
                                          [this](const QString &reason) { entry([&] { onPortLost(reason); }); });
    }
    ~Private()
    {
        QObject::disconnect(replyConnection);
        QObject::disconnect(lostConnection);
        alarm->cancel();
    }

    Downloader *q;
    LinkEngine &link;
    PortControl &ports;
    UserSurface &surface;
    RunPlan plan;
    RunDisplay display;
    UnitCommands commands;
    TransferPump pump;
    UnitSequence sequence;
    // The run's hold on the line, from its start until it has ended (settle()).
    std::optional<LineLease> lease;

    // Where the run stands.
    RunStep step = RunStep::Idle;
    int repeatCount = 0;       // sends of the current line or request without an answer
    qint64 replyDeadline;      // monotonic ms; the timer does nothing before it
    QByteArray currentSysNr;   // the code of the unit being worked on ("cc": any)
    bool stopRequested = false;
    bool runActive = false;
    bool inSequence = false;   // a unit's sequence is on the stack
    RunView viewBefore;        // the view before the run, which a refused run leaves
    bool logsCleared = false;  // the run emptied both logs: its verdicts go to the final log
    DownloadRequest requested; // the request of the current (or last) run, refused or not
    QString lostReason;        // set when the port went away during the run

    // The current unit's transfer.
    int lineIndex = 0;         // the line on the way
    int lastLineSent = -1;     // a line sent again is a repeat
    qint64 transferStart = 0;
    qint64 bootWaitStart = 0;
    qint64 nextChecksumStep = kEarliest;

    // A set: where the run is in it, and what each unit came to (by position; 0 unused).
    int setPosition = 0;
    struct SetUnit {
        bool transferred = false;
        bool versionRead = false;
        bool verified = false;
    };
    QList<SetUnit> setUnits;

    // The record of the run.
    RunOutcome outcome;
    bool singleVerified = false;
    bool singleTransferred = false;

    // The run's timer: armed for the moment its next piece of work falls due (a line's
    // deadline, the next check-sum or version request, the boot-up time's next second),
    // and not at all while nothing is due, as while a question is open.
    std::unique_ptr<Alarm> alarm;
    qint64 armedFor = kEarliest;
    qint64 lastTimerCall = kEarliest;
    bool inTimer = false;
    int busy = 0; // our handlers on the stack
    QMetaObject::Connection replyConnection;
    QMetaObject::Connection lostConnection;

    // Entry points: start, stop, the timer and the reply reaction.
    template <typename F>
    void entry(F &&work)
    {
        ++busy;
        const auto handler = [&] {
            try {
                work();
                if (busy == 1)
                    endLostRun(); // a loss seen inside a nested wait
            } catch (const PortLost &) {
                endLostRun();
            }
        };
        runAbandoning(surface, lcDownload(), handler, [this] { giveUp(); });
        --busy;
        settle();
    }
    qint64 now() const { return link.clock().monoMs(); }
    void log(const QString &text) { surface.logLine(text); }
    void logBoth(const QString &text) { surface.logTo(text, ActivityLog | FinalLog); }

    void giveUp();
    void closeLine();
    void onPortLost(const QString &reason);
    void endLostRun();
    void settle();
    void armTimer();
    std::optional<qint64> nextDue() const;
    void onAlarm();
    bool allVerified() const;
    void keepStopReachable();

    // The record.
    void noteStopped();
    void noteFailure(UnitRun *unit, UnitEnd why);
    void beginUnit(int sysNr, const QByteArray &serial);
    UnitRun *currentUnit() { return outcome.units.isEmpty() ? nullptr : &outcome.units.last(); }
    UnitRun *unitAt(int position)
    {
        return position >= 1 && position <= outcome.units.size() ? &outcome.units[position - 1] : nullptr;
    }
    // The unit the check sums being read belong to.
    UnitRun *checkedUnit() { return plan.bySet() ? unitAt(setPosition) : currentUnit(); }
    void endUnit(UnitRun &unit) { unit.durationMs = now() - unit.startMs; }
    SetUnit *setUnit(int position) { return position >= 1 && position < setUnits.size() ? &setUnits[position] : nullptr; }
    void judgeUnits();
    UnitEnd endOf(const UnitRun &unit, bool verified, bool transferred) const;
    QList<UnitOutcome> requestedUnits() const;
    void writeVerdicts();

    // The start of a run.
    void beginRun(const DownloadRequest &request);
    void resetRecord();
    bool prepareRun(const DownloadRequest &request, QList<QByteArray> &lines, QList<int> &set, QByteArray &serial,
                    bool &checkVersion);
    bool openLine(const DownloadRequest &request);
    bool checkChoices(const DownloadRequest &request);
    bool readFirmware(const DownloadRequest &request, QList<QByteArray> &lines, QString *reason);
    bool loadCheckedFirmware(const DownloadRequest &request, QList<QByteArray> &lines);
    bool refuseFile(const DownloadRequest &request, QList<QByteArray> &lines, const QString &reason);
    bool chooseFirstUnit(const DownloadRequest &request, QList<int> &set, QByteArray &serial, bool &checkVersion);
    void refuse();
    void runUnitSequence(bool checkVersion, const QByteArray &serial);
    void recordSequence(const UnitReport &report);

    // The timer and the replies.
    void onTimer();
    void onReply();
    void giveUpAfterRepeats();

    // The transfer and its verification.
    void startTransfer();
    void lineDue();
    void lineAcknowledged();
    void sendLine(int index);
    void fileThrough();
    void enterBootWait(const BootWaitStarted &started);
    void bootWait();
    void storedChecksumDue();
    void calculatedChecksumDue();
    void checksumArrived(const ChecksumFound &found);
    void compareChecksums();

    // A set, and the end.
    void nextUnit();
    void versionSweep();
    void endOfRun();
    void requestStop();
};

// ---------------------------------------------------------------- run bookkeeping

// The run is given up as a whole (before the error box shows, so no later tick
// repeats it) and its port closed.
void Downloader::Private::giveUp()
{
    step = RunStep::Idle;
    repeatCount = 0;
    if (runActive) {
        outcome.abandoned = true;
        display.update([](RunView &view) {
            view.pagesEnabled = true;
            view.stopVisible = false;
        });
        closeLine();
    }
}

void Downloader::Private::closeLine()
{
    if (lease)
        lease->close();
    else
        ports.setPortOpen(false);
}

// The port went away. The outermost handler ends the run when it returns: at once when
// nothing of the run is on the stack; inside an exchange the next command finds the
// port closed and throws PortLost up to it.
void Downloader::Private::onPortLost(const QString &reason)
{
    if (!runActive || !lostReason.isEmpty())
        return;
    lostReason = reason.isEmpty() ? QStringLiteral("gone") : reason;
}

// A lost port ends the run as a failed run: one line naming the device, the end of
// the run with its log file, and one message.
void Downloader::Private::endLostRun()
{
    if (lostReason.isEmpty() || outcome.portLost || !runActive)
        return;
    outcome.portLost = true;
    ++outcome.unitsFailed;
    const QString text = QStringLiteral("Port %1 was lost: %2").arg(link.port().device(), lostReason);
    display.setBootUpVisible(false);
    logBoth(text);
    endOfRun();
    surface.showError(text);
}

std::optional<qint64> Downloader::Private::nextDue() const
{
    if (!runActive)
        return std::nullopt;
    std::optional<qint64> due;
    switch (step) {
    case RunStep::Idle:
    case RunStep::ReturnDelay:
        return std::nullopt;
    case RunStep::NextUnit:
    case RunStep::Finish:
        due = replyDeadline;
        break;
    case RunStep::VersionSweep:
        due = std::min(TransferPump::nextBootUpSecond(now(), bootWaitStart),
                       std::max(bootWaitStart + kSweepStartMs + 1, nextChecksumStep));
        break;
    default:
        due = pump.nextDue(step, PumpTimes{now(), replyDeadline, nextChecksumStep, bootWaitStart});
        break;
    }
    if (!due)
        return std::nullopt;
    // Nothing is done before the reply deadline, and work that a timer call left due
    // falls to the next millisecond, as on a 1 ms timer.
    return std::max({*due, replyDeadline, lastTimerCall + 1});
}

void Downloader::Private::armTimer()
{
    const std::optional<qint64> due = nextDue();
    if (!due) {
        alarm->cancel();
        return;
    }
    if (!alarm->isArmed() || armedFor != *due) {
        alarm->armAt(*due);
        armedFor = *due;
    }
}

// Like a Qt timer, the run's timer is never re-entered: when it falls due inside its
// own work (a request waiting for its reply), it is armed again once that work returns.
void Downloader::Private::onAlarm()
{
    if (inTimer)
        return;
    inTimer = true;
    lastTimerCall = now();
    entry([this] { onTimer(); });
    inTimer = false;
    armTimer();
}

void Downloader::Private::settle()
{
    armTimer();
    if (!runActive || busy > 0 || step != RunStep::Idle)
        return;
    runActive = false;
    alarm->cancel();
    // The port is closed at rest: a refused or stopped run releases it too, so no
    // other program is locked out of the line until the next run ends.
    if (link.port().isOpen())
        closeLine();
    lease.reset();
    outcome.allVerified = allVerified();
    judgeUnits();
    writeVerdicts();
    const bool refused = outcome.refused;
    display.update([refused](RunView &view) {
        view.downloadEnabled = true;
        // The boot-up time belongs to the run that has ended.
        if (!refused) {
            view.bootUpVisible = false;
            view.bootUpText.clear();
        }
    });
    emit q->runEnded();
}

// A stop during a unit's sequence does not end a run that the sequence carried on:
// "Stop Sending" shows again so the run can still be stopped.
void Downloader::Private::keepStopReachable()
{
    if (runActive && step != RunStep::Idle)
        display.set(&RunView::stopVisible, true);
}

// ---------------------------------------------------------------- the record

void Downloader::Private::noteStopped()
{
    if (runActive)
        outcome.stopped = true;
}

// What gave a unit up, the first time something did.
void Downloader::Private::noteFailure(UnitRun *unit, UnitEnd why)
{
    if (unit && !unit->failure)
        unit->failure = why;
}

// The service record's unit: the one before it ends here.
void Downloader::Private::beginUnit(int sysNr, const QByteArray &serial)
{
    if (UnitRun *before = currentUnit())
        endUnit(*before);
    UnitRun unit;
    unit.sysNr = sysNr;
    unit.code = currentSysNr;
    if (serial != "cccccc" && !serial.startsWith('-'))
        unit.serial = QString::fromLatin1(serial);
    unit.started = link.clock().now();
    unit.startMs = now();
    outcome.units << unit;
    lastLineSent = -1;
}

// Each unit's verdict for the service record, once the run is over.
void Downloader::Private::judgeUnits()
{
    const DownloadRequest &request = plan.request();
    outcome.port = !request.port.isEmpty()      ? request.port
                   : !ports.comText().isEmpty() ? ports.comText()
                                                : link.port().device();
    outcome.sendType = request.sendType;
    outcome.typeCode = request.typeCode;
    if (UnitRun *last = currentUnit())
        endUnit(*last);
    const bool bySet = plan.bySet();
    outcome.verdicts.clear();
    for (int k = 0; k < outcome.units.size(); ++k) {
        const bool inSet = bySet && k + 1 < setUnits.size();
        const bool verified = bySet ? inSet && setUnits[k + 1].verified : singleVerified;
        UnitRun &unit = outcome.units[k];
        unit.transferred = bySet ? inSet && setUnits[k + 1].transferred : singleTransferred;
        unit.verdict = verified ? kVerdictVerified : outcome.stopped ? kVerdictStopped : kVerdictFailed;
        outcome.verdicts << UnitOutcome{unit.code.left(2), unit.serial, endOf(unit, verified, unit.transferred)};
    }
    if (outcome.refused) {
        outcome.verdicts = requestedUnits();
        return;
    }
    // The units of a set that the run never came to: a stop, or a failed transfer
    // that sent the run to its version sweep, kept them from it.
    for (int position = int(outcome.verdicts.size()) + 1; bySet && position <= plan.setSize(); ++position) {
        const UnitEnd end = outcome.stopped ? UnitEnd::Stopped : UnitEnd::TransferFailed;
        outcome.verdicts << UnitOutcome{sysNrCode(plan.setNumber(position)).left(2), {}, end};
    }
}

// A unit is updated only when its own answers confirmed it; otherwise what gave it up
// says why. A unit that nothing gave up was stopped, or was passed by after its file
// went through, or never got it.
UnitEnd Downloader::Private::endOf(const UnitRun &unit, bool verified, bool transferred) const
{
    if (verified)
        return UnitEnd::TransferredOk;
    if (unit.failure)
        return *unit.failure;
    if (outcome.stopped)
        return UnitEnd::Stopped;
    return transferred ? UnitEnd::NotVerified : UnitEnd::TransferFailed;
}

// The units a refused run was to reach, as its request names them: none for a set
// whose text does not read.
QList<UnitOutcome> Downloader::Private::requestedUnits() const
{
    const DownloadRequest &request = requested;
    QList<UnitOutcome> units;
    switch (request.sendType) {
    case SendType::BySysNr:
        units << UnitOutcome{sysNrCode(request.sysNr).left(2), {}, UnitEnd::Refused};
        break;
    case SendType::BySet: {
        QList<int> set;
        if (parseDownloadSet(request.setText, set)) {
            for (int sysNr : set)
                units << UnitOutcome{sysNrCode(sysNr).left(2), {}, UnitEnd::Refused};
        }
        break;
    }
    case SendType::ByRestart:
    case SendType::Rs232:
        units << UnitOutcome{kAnyUnit, {}, UnitEnd::Refused};
        break;
    }
    return units;
}

// One line per unit in the final log, once the run is over. A run refused before it
// emptied the logs leaves them as they were.
void Downloader::Private::writeVerdicts()
{
    if (!logsCleared)
        return;
    for (const UnitOutcome &unit : outcome.verdicts)
        surface.finalLine(verdictLine(unit));
    if (outcome.refused && outcome.verdicts.isEmpty()) {
        const QString set = trimControls(requested.setText);
        surface.finalLine(set.isEmpty() ? QStringLiteral("Set: refused") : QStringLiteral("Set %1: refused").arg(set));
    }
}

// A refused run leaves the window as it was before the click; outcome.refusal says why.
void Downloader::Private::refuse()
{
    outcome.refused = true;
    display.update([this](RunView &view) { view = viewBefore; });
}

bool Downloader::Private::allVerified() const
{
    if (outcome.refused || outcome.stopped || outcome.abandoned || !outcome.logFileError.isEmpty())
        return false;
    if (!plan.bySet())
        return singleVerified;
    if (plan.setNumbers().isEmpty())
        return false;
    for (int k = 1; k < setUnits.size(); ++k) {
        if (!setUnits[k].verified)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- the start of a run

void Downloader::Private::beginRun(const DownloadRequest &request)
{
    resetRecord();
    requested = request;
    viewBefore = display.view();
    runActive = true;
    display.set(&RunView::downloadEnabled, false);
    link.setDelays(request.delays);
    lease.emplace(link, ports, surface, q, lcDownload());
    if (!lease->held()) {
        lease.reset(); // another operation holds the line
        outcome.refusal = QStringLiteral("the line is in use");
        refuse();
        return;
    }

    // The plan takes what the preparation got to: a step not reached leaves the
    // lines and the set of the run before.
    QList<QByteArray> lines = plan.lines();
    QList<int> set = plan.setNumbers();
    QByteArray serial;
    bool checkVersion = true;
    bool ready = false;
    {
        const auto fixPlan = qScopeGuard([&] { plan = RunPlan(request, std::move(lines), std::move(set)); });
        ready = prepareRun(request, lines, set, serial, checkVersion);
    }
    if (!ready) {
        refuse();
        return;
    }
    const SendType type = plan.sendType();
    const int sysNr = type == SendType::BySet ? plan.setNumber(1) : type == SendType::BySysNr ? request.sysNr : 0;
    beginUnit(sysNr, serial);
    runUnitSequence(checkVersion, serial);
}

void Downloader::Private::resetRecord()
{
    outcome = RunOutcome();
    singleVerified = false;
    singleTransferred = false;
    setUnits.clear();
    lostReason.clear();
    logsCleared = false;
}

bool Downloader::Private::prepareRun(const DownloadRequest &request, QList<QByteArray> &lines, QList<int> &set,
                                     QByteArray &serial, bool &checkVersion)
{
    if (!openLine(request) || !checkChoices(request) || !loadCheckedFirmware(request, lines))
        return false;
    surface.finalLine(QStringLiteral("Download started"));
    return chooseFirstUnit(request, set, serial, checkVersion);
}

// Opens the port for the whole run and empties both logs.
bool Downloader::Private::openLine(const DownloadRequest &request)
{
    if (!request.port.isEmpty() && request.port != ports.comText()) {
        ports.setComText(request.port);
        ports.applyComNumber();
    }
    // Units are addressed at the exchange speed, then sent the file at the run's.
    const QList<int> speeds{kExchangeBaud, baudOfText(ports.ruledBaud(request.sendType, request.baud)).value_or(kExchangeBaud)};
    if (!ports.checkSpeeds(speeds)) {
        outcome.refusal = ports.speedsRefused(speeds);
        return false;
    }
    if (!lease->openPort()) {
        outcome.refusal = QStringLiteral("Com nr %1 could not be opened").arg(ports.comText());
        return false;
    }
    setPosition = 1;
    nextChecksumStep = kEarliest;
    display.update([](RunView &view) {
        view.pagesEnabled = false;
        view.bootUpVisible = false;
        view.elapsedText = QStringLiteral("0sek");
    });
    link.port().flushIn();
    link.port().flushOut();
    link.clock().sleepMs(kSettleMs);
    stopRequested = false;
    display.set(&RunView::stopVisible, true);
    surface.clearActivity();
    surface.clearFinal();
    logsCleared = true;
    return true;
}

bool Downloader::Private::checkChoices(const DownloadRequest &request)
{
    if (trimControls(request.typeName).isEmpty()) {
        outcome.refusal = QStringLiteral("No unit type choosen");
        surface.showWarning(outcome.refusal);
        return false;
    }
    if (trimControls(request.versionText).isEmpty()) {
        outcome.refusal = QStringLiteral("No ver nr choosen");
        surface.showWarning(outcome.refusal);
        return false;
    }
    return true;
}

// Reads the request's file into lines; the progress bar's maximum becomes their count.
bool Downloader::Private::readFirmware(const DownloadRequest &request, QList<QByteArray> &lines, QString *reason)
{
    lines.clear();
    QList<QByteArray> read;
    QString whyNot;
    const FirmwareError error = request.firmwareFile.isEmpty()
                                    ? FirmwareError::CannotRead
                                    : readFirmwareLines(request.firmwareFile, read, &whyNot);
    if (error != FirmwareError::None) {
        *reason = whyNot.isEmpty() ? firmwareErrorText(error) : whyNot;
        qCWarning(lcDownload) << "cannot load" << request.firmwareFile << *reason;
        return false;
    }
    // One read gives both the rows and the progress maximum, so they always agree.
    lines = std::move(read);
    display.update([&lines](RunView &view) { view.lineCount = int(lines.size()); });
    return true;
}

// The file is read and checked once, before the first frame goes to any unit; every
// unit of the run gets the same lines.
bool Downloader::Private::loadCheckedFirmware(const DownloadRequest &request, QList<QByteArray> &lines)
{
    QString reason;
    if (!readFirmware(request, lines, &reason))
        return refuseFile(request, lines, reason);
    if (const auto problem = findUnsendableLine(lines))
        return refuseFile(request, lines, problem->text());
    const auto problem = checkIntelHex(lines);
    if (!problem)
        return true;
    const QString question = QStringLiteral("%1 is not a clean Intel HEX file (%2).\nSend it anyway?")
                                 .arg(request.firmwareFile, problem->text());
    bool send = request.uncheckedFileAnswer == PresetAnswer::Yes;
    if (request.uncheckedFileAnswer == PresetAnswer::Ask)
        send = surface.confirmYesCancel(question);
    else
        surface.showAnswered(question, send);
    if (!send)
        return refuseFile(request, lines, problem->text());
    logBoth(QStringLiteral("Sending %1 unchecked: %2").arg(request.firmwareFile, problem->text()));
    return true;
}

bool Downloader::Private::refuseFile(const DownloadRequest &request, QList<QByteArray> &lines, const QString &reason)
{
    lines.clear();
    outcome.refusal = QStringLiteral("Error while Loading file");
    logBoth(outcome.refusal);
    logBoth(request.firmwareFile + QStringLiteral(": ") + reason);
    return false;
}

bool Downloader::Private::chooseFirstUnit(const DownloadRequest &request, QList<int> &set, QByteArray &serial,
                                          bool &checkVersion)
{
    switch (request.sendType) {
    case SendType::BySysNr:
        currentSysNr = sysNrCode(request.sysNr).left(2);
        break;
    case SendType::BySet:
        set.clear();
        if (!parseDownloadSet(request.setText, set) || set.isEmpty() || set.first() <= 0) {
            outcome.refusal = QStringLiteral("Sett is wrong format");
            log(outcome.refusal);
            return false;
        }
        setUnits.resize(set.size() + 1);
        currentSysNr = sysNrCode(set.first()).left(2);
        break;
    case SendType::ByRestart: {
        const QString text = trimControls(request.serialField);
        if (text.size() != 6) {
            outcome.refusal = QStringLiteral("Serial nr is wrong format");
            surface.showWarning(outcome.refusal);
            return false;
        }
        currentSysNr = kAnyUnit;
        serial = text.toLatin1();
        checkVersion = false;
        return true;
    }
    case SendType::Rs232:
        currentSysNr = kAnyUnit;
        serial = "cccccc";
        return true;
    }
    serial = serialFieldOf(currentSysNr);
    logBoth(QStringLiteral("Start download sysnr ") + latin1(currentSysNr));
    return true;
}

// The unit's sequence, and the step it leads to. What it found is recorded even when
// an exception cuts it short.
void Downloader::Private::runUnitSequence(bool checkVersion, const QByteArray &serial)
{
    const bool outer = !inSequence;
    inSequence = true;
    const auto record = qScopeGuard([this, outer] {
        if (outer)
            inSequence = false;
        recordSequence(sequence.report());
    });
    const std::optional<RunStep> next = sequence.run(checkVersion, currentSysNr, serial);
    if (next == RunStep::Transfer)
        startTransfer();
    else if (next)
        step = *next;
}

void Downloader::Private::recordSequence(const UnitReport &report)
{
    outcome.unitsFailed += report.failures();
    if (report.failure())
        noteFailure(currentUnit(), *report.failure());
    if (report.stopped())
        noteStopped();
    if (report.versionBefore()) {
        if (UnitRun *unit = currentUnit())
            unit->versionBefore = *report.versionBefore();
    }
}

// ---------------------------------------------------------------- timer and replies

void Downloader::Private::onTimer()
{
    if (now() >= replyDeadline && repeatCount <= kRepeatLimit) {
        switch (step) {
        case RunStep::NextUnit:
            nextUnit();
            break;
        case RunStep::VersionSweep:
            versionSweep();
            break;
        case RunStep::Finish:
            endOfRun();
            break;
        case RunStep::Transfer:
            lineDue();
            break;
        case RunStep::BootWait:
            bootWait();
            break;
        case RunStep::StoredChecksum:
            storedChecksumDue();
            break;
        case RunStep::CalculatedChecksum:
            calculatedChecksumDue();
            break;
        case RunStep::CompareChecksums:
            compareChecksums();
            break;
        case RunStep::Idle:
        case RunStep::ReturnDelay:
            break;
        }
    }
    // The repeat limit, on every call.
    if (repeatCount > kRepeatLimit)
        giveUpAfterRepeats();
}

void Downloader::Private::giveUpAfterRepeats()
{
    if (step == RunStep::StoredChecksum || step == RunStep::CalculatedChecksum) {
        logBoth(QStringLiteral("Unable to get chksum. Try get it manually"));
        noteFailure(checkedUnit(), UnitEnd::NotAnswering);
    } else {
        logBoth(QStringLiteral("File transfer failed"));
        noteFailure(currentUnit(), UnitEnd::TransferFailed);
    }
    ++outcome.unitsFailed;
    step = plan.bySet() ? RunStep::VersionSweep : RunStep::Finish;
    repeatCount = 0;
}

// Any complete reply counts: it acknowledges a line, or brings a check sum.
void Downloader::Private::onReply()
{
    repeatCount = 0;
    if (!link.replyFlag())
        return;
    if (step == RunStep::Transfer) {
        link.clearReplyFlag();
        lineAcknowledged();
    } else if (const std::optional<ChecksumFound> found = pump.checksumReply(step)) {
        checksumArrived(*found);
    }
}

// ---------------------------------------------------------------- the transfer

// The unit waits for line 0: its deadline is armed, and the timer sends it once that
// has passed.
void Downloader::Private::startTransfer()
{
    repeatCount = -1;
    lineIndex = 0;
    step = RunStep::Transfer;
    transferStart = now();
    lineDue();
}

// The current line is due (again): sent, unless this is the transfer's first call.
void Downloader::Private::lineDue()
{
    ++repeatCount;
    if (repeatCount > 0)
        sendLine(lineIndex);
    replyDeadline = now() + pump.lineDeadlineMs(lineIndex);
}

// The line on the way was acknowledged: the next one goes out, or the file is through.
void Downloader::Private::lineAcknowledged()
{
    ++lineIndex;
    if (!pump.hasLine(lineIndex)) {
        fileThrough();
        return;
    }
    display.showElapsed(now() - transferStart);
    replyDeadline = now() + pump.lineDeadlineMs(lineIndex);
    sendLine(lineIndex);
    display.countLineSent();
}

void Downloader::Private::sendLine(int index)
{
    pump.sendLine(index);
    UnitRun *record = currentUnit();
    if (record && index == lastLineSent)
        ++record->repeats;
    lastLineSent = index;
}

void Downloader::Private::fileThrough()
{
    display.set(&RunView::linesSent, display.view().lineCount);
    if (plan.bySet()) {
        ++outcome.unitsTransferredOk;
        if (SetUnit *unit = setUnit(setPosition))
            unit->transferred = true;
    } else {
        singleTransferred = true;
    }
    enterBootWait(pump.finishFile(currentSysNr, now() - transferStart));
}

void Downloader::Private::enterBootWait(const BootWaitStarted &started)
{
    bootWaitStart = started.start;
    step = started.next;
}

// A unit of a set hands over after a while; from the read time on the new program is
// asked its version on every call until it answers or the wait is given up.
void Downloader::Private::bootWait()
{
    display.showBootUpTime(now() - bootWaitStart);
    if (const auto handOver = pump.setHandOver(now() - bootWaitStart, setPosition <= plan.setSize())) {
        step = *handOver;
        if (step == RunStep::VersionSweep)
            setPosition = 0;
    }
    if (!TransferPump::versionReadDue(now() - bootWaitStart))
        return;
    const RunStep asked = step;
    const bool answered = pump.askNewVersion(currentSysNr);
    if (step != asked)
        return; // "Stop Sending" while the unit was asked: the run stays stopped
    const BootWaitEnd end = pump.judgeBootWait(answered, bootWaitStart, currentSysNr);
    if (end.versionAfter) {
        if (UnitRun *record = currentUnit())
            record->versionAfter = *end.versionAfter;
    }
    if (end.failed) {
        ++outcome.unitsFailed;
        noteFailure(currentUnit(), UnitEnd::TransferFailed);
    }
    if (end.next)
        step = *end.next;
}

// The timer call that asks only counts (twice for the stored check sum, around its
// request); the reply reaction, which runs inside the request, moves the run on.
void Downloader::Private::storedChecksumDue()
{
    if (now() < nextChecksumStep)
        return;
    nextChecksumStep = now() + TransferPump::kChecksumStepMs;
    ++repeatCount;
    pump.requestStoredChecksum(currentSysNr);
    ++repeatCount;
}

void Downloader::Private::calculatedChecksumDue()
{
    if (now() < nextChecksumStep)
        return;
    nextChecksumStep = now() + TransferPump::kChecksumStepMs;
    ++repeatCount;
    pump.requestCalculatedChecksum(currentSysNr);
}

void Downloader::Private::checksumArrived(const ChecksumFound &found)
{
    const bool stored = step == RunStep::StoredChecksum;
    step = found.next;
    UnitRun *record = checkedUnit();
    if (!stored) {
        if (record)
            record->calculatedChecksum = found.value;
        return;
    }
    if (record)
        record->storedChecksum = found.value;
    if (plan.bySet()) {
        if (SetUnit *unit = setUnit(setPosition))
            unit->verified = unit->transferred && unit->versionRead && !trimControls(found.value).isEmpty();
    }
}

void Downloader::Private::compareChecksums()
{
    step = RunStep::Finish;
    if (pump.compareChecksums()) {
        ++outcome.unitsTransferredOk;
        singleVerified = true;
    } else {
        ++outcome.unitsFailed;
        noteFailure(currentUnit(), UnitEnd::TransferFailed);
    }
}

// ---------------------------------------------------------------- a set

void Downloader::Private::nextUnit()
{
    ++setPosition;
    if (setPosition > plan.setSize()) {
        enterBootWait(pump.startBootWait());
        return;
    }
    currentSysNr = sysNrCode(plan.setNumber(setPosition));
    const QByteArray serial = serialFieldOf(currentSysNr);
    logBoth(QStringLiteral("Start download sysnr ") + latin1(currentSysNr));
    step = RunStep::Idle;
    link.port().flushIn();
    link.port().flushOut();
    replyDeadline = now() + kNextUnitHoldMs;
    beginUnit(plan.setNumber(setPosition), serial);
    runUnitSequence(false, serial);
    keepStopReachable();
}

// Each unit of the set is asked its new version and its stored check sum, one every
// few seconds, once the last one has had its boot wait.
void Downloader::Private::versionSweep()
{
    display.showBootUpTime(now() - bootWaitStart);
    const qint64 t = now();
    if (t - bootWaitStart <= kSweepStartMs || t < nextChecksumStep)
        return;
    link.port().setBaud(kExchangeBaud);
    nextChecksumStep = t + kSweepStepMs;
    ++setPosition;
    if (setPosition > plan.setSize()) {
        step = RunStep::Finish;
        return;
    }
    currentSysNr = sysNrCode(plan.setNumber(setPosition));
    const QString code = latin1(currentSysNr);
    logBoth(QStringLiteral("Get Vernr for Unitnr.") + code);
    const bool answered = !commands.versionReadBusy() && commands.readUnitVersion(currentSysNr) == SendStatus::Answered;
    if (step != RunStep::VersionSweep)
        return; // "Stop Sending" while the unit was asked: the run stays stopped
    if (!answered) {
        logBoth(QStringLiteral("Unable to get Versjon nr for Unitnr") + code);
        ++outcome.unitsFailed;
        noteFailure(unitAt(setPosition), UnitEnd::NotAnswering);
        return;
    }
    logBoth(QStringLiteral("Version nr is: ") + latin1(link.lastReply()));
    if (SetUnit *unit = setUnit(setPosition))
        unit->versionRead = true;
    if (UnitRun *record = unitAt(setPosition))
        record->versionAfter = latin1(link.lastReply());
    step = RunStep::StoredChecksum;
}

// ---------------------------------------------------------------- the end of a run

void Downloader::Private::endOfRun()
{
    // "Download to Unit" is enabled by settle() once the run is over.
    display.update([](RunView &view) {
        view.pagesEnabled = true;
        view.stopVisible = false;
    });
    step = RunStep::Idle;
    logBoth(QStringLiteral("File transfer finished"));
    QString attempted;
    QString reason;
    const QString written = writeDownloadLog(surface.activityLines(), link.clock().now(), QDir::current(), &attempted,
                                             &reason, plan.request().logTag);
    if (written.isEmpty()) {
        // The record of the run is lost: said in both logs, and the run is not verified.
        outcome.logFileError = attempted + QStringLiteral(": ") + reason;
        logBoth(QStringLiteral("Could not write download log file ") + outcome.logFileError);
    }
    outcome.logFile = written;
    closeLine();
}

void Downloader::Private::requestStop()
{
    // The stop is said in both logs, once; inside a unit's sequence its activity line
    // is the sequence's own "Transfer stopped".
    if (runActive && !stopRequested)
        surface.logTo(kStopLine, inSequence ? FinalLog : ActivityLog | FinalLog);
    stopRequested = true;
    step = RunStep::Idle;
    noteStopped();
    // "Download to Unit" is enabled again once nothing of the run is still running (see settle()).
    display.update([this](RunView &view) {
        view.stopVisible = false;
        view.pagesEnabled = true;
        view.downloadEnabled = !runActive;
    });
}

// ---------------------------------------------------------------- Downloader

Downloader::Downloader(LinkEngine &link, PortControl &ports, UserSurface &surface, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, link, ports, surface))
{
}

Downloader::~Downloader() = default;

void Downloader::start(const DownloadRequest &request)
{
    if (d->runActive)
        return; // the button is disabled while a run is under way
    emit runStarted();
    d->entry([this, &request] { d->beginRun(request); });
    d->keepStopReachable();
}

void Downloader::stop()
{
    d->entry([this] { d->requestStop(); });
}

bool Downloader::isRunning() const { return d->runActive; }

const RunOutcome &Downloader::outcome() const { return d->outcome; }

const RunView &Downloader::view() const { return d->display.view(); }

RunStep Downloader::step() const { return d->step; }

QByteArray Downloader::currentSysNr() const { return d->currentSysNr; }

void Downloader::hideBootUpTime() { d->display.setBootUpVisible(false); }

const QList<int> &Downloader::setNumbers() const { return d->plan.setNumbers(); }

const QList<QByteArray> &Downloader::lines() const { return d->plan.lines(); }

bool Downloader::loadFirmwareFile(const DownloadRequest &request)
{
    if (d->runActive)
        return false;
    QList<QByteArray> lines = d->plan.lines();
    QString reason;
    const bool loaded = d->readFirmware(request, lines, &reason);
    QList<int> set = d->plan.setNumbers();
    d->plan = RunPlan(request, std::move(lines), std::move(set));
    return loaded;
}

} // namespace molvex
