#pragma once

#include <QString>
#include <array>
#include <optional>

namespace molvex {

// A time of day as a schedule frame carries it: hour and minute texts of at most two
// characters each (two blanks while unset), and the grid cell's text as typed.
struct ScheduleTime {
    QString hour = QStringLiteral("  ");
    QString minute = QStringLiteral("  ");
    QString text; // the cell's text exactly as typed; empty while unset

    // The hour and minute of a cell text (any characters; nothing is checked).
    static ScheduleTime fromCellText(const QString &cellText);
    bool operator==(const ScheduleTime &) const = default;
};

// One period of one day of one calendar resource. The short texts keep their own
// length (nothing pads them); the schedule frame moves later fields forward when one
// is shorter than its width.
struct SchedulePeriod {
    QString sysNr;    // at most 2: the system number in force when last edited or written
    QString resource; // 2 digits: "08".."13", "17".."20"
    QString day;      // 1 digit: 1 (Monday) .. 7 (Sunday)
    QString period;   // 1 digit: 1..4
    ScheduleTime from;
    ScheduleTime to;
    bool operator==(const SchedulePeriod &) const = default;
};

// The ten calendar resources and their selector index (0..9).
inline constexpr int kCalendarResources = 10;
inline constexpr int kDays = 7;
inline constexpr int kPeriods = 4;
inline constexpr int kPeriodsPerResource = kDays * kPeriods; // 28

// The two-digit resource number of a selector index: 0..5 give "08".."13", 6..9 give
// "17".."20"; empty for any other index.
QString calendarResourceNumber(int index);
// The selector index of a resource number (8..13, 17..20); nullopt for any other.
std::optional<int> calendarResourceIndex(int resourceNumber);
// The selector's item text of an index: "Res nr 8" .. "Res nr 20".
QString calendarResourceCaption(int index);

// Hour text of a cell: what stands before the first ':' (the whole text without one),
// left-padded with blanks to at least two characters; never cut.
QString firstPartOfCellText(const QString &cellText);
// Minute text of a cell: what stands after the first ':' (two blanks without one),
// right-padded with blanks to at least two characters; never cut.
QString secondPartOfCellText(const QString &cellText);

// The calendar grid: 8 columns by 9 rows, row 0 and column 0 fixed. Column c (1..7) is
// day c; rows 2p-1 and 2p hold the start and end of period p (1..4).
namespace calendargrid {
inline constexpr int kColumns = 8;
inline constexpr int kRows = 9;
QString headerText(int row, int column); // row 0 and column 0; empty elsewhere
bool canEdit(int row, int column);       // every cell but the fixed row and column
inline int periodOfRow(int row) { return (row + 1) / 2; }
inline int fromRow(int period) { return 2 * period - 1; }
inline int toRow(int period) { return 2 * period; }
} // namespace calendargrid

// The values grid: 3 columns by 15 rows; "Read all values" fills column 1.
namespace valuesgrid {
inline constexpr int kColumns = 3;
inline constexpr int kRows = 15;
enum Row { SerialRow = 1, SysNrRow = 2, VersionRow = 3, FirstResourceRow = 5 };
inline int rowOfResourceIndex(int index) { return FirstResourceRow + index; }
QString headerText(int row, int column);
bool canEdit(int row, int column); // column 2 of rows 5..14
} // namespace valuesgrid

// The system's copy of the ten resources' weekly calendars: 10 x 7 x 4 periods, blank
// at start (times of two blanks, resource, day and period filled, SysNr empty). Lives
// only in memory; nothing stores it.
class CalendarModel {
public:
    CalendarModel() { clear(); }

    // Every period blank again, as at start.
    void clear();

    // index 0..9, day 1..7, period 1..4; out-of-range arguments are the caller's fault
    // (checked with Q_ASSERT).
    const SchedulePeriod &at(int index, int day, int period) const;
    SchedulePeriod &at(int index, int day, int period);
    static bool contains(int index, int day, int period);

    // An edit of either cell of a period: both texts into the period with their hour
    // and minute (cut to two characters), the period's resource, day and number set
    // again, and the system number in force (cut to two characters).
    void storeEdit(int index, int day, int period, const QString &fromText, const QString &toText,
                   const QString &sysNr);

private:
    std::array<SchedulePeriod, kCalendarResources * kPeriodsPerResource> m_periods;
};

} // namespace molvex
