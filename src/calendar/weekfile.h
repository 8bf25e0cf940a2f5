#pragma once

#include <QString>
#include <array>
#include <optional>

namespace molvex {

class CalendarModel;

// One resource's week as the grid shows it: the cell texts of day 1..7 (index 0..6),
// rows From, To of periods 1..4 (index 0..7), exactly as typed.
struct WeekTexts {
    std::array<std::array<QString, 8>, 7> cells; // [day - 1][row - 1]
    QString &cell(int day, int row) { return cells[size_t(day - 1)][size_t(row - 1)]; }
    const QString &cell(int day, int row) const { return cells[size_t(day - 1)][size_t(row - 1)]; }
    bool operator==(const WeekTexts &) const = default;
};

// A week in a CSV file, laid out like the grid: the header row
// "Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun", then the rows From, To, From, To, From, To, From,
// To, each with the seven cell texts. A field with a comma, a quote or a line break is
// quoted ("..." with "" for a quote). Lines end in "\n" ("\r\n" is read as well); a
// last line break is optional, and blank lines at the end are ignored.
QString writeWeekCsv(const WeekTexts &week);

// A malformed file: where and why, for a person ("line 3, column 5: ...").
struct WeekCsvError {
    int line = 0;   // 1-based
    int column = 0; // 1-based field number; 0 for the line as a whole
    QString reason;
    QString text() const;
};

// Reads a week; nullopt with *error for a malformed file: a wrong header, a row title
// that is not the one its line must have, a line with fewer or more than eight fields,
// too few or too many rows, an unterminated quote, or a cell that is neither empty nor
// a time: one or two digits, a colon and one or two digits, the hour 0..23 and the
// minutes 0..59 (8:30, 08:30, 8:5; the error names the cell's line, column and text).
std::optional<WeekTexts> readWeekCsv(const QString &text, WeekCsvError *error);

// The week of resource index 0..9 as the grid shows it (the cell texts as typed).
WeekTexts weekOfResource(const CalendarModel &model, int index);
// A week into resource index 0..9 as if each period had been typed: texts, hours and
// minutes, with sysNr as the periods' system number. Nothing is sent.
void storeWeek(CalendarModel &model, int index, const WeekTexts &week, const QString &sysNr);

} // namespace molvex
