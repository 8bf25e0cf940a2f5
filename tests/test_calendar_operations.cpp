// The calendar page's operations on the simulated bus in virtual time: the system
// number the page talks to, setpoints, "Write calendar", "Send single", "Read all
// values", "Send Everything", the unit clock, the stop of a long run and the one-at-a-
// time rule. Expected frames are built here with the simulator's check sums.
#include "calendar/calendaroperations.h"
#include "unitinfo/unitinfo.h"
#include "linkfixture.h"
#include "localzone.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace molvex;
using test::textFrame;

namespace {

struct CalendarFixture : test::LinkFixture {
    IdentityGrid grid;
    UnitInfo info{link, ports, surface, grid};
    CalendarModel model;
    CalendarOperations ops{link, ports, surface, model};

    // The baud box at 9600 keeps ApplyBaud's line out of the logs; tests that want it
    // set another speed.
    CalendarFixture() { ports.setBaudText("9600"); }

    QList<QByteArray> sent(char letter) const
    {
        QList<QByteArray> frames;
        for (const QByteArray &frame : bus.sentFrames())
            if (frame.size() > 1 && frame[1] == letter)
                frames << frame;
        return frames;
    }
    // What a unit with this code answers to a frame, whole.
    static QByteArray reply(const QByteArray &code, const QByteArray &field, const QByteArray &value)
    {
        return textFrame("sS1234FF" + code + field + value.leftJustified(6, '0') + "e");
    }
};

const QByteArray kSysNrRead = textFrame("sR1234ccFF16000000e");

} // namespace

