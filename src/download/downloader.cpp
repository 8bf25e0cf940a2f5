#include "downloader.h"

#include "downloadlog.h"
#include "downloadset.h"
#include "firmware.h"
#include "firmwarecheck.h"
#include "link/frames.h"
#include "transferpump.h"
#include "unitsequence.h"

#include <QLoggingCategory>
#include <optional>

Q_LOGGING_CATEGORY(lcDownload, "molvex.download", QtInfoMsg)

namespace molvex {

namespace {

constexpr int kRepeatLimit = 7;          // sends without an answer before a step gives up
constexpr qint64 kSweepStartMs = 20000;  // a set's version sweep begins after this boot wait
constexpr qint64 kSweepStepMs = 3000;    // between two units of the sweep
constexpr qint64 kNextUnitHoldMs = 2000; // the timer holds off while the next unit starts

QString latin1(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace

class Downloader::Private {
public:
    Private(Downloader *q, LinkEngine &link, PortControl &ports, UserSurface &surface)
        : q(q), commands(link), run(link, commands, ports, surface), pump(run), sequence(run, pump)
    {
        run.viewChanged = [q] { emit q->viewChanged(); };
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
    DownloadCommands commands;
    RunContext run;
    TransferPump pump;
    UnitSequence sequence;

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
        try {
            work();
            if (busy == 1)
                endLostRun(); // a loss seen inside a nested wait
        } catch (const PortLost &) {
            endLostRun();
        } catch (const std::exception &e) {
            abandon(e.what());
        } catch (...) {
            abandon("unknown exception");
        }
        --busy;
        settle();
    }
    void abandon(const char *cause);
    void onPortLost(const QString &reason);
    void endLostRun();
    void settle();
    void armTimer();
    std::optional<qint64> nextDue() const;
    void onAlarm();
    bool allVerified() const;

    void beginRun(const DownloadRequest &request);
    bool openLine();
    bool checkChoices();
    bool readFirmware(QString *reason);
    bool loadCheckedFirmware();
    bool refuseFile(const QString &reason);
    bool chooseFirstUnit(QByteArray &serial, bool &checkVersion);
    void judgeUnits();
    void refuse() { run.outcome.refused = true; }
    void onTimer();
    void onReply();
    void giveUpAfterRepeats();
    void nextUnit();
    void versionSweep();
    void endOfRun();
    void requestStop();
    void keepStopReachable();
};

// ---------------------------------------------------------------- run bookkeeping

void Downloader::Private::abandon(const char *cause)
{
    // Whatever failed, the person is told in the system's one word for it.
    const QString text = QString::fromLatin1(LinkFailure().what());
    qCWarning(lcDownload) << "run abandoned:" << cause;
    // The run is given up as a whole before the box shows, so no later tick repeats it.
    run.step = RunStep::Idle;
    run.repeatCount = 0;
    if (run.runActive) {
        run.outcome.abandoned = true;
        run.view.pagesEnabled = true;
        run.view.stopVisible = false;
        run.notifyView();
        try {
            run.ports.setPortOpen(false);
        } catch (...) {
        }
    }
    run.surface.showError(text);
}

// The port went away. The outermost handler ends the run when it returns: at once when
// nothing of the run is on the stack; inside an exchange the next command finds the
// port closed and throws PortLost up to it.
void Downloader::Private::onPortLost(const QString &reason)
{
    if (!run.runActive || !run.lostReason.isEmpty())
        return;
    run.lostReason = reason.isEmpty() ? QStringLiteral("gone") : reason;
}

// A lost port ends the run as a failed run: one line naming the device, the end of
// the run with its log file, and one message.
void Downloader::Private::endLostRun()
{
    if (run.lostReason.isEmpty() || run.outcome.portLost || !run.runActive)
        return;
    run.outcome.portLost = true;
    ++run.outcome.unitsFailed;
    const QString device = run.link.port().device();
    const QString text = QStringLiteral("Port %1 was lost: %2").arg(device, run.lostReason);
    pump.setBootUpVisible(false);
    run.logBoth(text);
    endOfRun();
    run.surface.showError(text);
}

std::optional<qint64> Downloader::Private::nextDue() const
{
    if (!run.runActive)
        return std::nullopt;
    std::optional<qint64> due;
    switch (run.step) {
    case RunStep::Idle:
    case RunStep::ReturnDelay:
        return std::nullopt;
    case RunStep::NextUnit:
    case RunStep::Finish:
        due = run.replyDeadline;
        break;
    case RunStep::VersionSweep:
        due = std::min(pump.nextBootUpSecond(), std::max(run.bootWaitStart + kSweepStartMs + 1, run.nextChecksumStep));
        break;
    default:
        due = pump.nextDue();
        break;
    }
    if (!due)
        return std::nullopt;
    // Nothing is done before the reply deadline, and work that a timer call left due
    // falls to the next millisecond, as on a 1 ms timer.
    return std::max({*due, run.replyDeadline, lastTimerCall + 1});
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
    lastTimerCall = run.now();
    entry([this] { onTimer(); });
    inTimer = false;
    armTimer();
}

// Each unit's verdict for the service record, once the run is over.
void Downloader::Private::judgeUnits()
{
    RunOutcome &outcome = run.outcome;
    outcome.port = !run.request.port.isEmpty()  ? run.request.port
                   : !run.ports.comText().isEmpty() ? run.ports.comText()
                                                    : run.link.port().device();
    outcome.sendType = run.request.sendType;
    outcome.typeCode = run.request.typeCode;
    if (UnitRun *last = run.currentUnit())
        run.endUnit(*last);
    for (int k = 0; k < outcome.units.size(); ++k) {
        const bool inSet = run.bySet() && k + 1 < run.setUnits.size();
        const bool verified = run.bySet() ? inSet && run.setUnits[k + 1].verified : run.singleVerified;
        UnitRun &unit = outcome.units[k];
        unit.transferred = run.bySet() ? inSet && run.setUnits[k + 1].transferred : run.singleTransferred;
        unit.verdict = verified ? kVerdictVerified : outcome.stopped ? kVerdictStopped : kVerdictFailed;
    }
}

bool Downloader::Private::allVerified() const
{
    const RunOutcome &outcome = run.outcome;
    if (outcome.refused || outcome.stopped || outcome.abandoned || !outcome.logFileError.isEmpty())
        return false;
    if (!run.bySet())
        return run.singleVerified;
    if (run.setNumbers.isEmpty())
        return false;
    for (int k = 1; k < run.setUnits.size(); ++k) {
        if (!run.setUnits[k].verified)
            return false;
    }
    return true;
}

void Downloader::Private::settle()
{
    armTimer();
    if (!run.runActive || busy > 0 || run.step != RunStep::Idle)
        return;
    run.runActive = false;
    alarm->cancel();
    // The port is closed at rest: a refused or stopped run releases it too, so no
    // other program is locked out of the line until the next run ends.
    if (run.link.port().isOpen())
        run.ports.setPortOpen(false);
    run.view.downloadEnabled = true;
    run.outcome.allVerified = allVerified();
    judgeUnits();
    run.notifyView();
    emit q->runEnded();
}

// A stop during a unit's sequence does not end a run that the sequence carried on:
// "Stop Sending" shows again so the run can still be stopped.
void Downloader::Private::keepStopReachable()
{
    if (run.runActive && run.step != RunStep::Idle)
        run.setView(&RunView::stopVisible, true);
}

// ---------------------------------------------------------------- the start of a run

void Downloader::Private::beginRun(const DownloadRequest &request)
{
    run.request = request;
    run.outcome = RunOutcome();
    run.singleVerified = false;
    run.singleTransferred = false;
    run.setUnits.clear();
    run.lostReason.clear();
    run.runActive = true;
    run.setView(&RunView::downloadEnabled, false);
    run.link.setDelays(request.delays);

    if (!openLine() || !checkChoices() || !loadCheckedFirmware()) {
        refuse();
        return;
    }
    run.surface.finalLine(QStringLiteral("Download started"));
    QByteArray serial;
    bool checkVersion = true;
    if (!chooseFirstUnit(serial, checkVersion)) {
        refuse();
        return;
    }
    const SendType type = run.request.sendType;
    const int sysNr = type == SendType::BySet ? run.setNumbers.first() : type == SendType::BySysNr ? run.request.sysNr : 0;
    run.beginUnit(sysNr, run.currentSysNr, serial);
    sequence.run(checkVersion, run.currentSysNr, serial);
}

// Opens the port for the whole run and empties both logs.
bool Downloader::Private::openLine()
{
    if (!run.request.port.isEmpty() && run.request.port != run.ports.comText()) {
        run.ports.setComText(run.request.port);
        run.ports.applyComNumber();
    }
    if (!run.ports.setPortOpen(true))
        return false;
    run.view.pagesEnabled = false;
    run.setPosition = 1;
    run.nextChecksumStep = kEarliest;
    run.view.bootUpVisible = false;
    run.view.elapsedText = QStringLiteral("0sek");
    run.notifyView();
    run.link.port().flushIn();
    run.link.port().flushOut();
    run.link.clock().sleepMs(kSettleMs);
    run.stopRequested = false;
    run.setView(&RunView::stopVisible, true);
    run.surface.clearActivity();
    run.surface.clearFinal();
    return true;
}

bool Downloader::Private::checkChoices()
{
    if (trimControls(run.request.typeName).isEmpty()) {
        run.surface.showWarning(QStringLiteral("No unit type choosen"));
        return false;
    }
    if (trimControls(run.request.versionText).isEmpty()) {
        run.surface.showWarning(QStringLiteral("No ver nr choosen"));
        return false;
    }
    return true;
}

// Reads the request's file into the run's lines; the progress bar's maximum becomes
// their count.
bool Downloader::Private::readFirmware(QString *reason)
{
    run.lines.clear();
    QList<QByteArray> lines;
    QString whyNot;
    const FirmwareError error = run.request.firmwareFile.isEmpty()
                                    ? FirmwareError::CannotRead
                                    : readFirmwareLines(run.request.firmwareFile, lines, &whyNot);
    if (error != FirmwareError::None) {
        *reason = whyNot.isEmpty() ? firmwareErrorText(error) : whyNot;
        qCWarning(lcDownload) << "cannot load" << run.request.firmwareFile << *reason;
        return false;
    }
    // One read gives both the rows and the progress maximum, so they always agree.
    run.lines = std::move(lines);
    run.view.lineCount = int(run.lines.size());
    run.notifyView();
    return true;
}

// The file is read and checked once, before the first frame goes to any unit; every
// unit of the run gets the same lines.
bool Downloader::Private::loadCheckedFirmware()
{
    QString reason;
    if (!readFirmware(&reason))
        return refuseFile(reason);
    if (const auto problem = findUnsendableLine(run.lines))
        return refuseFile(problem->text());
    const auto problem = checkIntelHex(run.lines);
    if (!problem)
        return true;
    const QString question = QStringLiteral("%1 is not a clean Intel HEX file (%2).\nSend it anyway?")
                                 .arg(run.request.firmwareFile, problem->text());
    bool send = run.request.uncheckedFileAnswer == PresetAnswer::Yes;
    if (run.request.uncheckedFileAnswer == PresetAnswer::Ask)
        send = run.surface.confirmYesCancel(question);
    else
        run.surface.showAnswered(question, send);
    if (!send)
        return refuseFile(problem->text());
    run.logBoth(QStringLiteral("Sending %1 unchecked: %2").arg(run.request.firmwareFile, problem->text()));
    return true;
}

bool Downloader::Private::refuseFile(const QString &reason)
{
    run.lines.clear();
    run.logBoth(QStringLiteral("Error while Loading file"));
    run.logBoth(run.request.firmwareFile + QStringLiteral(": ") + reason);
    return false;
}

bool Downloader::Private::chooseFirstUnit(QByteArray &serial, bool &checkVersion)
{
    const DownloadRequest &request = run.request;
    switch (request.sendType) {
    case SendType::BySysNr:
        run.currentSysNr = sysNrCode(request.sysNr).left(2);
        break;
    case SendType::BySet:
        run.setNumbers.clear();
        if (!parseDownloadSet(request.setText, run.setNumbers) || run.setNumbers.isEmpty() ||
            run.setNumbers.first() <= 0) {
            run.log(QStringLiteral("Sett is wrong format"));
            return false;
        }
        run.setUnits.resize(run.setNumbers.size() + 1);
        run.currentSysNr = sysNrCode(run.setNumbers.first()).left(2);
        break;
    case SendType::ByRestart: {
        const QString text = trimControls(request.serialField);
        if (text.size() != 6) {
            run.surface.showWarning(QStringLiteral("Serial nr is wrong format"));
            return false;
        }
        run.currentSysNr = "cc";
        serial = text.toLatin1();
        checkVersion = false;
        return true;
    }
    case SendType::Rs232:
        run.currentSysNr = "cc";
        serial = "cccccc";
        return true;
    }
    serial = RunContext::serialFieldOf(run.currentSysNr);
    run.logBoth(QStringLiteral("Start download sysnr ") + latin1(run.currentSysNr));
    return true;
}

// ---------------------------------------------------------------- timer and replies

void Downloader::Private::onTimer()
{
    if (run.now() >= run.replyDeadline && run.repeatCount <= kRepeatLimit) {
        switch (run.step) {
        case RunStep::NextUnit:
            nextUnit();
            break;
        case RunStep::VersionSweep:
            versionSweep();
            break;
        case RunStep::Finish:
            endOfRun();
            break;
        default:
            pump.tick();
            break;
        }
    }
    // The repeat limit, on every call.
    if (run.repeatCount > kRepeatLimit)
        giveUpAfterRepeats();
}

void Downloader::Private::giveUpAfterRepeats()
{
    if (run.step == RunStep::StoredChecksum || run.step == RunStep::CalculatedChecksum)
        run.logBoth(QStringLiteral("Unable to get chksum. Try get it manually"));
    else
        run.logBoth(QStringLiteral("File transfer failed"));
    ++run.outcome.unitsFailed;
    run.step = run.bySet() ? RunStep::VersionSweep : RunStep::Finish;
    run.repeatCount = 0;
}

void Downloader::Private::onReply()
{
    run.repeatCount = 0;
    if (run.link.replyFlag())
        pump.onReply();
}

// ---------------------------------------------------------------- a set

void Downloader::Private::nextUnit()
{
    ++run.setPosition;
    if (run.setPosition > run.setNumbers.size()) {
        pump.startBootWait();
        return;
    }
    run.currentSysNr = sysNrCode(run.setNumbers[run.setPosition - 1]);
    const QByteArray serial = RunContext::serialFieldOf(run.currentSysNr);
    run.logBoth(QStringLiteral("Start download sysnr ") + latin1(run.currentSysNr));
    run.step = RunStep::Idle;
    run.link.port().flushIn();
    run.link.port().flushOut();
    run.replyDeadline = run.now() + kNextUnitHoldMs;
    run.beginUnit(run.setNumbers[run.setPosition - 1], run.currentSysNr, serial);
    sequence.run(false, run.currentSysNr, serial);
    keepStopReachable();
}

// Each unit of the set is asked its new version and its stored check sum, one every
// few seconds, once the last one has had its boot wait.
void Downloader::Private::versionSweep()
{
    pump.showBootUpTime();
    const qint64 t = run.now();
    if (t - run.bootWaitStart <= kSweepStartMs || t < run.nextChecksumStep)
        return;
    run.link.port().setBaud(kUnitBaud);
    run.nextChecksumStep = t + kSweepStepMs;
    ++run.setPosition;
    if (run.setPosition > run.setNumbers.size()) {
        run.step = RunStep::Finish;
        return;
    }
    run.currentSysNr = sysNrCode(run.setNumbers[run.setPosition - 1]);
    const QString code = latin1(run.currentSysNr);
    run.logBoth(QStringLiteral("Get Vernr for Unitnr.") + code);
    const bool answered =
        !commands.versionReadBusy() && commands.readUnitVersion(run.currentSysNr) == SendStatus::Answered;
    if (run.step != RunStep::VersionSweep)
        return; // "Stop Sending" while the unit was asked: the run stays stopped
    if (answered) {
        run.logBoth(QStringLiteral("Version nr is: ") + latin1(run.link.lastReply()));
        if (RunContext::SetUnit *unit = run.setUnit(run.setPosition))
            unit->versionRead = true;
        if (UnitRun *record = run.unitAt(run.setPosition))
            record->versionAfter = latin1(run.link.lastReply());
        run.step = RunStep::StoredChecksum;
    } else {
        run.logBoth(QStringLiteral("Unable to get Versjon nr for Unitnr") + code);
        ++run.outcome.unitsFailed;
    }
}

// ---------------------------------------------------------------- the end of a run

void Downloader::Private::endOfRun()
{
    run.view.pagesEnabled = true;
    run.view.linesSent = run.view.lineCount;
    run.view.stopVisible = false; // "Download to Unit" is enabled by settle() once the run is over
    run.notifyView();
    run.step = RunStep::Idle;
    run.logBoth(QStringLiteral("File transfer finished"));
    QString attempted;
    QString reason;
    const QString written =
        writeDownloadLog(run.surface.activityLines(), run.link.clock().now(), QDir::current(), &attempted, &reason,
                         run.request.logTag);
    if (written.isEmpty()) {
        // The record of the run is lost: said in both logs, and the run is not verified.
        run.outcome.logFileError = attempted + QStringLiteral(": ") + reason;
        run.logBoth(QStringLiteral("Could not write download log file ") + run.outcome.logFileError);
    }
    run.outcome.logFile = written;
    run.ports.setPortOpen(false);
}

void Downloader::Private::requestStop()
{
    run.view.stopVisible = false;
    run.view.pagesEnabled = true;
    run.stopRequested = true;
    run.step = RunStep::Idle;
    run.noteStopped();
    // Enabled again once nothing of the run is still running (see settle()).
    run.view.downloadEnabled = !run.runActive;
    run.notifyView();
}

// ---------------------------------------------------------------- Downloader

Downloader::Downloader(LinkEngine &link, PortControl &ports, UserSurface &surface, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, link, ports, surface))
{
}

Downloader::~Downloader() = default;

void Downloader::start(const DownloadRequest &request)
{
    if (d->run.runActive)
        return; // the button is disabled while a run is under way
    d->entry([this, &request] { d->beginRun(request); });
    d->keepStopReachable();
}

void Downloader::stop()
{
    d->entry([this] { d->requestStop(); });
}

bool Downloader::isRunning() const { return d->run.runActive; }

const RunOutcome &Downloader::outcome() const { return d->run.outcome; }

const RunView &Downloader::view() const { return d->run.view; }

RunStep Downloader::step() const { return d->run.step; }

QByteArray Downloader::currentSysNr() const { return d->run.currentSysNr; }

void Downloader::hideBootUpTime() { d->pump.setBootUpVisible(false); }

const QList<int> &Downloader::setNumbers() const { return d->run.setNumbers; }

const QList<QByteArray> &Downloader::lines() const { return d->run.lines; }

bool Downloader::loadFirmwareFile(const DownloadRequest &request)
{
    if (d->run.runActive)
        return false;
    d->run.request = request;
    QString reason;
    return d->readFirmware(&reason);
}

} // namespace molvex
