// fuzz_downloadset: the download set parser and its number reader on the input read
// as Latin-1 and again as UTF-8 (invalid sequences become U+FFFD, as in a text box).
// Checked: every number appended lies in 1..kMaxSysNr; no item appends more than
// kMaxSysNr numbers; the result is that of parsing the items one by one, stopping at
// the first bad one; a number read ignores a comma and what follows it, and blanks
// before it.
#include "download/downloadset.h"

#include <QList>
#include <QString>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace molvex;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_downloadset: %s\n", what);
        std::abort();
    }
}

void checkNumber(QStringView text)
{
    const int n = readSetNumber(text);
    check(n >= -INT_MAX, "readSetNumber below -INT_MAX");
    const QString tail = text.toString() + QStringLiteral(",123");
    check(readSetNumber(tail) == n, "a comma and what follows changed the number");
    const QString blanks = QStringLiteral("  ") + text.toString();
    check(readSetNumber(blanks) == n, "leading blanks changed the number");
}

// The items one at a time: what parsing the whole text must give.
bool parseByItems(QStringView text, QList<int> &numbers)
{
    numbers.clear();
    for (QStringView item : text.split(QLatin1Char(','))) {
        QList<int> one;
        const bool good = parseDownloadSet(item, one);
        numbers += one;
        if (!good)
            return false;
    }
    return true;
}

void checkText(const QString &text)
{
    QList<int> numbers;
    const bool good = parseDownloadSet(text, numbers);
    for (int n : numbers)
        check(n >= 1 && n <= kMaxSysNr, "a number outside 1..kMaxSysNr was appended");
    const qsizetype items = text.count(QLatin1Char(',')) + 1;
    check(numbers.size() <= items * kMaxSysNr, "more numbers than the items can hold");

    QList<int> byItems;
    const bool goodByItems = parseByItems(text, byItems);
    check(good == goodByItems, "the whole text and its items disagree on success");
    check(numbers == byItems, "the whole text and its items disagree on the numbers");

    // A single number item appends exactly what readSetNumber reads.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('-'))) {
        const int n = readSetNumber(text);
        const bool inRange = n >= 1 && n <= kMaxSysNr;
        check(good == inRange, "a single number's success is not its range");
        check(numbers == (inRange ? QList<int>{n} : QList<int>{}), "a single number appended something else");
    }

    checkNumber(text);
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0)
        checkNumber(QStringView(text).first(comma));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0; // ranges make the work grow with the length; longer says nothing new
    const auto bytes = QByteArrayView(data, qsizetype(size));
    checkText(QString::fromLatin1(bytes));
    checkText(QString::fromUtf8(bytes));
    return 0;
}
