#pragma once

#include "calendar/calendaroperations.h"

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

struct WindowSettings;

// "Calendar testing": the week grid of one calendar resource, the values grid, the
// single-period panel, the setpoint panel, the clock and the page's bulk buttons.
// A view: it shows what it is given and offers the person's edits and clicks as
// signals, which the calendar controller serves. Each widget's comment gives its
// objectName.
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
    QString sysNrText() const;
    QString delayText() const;
    // The grid's text of a cell (day 1..7, row 1..8).
    QString weekCellText(int day, int row) const;
    // Column 1 of the values grid.
    void showValue(int row, const QString &text);
    // The day and night texts of the setpoint rows, and of the row of one resource.
    SetpointRows setpointTexts() const;
    SetpointTexts setpointTexts(int resource) const;
    SinglePeriodInput singlePeriodInput() const;
    QDate pickedDate() const;
    QTime pickedTime() const;

    // Its part of the settings file: the edit boxes by objectName and the selector's text.
    void saveSettings(WindowSettings &settings) const;
    void restoreSettings(const WindowSettings &settings);

    // While an exchange runs no button, box or cell starts another; "Stop" and the
    // delay box stay live.
    void setBusy(bool busy);
    // A long run's progress: frames sent of all, and the time left as shown. of 0:
    // no run (the bar and "Stop" are hidden).
    void showRun(int sent, int of, const QString &timeLeft);

    // The clock pickers show the present when the page is built and whenever it is
    // shown, until the person changes one of them; nothing restores them. now: where
    // the present comes from (the system clock unless a test gives its own).
    void setPresentClock(std::function<QDateTime()> now);

signals:
    void sysNrEdited(const QString &text);
    void delayEdited(const QString &text);
    void readAllValuesRequested();
    void writeCalendarRequested();
    void sendEverythingRequested();
    void exportWeekRequested();
    void importWeekRequested();
    void stopRequested();
    void setTimeRequested();
    void sendSingleRequested();
    void sendSetpointRequested(int resource);
    void resetSetpointRequested(int resource);
    void sendAllSetpointsRequested();
    void resetAllSetpointsRequested();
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
    void bindSignals();
    // The page's controls in the order Tab goes through them.
    QList<QWidget *> tabOrder() const;
    // The page's own edit boxes (their objectNames begin with "edtCalendar").
    QList<QLineEdit *> edits() const;

    struct SetpointRow {
        int resource;
        QLabel *label;            // lblCalendarSetpointResN
        QLineEdit *dayEdit;       // edtCalendarSetPointDayResN
        QLineEdit *nightEdit;     // edtCalendarSetPointNightResN
        QPushButton *sendButton;  // btnCalendarSetPointSendResN
        QPushButton *resetButton; // btnCalendarSetPointResetResN
    };

    // Top bar.
    QLineEdit *m_sysNrEdit = nullptr;              // edtCalendarSysNr
    QPushButton *m_readAllValuesButton = nullptr;  // btnCalendarReadAllValues
    QPushButton *m_writeCalendarButton = nullptr;  // btnCalendarWriteToUnit
    QComboBox *m_resourceSelector = nullptr;       // cmbCalendarSelectResource
    QLineEdit *m_delayEdit = nullptr;              // edtCalendarDelay
    QPushButton *m_sendEverythingButton = nullptr; // btnCalendarSendEverything
    // The week.
    QTableWidget *m_calendarGrid = nullptr;        // griCalendar
    QPushButton *m_exportWeekButton = nullptr;     // btnCalendarExportWeek
    QPushButton *m_importWeekButton = nullptr;     // btnCalendarImportWeek
    // A long run.
    QProgressBar *m_runProgress = nullptr;         // prgCalendarRun
    QLabel *m_runProgressLabel = nullptr;          // lblCalendarRun
    QPushButton *m_stopButton = nullptr;           // btnCalendarStop
    // Values and clock.
    QTableWidget *m_valuesGrid = nullptr;          // griUnitResources
    QDateEdit *m_datePicker = nullptr;             // datCalendarSetDatePicker
    QTimeEdit *m_timePicker = nullptr;             // datCalendarSetTimePicker
    QPushButton *m_setTimeButton = nullptr;        // btnCalendarSetTime
    // One period.
    QLineEdit *m_singleSysNrEdit = nullptr;        // edtCalendarSingleSysNr
    QLineEdit *m_singleResEdit = nullptr;          // edtCalendarSingleRnr
    QLineEdit *m_singleDayEdit = nullptr;          // edtCalendarSingleDay
    QLineEdit *m_singlePeriodEdit = nullptr;       // edtCalendarSingleSchedule
    QLineEdit *m_singleFromHourEdit = nullptr;     // edtCalendarSingleFromHoure
    QLineEdit *m_singleFromMinuteEdit = nullptr;   // edtCalendarSingleFromMinute
    QLineEdit *m_singleToHourEdit = nullptr;       // edtCalendarSingleToHoure
    QLineEdit *m_singleToMinuteEdit = nullptr;     // edtCalendarSingleToMinute
    QPushButton *m_sendSingleButton = nullptr;     // BitBtn2
    // Setpoints.
    QWidget *m_setpointPanel = nullptr;            // pnlCalendarSetpoints
    std::array<SetpointRow, kResourceCount> m_setpointRows{};
    QPushButton *m_sendAllSetpointsButton = nullptr;  // btnCalendarSetPointSendAll
    QPushButton *m_resetAllSetpointsButton = nullptr; // btnCalendarSetPointResetAll

    int m_shownResource = -2;
    bool m_busy = false;
    bool m_weekShown = false;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    bool m_clockPicked = false; // the person changed a picker
};

} // namespace molvex
