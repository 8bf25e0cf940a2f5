// fuzz_firmware: a firmware file's bytes through splitFirmwareLines, then the checks
// that run on its lines (checkIntelHex, findUnsendableLine, firmwareSummary), and
// trimControls on the raw bytes.
// Checked: without a byte-order mark the lines are the bytes split at CR LF, LF or CR
// (a final break makes no extra line); no line holds a break; a file that passes
// checkIntelHex is made of records whose length and check sum add up, with the end
// record ":00000001FF" its last non-empty line; findUnsendableLine names exactly the
// first line over kLongestSendableLine.
#include "download/firmware.h"
#include "download/firmwarecheck.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace molvex;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_firmware: %s\n", what);
        std::abort();
    }
}

bool hasBom(const QByteArray &raw)
{
    return raw.startsWith("\xEF\xBB\xBF") || raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF");
}

// CR LF and lone CR become LF; one final LF goes.
QByteArray normalizedBreaks(const QByteArray &raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            out += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            out += raw[i];
        }
    }
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A record by itself: ':', pairs of hex digits, length byte = data bytes, sum 0.
bool isRecord(const QByteArray &line)
{
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0)
        return false;
    int sum = 0;
    int count = 0;
    int length = -1;
    for (qsizetype i = 1; i < line.size(); i += 2) {
        const int hi = hexValue(line[i]);
        const int lo = hexValue(line[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        if (length < 0)
            length = hi * 16 + lo;
        sum += hi * 16 + lo;
        ++count;
    }
    return count == length + 5 && sum % 256 == 0;
}

void checkLines(const QList<QByteArray> &lines)
{
    if (const auto problem = checkIntelHex(lines)) {
        check(problem->line >= 0 && problem->line <= lines.size(), "problem on a line that does not exist");
        check(!problem->what.isEmpty() && !problem->text().isEmpty(), "problem without words");
    } else {
        const QByteArray *last = nullptr;
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            check(line.startsWith(':'), "accepted a line that does not start with ':'");
            check(isRecord(line), "accepted a line that is no sound record");
            last = &line;
        }
        check(last != nullptr, "accepted a file without records");
        check(last->compare(":00000001FF", Qt::CaseInsensitive) == 0, "accepted a file whose last record is no end record");
    }

    qsizetype firstLong = -1;
    for (qsizetype i = 0; i < lines.size() && firstLong < 0; ++i)
        if (lines[i].size() > kLongestSendableLine)
            firstLong = i;
    const auto unsendable = findUnsendableLine(lines);
    check(unsendable.has_value() == (firstLong >= 0), "findUnsendableLine missed or invented a long line");
    if (unsendable)
        check(unsendable->line == firstLong + 1, "findUnsendableLine named another line");

    // "1 line, 0.0 kB of data", "1200 lines, 18.4 kB of data"; a data byte takes two digits.
    static const QRegularExpression summaryShape(QStringLiteral("^(\\d+) lines?, (\\d+\\.\\d) kB of data$"));
    const QString summary = firmwareSummary(lines);
    const auto match = summaryShape.match(summary);
    check(match.hasMatch(), "summary not in its shape");
    check(match.captured(1) == QString::number(lines.size()), "summary counts other lines");
    check(summary.contains(QLatin1String(" lines, ")) == (lines.size() != 1), "summary's line or lines");
    qsizetype digits = 0;
    for (const QByteArray &line : lines)
        digits += line.size();
    check(match.captured(2).toDouble() * 1000 <= digits / 2 + 50, "summary counts more data bytes than the digits carry");
}

void checkTrim(const QByteArray &raw)
{
    const QByteArray t = trimControls(raw);
    check(raw.contains(t), "trimControls made up text");
    if (!t.isEmpty())
        check(quint8(t.front()) > 32 && quint8(t.back()) > 32, "trimControls left a control at an end");
    const QString s = trimControls(QString::fromLatin1(raw));
    check(s == QString::fromLatin1(t), "trimControls of bytes and of text disagree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> lines;
    const FirmwareError error = splitFirmwareLines(raw, lines);
    checkTrim(raw);
    if (error != FirmwareError::None) {
        check(error != FirmwareError::CannotRead, "CannotRead from bytes in memory");
        check(error != FirmwareError::Empty || lines.isEmpty(), "Empty with lines");
        check(hasBom(raw) || (raw.isEmpty() && error == FirmwareError::Empty), "plain bytes refused");
        return 0;
    }
    check(!lines.isEmpty(), "accepted without lines");
    for (const QByteArray &line : lines)
        check(!line.contains('\r') && !line.contains('\n'), "a line holds a break");
    if (!hasBom(raw))
        check(lines.join('\n') == normalizedBreaks(raw), "lines are not the bytes split at their breaks");
    checkLines(lines);
    return 0;
}
