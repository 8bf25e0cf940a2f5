// fuzz_weekcsv: the week CSV reader on the input read as UTF-8 (invalid sequences become
// U+FFFD) and as Latin-1. Checked: an error names a line within the text and a field
// that is there (or 0) and says why; a week read back is written and read again to the same
// week; any week written reads back as itself unless a cell is no time.
#include "calendar/weekfile.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace molvex;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_weekcsv: %s\n", what);
        std::abort();
    }
}

void checkText(const QString &text)
{
    WeekCsvError error;
    const auto week = readWeekCsv(text, &error);
    if (!week) {
        const qsizetype lines = text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r')) + 2;
        check(error.line >= 1 && error.line <= lines, "an error outside the text's lines");
        check(error.column >= 0 && error.column <= text.count(QLatin1Char(',')) + 1, "an error outside the fields");
        check(!error.reason.isEmpty(), "an error without a reason");
        return;
    }
    WeekCsvError again;
    check(readWeekCsv(writeWeekCsv(*week), &again) == week, "a week read, written and read again changed");
}

// The input's bytes as the texts of all 56 cells: a written week reads back as itself,
// or is refused at one of its cells (a text that is no time), never for its layout.
void checkCells(const QString &text)
{
    WeekTexts week;
    for (int day = 1; day <= 7; ++day)
        for (int row = 1; row <= 8; ++row)
            week.cell(day, row) = text.mid((day * 8 + row) % qMax<qsizetype>(1, text.size()), day + row);
    WeekCsvError error;
    const auto read = readWeekCsv(writeWeekCsv(week), &error);
    if (read) {
        check(read == week, "a written week did not read back as itself");
        return;
    }
    check(error.column >= 2 && error.column <= 8 && error.reason.contains(QLatin1String("is not a time")),
          "a written week was refused for something else than a cell");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    const auto bytes = QByteArrayView(data, qsizetype(size));
    checkText(QString::fromUtf8(bytes));
    checkText(QString::fromLatin1(bytes));
    checkCells(QString::fromLatin1(bytes));
    return 0;
}
