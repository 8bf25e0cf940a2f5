#pragma once

#include "calendarmodel.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

namespace molvex {

// The frames of the calendar page and the rules that make their fields. All frames are
// text frames with their check sum filled in.

// A setpoint value from a day or night text: six blanks for an empty or blank text
// ("no setpoint"); otherwise the text without its commas, left-padded with "0" to six
// and cut to its first six. Numbers are not looked at: "21,5" gives "000215", "-5"
// gives "0000-5".
QByteArray setpointValue(const QString &text);

// "sL" + check sum + system number (2) + "FF" + resource number (2) + "1" (day) or "0"
// (night) + value (6) + "e": 20 characters when every part has its width. The parts
// are cut to their widths, never padded.
QByteArray setpointFrame(const QString &sysNr, const QString &resource, const QByteArray &value, bool day);

// "sK" + check sum + SysNr, "FF", resource, day, period, start hour and minute, end
// hour and minute + "e", each part at its own length (23 characters when all are full).
QByteArray scheduleFrame(const SchedulePeriod &period);

// "sU" + check sum + "ddmmyyhhnn" of the date and time of day (two digits each, the
// year's last two, 24-hour clock, no seconds) + "FF" + "e": 19 characters. The fields
// are written as given: no time zone is involved, so an hour that summer time skips or
// repeats goes out as picked. Date and time must be valid.
QByteArray clockFrame(const QDate &date, const QTime &time);

// What a person typed into the single-period panel.
struct SinglePeriodInput {
    QString sysNr;
    QString resource;
    QString day;
    QString period;
    QString fromHour;
    QString fromMinute;
    QString toHour;
    QString toMinute;
};

// The period the single-period panel sends, padded as the grid pads its fields: the
// resource number to two digits, a one-digit hour with a leading blank, a one-digit
// minute with a trailing blank, longer texts cut to two. The system number box holds
// "cc", a code or a decimal 1..359. Blanks around the resource, day and period are ignored.
// nullopt with the reason in *error when the box names no system number (the error is
// then exactly "Unable to get Sys nr"), the resource is not one of the ten, the day is
// not 1..7 or the period not 1..4.
std::optional<SchedulePeriod> singlePeriod(const SinglePeriodInput &input, QString *error);

// The system number box of the calendar page as a code: "cc" exactly, a code exactly
// ("A3", "05"), or a decimal number as its code (5 gives "05", 103 gives "A3"). "00"
// when the box holds none of these or 0 (then the unit is asked); nullopt for a number
// outside 0..359.
std::optional<QByteArray> calendarBoxCode(const QString &boxText);

// The page's delay box in milliseconds: blank counts as 0; nullopt when it is not a
// whole number from 0 to 86400000 (a day).
std::optional<int> delayMilliseconds(const QString &boxText);

} // namespace molvex
