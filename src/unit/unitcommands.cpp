/*
 * Builds the bootloader and text commands of a download, sends them over one LinkEngine and keeps
 * the two check-sum values for comparison. Every command goes through sendBoot or sendText. These
 * check that the port is open before and after sendAndWait, and they restart the engine's
 * assembler before sending. Replies to fields 11 and 12 are captured by keepChecksum as they are
 * assembled, through the signal hooked in the constructor. The two check-sum reads therefore only
 * clear the value and send, and checksumsMatch compares what was captured.
 */
#include "unitcommands.h"

#include "link/frames.h"
#include "unitprotocol.h"

namespace molvex {

namespace {

constexpr char kBootPlaceholder = char(244); // overwritten by the check byte
const QByteArray kAnySerial = "cccccc";
const QByteArray kBootVersionRequest = "999999";
const QByteArray kReturnDelayPrefix = "0000";

QByteArray bootFrame(char letter, const QByteArray &serial, const QByteArray &data, bool useSerial)
{
    QByteArray frame;
    // Sixteen bytes: '#', letter, six serial, six data, placeholder, CR. left(6) only cuts
    // arguments that are longer.
    frame.reserve(16);
    frame += '#';
    frame += letter;
    frame += useSerial ? serial.left(6) : kAnySerial;
    frame += data.left(6);
    frame += kBootPlaceholder;
    frame += kCr;
    addBootChecksum(frame);
    return frame;
}

} // namespace

UnitCommands::UnitCommands(LinkEngine &link) : m_link(link)
{
    m_link.setValueLength(replyValueLength);
    m_replies = QObject::connect(&m_link, &LinkEngine::valueReplyAssembled,
                                 [this](const QByteArray &frame) { keepChecksum(frame); });
}

UnitCommands::~UnitCommands()
{
    // The connected lambda captures this, so it is cut before the object goes away.
    QObject::disconnect(m_replies);
}

void UnitCommands::keepChecksum(const QByteArray &frame)
{
    // mid counts from 0: bytes 10-11 are frame positions 11-12, the field code.
    const QByteArray field = frame.mid(10, 2);
    if (field == unitfield::kStoredChecksum)
        m_storedChecksum = m_link.lastReply();
    else if (field == unitfield::kCalculatedChecksum)
        m_calculatedChecksum = m_link.lastReply();
}

void UnitCommands::requireOpenPort()
{
    if (!m_link.port().isOpen())
        throw PortLost();
}

SendStatus UnitCommands::sendBoot(char letter, const QByteArray &serial, const QByteArray &data, bool useSerial)
{
    requireOpenPort();
    m_link.restartAssembler();
    const SendStatus status = m_link.sendAndWait(bootFrame(letter, serial, data, useSerial));
    // Checked again after the wait: a port that closed during the exchange throws PortLost even
    // when the status came back Answered.
    requireOpenPort();
    return status;
}

SendStatus UnitCommands::sendText(char letter, const QByteArray &sysNr, const QByteArray &field,
                                  const QByteArray &value)
{
    requireOpenPort();
    m_link.restartAssembler();
    const SendStatus status = m_link.sendAndWait(buildTextFrame(letter, sysNr, field, value));
    requireOpenPort();
    return status;
}

SendStatus UnitCommands::getBootVersion(const QByteArray &serial, bool useSerial)
{
    return sendBoot('v', serial, kBootVersionRequest, useSerial);
}

SendStatus UnitCommands::setReturnDelay(const QByteArray &serial, const QByteArray &delay, bool useSerial)
{
    // A delay of "15" gives the data "000015".
    return sendBoot('r', serial, kReturnDelayPrefix + delay.left(2), useSerial);
}

SendStatus UnitCommands::setUnitBaud(const QByteArray &serial, const QByteArray &baud, bool useSerial)
{
    return sendBoot('b', serial, baud.left(6), useSerial);
}

SendStatus UnitCommands::initiateDownload(const QByteArray &serial, bool useSerial)
{
    return sendBoot('d', serial, kNoValue, useSerial);
}

SendStatus UnitCommands::resetUnit(const QByteArray &sysNr)
{
    const SendStatus status = sendText(kRestartLetter, sysNr.left(2), unitfield::kRestart, kRestartValue);
    if (status == SendStatus::Answered)
        m_link.busyWaitMs(kResetSettleMs);
    return status;
}

SendStatus UnitCommands::readUnitVersion(const QByteArray &sysNr)
{
    m_versionReadBusy = true;
    SendStatus status = SendStatus::NoAnswer;
    // The flag must drop on every way out, so an exception from sendText, PortLost among them,
    // clears it before being rethrown.
    try {
        status = sendText(kReadLetter, sysNr.left(2), unitfield::kVersion, kNoValue);
    } catch (...) {
        m_versionReadBusy = false;
        throw;
    }
    m_versionReadBusy = false;
    // Runs after the flag is cleared, so events handled here see no version read in progress.
    m_link.pumpEvents();
    return status;
}

bool UnitCommands::readStoredChecksum(const QByteArray &sysNr)
{
    m_storedChecksum.clear();
    return sendText(kReadLetter, sysNr, unitfield::kStoredChecksum, kNoValue) == SendStatus::Answered;
}

bool UnitCommands::readCalculatedChecksum(const QByteArray &sysNr)
{
    m_calculatedChecksum.clear();
    return sendText(kReadLetter, sysNr, unitfield::kCalculatedChecksum, kNoValue) == SendStatus::Answered;
}

bool UnitCommands::checksumsMatch() const
{
    if (m_storedChecksum != m_calculatedChecksum)
        return false;
    // Two empty or blank values are equal but do not match: "" against "" gives false.
    return !trimControls(m_storedChecksum).isEmpty();
}

} // namespace molvex
