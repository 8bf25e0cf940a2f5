/*
 * Builds the download's bootloader and text frames and sends each one through the link, waiting
 * for the answer. sendBoot and sendText restart the link's assembler before every send and check
 * the port before and after, throwing PortLost when it is closed. The named commands only choose
 * the letter, field and fixed data. The check-sum reads empty the link's held values first, so
 * checksumsMatch compares only what the latest replies set.
 */
#include "bootcommands.h"

#include "firmware.h"
#include "link/frames.h"

namespace molvex {

namespace {

constexpr char kBootPlaceholder = char(244); // overwritten by the check byte

QByteArray bootFrame(char letter, const QByteArray &serial, const QByteArray &data, bool useSerial)
{
    QByteArray frame;
    frame.reserve(16);
    frame += '#';
    frame += letter;
    // A serial shorter than six characters is not padded, so the frame is shorter by that much.
    frame += useSerial ? serial.left(6) : QByteArray("cccccc");
    frame += data.left(6);
    frame += kBootPlaceholder;
    frame += kCr;
    addBootChecksum(frame);
    return frame;
}

} // namespace

void DownloadCommands::requireOpenPort()
{
    if (!m_link.port().isOpen())
        throw PortLost();
}

SendStatus DownloadCommands::sendBoot(char letter, const QByteArray &serial, const QByteArray &data, bool useSerial)
{
    requireOpenPort();
    m_link.restartAssembler();
    const SendStatus status = m_link.sendAndWait(bootFrame(letter, serial, data, useSerial));
    // The port can be lost during the wait, so it is checked again before the status is returned.
    requireOpenPort();
    return status;
}

SendStatus DownloadCommands::sendText(char letter, const QByteArray &sysNr, const QByteArray &field,
                                      const QByteArray &value)
{
    requireOpenPort();
    m_link.restartAssembler();
    const SendStatus status = m_link.sendAndWait(buildTextFrame(letter, sysNr, field, value));
    requireOpenPort();
    return status;
}

SendStatus DownloadCommands::getBootVersion(const QByteArray &serial, bool useSerial)
{
    return sendBoot('v', serial, "999999", useSerial);
}

SendStatus DownloadCommands::setReturnDelay(const QByteArray &serial, const QByteArray &delay, bool useSerial)
{
    // Example: a delay of "05" gives the data "000005"; a longer delay is cut to two characters.
    return sendBoot('r', serial, "0000" + delay.left(2), useSerial);
}

SendStatus DownloadCommands::setUnitBaud(const QByteArray &serial, const QByteArray &baud, bool useSerial)
{
    return sendBoot('b', serial, baud.left(6), useSerial);
}

SendStatus DownloadCommands::initiateDownload(const QByteArray &serial, bool useSerial)
{
    return sendBoot('d', serial, "000000", useSerial);
}

SendStatus DownloadCommands::resetUnit(const QByteArray &sysNr)
{
    const SendStatus status = sendText('Z', sysNr.left(2), "99", "123456");
    // The settle wait follows only an answered reset; any other status returns at once.
    if (status == SendStatus::Answered)
        m_link.busyWaitMs(kResetSettleMs);
    return status;
}

SendStatus DownloadCommands::readUnitVersion(const QByteArray &sysNr)
{
    // The flag stays true for the whole exchange and is cleared on both exits, including when the
    // send throws.
    m_versionReadBusy = true;
    SendStatus status = SendStatus::NoAnswer;
    try {
        status = sendText('R', sysNr.left(2), "17", "000000");
    } catch (...) {
        m_versionReadBusy = false;
        throw;
    }
    m_versionReadBusy = false;
    m_link.pumpEvents();
    return status;
}

bool DownloadCommands::readStoredChecksum(const QByteArray &sysNr)
{
    // Clearing the value first means an unanswered read leaves it empty, so checksumsMatch then
    // returns false instead of reusing an old value.
    m_link.clearStoredChecksum();
    return sendText('R', sysNr, "11", "000000") == SendStatus::Answered;
}

bool DownloadCommands::readCalculatedChecksum(const QByteArray &sysNr)
{
    m_link.clearCalculatedChecksum();
    return sendText('R', sysNr, "12", "000000") == SendStatus::Answered;
}

bool DownloadCommands::checksumsMatch() const
{
    if (m_link.storedChecksum() != m_link.calculatedChecksum())
        return false;
    // Equal values that are empty once trimControls has run do not count as a match.
    return !trimControls(m_link.storedChecksum()).isEmpty();
}

} // namespace molvex
