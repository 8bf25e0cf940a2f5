#pragma once

#include "firmware.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace molvex {

// What is wrong with a firmware file, and where (line 0: the file as a whole).
struct FirmwareProblem {
    int line = 0;
    QString what;
    // "line 312: record check sum 4F, expected 3A"
    QString text() const;
};

// The longest line that can be sent: it and its CR must fit the port's output buffer.
inline constexpr int kLongestSendableLine = 4096 - 1;

// Checks the lines as an Intel HEX file: every non-empty line a record (':', pairs of
// hex digits, a length byte that matches the data, a check sum that adds up to 0) and
// the end record ":00000001FF" the last non-empty line. The first problem, if any.
std::optional<FirmwareProblem> checkIntelHex(const QList<QByteArray> &lines);
// The first line that can never be sent, whatever the file's format.
std::optional<FirmwareProblem> findUnsendableLine(const QList<QByteArray> &lines);
// Why a file could not be read as lines at all.
QString firmwareErrorText(FirmwareError error);
// "1200 lines, 18.4 kB of data": the lines and the data bytes of the data records.
QString firmwareSummary(const QList<QByteArray> &lines);

} // namespace molvex
