/*
 * Turns typed text into the unit protocol's address codes and maps resource numbers to field
 * codes. It also holds the trimming and the reply value-length rule. systemNumberCode accepts a
 * decimal or a ready-made code, and unitAddress and namedOrAnyUnit build on it, each treating "cc"
 * and other text differently.
 */
#include "unitprotocol.h"

#include "link/frames.h"

#include <QRegularExpression>
#include <array>

namespace molvex {

namespace {

// Field codes of the resources 1 to 35.
constexpr std::array<const char *, 35> kResourceCodes{
    "18", "19", "20", "21", "22", "23", "24", "26", "27", "31", "33", "28", "29", "25", "35", "30", "36", "37",
    "38", "39", "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "50", "51", "52", "53", "17"};

// A decimal integer with blanks around it; 0 for one too long for any system number.
std::optional<qint64> typedNumber(const QString &text)
{
    // A sign is allowed, so "-5" is parsed here and only later rejected as outside 1..359.
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!kNumber.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = trimmed.toLongLong(&ok);
    // toLongLong fails on a digit string beyond qint64. The 0 returned then makes systemNumberCode
    // reject it like any out-of-range number.
    return ok ? n : 0;
}

// "01".."99" or a capital letter and a digit ("A0".."Z9" are 100..359).
bool isSysNrCode(const QString &text)
{
    if (text.size() != 2)
        return false;
    const char16_t first = text[0].unicode();
    const char16_t second = text[1].unicode();
    if (second < u'0' || second > u'9')
        return false;
    if (first >= u'A' && first <= u'Z')
        return true;
    // Lowercase letters are refused, and "00" is the only pair of digits refused.
    return first >= u'0' && first <= u'9' && !(first == u'0' && second == u'0');
}

bool isBlankOrControl(uint c) { return c <= 32; }

// Text without leading and trailing blanks and control characters; code(i) is the
// character code at i.
template <typename Text, typename Code>
Text trimmedBy(const Text &text, Code code)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // All-blank text ends with from == to, which gives an empty result.
    while (from < to && isBlankOrControl(code(from)))
        ++from;
    while (to > from && isBlankOrControl(code(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

QByteArray trimControls(const QByteArray &text)
{
    return trimmedBy(text, [&](qsizetype i) { return uint(quint8(text[i])); });
}

QString trimControls(const QString &text)
{
    return trimmedBy(text, [&](qsizetype i) { return uint(text[i].unicode()); });
}

int replyValueLength(const QByteArray &frame)
{
    return frame.mid(10, 2) == unitfield::kSysNr ? kSysNrValueLength : kValueLength;
}

std::optional<QByteArray> systemNumberCode(const QString &text)
{
    if (const auto n = typedNumber(text)) {
        if (*n < 1 || *n > kHighestSysNr)
            return std::nullopt;
        return sysNrCode(int(*n));
    }
    if (isSysNrCode(text))
        return text.toLatin1();
    return std::nullopt;
}

std::optional<QByteArray> unitAddress(const QString &text)
{
    // Only exact "cc" matches. " cc" falls through and fails, as it is neither a number nor two
    // characters.
    if (text == QLatin1String(kAnyUnit))
        return kAnyUnit;
    return systemNumberCode(text);
}

std::optional<QByteArray> namedOrAnyUnit(const QString &text)
{
    // A number-like text out of range gives nullopt rather than "cc": "0" gives nothing, while
    // "abc" gives "cc".
    if (typedNumber(text) || isSysNrCode(text))
        return systemNumberCode(text);
    return kAnyUnit;
}

std::optional<QByteArray> resourceCode(int resource)
{
    if (resource == 0)
        return QByteArray("  ");
    if (resource < 1 || resource > int(kResourceCodes.size()))
        return std::nullopt;
    // Resource n is entry n-1: resource 1 gives "18", and 35 gives "17".
    return QByteArray(kResourceCodes[size_t(resource - 1)]);
}

} // namespace molvex
