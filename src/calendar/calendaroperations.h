#pragma once

#include "calendarframes.h"
#include "calendarmodel.h"
#include "link/linkengine.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"
#include "unit/linelease.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QTime>
#include <array>

namespace molvex {

// The day and night texts of the ten setpoint rows, in table order (resources 8..13,
// 17..20).
struct SetpointTexts {
    QString day;
    QString night;
};
using SetpointRows = std::array<SetpointTexts, kCalendarResources>;

// The operations of the page "Calendar testing": the system number to talk to, the
// setpoints, the schedule writes, the values read back and the unit clock. UI-free;
// the window and the command line call them, tests run them on the simulated bus.
//
// The page's Sys nr box and delay box are set through setSysNrText and setDelayText
// (read afresh at each use). An operation holds the line (a LineLease) for its whole
// run; each exchange runs in its own bracket: open the port (on failure the port
// control has said why), 9600 directly on the port, exchange, restore the baud box,
// close. The setpoint and schedule frames are sent with whole replies kept, and only
// for the span of one exchange. A write is answered by a lone ACK or by a reply from
// the unit addressed whose check sum adds up; the reads are the unit layer's
// (unitreads), which take only their own answer.
//
// One operation at a time: an operation started while another one holds the line
// fails at once, sending and logging nothing. The delays between requests handle events (the window repaints and its
// stop button works) but no second exchange can start. Every run of more than one
// request reports progress() and ends before its next request after stop(), and after
// a port that did not open (its message shown once, not for every request left).
class CalendarOperations : public QObject {
    Q_OBJECT
public:
    CalendarOperations(LinkEngine &link, PortControl &ports, UserSurface &surface, CalendarModel &model,
                       QObject *parent = nullptr);

    static inline const QString kError = QStringLiteral("Error");

    // The page's boxes.
    void setSysNrText(const QString &text) { m_sysNrText = text; }
    const QString &sysNrText() const { return m_sysNrText; }
    void setDelayText(const QString &text) { m_delayText = text; }
    const QString &delayText() const { return m_delayText; }

    bool isBusy() const { return m_line.holding(); }
    // Ends the run under way before its next request; no effect at other times.
    void stop();

    // The system number the page's requests go to: the box's code, "cc" for "cc", or,
    // when the box names none, the unit's own (read from "cc", then the delay) or
    // kError when no unit answered. kError also for a number above 359, unasked.
    QString calendarSysNr();

    // A grid edit of either cell of a period of resource index 0..9: both cell texts
    // into the model with the system number in force (true). While another operation
    // runs, the texts are stored all the same with the period's old system number,
    // unasked (false). A period outside the model: nothing stored (false).
    bool storeCellEdit(int index, int day, int period, const QString &fromText, const QString &toText);

    // Setpoints of one resource number (8..13, 17..20): day then night, the night only
    // when the day was answered. True when both were answered. reset: six blanks for both.
    bool sendSetpoint(int resourceNumber, const QString &dayText, const QString &nightText);
    bool resetSetpoint(int resourceNumber);
    // "Send all" / "Reset all": the ten rows in table order, the delay between them;
    // true when every frame was answered.
    bool sendAllSetpoints(const SetpointRows &rows);
    bool resetAllSetpoints();

    // One period as a schedule frame: the unit's reply (whole frame; empty for a bare
    // acknowledgement), or "Error: " and the frame when it did not answer; "Port Error"
    // when the port did not open, kError when another operation runs.
    QString writeScheduleToUnit(const SchedulePeriod &period);
    // "Write calendar": the 28 periods of resource index 0..9 (-1: none selected),
    // Monday's four first, the delay after each. True when all were answered.
    bool writeCalendar(int index);
    // "Send single": the panel's fields, padded and checked (singlePeriod); a refused
    // input is shown and sends nothing. True when the unit answered.
    bool sendSingle(const SinglePeriodInput &input);
    // "Read all values": serial, system number, version and the ten resources; each
    // outcome goes to valueRead(). True when all twelve were answered.
    bool readAllValues();
    // "Send Everything" after the person confirmed it: the 280 periods, then "Send
    // all" with rows, then "Read all values". True when everything was answered.
    bool sendEverything(const SetpointRows &rows);