class TestCalendarOperations : public QObject {
    Q_OBJECT

private slots:
    // The system number: the box's code without asking; an empty box, 0 or any text
    // that is no number asks the unit and then waits the delay.
    void calendarSysNr_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("unitAnswers");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("asked");
        QTest::newRow("empty") << "" << true << "05" << true;
        QTest::newRow("empty, no unit") << "" << false << "Error" << true;
        QTest::newRow("0") << "0" << true << "05" << true;
        QTest::newRow("not a number") << "x5" << true << "05" << true;
        QTest::newRow("cc") << "cc" << true << "cc" << false;
        QTest::newRow("5") << "5" << true << "05" << false;
        QTest::newRow("5, no unit") << "5" << false << "05" << false;
        QTest::newRow("103") << "103" << true << "A3" << false;
        QTest::newRow("A3") << "A3" << true << "A3" << false;
        QTest::newRow("400: no system number") << "400" << true << "Error" << false;
    }
    void calendarSysNr()
    {
        QFETCH(QString, box);
        QFETCH(bool, unitAnswers);
        QFETCH(QString, result);
        QFETCH(bool, asked);
        CalendarFixture f;
        f.addUnit(unitAnswers ? "sys=5" : "sys=5,silent");
        f.ops.setSysNrText(box);
        f.ops.setDelayText("700");
        const qint64 before = f.clock.monoMs();
        QCOMPARE(f.ops.calendarSysNr(), result);
        const qint64 took = f.clock.monoMs() - before;
        if (asked) {
            QCOMPARE(f.bus.sentFrames().value(0), kSysNrRead);
            QVERIFY2(took >= 700, qPrintable(QString::number(took)));
        } else {
            QCOMPARE(f.bus.sentFrames(), QList<QByteArray>());
            QCOMPARE(took, 0);
        }
        QCOMPARE(f.surface.activityLines(), QStringList());
        QVERIFY(!f.bus.isOpen());
    }

    // A grid edit stores the period with the system number in force; with an empty
    // box that is a read from the unit.
    void cellEdit()
    {
        CalendarFixture f;
        f.addUnit("sys=7");
        QVERIFY(f.ops.storeCellEdit(0, 2, 1, "", "8:30"));
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>{kSysNrRead});
        const SchedulePeriod &p = f.model.at(0, 2, 1);
        QCOMPARE(p.to, (ScheduleTime{" 8", "30", "8:30"}));
        QCOMPARE(p.sysNr, QString("07"));
        QVERIFY(!f.ops.storeCellEdit(10, 1, 1, "1:00", "2:00"));
        QVERIFY(!f.ops.storeCellEdit(0, 8, 1, "1:00", "2:00"));
    }

    // Day then night, each in its own bracket with whole replies; the log as the
    // panel writes it, ApplyBaud's line after each.
    void setpoint_data()
    {
        QTest::addColumn<int>("resource");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("night");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QByteArray>("dayValue");
        QTest::addColumn<QByteArray>("nightValue");
        QTest::newRow("Res nr 10: 21,5 and 18") << 10 << "21,5" << "18" << false << QByteArray("000215")
                                                << QByteArray("000018");
        QTest::newRow("Res nr 8 reset") << 8 << "5" << "5" << true << QByteArray("      ") << QByteArray("      ");
        QTest::newRow("Res nr 20: -5 and seven characters") << 20 << "-5" << "1234567" << false
                                                            << QByteArray("0000-5") << QByteArray("123456");
        QTest::newRow("Res nr 17: blanks") << 17 << "  " << "" << false << QByteArray("      ")
                                           << QByteArray("      ");
    }
    void setpoint()
    {
        QFETCH(int, resource);
        QFETCH(QString, day);
        QFETCH(QString, night);
        QFETCH(bool, reset);
        QFETCH(QByteArray, dayValue);
        QFETCH(QByteArray, nightValue);
        CalendarFixture f;
        f.ports.setBaudText("57600");
        sim::UnitModel &unit = f.addUnit("sys=5");
        f.ops.setSysNrText("5");
        QVERIFY(reset ? f.ops.resetSetpoint(resource) : f.ops.sendSetpoint(resource, day, night));
        const QByteArray res = QByteArray::number(resource).rightJustified(2, '0');
        const QByteArray dayFrame = textFrame("sL123405FF" + res + "1" + dayValue + "e");
        const QByteArray nightFrame = textFrame("sL123405FF" + res + "0" + nightValue + "e");
        QCOMPARE(f.bus.sentFrames(), (QList<QByteArray>{dayFrame, nightFrame}));
        QCOMPARE(f.surface.activityLines(),
                 (QStringList{"SysNr: 05 Res nr: " + res + " Day   To: " + dayValue, "Sendt   : " + dayFrame,
                              "Recieved: " + CalendarFixture::reply("05", res, dayValue), "Set baud to  57600",
                              "SysNr: 05 Res nr: " + res + " Night To: " + nightValue, "Sendt   : " + nightFrame,
                              "Recieved: " + CalendarFixture::reply("05", res, nightValue), "Set baud to  57600"}));
        QCOMPARE(unit.setpoint(res, true), dayValue);
        QCOMPARE(unit.setpoint(res, false), nightValue);
        QCOMPARE(f.bus.openCount(), 2);
        QVERIFY(!f.link.wholeReplies());
    }

    // A day frame without answer: no night frame, and the log shows the reply text of
    // an earlier exchange.
    void dayUnanswered()
    {
        CalendarFixture f;
        f.addUnit("sys=5,silent");
        f.openAt();
        f.receiveEarlier(test::LinkFixture::replyFrame("27", "004711"));
        f.bus.close();
        f.ops.setSysNrText("5");
        QVERIFY(!f.ops.sendSetpoint(9, "20", "16"));
        const QByteArray dayFrame = textFrame("sL123405FF091000020e");
        QCOMPARE(f.sent('L'), QList<QByteArray>(kSendAttempts, dayFrame));
        QCOMPARE(f.surface.activityLines(),
                 (QStringList{"SysNr: 05 Res nr: 09 Day   To: 000020", "Sendt   : " + dayFrame, "Error   : 004711"}));
        QVERIFY(!f.link.wholeReplies());
        QVERIFY(!f.bus.isOpen());
    }

    // "Send all" with an empty box and no unit: the heading says "Error", no setpoint
    // frame goes out, but every resource asks for the system number again, each ask
    // followed by the delay, besides the nine delays between resources.
    void sendAllWithoutSysNr()
    {
        CalendarFixture f;
        f.addUnit("silent");
        qint64 took[2] = {};
        for (const int delay : {0, 500}) {
            f.ops.setDelayText(QString::number(delay));
            f.surface.clearActivity();
            f.bus.clearTranscript();
            const qint64 start = f.clock.monoMs();
            QVERIFY(!f.ops.sendAllSetpoints({}));
            took[delay ? 1 : 0] = f.clock.monoMs() - start;
            QCOMPARE(f.surface.activityLines(), (QStringList{"", "Sending all Setpoints to Sys nr: Error"}));
            QCOMPARE(f.sent('L'), QList<QByteArray>());
            QCOMPARE(f.sent('R'), QList<QByteArray>(11 * kSendAttempts, kSysNrRead));
        }
        // Twenty pauses; each may also cover a little of what the next frame waits anyway.
        const qint64 pauses = took[1] - took[0];
        QVERIFY2(pauses > 20 * 500 - 250 && pauses <= 20 * 500, qPrintable(QString::number(pauses)));
    }

    // "Send all" / "Reset all": the ten rows in table order, the delay after the first
    // nine only.
    void sendAll_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("send") << false;
        QTest::newRow("reset") << true;
    }
    void sendAll()
    {
        QFETCH(bool, reset);
        CalendarFixture f;
        f.addUnit("sys=12");
        f.ops.setSysNrText("12");
        f.ops.setDelayText("500");
        SetpointRows rows;
        for (int i = 0; i < kCalendarResources; ++i)
            rows[size_t(i)] = {QString::number(i), QString::number(100 + i)};
        QSignalSpy progress(&f.ops, &CalendarOperations::progress);
        const qint64 start = f.clock.monoMs();
        QVERIFY(reset ? f.ops.resetAllSetpoints() : f.ops.sendAllSetpoints(rows));
        QList<QByteArray> expected;
        for (int i = 0; i < kCalendarResources; ++i) {
            const QByteArray res = calendarResourceNumber(i).toLatin1();
            const QByteArray day = reset ? "      " : "00000" + QByteArray::number(i);
            const QByteArray night = reset ? "      " : "000" + QByteArray::number(100 + i);
            expected << textFrame("sL123412FF" + res + "1" + day + "e") << textFrame("sL123412FF" + res + "0" + night + "e");
        }
        QCOMPARE(f.bus.sentFrames(), expected);
        QCOMPARE(f.surface.activityLines().mid(0, 2),
                 (QStringList{"", (reset ? "Resetting" : "Sending") + QString(" all Setpoints to Sys nr: 12")}));
        const qint64 paced = f.clock.monoMs() - start;
        QCOMPARE(progress.size(), 11);
        QCOMPARE(progress.last().value(0).toInt(), 10);
        QCOMPARE(progress.last().value(1).toInt(), 10);
        // The same run without the delay: nine pauses shorter.
        f.ops.setDelayText("0");
        const qint64 again = f.clock.monoMs();
        QVERIFY(reset ? f.ops.resetAllSetpoints() : f.ops.sendAllSetpoints(rows));
        // (each pause also covers the few milliseconds of send delay a frame waits otherwise)
        const qint64 pauses = paced - (f.clock.monoMs() - again);
        QVERIFY2(pauses > 9 * (500 - f.link.delays().sendDelayMs) && pauses <= 9 * 500, qPrintable(QString::number(pauses)));
    }

    // "Write calendar": 28 frames, Monday's four first, characters 7 to 14 running
    // <sys>FF<res>11 .. <sys>FF<res>74; a period never entered is eight blanks.
    void writeCalendar_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("index");
        QTest::newRow("5, Res nr 10") << "5" << QByteArray("05") << 2;
        QTest::newRow("cc, Res nr 8") << "cc" << QByteArray("cc") << 0;
        QTest::newRow("empty box, Res nr 20") << "" << QByteArray("05") << 9;
    }
    void writeCalendar()
    {
        QFETCH(QString, box);
        QFETCH(QByteArray, code);
        QFETCH(int, index);
        CalendarFixture f;
        sim::UnitModel &unit = f.addUnit("sys=5");
        f.ops.setSysNrText("cc"); // the edit itself asks nothing
        QVERIFY(f.ops.storeCellEdit(index, 3, 2, "6:30", "22:00"));
        f.ops.setSysNrText(box);
        QVERIFY(f.ops.writeCalendar(index));
        const QByteArray res = calendarResourceNumber(index).toLatin1();
        QList<QByteArray> expected;
        QStringList log{"", "---Write Schedule to Unit---"};
        for (int day = 1; day <= 7; ++day)
            for (int period = 1; period <= 4; ++period) {
                const QByteArray dp = QByteArray::number(day) + QByteArray::number(period);
                const QByteArray times = day == 3 && period == 2 ? " 6302200" : "        ";
                const QByteArray frame = textFrame("sK1234" + code + "FF" + res + dp + times + "e");
                expected << frame;
                log << QString("SysNr: %1 Rnr: %2 Day: %3 Schedule: %4").arg(code, res).arg(day).arg(period)
                    << "Sendt   : " + frame << "Recieved: " + CalendarFixture::reply("05", res, dp + times.left(4));
            }
        QCOMPARE(f.sent('K'), expected);
        QCOMPARE(unit.schedules(), expected);
        QCOMPARE(f.sent('R'), box.isEmpty() ? QList<QByteArray>{kSysNrRead} : QList<QByteArray>());
        QCOMPARE(f.surface.activityLines(), log);
        QCOMPARE(f.model.at(index, 7, 4).sysNr, QString(code));
        QCOMPARE(f.model.at(index, 3, 2).from.text, QString("6:30"));
    }

    void writeCalendarRefused_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("line");
        QTest::newRow("no unit answers the system number") << "" << 0 << "Unable to get Sys nr";
        QTest::newRow("no resource selected") << "5" << -1 << "Error: No Virtual res set to update.";
    }
    void writeCalendarRefused()
    {
        QFETCH(QString, box);
        QFETCH(int, index);
        QFETCH(QString, line);
        CalendarFixture f;
        f.addUnit("sys=5,silent");
        f.ops.setSysNrText(box);
        QVERIFY(!f.ops.writeCalendar(index));
        QCOMPARE(f.sent('K'), QList<QByteArray>());
        QCOMPARE(f.surface.activityLines(), (QStringList{"", "---Write Schedule to Unit---", line}));
    }

    // An unanswered period shows "Error: " and its frame, and the next one is sent.
    void unansweredPeriod()
    {
        CalendarFixture f;
        f.addUnit("sys=5,silent");
        f.ops.setSysNrText("5");
        // Never written: no system number yet, so every later field moves forward by two.
        QCOMPARE(f.ops.writeScheduleToUnit(f.model.at(1, 1, 1)),
                 "Error: " + QString(textFrame("sK1234FF0911        e")));
        f.surface.clearActivity();
        QVERIFY(!f.ops.writeCalendar(1));
        QCOMPARE(f.sent('K').size(), (1 + 28) * kSendAttempts);
        const QByteArray first = textFrame("sK123405FF0911        e");
        QCOMPARE(f.surface.activityLines().value(4), QString("Recieved: Error: " + first));
    }

    // A long run ends before its next request once stopped, says where it stopped, and
    // the next operation runs as usual.
    void stopLongRun_data()
    {
        QTest::addColumn<bool>("everything");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<int>("total");
        QTest::newRow("Write calendar after 5") << false << 5 << 28;
        QTest::newRow("Send Everything after 100") << true << 100 << 302;
        QTest::newRow("Send Everything after the last period") << true << 280 << 302;
        QTest::newRow("Send Everything in the setpoints") << true << 284 << 302;
    }
    void stopLongRun()
    {
        QFETCH(bool, everything);
        QFETCH(int, stopAt);
        QFETCH(int, total);
        CalendarFixture f;
        f.addUnit("sys=5");
        f.ops.setSysNrText("5");
        f.ops.setDelayText("10");
        int lastDone = -1;
        qint64 lastLeft = -2;
        QObject::connect(&f.ops, &CalendarOperations::progress, [&](int done, int of, qint64 msLeft) {
            QCOMPARE(of, total);
            lastDone = done;
            lastLeft = msLeft;
            if (done == stopAt)
                f.ops.stop();
        });
        QVERIFY(!(everything ? f.ops.sendEverything({}) : f.ops.writeCalendar(0)));
        QCOMPARE(lastDone, stopAt);
        QVERIFY(lastLeft > 0);
        const int schedules = std::min(stopAt, 280);
        QCOMPARE(f.sent('K').size(), schedules);
        QCOMPARE(f.sent('L').size(), 2 * (stopAt - schedules));
        QCOMPARE(f.surface.activityLines().last(), QString("Stopped after %1 of %2 requests").arg(stopAt).arg(total));
        QCOMPARE(f.surface.activityLines().contains("Sending all Setpoints to Sys nr: 05"), stopAt > 280);
        QVERIFY(!f.bus.isOpen());
        QVERIFY(!f.ops.isBusy());
        QVERIFY(f.ops.sendSetpoint(8, "1", "2"));
    }

    // While an operation runs (here inside its waits), no second one starts: it fails at
    // once, sending and logging nothing.
    void oneAtATime()
    {
        CalendarFixture f;
        f.addUnit("sys=5");
        f.ops.setSysNrText("5");
        QList<bool> second;
        QObject::connect(&f.ops, &CalendarOperations::progress, [&](int done, int, qint64) {
            if (done != 3)
                return;
            const int lines = int(f.surface.activityLines().size());
            const int frames = int(f.bus.sentFrames().size());
            second << f.ops.sendSetpoint(8, "1", "2") << f.ops.setUnitTime(QDate(2016, 1, 1), QTime(7, 5))
                   << f.ops.readAllValues() << f.ops.writeCalendar(1);
            QCOMPARE(f.ops.calendarSysNr(), QString("Error"));
            // A grid edit meanwhile keeps its texts, unasked.
            QVERIFY(!f.ops.storeCellEdit(2, 1, 1, "7:00", "8:00"));
            QCOMPARE(f.model.at(2, 1, 1).from, (ScheduleTime{" 7", "00", "7:00"}));
            QCOMPARE(f.model.at(2, 1, 1).sysNr, QString());
            QCOMPARE(int(f.surface.activityLines().size()), lines);
            QCOMPARE(int(f.bus.sentFrames().size()), frames);
        });
        QVERIFY(f.ops.writeCalendar(0));
        QCOMPARE(second, (QList<bool>{false, false, false, false}));
        QCOMPARE(f.sent('K').size(), 28);
    }

    // A port that does not open ends a long run after its one message; with an empty
    // Sys nr box the setpoint runs meet it at their first system number read.
    void portRefusedEndsRun_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("stopped");
        QTest::newRow("Write calendar") << "calendar" << "5" << "Stopped after 1 of 28 requests";
        QTest::newRow("Send all") << "setpoints" << "5" << "Stopped after 1 of 10 requests";
        QTest::newRow("Send all, empty box") << "setpoints" << "" << "Stopped after 0 of 10 requests";
        QTest::newRow("Reset all, empty box") << "reset" << "" << "Stopped after 0 of 10 requests";
        QTest::newRow("Read all values") << "values" << "5" << "Stopped after 1 of 12 requests";
    }
    void portRefusedEndsRun()
    {
        QFETCH(QString, run);
        QFETCH(QString, box);
        QFETCH(QString, stopped);
        CalendarFixture f;
        f.addUnit("sys=5");
        f.ops.setSysNrText(box);
        f.bus.setOpenFails(true);
        const bool done = run == "calendar"    ? f.ops.writeCalendar(0)
                          : run == "setpoints" ? f.ops.sendAllSetpoints({})
                          : run == "reset"     ? f.ops.resetAllSetpoints()
                                               : f.ops.readAllValues();
        QVERIFY(!done);
        QCOMPARE(f.surface.errors().size(), 1);
        QCOMPARE(f.surface.activityLines().last(), stopped);
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>());
        f.bus.setOpenFails(false);
        QVERIFY(f.ops.writeCalendar(0));
    }

    // "Send all" / "Reset all" with an empty Sys nr box: a stop that comes while a frame
    // waits for its answer (a system number read, a day frame) ends the run before its
    // next frame. Frames in order: the heading's read, then per resource its read, day
    // and night.
    void stopDuringSetpointRun_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<int>("stopDuring"); // the frame, counted from 1
        QTest::addColumn<int>("handled");    // resources counted as done
        QTest::newRow("Send all, the heading's read") << false << 1 << 0;
        QTest::newRow("Send all, Res nr 8's read") << false << 2 << 0;
        QTest::newRow("Send all, Res nr 8's day frame") << false << 3 << 0;
        QTest::newRow("Send all, Res nr 9's read") << false << 5 << 1;
        QTest::newRow("Reset all, Res nr 10's read") << true << 8 << 2;
    }
    void stopDuringSetpointRun()
    {
        QFETCH(bool, reset);
        QFETCH(int, stopDuring);
        QFETCH(int, handled);
        CalendarFixture f;
        f.addUnit("sys=5");
        f.ops.setDelayText("10");
        SetpointRows rows;
        rows.fill({"21", "18"});
        QObject::connect(&f.bus, &Port::dataAvailable, [&] {
            if (f.bus.sentFrames().size() == stopDuring)
                f.ops.stop();
        });
        QVERIFY(!(reset ? f.ops.resetAllSetpoints() : f.ops.sendAllSetpoints(rows)));
        QList<QByteArray> run{kSysNrRead};
        for (int i = 0; i < kCalendarResources; ++i) {
            const QByteArray res = calendarResourceNumber(i).toLatin1();
            run << kSysNrRead << textFrame("sL123405FF" + res + (reset ? "1      e" : "1000021e"))
                << textFrame("sL123405FF" + res + (reset ? "0      e" : "0000018e"));
        }
        QCOMPARE(f.bus.sentFrames(), run.mid(0, stopDuring));
        QCOMPARE(f.surface.activityLines().last(), QString("Stopped after %1 of 10 requests").arg(handled));
        QVERIFY(!f.bus.isOpen());
        QVERIFY(!f.ops.isBusy());
    }

    // A delay that is no number ends the run at its first pause.
    void delayNotANumber()
    {
        CalendarFixture f;
        f.addUnit("sys=5");
        f.ops.setSysNrText("5");
        f.ops.setDelayText("1e3");
        QVERIFY(!f.ops.writeCalendar(0));
        QCOMPARE(f.sent('K').size(), 1);
        QCOMPARE(f.surface.errors(), QStringList{"Delay \"1e3\" is not a whole number of milliseconds"});
        f.ops.setDelayText("");
        QVERIFY(f.ops.writeCalendar(0));
    }

    // "Send single": the fields padded as the grid pads them; a refused input sends
    // nothing; an empty Sys nr box never asks the unit.
    void sendSingle_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("frame"); // before the check sum; empty: nothing sent
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("errors");
        const QStringList heading{"", "-- Write single calendar to unit --"};
        QTest::newRow("8 padded") << QString("5,8,2,3,6,0,18,30").split(',')
                                  << QByteArray("sK123405FF0823 60 1830e") << heading << QStringList();
        QTest::newRow("empty Sys nr") << QString(",08,2,3,06,00,18,30").split(',') << QByteArray()
                                      << QStringList{"Unable to get Sys nr"} << QStringList();
        QTest::newRow("Res nr 16") << QString("5,16,2,3,06,00,18,30").split(',') << QByteArray() << QStringList()
                                   << QStringList{"Res nr \"16\" is not one of 8 to 13 and 17 to 20: nothing sent"};
        QTest::newRow("day 9") << QString("5,08,9,3,06,00,18,30").split(',') << QByteArray() << QStringList()
                               << QStringList{"Day \"9\" is not one of 1 to 7: nothing sent"};
    }
    void sendSingle()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, log);
        QFETCH(QStringList, errors);
        CalendarFixture f;
        sim::UnitModel &unit = f.addUnit("sys=5");
        const CalendarModel untouched = f.model;
        const bool answered = f.ops.sendSingle({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                                fields[6], fields[7]});
        QCOMPARE(answered, !frame.isEmpty());
        QCOMPARE(f.surface.errors(), errors);
        QCOMPARE(f.bus.sentFrames(), frame.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{textFrame(frame)});
        QCOMPARE(f.surface.activityLines().mid(0, log.size()), log);
        if (!frame.isEmpty())
            QCOMPARE(unit.schedules(), QList<QByteArray>{textFrame(frame)});
        QVERIFY(f.model.at(0, 2, 3) == untouched.at(0, 2, 3));
    }

    // "Read all values": serial, the system number used, version, the ten resources
    // (12 requests), each into its row; one unanswered read does not stop the others.
    void readAllValues_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("answered") << false;
        QTest::newRow("silent unit") << true;
    }
    void readAllValues()
    {
        QFETCH(bool, silent);
        CalendarFixture f;
        f.addUnit(silent ? "sys=5,serial=123456,silent" : "sys=5,serial=123456");
        f.ops.setSysNrText("5");
        QMap<int, QString> rows;
        QObject::connect(&f.ops, &CalendarOperations::valueRead, [&](int row, const QString &text) {
            QVERIFY(!rows.contains(row));
            rows.insert(row, text);
        });
        QCOMPARE(f.ops.readAllValues(), !silent);
        const QList<QByteArray> codes{"26", "27", "31", "33", "28", "29", "36", "37", "38", "39"};
        QMap<int, QString> expected{{1, silent ? "Serial Error" : "123456"}, {2, "05"}, {3, silent ? "Error" : "U40305"}};
        for (int i = 0; i < 10; ++i)
            expected.insert(5 + i, silent ? "Error" : QString("0000" + codes[i]));
        QCOMPARE(rows, expected);
        QList<QByteArray> frames{textFrame("sR123405FF15000000e"), textFrame("sR123405FF17000000e")};
        for (const QByteArray &code : codes)
            frames << textFrame("sR123405FF" + code + "123456e");
        QList<QByteArray> distinct = f.bus.sentFrames();
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        QCOMPARE(distinct, frames);
        QCOMPARE(f.surface.activityLines().mid(0, 2), (QStringList{"", "Reading all virtual values from Sys nr: 05"}));
    }

    // With OK given: 280 periods with the system number, then the setpoints, then the
    // 12 reads; the model keeps the system number.
    void sendEverything()
    {
        CalendarFixture f;
        f.addUnit("sys=5");
        SetpointRows rows;
        rows[3] = {"21,5", "18"};
        QVERIFY(f.ops.sendEverything(rows));
        QCOMPARE(f.sent('K').size(), 280);
        QCOMPARE(f.sent('K').first(), textFrame("sK123405FF0811        e"));
        QCOMPARE(f.sent('K').last(), textFrame("sK123405FF2074        e"));
        QCOMPARE(f.sent('L').size(), 20);
        QCOMPARE(f.sent('L').at(6), textFrame("sL123405FF111000215e"));
        // One system number read for the run, one for "Send all"'s heading, one per
        // resource, one for the reads; then the 12 reads.
        QCOMPARE(f.sent('R').size(), 1 + 1 + 10 + 1 + 12);
        QCOMPARE(f.surface.activityLines().mid(0, 2), (QStringList{"", "Writing all calendar data to Unit"}));
        QCOMPARE(f.model.at(9, 7, 4).sysNr, QString("05"));
    }

    void sendEverythingWithoutSysNr()
    {
        CalendarFixture f;
        f.addUnit("silent");
        QVERIFY(!f.ops.sendEverything({}));
        QCOMPARE(f.surface.activityLines(), (QStringList{"", "Writing all calendar data to Unit", "Unable to get SysNr"}));
        QCOMPARE(f.sent('R'), QList<QByteArray>(kSendAttempts, kSysNrRead));
    }

    // Units that answer wrongly, against each kind of exchange of the page: a write is
    // answered by a lone acknowledge or by a sound reply of the unit written to; a read
    // only by its own answer. Each reply that is no answer gives one log line saying why.
    // reason: the pattern of those lines; empty: everything answered, truly; "*": any
    // outcome, but every value shown as read is the unit's own.
    void hostileUnit_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        const QString noValue = "^acknowledge without a value$";
        const QString foreign = "^reply from 77, expected 05$";
        const QString checkSum = "^reply check sum \\d{4}, expected \\d{4}$";
        const struct {
            const char *operation;
            bool write;
            bool toAll;
        } operations[] = {
            {"setpoint", true, false},
            {"send single", true, false},
            {"set time", true, true},
            {"read all values", false, false},
        };
        for (const auto &op : operations) {
            const auto row = [&](const char *tag, const char *fault, const QString &reason) {
                QTest::addRow("%s, %s", op.operation, tag) << QString(op.operation) << QString(fault) << reason;
            };
            row("lone acknowledge", "ackonly", op.write ? QString() : noValue);
            row("another unit's code", "replyas=77", op.toAll ? QString() : foreign);
            row("bad check sum", "wrongsum", checkSum);
            row("noise: ACK and a frame start", "noise=0673", op.write ? QString() : noValue);
            row("noise outside frames", "noise=00ff7f", QString());
            if (!op.write)
                row("flood of repeats", "flood=10", "*");
        }
    }
    void hostileUnit()
    {
        QFETCH(QString, operation);
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        CalendarFixture f;
        sim::UnitModel &unit = f.addUnit("sys=5,serial=123456," + fault);
        f.ops.setSysNrText("5");
        QMap<int, QString> shown;
        QObject::connect(&f.ops, &CalendarOperations::valueRead, [&](int row, const QString &text, bool read) {
            if (read)
                shown.insert(row, text);
        });
        bool ok = false;
        bool taken = true; // what the unit holds afterwards
        if (operation == "setpoint") {
            ok = f.ops.sendSetpoint(10, "21,5", "18");
            taken = unit.setpoint("10", true) == "000215" && unit.setpoint("10", false) == "000018";
        } else if (operation == "send single") {
            ok = f.ops.sendSingle({"5", "8", "2", "3", "6", "0", "18", "30"});
            taken = unit.schedules() == QList<QByteArray>{textFrame("sK123405FF0823 60 1830e")};
        } else if (operation == "set time") {
            ok = f.ops.setUnitTime(QDate(2016, 1, 1), QTime(7, 5));
            taken = unit.clockText() == "0101160705";
        } else {
            ok = f.ops.readAllValues();
        }
        const QList<QByteArray> codes{"26", "27", "31", "33", "28", "29", "36", "37", "38", "39"};
        QMap<int, QString> truth{{1, "123456"}, {2, "05"}, {3, "U40305"}};
        for (int i = 0; i < 10; ++i)
            truth.insert(5 + i, QString("0000" + codes[i]));
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            QCOMPARE(it.value(), truth.value(it.key()));
        const QStringList reasons =
            f.surface.activityLines().filter(QRegularExpression("^(reply |acknowledge |garbled )"));
        if (reason == "*") {
            QVERIFY(!reasons.isEmpty());
        } else if (reason.isEmpty()) {
            QVERIFY2(ok, qPrintable(f.surface.activityLines().join('\n')));
            QVERIFY(taken);
            QCOMPARE(reasons, QStringList());
            if (operation == "read all values")
                QCOMPARE(shown, truth);
        } else {
            QVERIFY(!ok);
            QVERIFY(!reasons.isEmpty());
            for (const QString &line : reasons)
                QVERIFY2(QRegularExpression(reason).match(line).hasMatch(), qPrintable(line));
            if (operation == "read all values")
                QCOMPARE(shown.keys(), QList<int>{2}); // only the system number the reads went to
        }
        QVERIFY(!f.bus.isOpen());
    }

    // The clock frame to all units: no system number; seconds never reach it. Under a
    // zone with summer time, the hour it skips and the hour it repeats go out as picked.
    void setUnitTime_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QByteArray>("digits");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("silent");
        QTest::newRow("2016-01-01 07:05") << QDate(2016, 1, 1) << QTime(7, 5) << QByteArray("0101160705")
                                          << "2016-01-01 07:05" << false;
        QTest::newRow("23:59:59") << QDate(2026, 12, 31) << QTime(23, 59, 59) << QByteArray("3112262359")
                                  << "2026-12-31 23:59" << false;
        QTest::newRow("no answer") << QDate(2015, 3, 25) << QTime(9, 57) << QByteArray("2503150957")
                                   << "2015-03-25 09:57" << true;
        QTest::newRow("the skipped hour") << QDate(2025, 3, 30) << QTime(2, 30) << QByteArray("3003250230")
                                          << "2025-03-30 02:30" << false;
        QTest::newRow("the repeated hour") << QDate(2025, 10, 26) << QTime(2, 30) << QByteArray("2610250230")
                                           << "2025-10-26 02:30" << false;
    }
    void setUnitTime()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QByteArray, digits);
        QFETCH(QString, shown);
        QFETCH(bool, silent);
        const test::LocalZone oslo("Europe/Oslo");
        // The zone is in force: a local date-time cannot hold 02:30 on the day summer time begins.
        const QDateTime skipped(QDate(2025, 3, 30), QTime(2, 30));
        QVERIFY(!skipped.isValid() || skipped.time() != QTime(2, 30));
        CalendarFixture f;
        f.ports.setBaudText("57600");
        sim::UnitModel &unit = f.addUnit(silent ? "sys=5,silent" : "sys=5");
        f.ops.setSysNrText("7");
        QCOMPARE(f.ops.setUnitTime(date, time), !silent);
        const QByteArray frame = textFrame("sU1234" + digits + "FFe");
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>(silent ? kSendAttempts : 1, frame));
        QCOMPARE(f.surface.activityLines(),
                 (QStringList{"Set time (" + shown + ") to all Units", "Sendt   : " + frame, "Set baud to  57600"}));
        QCOMPARE(unit.clockText(), silent ? QByteArray() : digits);
    }
};

QTEST_GUILESS_MAIN(TestCalendarOperations)
#include "test_calendar_operations.moc"
