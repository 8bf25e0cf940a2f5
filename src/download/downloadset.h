#pragma once

#include <QList>
#include <QStringView>

namespace molvex {

// Highest system number a code can express ("Z9").
inline constexpr int kMaxSysNr = 359;

// A number read from a piece of the set text: leading blanks skipped, an optional sign,
// then decimal digits, or hexadecimal digits after "$", "x" or "0x" (either case), as
// far as they go; what follows is ignored. No digits read as 0. Saturates far above
// any system number.
int readSetNumber(QStringView text);

// The download set "1,3,4-7,10": items separated by ",", each a number or a range
// "low-high" (low read from the text up to and including the first "-", high from the
// text after it; high below low appends nothing). Numbers are appended in the order
// written, repeats kept. False when a number below 1 (an empty item, letters, "-3") or
// above kMaxSysNr is met; parsing stops there.
bool parseDownloadSet(QStringView text, QList<int> &numbers);

} // namespace molvex
