// The page "Calendar testing" on the offscreen platform, on a fake port that records
// every frame and, when told, acknowledges each one: typing into the week grid,
// switching resource and back, a selector text that names no resource, the question of
// "Send Everything", the boxes of "Send single", the setpoint rows and the pickers as
// they reach the frames, the lock and the stop of a long run, and a week in a file.

#include "app/calendarpage.h"
#include "celltyping.h"
#include "app/mainwindow.h"
#include "link/frames.h"
#include "linkfixture.h"
#include "localzone.h"
#include "windowtesting.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace molvex;

namespace {

using FakePort = test::WindowPort;

// The clock frame of day at hour:30, its check sum from the simulator's code.
QByteArray clockFrameAt(const QDate &day, int hour)
{
    return test::textFrame("sU1234" + day.toString(QStringLiteral("ddMMyy")).toLatin1() +
                           QByteArray::number(hour).rightJustified(2, '0') + "30FFe");
}


} // namespace

// Each test function gets a fresh window: QtTest calls init before it and cleanup after it, so
// members that point into the window are valid only in between.
class TestWinCalendar : public QObject {
    Q_OBJECT

private:
    // Owns the window, which in turn owns the fake port once init has moved it in.
    std::unique_ptr<MainWindow> m_win;
    // Points at the port owned by m_win; it dangles after cleanup until the next init sets it
    // again.
    FakePort *m_port = nullptr;
    // Found by object name in init; every widget lookup through on() searches below this page.
    CalendarPage *m_page = nullptr;
    // One directory for the whole test object, shared by every test function, so a file name
    // written by one test can be overwritten by a later one.
    QTemporaryDir m_files;

    // The page's widget of this type and object name.
    template <class T>
    T *on(const char *name)
    {
        // Looked up again on each call instead of cached, so it always reflects the current window
        // built by init.
        return test::namedChild<T>(m_page, name);
    }
    QTableWidget *grid() { return on<QTableWidget>("griCalendar"); }
    // Columns are days 1 to 7 and column 0 holds the row labels; row 0 holds the day names. Odd
    // rows are a period's From and even rows its To, so rows 1 and 2 belong to period 1 and rows 7
    // and 8 to period 4.
    QString cell(int row, int day) { return grid()->item(row, day)->text(); }
    // The page's activity lines as the window's surface holds them; a test that clears them uses
    // the same surface.
    QStringList log() { return m_win->core().surface().activityLines(); }

    // Returns false when no editor opens; in that case Qt warns "edit: editing failed", which the
    // tests expect through QTest::ignoreMessage.
    bool typeInto(int row, int day, const QString &text) { return test::typeIntoCell(grid(), row, day, text); }
    // Sets the edit text rather than an index, so a text that matches no item can reach the page.
    void select(const QString &selectorText) { on<QComboBox>("cmbCalendarSelectResource")->setEditText(selectorText); }
    // Index 0 is "Res nr 8", index 1 "Res nr 9", index 7 "Res nr 18" in the order the selector
    // lists them.
    void selectIndex(int index) { on<QComboBox>("cmbCalendarSelectResource")->setCurrentIndex(index); }
    void setFileChoice(const QString &path)
    {
        // The chooser ignores both of its arguments, so the export and import buttons get the same
        // path and no dialog opens.
        m_win->setFileChooser([path](bool, const QString &) { return path; });
    }

private slots:
    void init()
    {
        auto port = std::make_unique<FakePort>();
        // The raw pointer is taken before the move; ownership then passes to the window.
        m_port = port.get();
        m_win = std::make_unique<MainWindow>(std::move(port));
        m_win->show();
        // The page's visibility checks, such as the Stop button being hidden, only mean something
        // once the window is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
        m_page = m_win->findChild<CalendarPage *>(QStringLiteral("CalendarPage"));
        QVERIFY(m_page);
        // Makes the calendar tab current, so its widgets count as visible.
        m_win->findChild<QTabWidget *>(QStringLiteral("AdvOfficePager1"))->setCurrentWidget(m_page);
        // Frames go to any unit, and no edit asks the unit for its number.
        on<QLineEdit>("edtCalendarSysNr")->setText(QStringLiteral("cc"));
    }
    void cleanup()
    {
        // The window's close would write the settings file.
        m_win->hide();
        // Destroys the window together with its port and the calendar operations; connections made
        // by a test to those objects end here.
        m_win.reset();
    }

