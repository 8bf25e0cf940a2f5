/*
 * Carries one unit from its first firmware line to its verdict, as pieces of work the driver calls
 * by RunStep. Lines are sent and timed, the last acknowledgement starts the boot wait, and the
 * boot wait either hands a set over or reads the new version. After that the stored and calculated
 * check sums are asked for and compared. The pump holds only references; the driver keeps where
 * the run stands, passes the clock values in through PumpTimes and takes the step each call
 * returns. A set's unit reads only its stored check sum and then goes to the version sweep.
 */
#include "transferpump.h"

#include "downloadlog.h"
#include "firmware.h"
#include "link/frames.h"

#include <algorithm>

namespace molvex {

namespace {

// All three are measured from the boot wait's start; the hand-over and the read are taken only
// once the elapsed time is strictly above their value.
constexpr qint64 kSetHandOverMs = 6000; // a unit of a set boots while the next one starts
constexpr qint64 kBootReadMs = 15000;   // the new program's version is asked from then on
constexpr qint64 kBootGiveUpMs = 40000; // no version by then: the transfer failed

QString latin1(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace

TransferPump::TransferPump(const RunPlan &plan, UnitCommands &commands, UserSurface &surface, RunDisplay &display)
    : m_plan(plan), m_link(commands.link()), m_commands(commands), m_surface(surface), m_display(display)
{
}

bool TransferPump::ownsStep(RunStep step)
{
    switch (step) {
    case RunStep::Transfer:
    case RunStep::BootWait:
    case RunStep::StoredChecksum:
    case RunStep::CalculatedChecksum:
    case RunStep::CompareChecksums:
        return true;
    default:
        return false;
    }
}

qint64 TransferPump::nextBootUpSecond(qint64 now, qint64 bootWaitStart)
{
    // The label shows whole seconds, halves rounded up: it changes at 0.5 s, 1.5 s, ...
    const qint64 elapsed = std::max<qint64>(0, now - bootWaitStart);
    // Example: the wait started at 10000 and now is 11600, so elapsed is 1600;
    // (1600+500)/1000*1000 is 2000, and the next change is due at 12500.
    return bootWaitStart + (elapsed + 500) / 1000 * 1000 + 500;
}

std::optional<qint64> TransferPump::nextDue(RunStep step, const PumpTimes &times) const
{
    switch (step) {
    case RunStep::Transfer:
    case RunStep::CompareChecksums:
        // The comparison step is timed by the same reply deadline as a line.
        return times.replyDeadline;
    case RunStep::StoredChecksum:
    case RunStep::CalculatedChecksum:
        return times.nextChecksumStep;
    case RunStep::BootWait: {
        qint64 due = nextBootUpSecond(times.now, times.bootWaitStart);
        const qint64 elapsed = times.now - times.bootWaitStart;
        // The +1 wakes the timer just past 6000 ms, the first moment setHandOver acts, since it
        // uses <=.
        if (m_plan.bySet() && elapsed <= kSetHandOverMs)
            due = std::min(due, times.bootWaitStart + kSetHandOverMs + 1);
        // From the read time on, the new program is asked again as soon as a request ends.
        due = std::min(due, elapsed <= kBootReadMs ? times.bootWaitStart + kBootReadMs + 1 : times.now);
        return due;
    }
    default:
        return std::nullopt;
    }
}

// A line index past the end is treated as an empty line, which still counts one byte for the CR.
int TransferPump::lineDeadlineMs(int index) const
{
    // The line goes out with its CR.
    return LinkEngine::frameTimeoutMs(m_link.delays().repeatDelayMs, int(m_plan.lines().value(index).size()) + 1,
                                      m_link.port().baud());
}

void TransferPump::sendLine(int index)
{
    // The port is checked before each line; the header names PortLost as what is thrown when it
    // has closed.
    m_commands.requireOpenPort();
    m_link.sendRaw(m_plan.lines().value(index) + kCr);
}

BootWaitStarted TransferPump::finishFile(const QByteArray &sysNr, qint64 transferTime)
{
    // Only a set's unit gets its own "sysnr" line here. A single unit's "File transfered OK" comes
    // later, from compareChecksums.
    if (m_plan.bySet())
        logBoth(QStringLiteral("File transfered OK sysnr ") + latin1(sysNr));
    // Every unit, the last of a set included, starts its own boot wait here.
    m_display.showElapsed(transferTime);
    // The returned start is the bootWaitStart from which all of this unit's boot-wait times are
    // measured.
    return startBootWait();
}

BootWaitStarted TransferPump::startBootWait()
{
    const qint64 start = m_link.clock().monoMs();
    m_display.setBootUpVisible(true);
    log(QStringLiteral("Wait for unit to boot up"));
    return {RunStep::BootWait, start};
}

std::optional<RunStep> TransferPump::setHandOver(qint64 elapsed, bool unitsLeft) const
{
    // A single-unit run never hands over. A set's unit does once 6000 ms have passed, to the next
    // unit or, after the last, to the version sweep.
    if (!m_plan.bySet() || elapsed <= kSetHandOverMs)
        return std::nullopt;
    return unitsLeft ? RunStep::NextUnit : RunStep::VersionSweep;
}

bool TransferPump::versionReadDue(qint64 elapsed) { return elapsed > kBootReadMs; }

bool TransferPump::askNewVersion(const QByteArray &sysNr)
{
    // The version is asked at the exchange speed, not at the download speed that switchSpeed set
    // for the transfer.
    m_link.port().setBaud(kExchangeBaud);
    // While a version read is already busy, no new one starts and the call counts as unanswered.
    return !m_commands.versionReadBusy() && m_commands.readUnitVersion(sysNr) == SendStatus::Answered;
}

BootWaitEnd TransferPump::judgeBootWait(bool answered, qint64 bootWaitStart, const QByteArray &sysNr)
{
    std::optional<QString> version;
    // The reply still held by the link is the new program's version.
    if (answered) {
        version = latin1(m_link.lastReply());
        log(QStringLiteral("Version no is: ") + *version);
        m_display.setBootUpVisible(false);
    }
    // Within 40000 ms, an answer moves on to the stored check sum and silence leaves the step to
    // the next timer call. Past it, the unit fails even if it has just answered, and the version
    // it gave is kept.
    if (m_link.clock().monoMs() - bootWaitStart <= kBootGiveUpMs)
        return {answered ? std::optional(RunStep::StoredChecksum) : std::nullopt, version, false};
    if (m_plan.bySet())
        logBoth(QStringLiteral("File transfer failed sysnr ") + latin1(sysNr));
    else
        logBoth(QStringLiteral("File transfer failed"));
    m_display.setBootUpVisible(false);
    return {RunStep::Finish, version, true};
}

QByteArray TransferPump::checksumAddress(const QByteArray &sysNr) const
{
    // A restart run asks for its check sums from kAnyUnit instead of the unit's own code.
    return m_plan.sendType() == SendType::ByRestart ? kAnyUnit : sysNr;
}

void TransferPump::requestStoredChecksum(const QByteArray &sysNr)
{
    m_commands.readStoredChecksum(checksumAddress(sysNr));
}

void TransferPump::requestCalculatedChecksum(const QByteArray &sysNr)
{
    m_commands.readCalculatedChecksum(checksumAddress(sysNr));
}

std::optional<ChecksumFound> TransferPump::checksumReply(RunStep step)
{
    switch (step) {
    case RunStep::StoredChecksum: {
        const QString value = latin1(m_commands.storedChecksum());
        log(QStringLiteral("Stored check sum: ") + value);
        // A set's unit stops after the stored sum and goes to the version sweep; a single unit
        // goes on to the calculated sum.
        return ChecksumFound{m_plan.bySet() ? RunStep::VersionSweep : RunStep::CalculatedChecksum, value};
    }
    case RunStep::CalculatedChecksum: {
        const QString value = latin1(m_commands.calculatedChecksum());
        log(QStringLiteral("Calculated check sum : ") + value);
        return ChecksumFound{RunStep::CompareChecksums, value};
    }
    default:
        return std::nullopt;
    }
}

bool TransferPump::compareChecksums()
{
    // The match decides the unit; the result goes to both logs and back to the driver.
    const bool verified = m_commands.checksumsMatch();
    logBoth(verified ? QStringLiteral("File transfered OK") : QStringLiteral("File transfer failed"));
    return verified;
}

} // namespace molvex
