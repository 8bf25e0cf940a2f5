/*
 * Builds and checks the link's byte frames: text frames with a four-digit decimal check sum,
 * bootloader frames with a one-byte check, two-character system-number codes, and readable frame
 * dumps for traces. buildTextFrame puts placeholder digits "1234" in the check-sum slot and then
 * lets addTextChecksum overwrite them once the frame is complete.
 */
#include "frames.h"

namespace molvex {

void addTextChecksum(QByteArray &frame)
{
    const int len = frame.size();
    if (len < 7)
        return;
    // Indexes 2-5 (the check-sum slot itself) and the final 'e' are left out of the sum.
    int sum = quint8(frame[0]) + quint8(frame[1]);
    for (int i = 6; i < len - 1; ++i)
        sum += quint8(frame[i]);
    const QByteArray digits = QByteArray::number(sum).rightJustified(4, '0', true);
    for (int i = 0; i < 4; ++i)
        frame[2 + i] = digits[i];
}

QByteArray buildTextFrame(char letter, const QByteArray &sysNr, const QByteArray &field, const QByteArray &value)
{
    QByteArray frame;
    frame.reserve(12 + sysNr.size() + field.size() + value.size());
    frame += 's';
    frame += letter;
    frame += "1234";
    frame += sysNr;
    frame += "FF";
    frame += field;
    frame += value;
    frame += 'e';
    addTextChecksum(frame);
    return frame;
}

void addBootChecksum(QByteArray &frame)
{
    if (frame.size() < 15)
        return;
    int sum = 0;
    for (int i = 1; i < 14; ++i)
        sum += quint8(frame[i]);
    // Example: a sum of 300 gives 300 % 256 = 44, so the check is 212.
    const int check = 256 - sum % 256;
    frame[14] = char(check & 0xFF);
}

QByteArray sysNrCode(int sysNr)
{
    if (sysNr < 100)
        return QByteArray::number(sysNr).rightJustified(2, '0');
    QByteArray code(2, '0');
    // Example: 123 gives 'A' + 2 = 'C' and '3', so the code is "C3".
    code[0] = char('A' + (sysNr - 100) / 10);
    code[1] = char('0' + sysNr % 10);
    return code;
}

QString describeBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        const auto u = quint8(c);
        if (u >= 0x20 && u < 0x7F)
            out += QChar(u);
        else
            out += QStringLiteral("<%1>").arg(u, 2, 16, QChar('0'));
    }
    return out;
}

} // namespace molvex
