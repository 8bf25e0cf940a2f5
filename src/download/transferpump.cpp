#include "transferpump.h"

#include "downloadlog.h"
#include "firmware.h"
#include "link/frames.h"

#include <algorithm>

namespace molvex {

namespace {

constexpr qint64 kSetHandOverMs = 6000;  // a unit of a set boots while the next one starts
constexpr qint64 kBootReadMs = 15000;    // the new program's version is asked from then on
constexpr qint64 kBootGiveUpMs = 40000;  // no version by then: the transfer failed
constexpr qint64 kChecksumStepMs = 1000; // between two check-sum requests

QString latin1(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace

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

qint64 TransferPump::nextBootUpSecond() const
{
    // The label shows whole seconds, halves rounded up: it changes at 0.5 s, 1.5 s, ...
    const qint64 elapsed = std::max<qint64>(0, m_run.now() - m_run.bootWaitStart);
    return m_run.bootWaitStart + (elapsed + 500) / 1000 * 1000 + 500;
}

std::optional<qint64> TransferPump::nextDue() const
{
    switch (m_run.step) {
    case RunStep::Transfer:
    case RunStep::CompareChecksums:
        return m_run.replyDeadline;
    case RunStep::StoredChecksum:
    case RunStep::CalculatedChecksum:
        return m_run.nextChecksumStep;
    case RunStep::BootWait: {
        qint64 due = nextBootUpSecond();
        const qint64 elapsed = m_run.now() - m_run.bootWaitStart;
        if (m_run.bySet() && elapsed <= kSetHandOverMs)
            due = std::min(due, m_run.bootWaitStart + kSetHandOverMs + 1);
        // From the read time on, the new program is asked again as soon as a request ends.
        due = std::min(due, elapsed <= kBootReadMs ? m_run.bootWaitStart + kBootReadMs + 1 : m_run.now());
        return due;
    }
    default:
        return std::nullopt;
    }
}

int TransferPump::lineDeadlineMs(int index) const
{
    // The line goes out with its CR.
    return LinkEngine::frameTimeoutMs(m_run.link.delays().repeatDelayMs, int(m_run.lines.value(index).size()) + 1,
                                      m_run.link.port().baud());
}

void TransferPump::sendLine(int index)
{
    m_run.commands.requireOpenPort();
    m_run.link.sendRaw(m_run.lines.value(index) + kCr);
    UnitRun *record = m_run.currentUnit();
    if (record && index == m_run.lastLineSent)
        ++record->repeats;
    m_run.lastLineSent = index;
}

QByteArray TransferPump::checksumAddress() const
{
    return m_run.request.sendType == SendType::ByRestart ? QByteArray("cc") : m_run.currentSysNr;
}

void TransferPump::showElapsed()
{
    m_run.setView(&RunView::elapsedText, elapsedText(m_run.now() - m_run.transferStart));
}

void TransferPump::showBootUpTime()
{
    m_run.setView(&RunView::bootUpText, elapsedText(m_run.now() - m_run.bootWaitStart));
}

void TransferPump::transferStep(bool next)
{
    if (next) {
        ++m_run.lineIndex;
        if (m_run.lineIndex < m_run.lines.size())
            sendNextLine();
        else
            finishFile();
        return;
    }
    ++m_run.repeatCount;
    if (m_run.repeatCount > 0)
        sendLine(m_run.lineIndex);
    m_run.replyDeadline = m_run.now() + lineDeadlineMs(m_run.lineIndex);
}

void TransferPump::sendNextLine()
{
    showElapsed();
    m_run.replyDeadline = m_run.now() + lineDeadlineMs(m_run.lineIndex);
    sendLine(m_run.lineIndex);
    m_run.setView(&RunView::linesSent, m_run.view.linesSent + 1);
}

void TransferPump::finishFile()
{
    if (m_run.bySet()) {
        m_run.logBoth(QStringLiteral("File transfered OK sysnr ") + latin1(m_run.currentSysNr));
        ++m_run.outcome.unitsTransferredOk;
        if (RunContext::SetUnit *unit = m_run.setUnit(m_run.setPosition))
            unit->transferred = true;
    } else {
        m_run.singleTransferred = true;
    }
    // Every unit, the last of a set included, starts its own boot wait here.
    showElapsed();
    startBootWait();
}

void TransferPump::startBootWait()
{
    m_run.bootWaitStart = m_run.now();
    setBootUpVisible(true);
    m_run.log(QStringLiteral("Wait for unit to boot up"));
    m_run.step = RunStep::BootWait;
}

void TransferPump::onReply()
{
    switch (m_run.step) {
    case RunStep::Transfer:
        m_run.link.clearReplyFlag();
        transferStep(true);
        break;
    case RunStep::StoredChecksum:
        m_run.step = m_run.bySet() ? RunStep::VersionSweep : RunStep::CalculatedChecksum;
        m_run.log(QStringLiteral("Stored check sum: ") + latin1(m_run.link.storedChecksum()));
        if (UnitRun *record = m_run.checkedUnit())
            record->storedChecksum = latin1(m_run.link.storedChecksum());
        if (m_run.bySet()) {
            if (RunContext::SetUnit *unit = m_run.setUnit(m_run.setPosition))
                unit->verified = unit->transferred && unit->versionRead &&
                                 !trimControls(m_run.link.storedChecksum()).isEmpty();
        }
        break;
    case RunStep::CalculatedChecksum:
        m_run.step = RunStep::CompareChecksums;
        m_run.log(QStringLiteral("Calculated check sum : ") + latin1(m_run.link.calculatedChecksum()));
        if (UnitRun *record = m_run.checkedUnit())
            record->calculatedChecksum = latin1(m_run.link.calculatedChecksum());
        break;
    default:
        break;
    }
}

void TransferPump::tick()
{
    switch (m_run.step) {
    case RunStep::Transfer:
        transferStep(false);
        break;
    case RunStep::BootWait:
        bootWait();
        break;
    case RunStep::StoredChecksum:
        readStoredChecksum();
        break;
    case RunStep::CalculatedChecksum:
        readCalculatedChecksum();
        break;
    case RunStep::CompareChecksums:
        compareChecksums();
        break;
    default:
        break;
    }
}

void TransferPump::bootWait()
{
    showBootUpTime();
    if (m_run.bySet() && m_run.now() - m_run.bootWaitStart > kSetHandOverMs) {
        if (m_run.setPosition <= m_run.setNumbers.size()) {
            m_run.step = RunStep::NextUnit;
        } else {
            m_run.step = RunStep::VersionSweep;
            m_run.setPosition = 0;
        }
    }
    if (m_run.now() - m_run.bootWaitStart <= kBootReadMs)
        return;
    m_run.link.port().setBaud(kUnitBaud);
    const RunStep asked = m_run.step;
    const bool answered = !m_run.commands.versionReadBusy() &&
                          m_run.commands.readUnitVersion(m_run.currentSysNr) == SendStatus::Answered;
    if (m_run.step != asked)
        return; // "Stop Sending" while the unit was asked: the run stays stopped
    if (answered) {
        m_run.log(QStringLiteral("Version no is: ") + latin1(m_run.link.lastReply()));
        if (UnitRun *record = m_run.currentUnit())
            record->versionAfter = latin1(m_run.link.lastReply());
        setBootUpVisible(false);
        m_run.step = RunStep::StoredChecksum;
    }
    if (m_run.now() - m_run.bootWaitStart > kBootGiveUpMs) {
        if (m_run.bySet())
            m_run.logBoth(QStringLiteral("File transfer failed sysnr ") + latin1(m_run.currentSysNr));
        else
            m_run.logBoth(QStringLiteral("File transfer failed"));
        ++m_run.outcome.unitsFailed;
        setBootUpVisible(false);
        m_run.step = RunStep::Finish;
    }
}

// The timer call that asks only counts; the reply reaction moves the run on.
void TransferPump::readStoredChecksum()
{
    if (m_run.now() < m_run.nextChecksumStep)
        return;
    m_run.nextChecksumStep = m_run.now() + kChecksumStepMs;
    ++m_run.repeatCount;
    m_run.commands.readStoredChecksum(checksumAddress());
    ++m_run.repeatCount;
}

void TransferPump::readCalculatedChecksum()
{
    if (m_run.now() < m_run.nextChecksumStep)
        return;
    m_run.nextChecksumStep = m_run.now() + kChecksumStepMs;
    ++m_run.repeatCount;
    m_run.commands.readCalculatedChecksum(checksumAddress());
}

void TransferPump::compareChecksums()
{
    m_run.step = RunStep::Finish;
    if (m_run.commands.checksumsMatch()) {
        m_run.logBoth(QStringLiteral("File transfered OK"));
        ++m_run.outcome.unitsTransferredOk;
        m_run.singleVerified = true;
    } else {
        m_run.logBoth(QStringLiteral("File transfer failed"));
        ++m_run.outcome.unitsFailed;
    }
}

} // namespace molvex