    // "Set time": logs the date and time of day and sends the clock frame to all units,
    // the fields as given (no time zone involved). True when a unit answered; an
    // invalid date or time sends nothing.
    bool setUnitTime(const QDate &date, const QTime &time);

signals:
    // A run of total requests has sent done of them; msLeft estimated from the pace so far
    // (-1 before the first).
    void progress(int done, int total, qint64 msLeft);
    // "Read all values": the text for column 1 of a values grid row; read: it is a
    // value, not a failure text ("Error", "Serial Error", "Port Error").
    void valueRead(int row, const QString &text, bool read);
    // A resource's day and night setpoints were tried (resource: "08".."20"); answered:
    // both frames were. Not emitted when no system number was found.
    void setpointsSent(const QString &resource, bool answered);
    // A period's schedule frame went out (or the port did not open: frame empty); reply
    // as writeScheduleToUnit returns it.
    void periodSent(const molvex::SchedulePeriod &period, const QByteArray &frame, const QString &reply,
                    bool answered);

private:
    // work(LineLease &) holding the line, as one run; refused: failed.
    template <typename T, typename Work>
    T held(const T &failed, Work &&work);
    // A read of the unit layer inside a run: a failure in it is shown and gives failed,
    // and the run goes on.
    template <typename Work>
    QString nestedRead(LineLease &line, Work &&work);
    // The 28 periods of resource index, each sent with this system number (counted, the
    // delay after each); allAnswered cleared when one went unanswered. stampKeys: each
    // period first gets its resource, day and period number. False when the run stopped.
    bool sendWeek(LineLease &line, int index, const QString &sysNr, bool stampKeys, bool &allAnswered);
    // The page's delay, events handled; false when the run is to end (stopped, a delay
    // that is no number, the program quitting).
    bool pause();
    // A run of total requests starts (ignored inside a longer run); one of them is done;
    // whether it is to end here (logged once).
    bool beginRun(int total);
    void stepDone();
    bool stopped();
    // A write frame sent and its answer judged (writeChecked); a reply that is no
    // answer has its reason logged.
    bool writeAnswered(const QByteArray &frame, const QByteArray &unitCode);

    QString sysNrOfPage(LineLease &line);
    bool setpointPair(LineLease &line, const QString &resource, const QString &dayText, const QString &nightText);
    bool setpointFrameSent(LineLease &line, const QString &sysNr, const QString &resource, const QByteArray &value,
                           bool day);
    bool allSetpoints(LineLease &line, const SetpointRows &rows, bool reset);
    QString scheduleSent(LineLease &line, const SchedulePeriod &period, bool *answered);
    bool sendCounted(LineLease &line, const SchedulePeriod &period);
    bool calendarOf(LineLease &line, int index);
    bool single(LineLease &line, const SinglePeriodInput &input);
    bool values(LineLease &line);
    // One value read of values(): shown, counted; a port that refused ends the run.
    void showValue(int row, const QString &value, bool &allAnswered);
    bool everything(LineLease &line, const SetpointRows &rows);
    bool unitTime(LineLease &line, const QDate &date, const QTime &time);

    LinkEngine &m_link;
    PortControl &m_ports;
    UserSurface &m_surface;
    CalendarModel &m_model;
    LineUser m_line;
    QString m_sysNrText;
    QString m_delayText = QStringLiteral("0");
    bool m_stopRequested = false;
    bool m_stopLogged = false;
    int m_runTotal = 0; // 0: no run
    int m_runDone = 0;
    qint64 m_runStartMs = 0;
};

} // namespace molvex
