/*
 * Maps the ten calendar resources to their numbers and captions, splits grid cell texts into hour
 * and minute, and names the headers and editable cells of the two grids. The model's 280 periods
 * are kept in one flat array. at() turns an index, day and period into an array slot. clear() and
 * storeEdit() both rewrite a period's resource, day and period texts from its slot, so those texts
 * match the slot after either call.
 */
#include "calendarmodel.h"

#include <QtGlobal>

namespace molvex {

namespace {

constexpr int kFirstUpperIndex = 6; // indexes 6..9 are the resources 17..20

size_t slot(int index, int day, int period)
{
    Q_ASSERT(CalendarModel::contains(index, day, period));
    // Ordered by index, then day, then period. Index 1, day 2, period 3 gives (1*7 + 1)*4 + 2 =
    // 34.
    return size_t((index * kDays + day - 1) * kPeriods + period - 1);
}

} // namespace

ScheduleTime ScheduleTime::fromCellText(const QString &cellText)
{
    // Hour and minute are cut to two characters after padding. "7:5" gives " 7" and "5 ";
    // "123:456" gives "12" and "45".
    return {firstPartOfCellText(cellText).left(2), secondPartOfCellText(cellText).left(2), cellText};
}

QString calendarResourceNumber(int index)
{
    if (index < 0 || index >= kCalendarResources)
        return {};
    // Two number ranges with a gap: index 5 gives 13 and index 6 gives 17.
    const int number = index < kFirstUpperIndex ? index + 8 : index + 11;
    return QString::number(number).rightJustified(2, QLatin1Char('0'));
}

std::optional<int> calendarResourceIndex(int resourceNumber)
{
    if (resourceNumber >= 8 && resourceNumber <= 13)
        return resourceNumber - 8;
    if (resourceNumber >= 17 && resourceNumber <= 20)
        return resourceNumber - 11;
    return std::nullopt;
}

QString calendarResourceCaption(int index)
{
    const QString number = calendarResourceNumber(index);
    // The number goes through toInt to drop its leading zero, so index 0 gives "Res nr 8".
    return number.isEmpty() ? QString() : QStringLiteral("Res nr ") + QString::number(number.toInt());
}

QString firstPartOfCellText(const QString &cellText)
{
    const qsizetype colon = cellText.indexOf(QLatin1Char(':'));
    // Padding only, never cutting: "7" gives " 7" and "123" stays "123". A text without ':' is all
    // hour.
    return (colon < 0 ? cellText : cellText.left(colon)).rightJustified(2, QLatin1Char(' '));
}

QString secondPartOfCellText(const QString &cellText)
{
    const qsizetype colon = cellText.indexOf(QLatin1Char(':'));
    // Everything after the first colon is kept: "7:30:1" gives "30:1".
    return (colon < 0 ? QString() : cellText.mid(colon + 1)).leftJustified(2, QLatin1Char(' '));
}

namespace calendargrid {

QString headerText(int row, int column)
{
    static const char *const kDayNames[] = {"Time", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Column 0 of row 0 gives "Time".
    if (row == 0 && column >= 0 && column < kColumns)
        return QLatin1String(kDayNames[column]);
    if (column == 0 && row > 0 && row < kRows)
        return row % 2 == 1 ? QStringLiteral("From") : QStringLiteral("To");
    return {};
}

bool canEdit(int row, int column)
{
    return row >= 1 && row < kRows && column >= 1 && column < kColumns;
}

} // namespace calendargrid

namespace valuesgrid {

QString headerText(int row, int column)
{
    static const char *const kColumnTitles[] = {"Unit", "Read String", "Write String"};
    static const char *const kRowTitles[] = {"Unit:", "Serial nr", "Sys nr", "Version nr", ""};
    // The corner takes the row title, as on the identity page.
    if (row == 0 && column > 0 && column < kColumns)
        return QLatin1String(kColumnTitles[column]);
    if (column != 0 || row < 0 || row >= kRows)
        return {};
    // Rows 0 to 4 take the fixed titles, and row 4's title is empty. Rows 5 to 14 take the
    // resource captions of indexes 0 to 9.
    if (row < FirstResourceRow)
        return QLatin1String(kRowTitles[row]);
    return calendarResourceCaption(row - FirstResourceRow);
}

bool canEdit(int row, int column)
{
    return column == 2 && row >= FirstResourceRow && row < kRows;
}

} // namespace valuesgrid

void CalendarModel::clear()
{
    for (int index = 0; index < kCalendarResources; ++index)
        for (int day = 1; day <= kDays; ++day)
            for (int period = 1; period <= kPeriods; ++period)
                at(index, day, period) = SchedulePeriod{{}, calendarResourceNumber(index), QString::number(day),
                                                        QString::number(period), {}, {}};
}

bool CalendarModel::contains(int index, int day, int period)
{
    return index >= 0 && index < kCalendarResources && day >= 1 && day <= kDays && period >= 1 && period <= kPeriods;
}

const SchedulePeriod &CalendarModel::at(int index, int day, int period) const
{
    return m_periods[slot(index, day, period)];
}

SchedulePeriod &CalendarModel::at(int index, int day, int period)
{
    return m_periods[slot(index, day, period)];
}

void CalendarModel::storeEdit(int index, int day, int period, const QString &fromText, const QString &toText,
                              const QString &sysNr)
{
    // at() asserts that the slot is in range, so a caller passes only arguments that contains()
    // accepts.
    SchedulePeriod &entry = at(index, day, period);
    entry.from = ScheduleTime::fromCellText(fromText);
    entry.to = ScheduleTime::fromCellText(toText);
    entry.resource = calendarResourceNumber(index);
    entry.day = QString::number(day);
    entry.period = QString::number(period);
    entry.sysNr = sysNr.left(2);
}

} // namespace molvex
