/*
 * Checks firmware lines as Intel HEX and words the problems for the front ends. checkIntelHex
 * walks the non-empty lines and passes each to checkRecord. checkRecord decodes the line with
 * decodeRecord and then tests its length byte and check sum, while checkIntelHex tracks the end
 * record. firmwareSummary reuses checkRecord only to add up data bytes. findUnsendableLine judges
 * line length alone.
 */
#include "firmwarecheck.h"

namespace molvex {

namespace {

constexpr int kRecordOverhead = 5; // length, two address bytes, type, check sum
constexpr int kDataRecord = 0x00;
const QByteArray kEndRecord = ":00000001FF";

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Two upper-case hex digits: 79 gives "4F", 5 gives "05".
QString byteText(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

QString shown(char c)
{
    const uchar u = uchar(c);
    // Printable ASCII other than space is quoted ('G'); anything else, space and CR included,
    // shows as its code ("byte 0D").
    if (u >= 0x21 && u < 0x7F)
        return QStringLiteral("'%1'").arg(QLatin1Char(c));
    return QStringLiteral("byte %1").arg(byteText(u));
}

// The record's bytes, or why the line is no record.
std::optional<QString> decodeRecord(const QByteArray &line, QList<int> &bytes)
{
    // front() needs a non-empty line; both callers skip empty lines before calling.
    if (line.front() != ':')
        return QStringLiteral("%1 where a record starts with ':'").arg(shown(line.front()));
    for (qsizetype i = 1; i < line.size(); ++i) {
        // Digits are checked before the digit count, so a bad character is named by its 1-based
        // column, with ':' as column 1.
        if (hexDigit(line[i]) < 0)
            return QStringLiteral("%1 at column %2 is no hex digit").arg(shown(line[i])).arg(i + 1);
    }
    if ((line.size() - 1) % 2 != 0)
        return QStringLiteral("odd number of hex digits");
    for (qsizetype i = 1; i < line.size(); i += 2)
        bytes << hexDigit(line[i]) * 16 + hexDigit(line[i + 1]);
    // ":00000001FF" decodes to 00 00 00 01 FF, the five bytes every record needs at least.
    if (bytes.size() < kRecordOverhead)
        return QStringLiteral("too short for a record");
    return std::nullopt;
}

std::optional<QString> checkRecord(const QByteArray &line, int *dataBytes = nullptr)
{
    QList<int> bytes;
    if (auto problem = decodeRecord(line, bytes))
        return problem;
    const int length = bytes.front();
    const int carried = int(bytes.size()) - kRecordOverhead;
    if (length != carried)
        return QStringLiteral("length byte %1 (%2 data bytes), but the record carries %3")
            .arg(byteText(length))
            .arg(length)
            .arg(carried);
    int sum = 0;
    for (int i = 0; i + 1 < bytes.size(); ++i)
        sum += bytes[i];
    // All bytes must add up to 0 mod 256. For the end record the sum is 1, giving (256 - 1) % 256
    // = FF. The outer % 256 turns a sum of 0 into 00, not 256.
    const int expected = (256 - sum % 256) % 256;
    if (bytes.back() != expected)
        return QStringLiteral("record check sum %1, expected %2").arg(byteText(bytes.back()), byteText(expected));
    // bytes[3] is the record type. Only data records that passed every check above add to the
    // count.
    if (dataBytes && bytes[3] == kDataRecord)
        *dataBytes += length;
    return std::nullopt;
}

} // namespace

QString FirmwareProblem::text() const
{
    return line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(what) : what;
}

std::optional<FirmwareProblem> checkIntelHex(const QList<QByteArray> &lines)
{
    int lastRecord = 0;
    int endRecord = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        // Any non-empty line after the end record is a problem, even a valid record.
        if (endRecord > 0)
            return FirmwareProblem{i + 1, QStringLiteral("a record after the end record of line %1").arg(endRecord)};
        if (auto problem = checkRecord(line))
            return FirmwareProblem{i + 1, *problem};
        lastRecord = i + 1;
        // The comparison ignores case, so ":00000001ff" also ends the file.
        if (line.compare(kEndRecord, Qt::CaseInsensitive) == 0)
            endRecord = i + 1;
    }
    if (lastRecord == 0)
        return FirmwareProblem{0, QStringLiteral("no records")};
    if (endRecord == 0)
        return FirmwareProblem{0, QStringLiteral("the end record %1 is missing").arg(QString::fromLatin1(kEndRecord))};
    return std::nullopt;
}

std::optional<FirmwareProblem> findUnsendableLine(const QList<QByteArray> &lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        // A line of 4096 characters is the first refused, since its CR must fit as well.
        if (lines[i].size() > kLongestSendableLine)
            return FirmwareProblem{i + 1, QStringLiteral("%1 characters, more than the port's output buffer takes (%2)")
                                              .arg(lines[i].size())
                                              .arg(kLongestSendableLine)};
    }
    return std::nullopt;
}

QString firmwareErrorText(FirmwareError error)
{
    switch (error) {
    case FirmwareError::None:
        return {};
    case FirmwareError::CannotRead:
        return QStringLiteral("the file cannot be read");
    case FirmwareError::Empty:
        return QStringLiteral("the file is empty");
    case FirmwareError::BadEncoding:
        return QStringLiteral("the file is not valid text in the encoding its byte-order mark names");
    case FirmwareError::NotOneByte:
        return QStringLiteral("the file holds a character that does not fit in one byte");
    }
    return {};
}

QString firmwareSummary(const QList<QByteArray> &lines)
{
    int dataBytes = 0;
    for (const QByteArray &line : lines) {
        if (!line.isEmpty())
            checkRecord(line, &dataBytes);
    }
    const QString count = lines.size() == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines.size());
    // Shown in thousands with one decimal: 18432 data bytes show as "18.4". The line count
    // includes empty lines, and lines that fail checkRecord add no bytes.
    return QStringLiteral("%1, %2 kB of data").arg(count).arg(dataBytes / 1000.0, 0, 'f', 1);
}

} // namespace molvex
