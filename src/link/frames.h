#pragma once

#include <QByteArray>
#include <QString>

namespace molvex {

inline constexpr char kAck = 6;
inline constexpr char kCr = 13;

// Fills positions 3-6 of a complete text frame (ending in 'e') with its check sum:
// the decimal sum of the codes of positions 1, 2 and 7..L-1, one leading zero below 1000.
// Frames shorter than 7 bytes are left unchanged.
void addTextChecksum(QByteArray &frame);

// A text frame with its check sum: 's', letter, the check-sum digits, sysNr, "FF",
// field, value, 'e'. The parts go in as they are: 19 bytes when sysNr and field have
// two characters and value six.
QByteArray buildTextFrame(char letter, const QByteArray &sysNr, const QByteArray &field, const QByteArray &value);

// Writes the check byte at position 15 of a 16-byte bootloader frame: 256 minus the
// sum of positions 2-14 modulo 256. When that sum is a multiple of 256 the check value
// is 256, which has no byte; the byte sent is then 0 (256 mod 256), which keeps the
// frame's total (check + positions 2-14) a multiple of 256.
void addBootChecksum(QByteArray &frame);

// The two-character system-number code: "01".."99", then "A0".."Z9" for 100..359.
// Callers keep SysNr within 1..359.
QByteArray sysNrCode(int sysNr);

// Frame text for traces and test messages: printable bytes as they are, others as <hh>.
QString describeBytes(const QByteArray &bytes);

} // namespace molvex