    // The selector starts at index 0 with ten resources, from "Res nr 8" to "Res nr 20". The delay
    // reads "0" and the date picker shows today.
    void startsOnTheFirstResourceWithAnEmptyWeek()
    {
        QCOMPARE(on<QComboBox>("cmbCalendarSelectResource")->currentText(), QStringLiteral("Res nr 8"));
        QCOMPARE(on<QComboBox>("cmbCalendarSelectResource")->count(), 10);
        QCOMPARE(on<QComboBox>("cmbCalendarSelectResource")->itemText(9), QStringLiteral("Res nr 20"));
        QCOMPARE(on<QLineEdit>("edtCalendarDelay")->text(), QStringLiteral("0"));
        QCOMPARE(on<QDateEdit>("datCalendarSetDatePicker")->date(), QDate::currentDate());
        QVERIFY(!on<QPushButton>("btnCalendarStop")->isVisible());
        // Row 0 and column 0 are labels, so only rows from 1 and days 1 to kDays are checked.
        for (int row = 1; row < CalendarPage::kGridRows; ++row) {
            for (int day = 1; day <= CalendarPage::kDays; ++day)
                QVERIFY(cell(row, day).isEmpty());
        }
    }

    // Only the cells a person may edit open an editor.
    void editRules()
    {
        for (int row = 0; row < CalendarPage::kGridRows; ++row) {
            for (int col = 0; col < CalendarPage::kGridCols; ++col) {
                // Only cells with a row and column above 0 may carry the editable flag; the label
                // row and the label column must not.
                const bool editable = grid()->item(row, col)->flags().testFlag(Qt::ItemIsEditable);
                QVERIFY2(editable == (row > 0 && col > 0),
                         qPrintable(QStringLiteral("griCalendar %1,%2").arg(row).arg(col)));
            }
        }
        QTableWidget *values = on<QTableWidget>("griUnitResources");
        for (int row = 0; row < CalendarPage::kValuesRows; ++row) {
            for (int col = 0; col < CalendarPage::kValuesCols; ++col) {
                const bool editable = values->item(row, col)->flags().testFlag(Qt::ItemIsEditable);
                // In the values grid only column 2 of rows 5 and below is editable.
                QVERIFY2(editable == (row > 4 && col == 2),
                         qPrintable(QStringLiteral("griUnitResources %1,%2").arg(row).arg(col)));
            }
        }
        // Must come before the attempt; an expected message that never arrives fails the test.
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        QVERIFY(!typeInto(0, 3, QStringLiteral("9:00")));
        // A refused edit leaves the label as it was: column 3 is Wednesday, since column 1 is
        // Monday.
        QCOMPARE(cell(0, 3), QStringLiteral("Wed"));
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        QVERIFY(!typeInto(5, 0, QStringLiteral("9:00")));
        QCOMPARE(cell(5, 0), QStringLiteral("From"));
    }

    // A cell typed into fills its whole period: both texts as typed, hour and minute.
    void typedCellsReachTheModel_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");

