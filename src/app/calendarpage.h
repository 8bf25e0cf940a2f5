#pragma once

#include "calendar/calendarmodel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimeEdit;

namespace molvex {

// "Calendar testing": the week grid of one calendar resource, the values grid, the
// single-period panel, the setpoint panel, the clock and the page's bulk buttons.
// A view: it shows what it is given and offers the person's edits as signals; the
// window passes them to the calendar operations. Widgets are public, as in a designer
// form; each comment gives the objectName.
class CalendarPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kResourceCount = 10;
    static constexpr int kDays = 7;
    static constexpr int kGridRows = 9; // the title row, then From/To of four periods
    static constexpr int kGridCols = 8; // the title column, then Monday to Sunday
    static constexpr int kValuesRows = 15;
    static constexpr int kValuesCols = 3;
    static_assert(kGridRows == calendargrid::kRows && kGridCols == calendargrid::kColumns);
    static_assert(kValuesRows == valuesgrid::kRows && kValuesCols == valuesgrid::kColumns);
    static_assert(kResourceCount == kCalendarResources);

    explicit CalendarPage(QWidget *parent = nullptr);

    // The selector's item that its text names exactly; -1: none.
    int selectedResource() const;
    // Selects the resource of that item (-1: the text stays as typed, none selected).
    void selectResource(int index);

    // The grid shows the week of the selected resource: cellText(day 1..7, row 1..8).
    // Emits no edit.
    void showWeek(const std::function<QString(int day, int row)> &cellText);
    // The grid without a resource: every cell empty, none editable.
    void showNoWeek();

    // The page's delay in milliseconds; an empty box counts as 0.
    int delayMs() const;

    // While an exchange runs no button, box or cell starts another; "Stop" and the
    // delay box stay live.
    void setBusy(bool busy);
    // A long run's progress: frames sent of all, and the time left as shown. of 0:
    // no run (the bar and "Stop" are hidden).
    void showRun(int sent, int of, const QString &timeLeft);

    struct SetpointRow {
        int resource;
        QLabel *label;            // lblCalendarSetpointResN
        QLineEdit *dayEdit;       // edtCalendarSetPointDayResN
        QLineEdit *nightEdit;     // edtCalendarSetPointNightResN
        QPushButton *sendButton;  // btnCalendarSetPointSendResN
        QPushButton *resetButton; // btnCalendarSetPointResetResN
    };

    // Top bar.
    QLineEdit *sysNrEdit = nullptr;              // edtCalendarSysNr
    QPushButton *readAllValuesButton = nullptr;  // btnCalendarReadAllValues
    QPushButton *writeCalendarButton = nullptr;  // btnCalendarWriteToUnit
    QComboBox *resourceSelector = nullptr;       // cmbCalendarSelectResource
    QLineEdit *delayEdit = nullptr;              // edtCalendarDelay
    QPushButton *sendEverythingButton = nullptr; // btnCalendarSendEverything
    // The week.
    QTableWidget *calendarGrid = nullptr;        // griCalendar
    QPushButton *exportWeekButton = nullptr;     // btnCalendarExportWeek
    QPushButton *importWeekButton = nullptr;     // btnCalendarImportWeek
    // A long run.
    QProgressBar *runProgress = nullptr;         // prgCalendarRun
    QLabel *runProgressLabel = nullptr;          // lblCalendarRun
    QPushButton *stopButton = nullptr;           // btnCalendarStop
    // Values and clock.
    QTableWidget *valuesGrid = nullptr;          // griUnitResources
    QDateEdit *datePicker = nullptr;             // datCalendarSetDatePicker
    QTimeEdit *timePicker = nullptr;             // datCalendarSetTimePicker
    QPushButton *setTimeButton = nullptr;        // btnCalendarSetTime
    // One period.
    QLineEdit *singleSysNrEdit = nullptr;        // edtCalendarSingleSysNr
    QLineEdit *singleResEdit = nullptr;          // edtCalendarSingleRnr
    QLineEdit *singleDayEdit = nullptr;          // edtCalendarSingleDay
    QLineEdit *singlePeriodEdit = nullptr;       // edtCalendarSingleSchedule
    QLineEdit *singleFromHourEdit = nullptr;     // edtCalendarSingleFromHoure
    QLineEdit *singleFromMinuteEdit = nullptr;   // edtCalendarSingleFromMinute
    QLineEdit *singleToHourEdit = nullptr;       // edtCalendarSingleToHoure
    QLineEdit *singleToMinuteEdit = nullptr;     // edtCalendarSingleToMinute
    QPushButton *sendSingleButton = nullptr;     // BitBtn2
    // Setpoints.
    QWidget *setpointPanel = nullptr;            // pnlCalendarSetpoints
    std::array<SetpointRow, kResourceCount> setpointRows{};
    QPushButton *sendAllSetpointsButton = nullptr;  // btnCalendarSetPointSendAll
    QPushButton *resetAllSetpointsButton = nullptr; // btnCalendarSetPointResetAll

    // The page's own edit boxes (their objectNames begin with "edtCalendar").
    QList<QLineEdit *> edits() const;

    // The clock pickers show the present when the page is built and whenever it is
    // shown, until the person changes one of them; nothing restores them. now: where
    // the present comes from (the system clock unless a test gives its own).
    void setPresentClock(std::function<QDateTime()> now);

signals:
    // The person left an edited cell of the grid (day 1..7, row 1..8).
    void weekCellEdited(int day, int row, const QString &text);
    // The selector's text now names this item (-1: none).
    void resourceSelected(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLayout *buildTopBar();
    QWidget *buildCalendarGrid();
    QWidget *buildValuesGrid();
    QLayout *buildClock();
    QLayout *buildRunBar();
    QWidget *buildSinglePanel();
    QWidget *buildSetpointPanel();
    void onResourceTextChanged();
    void onGridCellChanged(int row, int column);
    void showPresentTime();

    int m_shownResource = -2;
    bool m_busy = false;
    bool m_weekShown = false;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    bool m_clockPicked = false; // the person changed a picker
};

} // namespace molvex
