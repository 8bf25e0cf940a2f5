/*
 * Computes and checks two frame check sums: a four-digit decimal sum for text frames and a
 * one-byte complement for bootloader frames. The fill functions write the value in place; the
 * Right functions recompute it and compare it with what the frame holds.
 */
#include "wirechecksum.h"

namespace molvex::sim {

namespace {

constexpr int kTextSumAt = 2;   // 0-based index of the first check sum digit
constexpr int kTextSumDigits = 4;
constexpr int kBootCheckAt = 14; // 0-based index of the check byte

int code(const QByteArray &frame, int index) { return static_cast<unsigned char>(frame.at(index)); }

QByteArray textDigits(const QByteArray &frame)
{
    // The four check sum digits at indices 2 to 5 are skipped, and the loop stops before the final
    // byte. Example: codes summing to 87 give "0087".
    int sum = code(frame, 0) + code(frame, 1);
    for (int i = kTextSumAt + kTextSumDigits; i + 1 < frame.size(); ++i)
        sum += code(frame, i);
    // Drops trailing digits until four remain. Example: 123456 becomes 1234.
    while (sum >= 10000)
        sum /= 10;
    QByteArray digits(kTextSumDigits, '0');
    for (int i = kTextSumDigits - 1; i >= 0; --i, sum /= 10)
        digits[i] = char('0' + sum % 10);
    return digits;
}

char bootCheck(const QByteArray &frame)
{
    int sum = 0;
    for (int i = 1; i < kBootCheckAt; ++i)
        sum += code(frame, i);
    // Example: a sum of 300 leaves 44 modulo 256, so the check byte is 212; a sum of 512 gives 0.
    return char((256 - sum % 256) % 256);
}

} // namespace

void fillTextChecksum(QByteArray &frame)
{
    // Too short to hold the digits plus a final byte, so the frame is left as it is.
    if (frame.size() < kTextSumAt + kTextSumDigits + 1)
        return;
    frame.replace(kTextSumAt, kTextSumDigits, textDigits(frame));
}

bool textChecksumRight(const QByteArray &frame)
{
    return frame.size() >= kTextSumAt + kTextSumDigits + 1 &&
           frame.mid(kTextSumAt, kTextSumDigits) == textDigits(frame);
}

void fillBootChecksum(QByteArray &frame)
{
    if (frame.size() >= kBootCheckAt + 1)
        frame[kBootCheckAt] = bootCheck(frame);
}

bool bootChecksumRight(const QByteArray &frame)
{
    return frame.size() >= kBootCheckAt + 1 && frame.at(kBootCheckAt) == bootCheck(frame);
}

} // namespace molvex::sim