        // A one-digit hour is padded on the left with a blank (" 8"), while a typed leading zero
        // is kept ("08").
        QTest::newRow("Tuesday's first To") << 2 << 2 << "8:30" << " 8" << "30";
        QTest::newRow("Monday's first From") << 1 << 1 << "08:30" << "08" << "30";
        // With no colon, the whole text becomes the hour, and the minute is two blanks.
        QTest::newRow("no colon") << 7 << 7 << "7" << " 7" << "  ";
        // A one-digit minute is padded on the right: "8:5" gives minute "5 ".
        QTest::newRow("one-digit minute") << 5 << 4 << "8:5" << " 8" << "5 ";
    }
    void typedCellsReachTheModel()
    {
        QFETCH(int, row);
        QFETCH(int, day);
        QFETCH(QString, typed);
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        // For example, row 5 gives (5+1)/2 = 3 and row 2 gives (2+1)/2 = 1.
        const int period = (row + 1) / 2;
        QVERIFY(typeInto(row, day, typed));
        QCOMPARE(cell(row, day), typed);
        // Model index 0 is the first resource in the selector, whose number is "08".
        const SchedulePeriod &p = m_win->core().calendarModel().at(0, day, period);
        // An odd row edits p.from and an even row p.to; the other half must stay untouched.
        const ScheduleTime &time = row % 2 ? p.from : p.to;
        const ScheduleTime &other = row % 2 ? p.to : p.from;
        QCOMPARE(time.text, typed);
        QCOMPARE(time.hour, hour);
        QCOMPARE(time.minute, minute);
        QCOMPARE(other.text, QString());
        // The system number comes from the "cc" typed into the box in init.
        QCOMPARE(p.sysNr, QStringLiteral("cc"));
        QCOMPARE(p.resource, QStringLiteral("08"));
        QCOMPARE(p.day, QString::number(day));
        QCOMPARE(p.period, QString::number(period));
        // "cc" in the box: no frame asks the unit for its number.
        QVERIFY(m_port->frames.isEmpty());
    }

    void switchingResourceAndBackShowsWhatWasTyped()
    {
        QVERIFY(typeInto(1, 1, QStringLiteral("06:30")));
        QVERIFY(typeInto(8, 7, QStringLiteral("23:5")));
        // Resource 9 starts empty, so the cells typed for resource 8 must not show here.
        selectIndex(1);
        QCOMPARE(cell(1, 1), QString());
        QCOMPARE(cell(8, 7), QString());
        QVERIFY(typeInto(1, 1, QStringLiteral("7:00")));
        selectIndex(0);
        QCOMPARE(cell(1, 1), QStringLiteral("06:30"));
        QCOMPARE(cell(8, 7), QStringLiteral("23:5"));
        // Selecting by exact text reaches the same entry as index 1, and the model keeps each
        // resource's periods apart.
        select(QStringLiteral("Res nr 9"));
        QCOMPARE(cell(1, 1), QStringLiteral("7:00"));
        QCOMPARE(m_win->core().calendarModel().at(1, 1, 1).resource, QStringLiteral("09"));
        QCOMPARE(m_win->core().calendarModel().at(0, 1, 1).from.text, QStringLiteral("06:30"));
    }

    void selectorTextNamingNoResource_data()
    {
        QTest::addColumn<QString>("text");
        // Each text differs from every item: a resource outside the list, other letter case, a
        // trailing blank, nothing at all. Matching is therefore exact and case-sensitive.
        QTest::newRow("a resource that is not one of the ten") << "Res nr 7";
        QTest::newRow("another case") << "res nr 8";
        QTest::newRow("a trailing blank") << "Res nr 8 ";
        QTest::newRow("empty") << "";
    }
    void selectorTextNamingNoResource()
    {
        QFETCH(QString, text);
        QVERIFY(typeInto(3, 2, QStringLiteral("12:00")));
        // A full copy of the model, taken before the selector changes, for comparison afterwards.
        const CalendarModel before = m_win->core().calendarModel();
        select(text);
        // No resource is selected while the text matches no item.
        QCOMPARE(m_page->selectedResource(), -1);
        for (int row = 1; row < CalendarPage::kGridRows; ++row) {
            for (int day = 1; day <= CalendarPage::kDays; ++day) {
                QVERIFY(cell(row, day).isEmpty());
                QVERIFY(!grid()->item(row, day)->flags().testFlag(Qt::ItemIsEditable));
            }
        }
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        QVERIFY(!typeInto(3, 2, QStringLiteral("13:00")));
        // A cell changed behind the editor's back reaches no model either.
        grid()->item(4, 2)->setText(QStringLiteral("14:00"));
        // Every one of the ten resources, seven days and four periods must equal the copy, not
        // just the resource that was on show.
        for (int index = 0; index < 10; ++index) {
            for (int day = 1; day <= 7; ++day) {
                for (int period = 1; period <= 4; ++period)
                    QCOMPARE(m_win->core().calendarModel().at(index, day, period), before.at(index, day, period));
            }
        }
        // isHidden checks the widget's own hidden flag, so this holds regardless of which tab is
        // current.
        QVERIFY(!on<QPushButton>("btnCalendarWriteToUnit")->isHidden());
        select(QStringLiteral("Res nr 8"));
        // Reselecting shows the model's text again: the typed 12:00 comes back, and the text set
        // behind the editor's back is gone.
        QCOMPARE(cell(3, 2), QStringLiteral("12:00"));
        QCOMPARE(cell(4, 2), QString());
        QVERIFY(grid()->item(3, 2)->flags().testFlag(Qt::ItemIsEditable));
    }

    // "Send Everything" asks first. Cancel: no frame, no log line. OK: the periods go
    // out (the run is stopped after two of them, before any setpoint).
    void sendEverythingAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("sends");
        // The button is stored as an int and turned back into a StandardButton when the box is
        // answered.
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("OK") << int(QMessageBox::Ok) << true;
    }
    void sendEverythingAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, sends);
        // With acknowledgement on, each frame is answered, so the run moves from one frame to the
        // next.
        m_port->acknowledge = true;
        // A setpoint is filled in so the run would send setpoint frames if it got that far.
        on<QLineEdit>("edtCalendarSetPointDayRes8")->setText(QStringLiteral("21,5"));
        // The click on Stop is queued with a zero timer, so it happens from the event loop after
        // this progress handler returns, not inside the signal.
        connect(&m_win->core().calendarOperations(), &CalendarOperations::progress, this, [this](int done) {
            if (done == 2)
                QTimer::singleShot(0, on<QPushButton>("btnCalendarStop"), &QPushButton::click);
        });
        // From its use here, the answer object collects the text, icon, title and buttons of each
        // box shown while it lives, and answers with the given button.
        test::BoxAnswer box{QMessageBox::StandardButton(answer)};
        QTest::mouseClick(on<QPushButton>("btnCalendarSendEverything"), Qt::LeftButton);
        // Comparing with a one-element list also checks that exactly one box appeared.
        QCOMPARE(box.texts, QStringList{QStringLiteral("This might take a while, sending > 300 requests to the Unit")});
        // A question, not an error: its icon and title say so; OK and Cancel as before.
        QCOMPARE(box.icons, QList<QMessageBox::Icon>{QMessageBox::Question});
        QCOMPARE(box.titles, QStringList{QStringLiteral("Confirm")});
        QCOMPARE(box.buttons, QList<QMessageBox::StandardButtons>{QMessageBox::Ok | QMessageBox::Cancel});
        if (!sends) {
            QVERIFY2(m_port->frames.isEmpty(), m_port->frames.value(0).constData());
            QVERIFY2(log().isEmpty(), qPrintable(log().join('\n')));
        } else {
            // The log opens with an empty line and then the run's heading.
            QCOMPARE(log().mid(0, 2), (QStringList{QString(), QStringLiteral("Writing all calendar data to Unit")}));
            const int periods = m_port->count("sK");
            // The full run would send 10 resources × 7 days × 4 periods = 280 period frames. A
            // count of at least 2 but below 280 shows the run both started and stopped.
            QVERIFY2(periods >= 2 && periods < 280, qPrintable(QString::number(periods)));
            // No "sL" frame went out, so the stop came before any setpoint was sent.
            QCOMPARE(m_port->count("sL"), 0);
        }
        // Whether cancelled or stopped, the page returns to its idle state.
        QVERIFY(on<QPushButton>("btnCalendarSendEverything")->isEnabled());
        QVERIFY(!on<QPushButton>("btnCalendarStop")->isVisible());
    }

    // "Send single" takes its eight boxes in their places, padded as the grid pads; a
    // box that names no resource, day or period sends nothing.
    void sendSingleTakesItsBoxes_data()
    {
        QTest::addColumn<QStringList>("boxes"); // Sys nr, Res Nr, Day, Schedule, From h m, To h m
        QTest::addColumn<QByteArray>("sent");   // characters 7 to 23 of the frame; empty: none
        QTest::addColumn<int>("errorBoxes");
        // Worked through: "05" + "FF" + "08" + "2" + "3" + " 6" + "30" + "22" + "0 " + "e". System
        // number and resource are zero-padded, an hour takes a blank on the left, a minute a blank
        // on the right.
        QTest::newRow("padded") << QStringList{"5", "8", "2", "3", "6", "30", "22", "0"}
                                << QByteArray("05FF0823 630220 e") << 0;
        QTest::newRow("full width") << QStringList{"cc", "17", "7", "4", "23", "59", "00", "05"}
                                    << QByteArray("ccFF17742359" "0005e") << 0;
        // Resource 14 is not among the calendar resources 8 to 13 and 17 to 20.
        QTest::newRow("not a calendar resource") << QStringList{"5", "14", "1", "1", "6", "30", "22", "00"}
                                                 << QByteArray() << 1;
        // Days run from 1 to 7 and periods from 1 to 4; one beyond either end raises one box and
        // sends nothing.
        QTest::newRow("day 8") << QStringList{"5", "08", "8", "1", "6", "30", "22", "00"} << QByteArray() << 1;
        QTest::newRow("period 5") << QStringList{"5", "08", "1", "5", "6", "30", "22", "00"} << QByteArray() << 1;
    }
    void sendSingleTakesItsBoxes()
    {
        QFETCH(QStringList, boxes);
        QFETCH(QByteArray, sent);
        QFETCH(int, errorBoxes);
        m_port->acknowledge = true;
        // Kept in the same order as the columns of boxes in the data rows.
        const QList<QLineEdit *> edits{on<QLineEdit>("edtCalendarSingleSysNr"),    on<QLineEdit>("edtCalendarSingleRnr"),
                                       on<QLineEdit>("edtCalendarSingleDay"),      on<QLineEdit>("edtCalendarSingleSchedule"),
                                       on<QLineEdit>("edtCalendarSingleFromHoure"), on<QLineEdit>("edtCalendarSingleFromMinute"),
                                       on<QLineEdit>("edtCalendarSingleToHoure"),   on<QLineEdit>("edtCalendarSingleToMinute")};
        for (int i = 0; i < edits.size(); ++i)
            edits[i]->setText(boxes[i]);
        // Answers each error box with OK; for a valid row none appears.
        test::BoxAnswer ok(QMessageBox::Ok);
        QTest::mouseClick(on<QPushButton>("BitBtn2"), Qt::LeftButton);
        QCOMPARE(ok.texts.size(), errorBoxes);
        if (sent.isEmpty()) {
            QVERIFY(m_port->frames.isEmpty());
        } else {
            QCOMPARE(m_port->frames.size(), 1);
            // The first six characters of the frame are not compared.
            QCOMPARE(m_port->frames[0].mid(6), sent);
        }
    }

    // Each setpoint row sends its own resource, day then night; its "Reset" sends blanks.
    void setpointRowsSendTheirOwnResource_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("resource");
        // The ten resources in the selector's order; 14 to 16 have no row.
        const char *const numbers[] = {"08", "09", "10", "11", "12", "13", "17", "18", "19", "20"};
        for (int row = 0; row < 10; ++row)
            QTest::addRow("Res nr %d", QByteArray(numbers[row]).toInt()) << row << QByteArray(numbers[row]);
    }
    void setpointRowsSendTheirOwnResource()
    {
        QFETCH(int, row);
        QFETCH(QByteArray, resource);
        m_port->acknowledge = true;
        // System number "5" appears as "05" in each frame.
        on<QLineEdit>("edtCalendarSysNr")->setText(QStringLiteral("5"));
        // The widgets of the row'th setpoint row, whatever resource their names give.
        auto rowWidget = [this, row](const char *stem) {
            QList<QWidget *> widgets;
            for (QWidget *w : on<QWidget>("pnlCalendarSetpoints")->findChildren<QWidget *>()) {
                if (w->objectName().startsWith(QLatin1String(stem)))
                    widgets << w;
            }
            // The row'th match in findChildren order is taken as the row'th row; value returns
            // null when there are fewer matches.
            return widgets.value(row);
        };
        auto *label = qobject_cast<QLabel *>(rowWidget("lblCalendarSetpointRes"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Res nr %1").arg(resource.toInt()));
        // Day "21,5" and night "-5" are typed in the format the unit's frames carry.
        qobject_cast<QLineEdit *>(rowWidget("edtCalendarSetPointDayRes"))->setText(QStringLiteral("21,5"));
        qobject_cast<QLineEdit *>(rowWidget("edtCalendarSetPointNightRes"))->setText(QStringLiteral("-5"));
        QTest::mouseClick(qobject_cast<QPushButton *>(rowWidget("btnCalendarSetPointSendRes")), Qt::LeftButton);
        QTest::mouseClick(qobject_cast<QPushButton *>(rowWidget("btnCalendarSetPointResetRes")), Qt::LeftButton);
        QList<QByteArray> sent;
        for (const QByteArray &frame : m_port->frames)
            sent << frame.mid(6);
        // Four frames in order: day send, night send, day reset, night reset. Day frames carry "1"
        // and night frames "0". Then come six value characters, "000215" for "21,5" and "0000-5"
        // for "-5", and a reset sends six blanks.
        QCOMPARE(sent, (QList<QByteArray>{"05FF" + resource + "1000215e", "05FF" + resource + "00000-5e",
                                          "05FF" + resource + "1      e", "05FF" + resource + "0      e"}));
    }

    // "Set time" sends the pickers' date and time to the minute, not the moment of the click.
    void setTimeSendsThePickedMinute()
    {
        m_port->acknowledge = true;
        on<QDateEdit>("datCalendarSetDatePicker")->setDate(QDate(2016, 1, 1));
        // The 59 seconds must not reach the frame, which holds only hours and minutes.
        on<QTimeEdit>("datCalendarSetTimePicker")->setTime(QTime(23, 59, 59));
        QTest::mouseClick(on<QPushButton>("btnCalendarSetTime"), Qt::LeftButton);
        QTest::mouseClick(on<QPushButton>("btnCalendarSetTime"), Qt::LeftButton);
        QCOMPARE(m_port->frames.size(), 2);
        // Date as ddMMyy "010116", then time "2359", then "FFe".
        QCOMPARE(m_port->frames[0].mid(6), QByteArray("0101162359FFe"));
        // The second click sends the same frame, so the click's own moment plays no part.
        QCOMPARE(m_port->frames[1], m_port->frames[0]);
        QCOMPARE(log().first(), QStringLiteral("Set time (2016-01-01 23:59) to all Units"));
    }

    // Under a zone with summer time, every hour of both change days goes out as picked,
    // in a frame of 19 characters: the hour that is skipped and the one that comes twice
    // included.
    void setTimeOnTheChangeDays()
    {
        // The zone stays in force for the whole test function.
        const test::LocalZone oslo("Europe/Oslo");
        const QDateTime skipped(QDate(2025, 3, 30), QTime(2, 30));
        // Confirms that 02:30 on 30 March 2025 does not exist locally, so the zone really applies
        // and the skipped hour is tested.
        QVERIFY(!skipped.isValid() || skipped.time() != QTime(2, 30));
        m_port->acknowledge = true;
        for (const QDate &day : {QDate(2025, 3, 30), QDate(2025, 10, 26)}) {
            for (int hour = 0; hour < 24; ++hour) {
                // Cleared for each hour, so each check sees only that click's frame and log line.
                m_port->frames.clear();
                m_win->core().surface().clearActivity();
                on<QDateEdit>("datCalendarSetDatePicker")->setDate(day);
                on<QTimeEdit>("datCalendarSetTimePicker")->setTime(QTime(hour, 30));
                QTest::mouseClick(on<QPushButton>("btnCalendarSetTime"), Qt::LeftButton);
                const QString at =
                    day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" %1:30").arg(hour, 2, 10, QLatin1Char('0'));
                QCOMPARE(log().value(0), QStringLiteral("Set time (%1) to all Units").arg(at));
                QCOMPARE(m_port->frames.size(), 1);
                QCOMPARE(m_port->frames[0].size(), 19);
                // For hour 2 on 30 March the frame still carries "02", although that local time
                // does not exist.
                QCOMPARE(m_port->frames[0], clockFrameAt(day, hour));
            }
        }
    }

    // The pickers show the present at start and each time the page is shown, until the
    // person changes one; from then on they keep what was picked.
    void pickersShowThePresentUntilChanged()
    {
        auto *pager = m_win->findChild<QTabWidget *>(QStringLiteral("AdvOfficePager1"));
        // A minute's margin covers the time between window creation and this check.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
        QVERIFY(QDateTime(on<QDateEdit>("datCalendarSetDatePicker")->date(), on<QTimeEdit>("datCalendarSetTimePicker")->time()) >= before);
        QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9));
        // Captures now by reference, so each later assignment changes what the page reads as the
        // present.
        m_page->setPresentClock([&now] { return now; });
        // Leaves the page and then shows it again, with the clock moved in between, so each
        // showing reads the new present.
        const auto showPageAt = [&](const QDateTime &at) {
            pager->setCurrentIndex(0);
            now = at;
            pager->setCurrentWidget(m_page);
        };
        showPageAt(QDateTime(QDate(2024, 5, 7), QTime(10, 11)));
        QCOMPARE(on<QDateEdit>("datCalendarSetDatePicker")->date(), QDate(2024, 5, 7));
        QCOMPARE(on<QTimeEdit>("datCalendarSetTimePicker")->time(), QTime(10, 11));
        // The person picks a time: it stays, and so does the date.
        QTest::keyClick(on<QTimeEdit>("datCalendarSetTimePicker"), Qt::Key_Up);
        const QTime picked = on<QTimeEdit>("datCalendarSetTimePicker")->time();
        QVERIFY(picked != QTime(10, 11));
        showPageAt(QDateTime(QDate(2024, 6, 1), QTime(12, 0)));
        // Only the time was changed, yet the date also stops following the present.
        QCOMPARE(on<QDateEdit>("datCalendarSetDatePicker")->date(), QDate(2024, 5, 7));
        QCOMPARE(on<QTimeEdit>("datCalendarSetTimePicker")->time(), picked);
    }

    // While "Write calendar" runs every exchange of the page is locked, its progress
    // shows, and "Stop" ends it between two frames.
    void aLongRunIsLockedShownAndStopped()
    {
        m_port->acknowledge = true;
        QVERIFY(typeInto(1, 1, QStringLiteral("06:30")));
        QStringList shown;
        // Starts true and is combined with every progress call, so a single unlocked moment fails
        // the test.
        bool locked = true;
        connect(&m_win->core().calendarOperations(), &CalendarOperations::progress, this, [&](int done, int total) {
            shown << on<QLabel>("lblCalendarRun")->text().section(QLatin1Char(','), 0, 0);
            for (QWidget *w : std::initializer_list<QWidget *>{
                     on<QPushButton>("btnCalendarWriteToUnit"), on<QPushButton>("btnCalendarSendEverything"), on<QPushButton>("btnCalendarReadAllValues"),
                     on<QPushButton>("btnCalendarSetTime"), on<QPushButton>("BitBtn2"), on<QPushButton>("btnCalendarSetPointSendRes11"),
                     on<QPushButton>("btnCalendarSetPointResetAll"), on<QComboBox>("cmbCalendarSelectResource"), on<QPushButton>("btnCalendarImportWeek"),
                     on<QLineEdit>("edtCalendarSysNr")})
                locked = locked && !w->isEnabled();
            // "Stop" and the delay box stay live.
            locked = locked && on<QPushButton>("btnCalendarStop")->isVisible() && on<QPushButton>("btnCalendarStop")->isEnabled() &&
                     on<QLineEdit>("edtCalendarDelay")->isEnabled() &&
                     !grid()->item(1, 1)->flags().testFlag(Qt::ItemIsEditable) && total == 28;
            // The click is queued as in the "Send Everything" test, landing between two frames.
            if (done == 3)
                QTimer::singleShot(0, on<QPushButton>("btnCalendarStop"), &QPushButton::click);
        });
        QTest::mouseClick(on<QPushButton>("btnCalendarWriteToUnit"), Qt::LeftButton);
        // The checks right after the click expect the run to have ended by the time the click
        // returns.
        QVERIFY(locked);
        // Only the label's text before its first comma is collected.
        QVERIFY2(shown.contains(QStringLiteral("3 of 28 frames sent")), qPrintable(shown.join('|')));
        const int sent = m_port->count("sK");
        // At least the 3 frames reported before the stop, and fewer than all 28.
        QVERIFY2(sent >= 3 && sent < 28, qPrintable(QString::number(sent)));
        // Day 1, period 1 of resource 08 with From "0630", and four blanks for the empty To.
        QCOMPARE(m_port->frames.first().mid(6, 17), QByteArray("ccFF08110630    e"));
        // The second frame is day 1, period 2, all blank, so the run goes through a day's periods
        // before the next day.
        QCOMPARE(m_port->frames.at(1).mid(6, 17), QByteArray("ccFF0812        e"));
        // After the stop, the buttons unlock, Stop hides, and the grid is editable again.
        QVERIFY(on<QPushButton>("btnCalendarWriteToUnit")->isEnabled());
        QVERIFY(!on<QPushButton>("btnCalendarStop")->isVisible());
        QVERIFY(grid()->item(1, 1)->flags().testFlag(Qt::ItemIsEditable));
    }

    // A download holds the port from its start to its end: no exchange of this page
    // starts meanwhile, also between the download's own exchanges.
    void aDownloadLocksThePage()
    {
        // Written to the working directory; its only line is the Intel HEX end-of-file record.
        QFile firmware(QStringLiteral("U40305.HEX"));
        QVERIFY(firmware.open(QIODevice::WriteOnly));
        firmware.write(":00000001FF\r\n");
        firmware.close();
        auto *types = m_win->findChild<QComboBox *>(QStringLiteral("UnitTypeBox"));
        // Sets the unit type shown as "FerroOne Pro" before the download starts.
        types->setCurrentIndex(types->findText(QStringLiteral("FerroOne Pro")));
        auto *download = m_win->findChild<QPushButton *>(QStringLiteral("LastBtn"));
        QTest::mouseClick(download, Qt::LeftButton);
        // The handler has returned; the run goes on from its timer.
        QVERIFY(m_win->core().downloader().isRunning());
        QVERIFY(!on<QPushButton>("btnCalendarWriteToUnit")->isEnabled());
        QVERIFY(!on<QPushButton>("btnCalendarSetTime")->isEnabled());
        m_win->core().downloader().stop();
        // QTRY polls while processing events, for up to 20 seconds, until the download has wound
        // down.
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->core().downloader().isRunning(), 20000);
        QVERIFY(on<QPushButton>("btnCalendarWriteToUnit")->isEnabled());
        // Removes the file so it does not remain in the working directory.
        QFile::remove(QStringLiteral("U40305.HEX"));
    }

    // A week exported from one resource and imported into another fills that one's
    // grid and model as if typed, and sends nothing.
    void weekFileRoundTrip()
    {
        // Covers a zero-padded time, a one-digit minute, "0:0" and the last minute of the day.
        const QStringList typed{QStringLiteral("06:30"), QStringLiteral("8:5"), QStringLiteral("0:0"),
                                QStringLiteral("23:59")};
        QVERIFY(typeInto(1, 1, typed[0]));
        QVERIFY(typeInto(2, 1, typed[1]));
        // Row 5 is the From of period 3, on Wednesday.
        QVERIFY(typeInto(5, 3, typed[2]));
        QVERIFY(typeInto(8, 7, typed[3]));
        const QString path = m_files.filePath(QStringLiteral("week.csv"));
        setFileChoice(path);
        QTest::mouseClick(on<QPushButton>("btnCalendarExportWeek"), Qt::LeftButton);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file opens with the header row of the seven days.
        QVERIFY(file.readLine().startsWith("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun"));

        // Changed before the import, so the imported periods take "05" rather than the "cc" set in
        // init.
        on<QLineEdit>("edtCalendarSysNr")->setText(QStringLiteral("5"));
        // Index 7 is "Res nr 18", which the model checks below confirm as "18".
        selectIndex(7);
        QTest::mouseClick(on<QPushButton>("btnCalendarImportWeek"), Qt::LeftButton);
        QCOMPARE(cell(1, 1), typed[0]);
        QCOMPARE(cell(2, 1), typed[1]);
        QCOMPARE(cell(5, 3), typed[2]);
        QCOMPARE(cell(8, 7), typed[3]);
        const SchedulePeriod &p = m_win->core().calendarModel().at(7, 1, 1);
        QCOMPARE(p.from.hour, QStringLiteral("06"));
        // The To of period 1 came from "8:5", so its minute is "5 ", as if typed.
        QCOMPARE(p.to.minute, QStringLiteral("5 "));
        QCOMPARE(p.resource, QStringLiteral("18"));
        QCOMPARE(p.sysNr, QStringLiteral("05"));
        // Row 8 on day 7 lands in period 4.
        QCOMPARE(m_win->core().calendarModel().at(7, 7, 4).to.text, typed[3]);
        // Importing neither sends a frame nor writes a log line.
        QVERIFY(m_port->frames.isEmpty());
        QVERIFY(log().isEmpty());
    }

    // A file the command line refuses: the same words, in one box.
    void badWeekFileChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason"); // empty: only that a line is named
        // Seven more rows alternating To and From, each with seven empty days. Together with the
        // From row given, they make the eight rows of a week.
        const QByteArray rest = "To,,,,,,,\nFrom,,,,,,,\nTo,,,,,,,\nFrom,,,,,,,\nTo,,,,,,,\nFrom,,,,,,,\nTo,,,,,,,\n";
        // Rows with an empty reason check only the general words, since every text contains the
        // empty string.
        QTest::newRow("not a week") << QByteArray("hello\n") << QString();
        QTest::newRow("a row short") << QByteArray("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\nFrom,,,,,,,\n") << QString();
        // The From row lists six times instead of seven.
        QTest::newRow("a field short")
            << QByteArray("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\nFrom,1:00,2:00,3:00,4:00,5:00,6:00\n" + rest)
            << QString();
        QTest::newRow("an open quote") << QByteArray("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\nFrom,\"1,2,3,4,5,6,7\n")
                                       << QString();
        // Columns count from 1 with "From" as column 1, so Friday is column 6.
        QTest::newRow("25:00") << QByteArray("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\nFrom,,,,,25:00,,\n" + rest)
                               << "line 2, column 6: \"25:00\" is not a time: the hour must be 0 to 23";
        // The message shows the control byte escaped as \x07 rather than raw.
        QTest::newRow("a control byte") << QByteArray("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\nFrom,8:30\x07,,,,,,\n" + rest)
                                        << "line 2, column 2: \"8:30\\x07\" is not a time: a time is one or two "
                                           "digits, a colon and one or two digits (8:30, 08:30)";
    }
    void badWeekFileChangesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // A typed value that must survive the refused import.
        QVERIFY(typeInto(1, 1, QStringLiteral("06:30")));
        const CalendarModel before = m_win->core().calendarModel();
        const QString path = m_files.filePath(QStringLiteral("bad.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        setFileChoice(path);
        test::BoxAnswer ok(QMessageBox::Ok);
        QTest::mouseClick(on<QPushButton>("btnCalendarImportWeek"), Qt::LeftButton);
        // The refusal comes as exactly one box.
        QCOMPARE(ok.texts.size(), 1);
        QVERIFY2(ok.texts[0].contains(QStringLiteral("nothing was changed")), qPrintable(ok.texts[0]));
        QVERIFY2(ok.texts[0].contains(QStringLiteral("line")), qPrintable(ok.texts[0]));
        QVERIFY2(ok.texts[0].contains(reason), qPrintable(ok.texts[0]));
        QCOMPARE(cell(1, 1), QStringLiteral("06:30"));
        // Only resource 0 is compared, since it is the resource on show during the import.
        for (int day = 1; day <= 7; ++day) {
            for (int period = 1; period <= 4; ++period)
                QCOMPARE(m_win->core().calendarModel().at(0, day, period), before.at(0, day, period));
        }
        // A refused file sends no frame.
        QVERIFY(m_port->frames.isEmpty());
    }
};

int main(int argc, char *argv[])
{
    // Built before the QApplication and kept until main returns, so it outlasts every test
    // function.
    test::WindowTestPlace place(QStringLiteral("settings/UnitDown_V2.ini"));

    QApplication app(argc, argv);
    TestWinCalendar test;
    // Runs the private slots in declaration order, with init and cleanup around each one.
    return QTest::qExec(&test, argc, argv);
}

#include "test_win_calendar.moc"
