/*
 * Takes one unit from its running program to the point where it waits for its first firmware line,
 * in one blocking call. run resets the report and sequence walks the steps, each of which returns
 * false to end the walk. A step that gives up calls unitFails, which counts the failure, keeps the
 * first reason and sets the next step: the next unit of a set, or the end of the run. The next
 * step stays empty when a stop or a user restart that never came ends the walk without a verdict,
 * and a guard object notes any stop seen at exit. confirmVersion can run the whole sequence again
 * from inside itself.
 */
#include "unitsequence.h"

#include "firmware.h"

namespace molvex {

namespace {

// restartIntoBootloader sends at most three reset commands.
constexpr int kResetRounds = 3;          // restart commands before the unit is given up
// Each unanswered reset is followed by up to four bootloader asks, so a unit gets at most 3 resets
// and 12 asks.
constexpr int kBootloaderAsks = 4;       // "#v" after each unanswered restart command
// awaitRestartByUser gives up after 100 unanswered return-delay commands.
constexpr int kReturnDelayTries = 100;   // "#r" while waiting for a restart by the person
// Counted from the start of confirmVersion, so time spent in the question dialog counts.
constexpr int kConfirmWithinMs = 6000;   // a later "Yes" starts the unit's sequence again
const QString kSameVersionQuestion = QStringLiteral("Unit and chosen vernr. is equal. Download anyway?");

QString latin1(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace

UnitSequence::UnitSequence(const RunPlan &plan, UnitCommands &commands, PortControl &ports, UserSurface &surface,
                           RunDisplay &display, std::function<bool()> stopRequested)
    : m_plan(plan),
      m_link(commands.link()),
      m_commands(commands),
      m_ports(ports),
      m_surface(surface),
      m_display(display),
      m_stopRequested(std::move(stopRequested))
{
}

std::optional<RunStep> UnitSequence::run(bool checkVersion, const QByteArray &sysNr, const QByteArray &serial)
{
    // A fresh report for each unit, so the failure, stop and version of the last unit do not carry
    // over.
    m_report = UnitReport();
    sequence(checkVersion, sysNr, serial);
    return m_report.next();
}

void UnitSequence::sequence(bool checkVersion, const QByteArray &sysNr, const QByteArray &serial)
{
    // The download button is disabled even when a stop is already pending and the sequence returns
    // at once.
    m_display.set(&RunView::downloadEnabled, false);
    if (m_stopRequested())
        return;
    m_display.set(&RunView::linesSent, 0);
    m_link.port().setBaud(kExchangeBaud);

    // However the sequence ends: a stop seen by then is noted.
    struct StopNote {
        // The destructor runs on every exit from sequence, including when an exception leaves it.
        UnitSequence &sequence;
        ~StopNote()
        {
            if (sequence.m_stopRequested()) {
                sequence.log(QStringLiteral("Transfer stopped"));
                sequence.m_report.m_stopped = true;
            }
        }
    } stopNote{*this};

    // useSerial is false only for a restart run.
    const Unit unit{checkVersion, sysNr, serial, m_plan.sendType() != SendType::ByRestart};
    if (!readRunningVersion(unit))
        return;
    const SendType type = m_plan.sendType();
    // The unit is restarted by command when autoReset is set or the run is by system number or by
    // set; otherwise the person restarts it.
    const bool restartByCommand = m_plan.request().autoReset || type == SendType::BySysNr || type == SendType::BySet;
    if (restartByCommand) {
        if (!restartIntoBootloader(unit) || !setReturnDelay(unit))
            return;
    } else if (!awaitRestartByUser(unit)) {
        return;
    }
    if (prepareBootloader(unit) && switchSpeed(unit))
        initiateTransfer(unit);
}

bool UnitSequence::readRunningVersion(const Unit &unit)
{
    // An unanswered version read is logged but does not end the sequence, and the version check is
    // skipped.
    if (m_commands.readUnitVersion(unit.sysNr) != SendStatus::Answered) {
        log(QStringLiteral("Could not get version number"));
        return true;
    }
    log(QStringLiteral("Version no is: ") + latin1(m_link.lastReply()));
    m_report.m_versionBefore = latin1(m_link.lastReply());
    if (!bySet())
        log(QStringLiteral("Get version  no"));
    // The sequence ends here only when the check is on and confirmVersion ended it.
    return !(unit.checkVersion && confirmVersion(unit));
}

// Restart commands until the unit is in its bootloader: an unanswered command may
// mean it is there already, so the bootloader is asked after each.
bool UnitSequence::restartIntoBootloader(const Unit &unit)
{
    int rounds = 0;
    bool inBoot = false;
    do {
        // An answered reset counts as being in the bootloader at once.
        if (m_commands.resetUnit(unit.sysNr) == SendStatus::Answered) {
            inBoot = true;
            break;
        }
        // A stop after an unanswered reset ends the run with Finish; unlike unitFails, it is not
        // counted as a failure.
        if (m_stopRequested()) {
            leadTo(RunStep::Finish);
            return false;
        }
        ++rounds;
        log(QStringLiteral("reset unit"));
        if (!askBootloader(unit, inBoot))
            return false;
        m_link.waitMs(m_plan.request().delays.repeatDelayMs, true);
    } while (!inBoot && rounds < kResetRounds);
    if (inBoot)
        return true;
    if (bySet())
        log(QStringLiteral("Could not reset unit ") + latin1(unit.sysNr));
    else
        log(QStringLiteral("Could not reset unit"));
    unitFails(UnitEnd::NotAnswering);
    return false;
}

bool UnitSequence::askBootloader(const Unit &unit, bool &inBoot)
{
    for (int asks = 0; asks < kBootloaderAsks && !inBoot; ++asks) {
        // Each unanswered ask is logged and tried again; the first answer ends the loop.
        if (m_commands.getBootVersion(unit.serial, unit.useSerial) != SendStatus::Answered) {
            log(QStringLiteral("Could not get version number"));
            continue;
        }
        inBoot = true;
        log(QStringLiteral("Bootloader Ver. nr. is: ") + latin1(m_link.lastReply()));
        if (!bySet())
            log(QStringLiteral("Get version  no"));
        // The bootloader's reply goes through the same version check as the running program's.
        if (unit.checkVersion && confirmVersion(unit))
            return false;
    }
    return true;
}

QByteArray UnitSequence::returnDelayField() const
{
    // The delay is padded with zeros and cut, so the field is never longer than two characters.
    return padZeros(QByteArray::number(m_plan.request().delays.returnDelay), 2).left(2);
}

bool UnitSequence::setReturnDelay(const Unit &unit)
{
    if (m_commands.setReturnDelay(unit.serial, returnDelayField(), unit.useSerial) == SendStatus::Answered)
        return true;
    log(QStringLiteral("Could not set retur delay"));
    unitFails(UnitEnd::NotAnswering);
    return false;
}

// The person restarts the unit: its bootloader is asked until it answers.
bool UnitSequence::awaitRestartByUser(const Unit &unit)
{
    int triesLeft = kReturnDelayTries;
    // Each unanswered try is logged. A stop returns false without unitFails, so the report gets no
    // next step and no failure.
    while (m_commands.setReturnDelay(unit.serial, returnDelayField(), unit.useSerial) != SendStatus::Answered) {
        --triesLeft;
        log(QStringLiteral("No connection to unit.(try Reset)"));
        if (triesLeft <= 0) {
            log(QStringLiteral("Could not set retur delay"));
            unitFails(UnitEnd::NotAnswering);
            return false;
        }
        if (m_stopRequested())
            return false;
    }
    m_surface.clearActivity();
    return true;
}

bool UnitSequence::prepareBootloader(const Unit &unit)
{
    if (!bySet())
        log(QStringLiteral("Set return delay to  ") + QString::number(m_link.delays().returnDelay));
    if (m_commands.getBootVersion(unit.serial, unit.useSerial) != SendStatus::Answered) {
        log(QStringLiteral("Could not get version number"));
        unitFails(UnitEnd::NotAnswering);
        return false;
    }
    if (!bySet()) {
        log(QStringLiteral("Get program version  no"));
        log(QStringLiteral("Bootloader ver. nr. is: ") + latin1(m_link.lastReply()));
    }
    // The type is the first two characters of the bootloader's reply that the version request just
    // returned.
    if (!unitTypeMatches()) {
        log(QStringLiteral("Unit is is of different type"));
        log(QStringLiteral("Downloading to unit stopped"));
        unitFails(UnitEnd::Refused);
        return false;
    }
    return true;
}

// Unit first, then the port. The send type's baud rule is applied before the unit
// is told its speed, so an RS-232 unit is told 9600, the speed the line stays at.
bool UnitSequence::switchSpeed(const Unit &unit)
{
    const QString baud = m_ports.applyBaudRule(m_plan.sendType(), m_plan.request().baud);
    // The baud field is the trimmed baud text padded to six and cut to six.
    const QByteArray baudField = padZeros(trimControls(baud).toLatin1(), 6).left(6);
    if (m_commands.setUnitBaud(unit.serial, baudField, unit.useSerial) != SendStatus::Answered) {
        log(QStringLiteral("Could not change baud"));
        unitFails(UnitEnd::NotAnswering);
        return false;
    }
    m_link.port().flushOut();
    m_ports.setLineBaud(baud);
    return true;
}

// The unit waits for its first line; the driver arms its deadline.
bool UnitSequence::initiateTransfer(const Unit &unit)
{
    if (m_commands.initiateDownload(unit.serial, unit.useSerial) != SendStatus::Answered) {
        log(QStringLiteral("Could not initiate unit"));
        unitFails(UnitEnd::NotAnswering);
        return false;
    }
    if (!bySet())
        log(QStringLiteral("Initiate download"));
    log(QStringLiteral("Downloading file to unit"));
    // Both buffers are emptied and the line left quiet for kSettleMs before the Transfer step is
    // set.
    m_link.port().flushIn();
    m_link.port().flushOut();
    m_link.clock().sleepMs(kSettleMs);
    leadTo(RunStep::Transfer);
    return true;
}

bool UnitSequence::confirmVersion(const Unit &unit)
{
    const qint64 start = m_link.clock().monoMs();
    const DownloadRequest &request = m_plan.request();
    // Example: type code "AB" and version text "1234x" give "AB1234".
    const QString fileVersion = trimControls(request.typeCode + request.versionText.left(4)).left(6);
    const QString reply = trimControls(latin1(m_link.lastReply()));
    // A reply of another type refuses the unit and ends the whole run (Finish), even in a set.
    if (reply.left(2) != request.typeCode) {
        log(QStringLiteral("Download version for Unit and File is unequal "));
        ++m_report.m_failures;
        if (!m_report.m_failure)
            m_report.m_failure = UnitEnd::Refused;
        leadTo(RunStep::Finish);
        return true;
    }
    // The right type but a different version goes on without asking.
    if (reply != fileVersion)
        return false;
    // A preset answer skips the dialog but still shows the question with its answer.
    bool yes = request.sameVersionAnswer == PresetAnswer::Yes;
    if (request.sameVersionAnswer == PresetAnswer::Ask)
        yes = m_surface.askYesNo(kSameVersionQuestion);
    else
        m_surface.showAnswered(kSameVersionQuestion, yes);
    if (yes && m_link.clock().monoMs() - start <= kConfirmWithinMs)
        return false;
    if (yes) {
        m_surface.clearActivity();
        // The sequence starts over with the check off, so the question is not asked twice. The
        // report is not reset, and both StopNote guards run.
        sequence(false, unit.sysNr, unit.serial);
        return true;
    }
    // A No is noted as a stop, not counted as a failure.
    m_surface.logTo(QStringLiteral("Downloading stopped"), ActivityLog | FinalLog);
    m_report.m_stopped = true;
    leadTo(RunStep::Finish);
    return true;
}

bool UnitSequence::unitTypeMatches() const
{
    return trimControls(latin1(m_link.lastReply())).left(2) == m_plan.request().typeCode;
}

void UnitSequence::unitFails(UnitEnd why)
{
    ++m_report.m_failures;
    if (!m_report.m_failure)
        m_report.m_failure = why;
    // A set moves on to its next unit; a single-unit run ends.
    leadTo(bySet() ? RunStep::NextUnit : RunStep::Finish);
}

} // namespace molvex
