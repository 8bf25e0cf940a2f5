// The calendar's pure rules: the cell-to-time table, resource numbers, the grids' edit
// rules, the setpoint value, the three frames laid out byte by byte, the single-period
// panel's padding and refusals, the page's boxes, and a week in a CSV file. Frames are
// compared with check sums from the simulator's own code.
#include "calendar/calendarframes.h"
#include "calendar/calendarmodel.h"
#include "calendar/weekfile.h"
#include "linkfixture.h"

#include <QTest>

using namespace molvex;
using test::textFrame;

// Each private slot is one test; a slot named X_data feeds rows to the slot X, which reads the
// columns with QFETCH in the order they were added.
class TestCalendarModel : public QObject {
    Q_OBJECT

private slots:
    void cellToTime_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        // The hour is the text before the first colon, padded on the left with blanks to two
        // characters and cut to two; the minute is the text after it, padded on the right and cut,
        // so "8:5" gives " 8" and "5 ".
        QTest::newRow("08:30") << "08:30" << "08" << "30";
        QTest::newRow("8:30") << "8:30" << " 8" << "30";
        QTest::newRow("8:5") << "8:5" << " 8" << "5 ";
        // Without a colon the whole text is the hour part, cut to "08", and the minute stays
        // blank.
        QTest::newRow("0830") << "0830" << "08" << "  ";
        QTest::newRow("12:345") << "12:345" << "12" << "34";
        QTest::newRow("empty") << "" << "  " << "  ";
        QTest::newRow("7") << "7" << " 7" << "  ";
        QTest::newRow(":") << ":" << "  " << "  ";
        // Only the first colon splits: the minute part is "2:3", cut to "2:".
        QTest::newRow("two colons") << "1:2:3" << " 1" << "2:";
        // No digit check happens here; letters go through as they stand.
        QTest::newRow("letters kept") << "ab:cd" << "ab" << "cd";
    }
    void cellToTime()
    {
        QFETCH(QString, cell);
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        // The typed text is kept beside the cut fields, so the grid can show what was entered.
        const ScheduleTime time = ScheduleTime::fromCellText(cell);
        QCOMPARE(time.hour, hour);
        QCOMPARE(time.minute, minute);
        QCOMPARE(time.text, cell);
    }

    // The parts themselves are never cut; only the stored hour and minute are.
    void cellPartsUncut()
    {
        // The parts split at the colon with no length limit; the two-character cut happens only in
        // ScheduleTime.
        QCOMPARE(firstPartOfCellText("123:4567"), QString("123"));
        QCOMPARE(secondPartOfCellText("123:4567"), QString("4567"));
    }

    void resourceNumbers()
    {
        // Resource numbers skip 14 to 16, so index 6 is "17"; the caption goes through toInt, so
        // "08" shows as "Res nr 8".
        const QStringList numbers{"08", "09", "10", "11", "12", "13", "17", "18", "19", "20"};
        for (int index = 0; index < kCalendarResources; ++index) {
            QCOMPARE(calendarResourceNumber(index), numbers[index]);
            QCOMPARE(calendarResourceIndex(numbers[index].toInt()), std::optional<int>(index));
            QCOMPARE(calendarResourceCaption(index), "Res nr " + QString::number(numbers[index].toInt()));
        }
        // Numbers in the gap, below 8, above 20 and negative all have no index.
        for (int number : {0, 7, 14, 16, 21, -8})
            QCOMPARE(calendarResourceIndex(number), std::nullopt);
        // Indexes outside 0 to 9 give an empty number rather than failing.
        QCOMPARE(calendarResourceNumber(-1), QString());
        QCOMPARE(calendarResourceNumber(10), QString());
    }

    void blankAtStart()
    {
        // A fresh model already holds every resource, day and period with its numbers filled in
        // and no system number.
        CalendarModel model;
        for (int index = 0; index < kCalendarResources; ++index)
            for (int day = 1; day <= kDays; ++day)
                for (int period = 1; period <= kPeriods; ++period) {
                    const SchedulePeriod &p = model.at(index, day, period);
                    QCOMPARE(p.resource, calendarResourceNumber(index));
                    QCOMPARE(p.day, QString::number(day));
                    QCOMPARE(p.period, QString::number(period));
                    QCOMPARE(p.sysNr, QString());
                    // From starts as a default time while To already holds two blank fields; both
                    // still go out as blanks (see "schedule never entered").
                    QCOMPARE(p.from, ScheduleTime());
                    QCOMPARE(p.to, (ScheduleTime{"  ", "  ", ""}));
                }
    }

    // An edit refreshes the whole period, both times, and cuts the system number.
    void storeEdit()
    {
        CalendarModel model;
        // The arguments are resource index 2 (number "10"), day 2, period 1, an empty From, To
        // "8:30" and the system number "Error", which is cut to its first two characters.
        model.storeEdit(2, 2, 1, "", "8:30", "Error");
        const SchedulePeriod &p = model.at(2, 2, 1);
        QCOMPARE(p.to, (ScheduleTime{" 8", "30", "8:30"}));
        // The empty From becomes blank fields, no longer the default time the period started with.
        QCOMPARE(p.from, (ScheduleTime{"  ", "  ", ""}));
        QCOMPARE(p.sysNr, QString("Er"));
        QCOMPARE(p.resource, QString("10"));
        // The neighbouring period keeps the state of a fresh model.
        QCOMPARE(model.at(2, 2, 2), CalendarModel().at(2, 2, 2));
    }

    void gridRules_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("calendarEditable");
        QTest::addColumn<bool>("valuesEditable");
        // Row 0 and column 0 of both grids are headers and never editable.
        QTest::newRow("corner") << 0 << 0 << false << false;
        QTest::newRow("day header") << 0 << 3 << false << false;
        QTest::newRow("row title") << 4 << 0 << false << false;
        QTest::newRow("Mon From") << 1 << 1 << true << false;
        QTest::newRow("Sun last To") << 8 << 7 << true << false;
        // The calendar grid's rows 1 to 8 and columns 1 to 7 are editable, so row 3 column 1 is,
        // even though the values grid has its Version read string there.
        QTest::newRow("Version read string") << 3 << 1 << true << false;
        QTest::newRow("blank row write string") << 4 << 2 << true << false;
        // In the values grid only the Write String column of the resource rows 5 to 14 is
        // editable; row 4 is the blank separator.
        QTest::newRow("Res nr 8 write string") << 5 << 2 << true << true;
        // Row 14 lies past the calendar grid's last row, 8.
        QTest::newRow("Res nr 20 write string") << 14 << 2 << false << true;
        QTest::newRow("Res nr 20 read string") << 14 << 1 << false << false;
        QTest::newRow("below the values grid") << 15 << 2 << false << false;
    }
    void gridRules()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, calendarEditable);
        QFETCH(bool, valuesEditable);
        // Both grids are checked at every cell, so each row states both rules.
        QCOMPARE(calendargrid::canEdit(row, column), calendarEditable);
        QCOMPARE(valuesgrid::canEdit(row, column), valuesEditable);
    }

    void gridHeaders()
    {
        QStringList top, left, values;
        for (int c = 0; c < calendargrid::kColumns; ++c)
            top << calendargrid::headerText(0, c);
        for (int r = 0; r < calendargrid::kRows; ++r)
            left << calendargrid::headerText(r, 0);
        for (int r = 0; r < valuesgrid::kRows; ++r)
            values << valuesgrid::headerText(r, 0);
        // calendargrid has 8 columns and 9 rows and valuesgrid 15 rows; the header of the values
        // grid's row 4 is empty.
        QCOMPARE(top, QString("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun").split(','));
        QCOMPARE(left, QString("Time,From,To,From,To,From,To,From,To").split(','));
        QCOMPARE(values, QString("Unit:,Serial nr,Sys nr,Version nr,,Res nr 8,Res nr 9,Res nr 10,Res nr 11,"
                                 "Res nr 12,Res nr 13,Res nr 17,Res nr 18,Res nr 19,Res nr 20")
                             .split(','));
        QCOMPARE(valuesgrid::headerText(0, 1), QString("Read String"));
        QCOMPARE(valuesgrid::headerText(0, 2), QString("Write String"));
    }

    void setpointValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("value");
        // Commas are dropped and the rest padded on the left with '0' to six characters: "21,5"
        // becomes "215" and then "000215".
        QTest::newRow("21,5") << "21,5" << QByteArray("000215");
        QTest::newRow("215") << "215" << QByteArray("000215");
        QTest::newRow("18") << "18" << QByteArray("000018");
        // The sign is kept as a character, not read as a number.
        QTest::newRow("-5") << "-5" << QByteArray("0000-5");
        QTest::newRow("point kept") << "2.5" << QByteArray("0002.5");
        // Longer text keeps its first six characters, so "1234567" loses the 7.
        QTest::newRow("seven cut") << "1234567" << QByteArray("123456");
        // The commas go before the cut: "1,234,567" is "1234567" first, then "123456".
        QTest::newRow("commas before the cut") << "1,234,567" << QByteArray("123456");
        // Empty or all-blank text becomes six blanks, not zeros.
        QTest::newRow("empty") << "" << QByteArray("      ");
        QTest::newRow("blanks") << "   " << QByteArray("      ");
        // A leading blank among other text counts as a character and is padded like a digit.
        QTest::newRow("not trimmed") << " 5" << QByteArray("0000 5");
        // A lone comma is not blank text: removing it leaves nothing, which pads to six zeros.
        QTest::newRow("only a comma") << "," << QByteArray("000000");
    }
    void setpointValues()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, value);
        QCOMPARE(setpointValue(text), value);
    }

    void frames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected"); // before the check sum
        // Between "sL1234" and "e" the setpoint frame holds the system number, "FF", the resource,
        // 1 for day or 0 for night, and the six-character value.
        QTest::newRow("setpoint day") << setpointFrame("05", "10", "000215", true)
                                      << QByteArray("sL123405FF101000215e");
        // A blank value goes out as six blanks, beside a "cc" system code and the night flag 0.
        QTest::newRow("setpoint night reset") << setpointFrame("cc", "08", "      ", false)
                                              << QByteArray("sL1234ccFF080      e");
        // The schedule frame lays out system number, resource, day, period, then From and To hour
        // and minute: "05", "08", "1", "1", "0630", "2200".
        SchedulePeriod p{"05", "08", "1", "1", {"06", "30", "06:30"}, {"22", "00", "22:00"}};
        QTest::newRow("schedule") << scheduleFrame(p) << QByteArray("sK123405FF081106302200e");
        // Wednesday's period 2 of resource index 0, never edited, sends eight blanks for its times
        // once a system number is set.
        SchedulePeriod blank = CalendarModel().at(0, 3, 2);
        blank.sysNr = "05";
        QTest::newRow("schedule never entered") << scheduleFrame(blank)
                                                << QByteArray("sK123405FF0832        e");
        // scheduleFrame pads nothing: a one-character resource "8" makes the frame one character
        // shorter, and the time parts go out as stored.
        SchedulePeriod short8{"05", "8", "1", "1", {" 6", "3 ", ""}, {"22", "00", ""}};
        QTest::newRow("schedule with a short field") << scheduleFrame(short8) << QByteArray("sK123405FF811 63 2200e");
        // The clock frame is day, month and two-digit year, then hour and minute, then "FF";
        // 2016-01-01 07:05 gives "010116" and "0705".
        QTest::newRow("clock 2016-01-01 07:05") << clockFrame(QDate(2016, 1, 1), QTime(7, 5))
                                                << QByteArray("sU12340101160705FFe");
        // Seconds are dropped: 23:59:59 goes out as "2359".
        QTest::newRow("clock 23:59:59") << clockFrame(QDate(2015, 3, 25), QTime(23, 59, 59))
                                        << QByteArray("sU12342503152359FFe");
        QTest::newRow("clock 2015-03-25 09:57") << clockFrame(QDate(2015, 3, 25), QTime(9, 57))
                                                << QByteArray("sU12342503150957FFe");
        // The year 2000 is written "00", and its 29 February is accepted as a date.
        QTest::newRow("clock year 2000") << clockFrame(QDate(2000, 2, 29), QTime(0, 0))
                                         << QByteArray("sU12342902000000FFe");
    }
    void frames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        // The expected text gets its check sum from test::textFrame, so a difference in either the
        // layout or the sum fails.
        QCOMPARE(frame, textFrame(expected));
    }

    void singlePeriods_data()
    {
        QTest::addColumn<QStringList>("fields"); // sys, res, day, period, from h, m, to h, m
        QTest::addColumn<QByteArray>("frame");   // before the check sum; empty: refused
        QTest::addColumn<QString>("error");
        // Fields are system number, resource, day, period and the From and To hour and minute; a
        // full valid set makes the same frame as the "schedule" row above.
        QTest::newRow("full") << QString("5,08,1,1,06,30,22,00").split(',') << QByteArray("sK123405FF081106302200e")
                              << "";
        // Unlike scheduleFrame, singlePeriod pads: resource "8" becomes "08", hours get a leading
        // blank and minutes a trailing one, so "6","3" is " 63 " and "22","0" is "220 ".
        QTest::newRow("short fields padded") << QString("5,8,1,1,6,3,22,0").split(',')
                                             << QByteArray("sK123405FF0811 63 220 e") << "";
        // Blanks around the fields are trimmed, "cc" is kept as a system code, and empty times
        // become blanks.
        QTest::newRow("cc, blanks around") << QString("cc, 8 , 7 ,4,,,,").split(',')
                                           << QByteArray("sK1234ccFF0874        e") << "";
        // System number 103 becomes the code "A3", as in boxes, and time parts longer than two
        // characters are cut: "123","456" to "1245", while "7","8" pad to " 78 ".
        QTest::newRow("103, long times cut") << QString("103,20,2,3,123,456,7,8").split(',')
                                             << QByteArray("sK1234A3FF20231245 78 e") << "";
        QTest::newRow("sys empty") << QString(",08,1,1,06,30,22,00").split(',') << QByteArray()
                                   << "Unable to get Sys nr";
        // System numbers 0 and 400 are refused, and unlike the other refusals the message does not
        // quote the text.
        QTest::newRow("sys 0") << QString("0,08,1,1,06,30,22,00").split(',') << QByteArray()
                               << "Unable to get Sys nr";
        QTest::newRow("sys 400") << QString("400,08,1,1,06,30,22,00").split(',') << QByteArray()
                                 << "Unable to get Sys nr";
        // Resource, day and period messages quote the text as typed and say that nothing was sent.
        QTest::newRow("res 7") << QString("5,7,1,1,06,30,22,00").split(',') << QByteArray()
                               << "Res nr \"7\" is not one of 8 to 13 and 17 to 20: nothing sent";
        QTest::newRow("res 14") << QString("5,14,1,1,,,,").split(',') << QByteArray()
                                << "Res nr \"14\" is not one of 8 to 13 and 17 to 20: nothing sent";
        QTest::newRow("res empty") << QString("5,,1,1,,,,").split(',') << QByteArray()
                                   << "Res nr \"\" is not one of 8 to 13 and 17 to 20: nothing sent";
        QTest::newRow("day 0") << QString("5,08,0,1,,,,").split(',') << QByteArray()
                               << "Day \"0\" is not one of 1 to 7: nothing sent";
        QTest::newRow("day 8") << QString("5,08,8,1,,,,").split(',') << QByteArray()
                               << "Day \"8\" is not one of 1 to 7: nothing sent";
        // The day text is compared as it stands: "01" is refused though its number is 1.
        QTest::newRow("day 01") << QString("5,08,01,1,,,,").split(',') << QByteArray()
                                << "Day \"01\" is not one of 1 to 7: nothing sent";
        QTest::newRow("period 5") << QString("5,08,1,5,,,,").split(',') << QByteArray()
                                  << "Schedule \"5\" is not one of 1 to 4: nothing sent";
        QTest::newRow("period empty") << QString("5,08,1,,,,,").split(',') << QByteArray()
                                      << "Schedule \"\" is not one of 1 to 4: nothing sent";
    }
    void singlePeriods()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, frame);
        QFETCH(QString, error);
        const SinglePeriodInput input{fields[0], fields[1], fields[2], fields[3],
                                      fields[4], fields[5], fields[6], fields[7]};
        QString why;
        const auto period = singlePeriod(input, &why);
        // A refusal gives no period and a message; success gives an empty message.
        QCOMPARE(period.has_value(), !frame.isEmpty());
        QCOMPARE(why, error);
        if (period)
            QCOMPARE(scheduleFrame(*period), textFrame(frame));
    }

    void boxes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("code"); // "-": none
        QTest::addColumn<int>("delay");       // -1: none
        // Empty, blank and "0" text all give code "00" and delay 0.
        QTest::newRow("empty") << "" << QByteArray("00") << 0;
        QTest::newRow("blanks") << "  " << QByteArray("00") << 0;
        QTest::newRow("0") << "0" << QByteArray("00") << 0;
        // A single digit is padded to two, "05".
        QTest::newRow("5") << "5" << QByteArray("05") << 5;
        QTest::newRow("500") << "500" << QByteArray("-") << 500;
        // A number from 100 up keeps its last digit and turns the digits before it, 10 to 35, into
        // a letter: 103 is "A3" (10 is A) and 359 is "Z9" (35 is Z); 500 is past Z and gets no
        // code, though it is a valid delay.
        QTest::newRow("103") << "103" << QByteArray("A3") << 103;
        QTest::newRow("359") << "359" << QByteArray("Z9") << 359;
        // Lower-case "cc" passes through as a code but is no delay; upper-case "CC" gives code
        // "00" instead.
        QTest::newRow("cc") << "cc" << QByteArray("cc") << -1;
        QTest::newRow("CC is no code") << "CC" << QByteArray("00") << -1;
        // Negative text has neither code nor delay.
        QTest::newRow("-1") << "-1" << QByteArray("-") << -1;
        // A day in milliseconds is the largest delay; one more is refused.
        QTest::newRow("a day") << "86400000" << QByteArray("-") << 86400000;
        QTest::newRow("more than a day") << "86400001" << QByteArray("-") << -1;
        // A number too big to read gives code "00" and no delay.
        QTest::newRow("huge") << "99999999999999999999" << QByteArray("00") << -1;
    }
    void boxes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, code);
        QFETCH(int, delay);
        // "-" and -1 stand for no value in the table, through value_or.
        QCOMPARE(calendarBoxCode(text).value_or("-"), code);
        QCOMPARE(delayMilliseconds(text).value_or(-1), delay);
    }

    void weekRoundTrip()
    {
        // cell(day, row) takes rows 1 to 8 alternating From and To, so cell(1, 2) is Monday's
        // first To and cell(7, 8) Sunday's last To.
        WeekTexts week;
        week.cell(1, 1) = "06:30";
        week.cell(1, 2) = "22:00";
        week.cell(3, 4) = "8:5";
        week.cell(7, 8) = "23:59";
        const QString text = writeWeekCsv(week);
        // The file is the header line, then one line per row titled From or To with a field per
        // day; empty cells are empty fields.
        QVERIFY(text.startsWith("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\nFrom,06:30,,,,,,\nTo,22:00,,,,,,\n"));
        WeekCsvError error;
        QCOMPARE(readWeekCsv(text, &error), std::optional<WeekTexts>(week));
        QString crlf = text;
        crlf.replace("\n", "\r\n");
        // A byte order mark, CRLF line ends and trailing empty lines are all accepted and read
        // back to the same week.
        QCOMPARE(readWeekCsv(QChar(0xFEFF) + crlf + "\r\n\r\n", &error), std::optional<WeekTexts>(week));
        // A grid cell that is no time is written quoted where it must be, and refused
        // when read back.
        week.cell(7, 8) = "a,b \"q\"";
        const QString odd = writeWeekCsv(week);
        // A field with a comma or quote is written quoted, with its quotes doubled.
        QVERIFY(odd.endsWith("To,,,,,,,\"a,b \"\"q\"\"\"\n"));
        QCOMPARE(readWeekCsv(odd, &error), std::nullopt);
        QCOMPARE(error.text(), QString("line 9, column 8: \"a,b \"q\"\" is not a time: a time is one or two digits, "
                                       "a colon and one or two digits (8:30, 08:30)"));
    }

    // A week file's cell, Wednesday's second From (line 4, column 4, To 22:00): empty or
    // a time the grid sends unchanged goes out in its exact frame; anything else is
    // refused with its line, column and text, and nothing is read.
    void weekCells_data()
    {
        QTest::addColumn<QString>("cell");       // as it stands in the file
        QTest::addColumn<QByteArray>("times");   // characters 15 to 18 of the frame; empty: refused
        QTest::addColumn<QString>("error");
        const QString form = "a time is one or two digits, a colon and one or two digits (8:30, 08:30)";
        const QString hour = "the hour must be 0 to 23";
        const QString minutes = "the minutes must be 0 to 59";
        // The grid's padding applies: hour right-aligned with a blank, minute left-aligned, so
        // "8:30" gives " 830" and "8:5" gives " 85 ".
        QTest::newRow("8:30") << "8:30" << QByteArray(" 830") << "";
        QTest::newRow("08:30") << "08:30" << QByteArray("0830") << "";
        QTest::newRow("8:5") << "8:5" << QByteArray(" 85 ") << "";
        QTest::newRow("0:0") << "0:0" << QByteArray(" 00 ") << "";
        QTest::newRow("00:00") << "00:00" << QByteArray("0000") << "";
        QTest::newRow("23:59") << "23:59" << QByteArray("2359") << "";
        // An empty cell sends four blanks.
        QTest::newRow("empty") << "" << QByteArray("    ") << "";
        // A quoted time is unquoted before it is checked.
        QTest::newRow("quoted") << "\"06:30\"" << QByteArray("0630") << "";
        // Unlike the grid, the file reader checks ranges: hours from 24 up and minutes from 60 up
        // are refused with their own reason.
        QTest::newRow("25:00") << "25:00" << QByteArray() << "\"25:00\" is not a time: " + hour;
        QTest::newRow("24:00") << "24:00" << QByteArray() << "\"24:00\" is not a time: " + hour;
        QTest::newRow("12:60") << "12:60" << QByteArray() << "\"12:60\" is not a time: " + minutes;
        QTest::newRow("aa:bb") << "aa:bb" << QByteArray() << "\"aa:bb\" is not a time: " + form;
        QTest::newRow("-1:30") << "-1:30" << QByteArray() << "\"-1:30\" is not a time: " + form;
        // More than two digits in either part, or a sign, fails the form check rather than a range
        // check.
        QTest::newRow("006:30") << "006:30" << QByteArray() << "\"006:30\" is not a time: " + form;
        QTest::newRow("8:300") << "8:300" << QByteArray() << "\"8:300\" is not a time: " + form;
        // The grid would store "0830" as hour "08" with blank minutes, but the file refuses it.
        QTest::newRow("no colon") << "0830" << QByteArray() << "\"0830\" is not a time: " + form;
        QTest::newRow("no minutes") << "8:" << QByteArray() << "\"8:\" is not a time: " + form;
        QTest::newRow("no hour") << ":30" << QByteArray() << "\":30\" is not a time: " + form;
        QTest::newRow("seconds") << "8:30:00" << QByteArray() << "\"8:30:00\" is not a time: " + form;
        // Blanks are not trimmed, so a leading blank fails the form.
        QTest::newRow("a blank") << " 8:30" << QByteArray() << "\" 8:30\" is not a time: " + form;
        QTest::newRow("only blanks") << "  " << QByteArray() << "\"  \" is not a time: " + form;
        // A digit from another script fails the form; only 0 to 9 count.
        QTest::newRow("other digits") << QString::fromUtf8("\u0668:30") << QByteArray()
                                      << QString::fromUtf8("\"\u0668:30\" is not a time: ") + form;
        // Control characters appear in the message as \x escapes with two hex digits.
        QTest::newRow("control bytes") << QString("8:3\x01\x1b") << QByteArray()
                                       << "\"8:3\\x01\\x1b\" is not a time: " + form;
        // Quoted text in a message is cut to 32 characters followed by "...".
        QTest::newRow("a long text") << QString(40, 'x') << QByteArray()
                                     << "\"" + QString(32, 'x') + "...\" is not a time: " + form;
    }
    void weekCells()
    {
        QFETCH(QString, cell);
        QFETCH(QByteArray, times);
        QFETCH(QString, error);
        const QString empty = ",,,,,,,\n";
        const QString text = "Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\nFrom" + empty + "To" + empty + "From,,," + cell +
                             ",,,,\nTo,,,22:00,,,,\nFrom" + empty + "To" + empty + "From" + empty + "To" + empty;
        WeekCsvError why;
        const auto week = readWeekCsv(text, &why);
        if (times.isEmpty()) {
            QCOMPARE(week, std::nullopt);
            QCOMPARE(why.text(), "line 4, column 4: " + error);
            return;
        }
        QVERIFY2(week, qPrintable(why.text()));
        CalendarModel model;
        // storeWeek puts the texts into resource index 0 with system number "05"; the cell becomes
        // day 3, period 2.
        storeWeek(model, 0, *week, "05");
        // Characters 1 to 14 fix system, resource "08", day 3 and period 2; the From time fills 15
        // to 18 and the To "2200" follows.
        QCOMPARE(scheduleFrame(model.at(0, 3, 2)), textFrame("sK123405FF0832" + times + "2200e"));
    }

    // A week into the model and back: the texts as typed, the times as the grid makes
    // them, the other resources untouched.
    void weekInModel()
    {
        WeekTexts week;
        week.cell(2, 1) = "8:30";
        // storeWeek takes texts as they stand, "0830" too, which readWeekCsv would refuse; the
        // grid's cutting then gives hour "08" and blank minutes.
        week.cell(2, 2) = "0830";
        week.cell(7, 8) = "23:59";
        CalendarModel model;
        storeWeek(model, 4, week, "05");
        // weekOfResource returns the typed texts, not the cut fields.
        QCOMPARE(weekOfResource(model, 4), week);
        QCOMPARE(model.at(4, 2, 1).from, (ScheduleTime{" 8", "30", "8:30"}));
        QCOMPARE(model.at(4, 2, 1).to, (ScheduleTime{"08", "  ", "0830"}));
        // The system number reaches Sunday's fourth period, the last one the week touches.
        QCOMPARE(model.at(4, 7, 4).sysNr, QString("05"));
        // Resource index 3 stays as a fresh model has it, an empty week.
        QCOMPARE(weekOfResource(model, 3), WeekTexts());
    }

    void weekErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        const QString header = "Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\n";
        const QString row = ",,,,,,,\n";
        const QString rows = "From" + row + "To" + row + "From" + row + "To" + row + "From" + row + "To" + row +
                             "From" + row + "To" + row;
        // An empty file fails on its header line.
        QTest::newRow("empty") << "" << "line 1: the first line must be \"Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\"";
        QTest::newRow("wrong header") << "Time,Mon,Tue\n" + rows
                                      << "line 1: the first line must be \"Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\"";
        // A short file is reported on the line after the last one read, with the count of rows
        // found.
        QTest::newRow("too few rows") << header + "From" + row + "To" + row
                                      << "line 4: the week ends early: 2 rows where there must be 8";
        QTest::newRow("a row too many") << header + rows + "From" + row << "line 10: more rows than the week's 8";
        // Titles must alternate From and To from the first row on.
        QTest::newRow("wrong title") << header + "From" + row + "From" + row
                                     << "line 3, column 1: the row must start with \"To\", not \"From\"";
        // Each row needs exactly 8 fields, the title and seven days.
        QTest::newRow("a field short") << header + "From,,,,,,\n" + rows
                                       << "line 2: 7 fields where there must be 8";
        QTest::newRow("a field too many") << header + "From" + row + "To,,,,,,,,\n"
                                          << "line 3: 9 fields where there must be 8";
        // A quote opens a field only at its start; an open quote that reaches the line's end is
        // refused.
        QTest::newRow("unterminated quote") << header + "From,\"8:30,,,,,,\n" + rows
                                            << "line 2, column 2: a quoted field without its closing quote";
        QTest::newRow("quote inside") << header + "From,8\"30,,,,,,\n"
                                      << "line 2, column 2: a quote inside a field that does not start with one";
        QTest::newRow("after a closing quote") << header + "From,,,\"8\"x,,,,\n"
                                               << "line 2, column 4: text after a quoted field's closing quote";
        // A blank line between rows is read as a row with an empty title, not skipped, though
        // trailing blank lines are accepted (weekRoundTrip).
        QTest::newRow("blank line inside") << header + "From" + row + "\n" + rows
                                           << "line 3, column 1: the row must start with \"To\", not \"\"";
    }
    void weekErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        WeekCsvError why;
        QCOMPARE(readWeekCsv(text, &why), std::nullopt);
        QCOMPARE(why.text(), error);
    }
};

// Runs the tests with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestCalendarModel)
#include "test_calendar_model.moc"
