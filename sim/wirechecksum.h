#pragma once
// Check sums of frames as the simulated units and the tests put them on the line and
// check them. Kept apart from the link's own frame builders so that each side checks
// the other.

#include <QByteArray>

namespace molvex::sim {

// Text frame ('s' ... 'e'): positions 3-6 (1-based) hold the decimal sum of the byte
// codes of positions 1, 2 and 7..L-1 (the final byte is not counted), as four digits
// with leading zeros. A sum of 10000 or more keeps its leading four digits, as the link
// writes it. Frames shorter than 7 bytes are left unchanged.
void fillTextChecksum(QByteArray &frame);
// True when positions 3-6 hold that sum; false for frames shorter than 7 bytes.
bool textChecksumRight(const QByteArray &frame);

// Bootloader frame ('#', letter, six serial and six data characters, check byte, CR):
// position 15 holds 256 minus (the sum of positions 2-14 modulo 256); a sum that is a
// multiple of 256 gives 0. Frames shorter than 15 bytes are left unchanged.
void fillBootChecksum(QByteArray &frame);
// True when position 15 holds that byte; false for frames shorter than 15 bytes.
bool bootChecksumRight(const QByteArray &frame);

} // namespace molvex::sim
