#include "unitsequence.h"

#include "firmware.h"
#include "transferpump.h"

namespace molvex {

namespace {

constexpr int kResetRounds = 3;          // restart commands before the unit is given up
constexpr int kBootloaderAsks = 4;       // "#v" after each unanswered restart command
constexpr int kReturnDelayTries = 100;   // "#r" while waiting for a restart by the person
constexpr int kConfirmWithinMs = 6000;   // a later "Yes" starts the unit's sequence again
const QString kSameVersionQuestion = QStringLiteral("Unit and chosen vernr. is equal. Download anyway?");

QString latin1(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace

void RunContext::beginUnit(int sysNr, const QByteArray &code, const QByteArray &serial)
{
    if (UnitRun *before = currentUnit())
        endUnit(*before);
    UnitRun unit;
    unit.sysNr = sysNr;
    unit.code = code;
    if (serial != "cccccc" && !serial.startsWith('-'))
        unit.serial = QString::fromLatin1(serial);
    unit.started = link.clock().now();
    unit.startMs = now();
    outcome.units << unit;
    lastLineSent = -1;
}

QByteArray RunContext::serialFieldOf(const QByteArray &code)
{
    return "-" + padZeros(code, 5);
}

void UnitSequence::run(bool checkVersion, const QByteArray &sysNr, const QByteArray &serial)
{
    m_run.setView(&RunView::downloadEnabled, false);
    if (m_run.stopRequested)
        return;
    m_run.setView(&RunView::linesSent, 0);
    m_run.link.port().setBaud(kUnitBaud);

    // However the sequence ends: a stop seen by then is noted.
    struct StopNote {
        RunContext &run;
        ~StopNote()
        {
            if (run.stopRequested) {
                run.log(QStringLiteral("Transfer stopped"));
                run.noteStopped();
            }
        }
    } stopNote{m_run};

    const Unit unit{checkVersion, sysNr, serial, m_run.request.sendType != SendType::ByRestart};
    if (!readRunningVersion(unit))
        return;
    const SendType type = m_run.request.sendType;
    const bool restartByCommand = m_run.request.autoReset || type == SendType::BySysNr || type == SendType::BySet;
    if (restartByCommand) {
        if (!restartIntoBootloader(unit) || !setReturnDelay(unit))
            return;
    } else if (!awaitRestartByUser(unit)) {
        return;
    }
    if (prepareBootloader(unit) && switchSpeed(unit))
        startTransfer(unit);
}

bool UnitSequence::readRunningVersion(const Unit &unit)
{
    if (m_run.commands.readUnitVersion(unit.sysNr) != SendStatus::Answered) {
        m_run.log(QStringLiteral("Could not get version number"));
        return true;
    }
    m_run.log(QStringLiteral("Version no is: ") + latin1(m_run.link.lastReply()));
    if (UnitRun *record = m_run.currentUnit())
        record->versionBefore = latin1(m_run.link.lastReply());
    if (!m_run.bySet())
        m_run.log(QStringLiteral("Get version  no"));
    return !(unit.checkVersion && confirmVersion(unit));
}

// Restart commands until the unit is in its bootloader: an unanswered command may
// mean it is there already, so the bootloader is asked after each.
bool UnitSequence::restartIntoBootloader(const Unit &unit)
{
    int rounds = 0;
    bool inBoot = false;
    do {
        if (m_run.commands.resetUnit(unit.sysNr) == SendStatus::Answered) {
            inBoot = true;
            break;
        }
        if (m_run.stopRequested) {
            m_run.step = RunStep::Finish;
            return false;
        }
        ++rounds;
        m_run.log(QStringLiteral("reset unit"));
        if (!askBootloader(unit, inBoot))
            return false;
        m_run.link.waitMs(m_run.request.delays.repeatDelayMs, true);
    } while (!inBoot && rounds < kResetRounds);
    if (inBoot)
        return true;
    ++m_run.outcome.unitsFailed;
    if (m_run.bySet()) {
        m_run.log(QStringLiteral("Could not reset unit ") + latin1(unit.sysNr));
        m_run.step = RunStep::NextUnit;
    } else {
        m_run.log(QStringLiteral("Could not reset unit"));
        m_run.step = RunStep::Finish;
    }
    return false;
}

bool UnitSequence::askBootloader(const Unit &unit, bool &inBoot)
{
    for (int asks = 0; asks < kBootloaderAsks && !inBoot; ++asks) {
        if (m_run.commands.getBootVersion(unit.serial, unit.useSerial) != SendStatus::Answered) {
            m_run.log(QStringLiteral("Could not get version number"));
            continue;
        }
        inBoot = true;
        m_run.log(QStringLiteral("Bootloader Ver. nr. is: ") + latin1(m_run.link.lastReply()));
        if (!m_run.bySet())
            m_run.log(QStringLiteral("Get version  no"));
        if (unit.checkVersion && confirmVersion(unit))
            return false;
    }
    return true;
}

QByteArray UnitSequence::returnDelayField() const
{
    return padZeros(QByteArray::number(m_run.request.delays.returnDelay), 2).left(2);
}

bool UnitSequence::setReturnDelay(const Unit &unit)
{
    if (m_run.commands.setReturnDelay(unit.serial, returnDelayField(), unit.useSerial) == SendStatus::Answered)
        return true;
    m_run.log(QStringLiteral("Could not set retur delay"));
    unitFails();
    return false;
}

// The person restarts the unit: its bootloader is asked until it answers.
bool UnitSequence::awaitRestartByUser(const Unit &unit)
{
    int triesLeft = kReturnDelayTries;
    while (m_run.commands.setReturnDelay(unit.serial, returnDelayField(), unit.useSerial) != SendStatus::Answered) {
        --triesLeft;
        m_run.log(QStringLiteral("No connection to unit.(try Reset)"));
        if (triesLeft <= 0) {
            m_run.log(QStringLiteral("Could not set retur delay"));
            unitFails();
            return false;
        }
        if (m_run.stopRequested)
            return false;
    }
    m_run.surface.clearActivity();
    return true;
}

bool UnitSequence::prepareBootloader(const Unit &unit)
{
    if (!m_run.bySet())
        m_run.log(QStringLiteral("Set return delay to  ") + QString::number(m_run.link.delays().returnDelay));
    if (m_run.commands.getBootVersion(unit.serial, unit.useSerial) != SendStatus::Answered) {
        m_run.log(QStringLiteral("Could not get version number"));
        unitFails();
        return false;
    }
    if (!m_run.bySet()) {
        m_run.log(QStringLiteral("Get program version  no"));
        m_run.log(QStringLiteral("Bootloader ver. nr. is: ") + latin1(m_run.link.lastReply()));
    }
    if (!unitTypeMatches()) {
        m_run.log(QStringLiteral("Unit is is of different type"));
        m_run.log(QStringLiteral("Downloading to unit stopped"));
        unitFails();
        return false;
    }
    return true;
}

// Unit first, then the port. The send type's baud rule is applied before the unit
// is told its speed, so an RS-232 unit is told 9600, the speed the line stays at.
bool UnitSequence::switchSpeed(const Unit &unit)
{
    const QString baud = m_run.ports.applyBaudRule(m_run.request.sendType, m_run.request.baud);
    const QByteArray baudField = padZeros(trimControls(baud).toLatin1(), 6).left(6);
    if (m_run.commands.setUnitBaud(unit.serial, baudField, unit.useSerial) != SendStatus::Answered) {
        m_run.log(QStringLiteral("Could not change baud"));
        unitFails();
        return false;
    }
    m_run.link.port().flushOut();
    m_run.ports.setLineBaud(baud);
    return true;
}

bool UnitSequence::startTransfer(const Unit &unit)
{
    if (m_run.commands.initiateDownload(unit.serial, unit.useSerial) != SendStatus::Answered) {
        m_run.log(QStringLiteral("Could not initiate unit"));
        unitFails();
        return false;
    }
    if (!m_run.bySet())
        m_run.log(QStringLiteral("Initiate download"));
    m_run.log(QStringLiteral("Downloading file to unit"));
    m_run.repeatCount = -1;
    m_run.link.port().flushIn();
    m_run.link.port().flushOut();
    m_run.link.clock().sleepMs(kSettleMs);
    m_run.lineIndex = 0;
    m_run.step = RunStep::Transfer;
    m_run.transferStart = m_run.now();
    m_pump.transferStep(false);
    return true;
}

bool UnitSequence::confirmVersion(const Unit &unit)
{
    const qint64 start = m_run.now();
    const DownloadRequest &request = m_run.request;
    const QString fileVersion = trimControls(request.typeCode + request.versionText.left(4)).left(6);
    const QString reply = trimControls(latin1(m_run.link.lastReply()));
    if (reply.left(2) != request.typeCode) {
        m_run.log(QStringLiteral("Download version for Unit and File is unequal "));
        ++m_run.outcome.unitsFailed;
        m_run.step = RunStep::Finish;
        return true;
    }
    if (reply != fileVersion)
        return false;
    bool yes = request.sameVersionAnswer == PresetAnswer::Yes;
    if (request.sameVersionAnswer == PresetAnswer::Ask)
        yes = m_run.surface.askYesNo(kSameVersionQuestion);
    else
        m_run.surface.showAnswered(kSameVersionQuestion, yes);
    if (yes && m_run.now() - start <= kConfirmWithinMs)
        return false;
    if (yes) {
        m_run.surface.clearActivity();
        run(false, unit.sysNr, unit.serial);
        return true;
    }
    m_run.logBoth(QStringLiteral("Downloading stopped"));
    m_run.noteStopped();
    m_run.step = RunStep::Finish;
    return true;
}

bool UnitSequence::unitTypeMatches() const
{
    return trimControls(latin1(m_run.link.lastReply())).left(2) == m_run.request.typeCode;
}

void UnitSequence::unitFails()
{
    ++m_run.outcome.unitsFailed;
    m_run.step = m_run.bySet() ? RunStep::NextUnit : RunStep::Finish;
}

} // namespace molvex
