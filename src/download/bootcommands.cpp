#include "bootcommands.h"

#include "firmware.h"
#include "link/frames.h"

namespace molvex {

namespace {

QByteArray bootFrame(char letter, const QByteArray &serial, const QByteArray &data, bool useSerial)
{
    QByteArray frame;
    frame.reserve(16);
    frame += '#';
    frame += letter;
    frame += useSerial ? serial.left(6) : QByteArray("cccccc");
    frame += data.left(6);
    frame += char(244);
    frame += kCr;
    AddBootChecksum(frame);
    return frame;
}

QByteArray textFrame(char letter, const QByteArray &sysNr, const QByteArray &field, const QByteArray &value)
{
    QByteArray frame;
    frame.reserve(19);
    frame += 's';
    frame += letter;
    frame += "1234";
    frame += sysNr;
    frame += "FF";
    frame += field;
    frame += value;
    frame += 'e';
    AddTextChecksum(frame);
    return frame;
}

int sendBoot(Komm &komm, char letter, const QByteArray &serial, const QByteArray &data, bool useSerial)
{
    komm.restartAssembler();
    return komm.SendAndWait(bootFrame(letter, serial, data, useSerial));
}

int sendText(Komm &komm, char letter, const QByteArray &sysNr, const QByteArray &field, const QByteArray &value)
{
    komm.restartAssembler();
    return komm.SendAndWait(textFrame(letter, sysNr, field, value));
}

} // namespace

int GetBootVersion(Komm &komm, const QByteArray &serial, bool useSerial)
{
    return sendBoot(komm, 'v', serial, "999999", useSerial);
}

int SetReturnDelay(Komm &komm, const QByteArray &serial, const QByteArray &delay, bool useSerial)
{
    return sendBoot(komm, 'r', serial, "0000" + delay.left(2), useSerial);
}

int SetUnitBaud(Komm &komm, const QByteArray &serial, const QByteArray &baud, bool useSerial)
{
    return sendBoot(komm, 'b', serial, baud.left(6), useSerial);
}

int InitiateDownload(Komm &komm, const QByteArray &serial, bool useSerial)
{
    return sendBoot(komm, 'd', serial, "000000", useSerial);
}

int ResetUnit(Komm &komm, const QByteArray &sysNr)
{
    const int status = sendText(komm, 'Z', sysNr.left(2), "99", "123456");
    if (status == 0)
        komm.BusyWaitMs(3000);
    return status;
}

int ReadUnitVersion(Komm &komm, const QByteArray &sysNr)
{
    komm.VersionReadBusy = true;
    int status = 2;
    try {
        status = sendText(komm, 'R', sysNr.left(2), "17", "000000");
    } catch (...) {
        komm.VersionReadBusy = false;
        throw;
    }
    komm.VersionReadBusy = false;
    komm.PumpMessage();
    return status;
}

bool ReadStoredChecksum(Komm &komm, const QByteArray &sysNr)
{
    komm.StoredChecksum.clear();
    return sendText(komm, 'R', sysNr, "11", "000000") == 0;
}

bool ReadCalculatedChecksum(Komm &komm, const QByteArray &sysNr)
{
    komm.CalculatedChecksum.clear();
    return sendText(komm, 'R', sysNr, "12", "000000") == 0;
}

bool ChecksumsMatch(const Komm &komm)
{
    if (komm.StoredChecksum != komm.CalculatedChecksum)
        return false;
    return !trimControls(komm.StoredChecksum).isEmpty();
}

} // namespace molvex
