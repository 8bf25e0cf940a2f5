// Every control of the window within reach, on a screen of 1024 x 600: the window fits
// it, the bottom panel lays out without overlap, Tab walks each page in the order of its
// layout and scrolls each control into view, Tab leaves a grid while the arrow keys move
// inside it, and Enter on a focused button clicks it.

#include "app/mainwindow.h"
#include "app/newunittypedialog.h"
#include "app/runresultpanel.h"
#include "app/scandialog.h"
#include "windowtesting.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

using namespace molvex;

namespace {

constexpr QSize kScreen{1024, 600};

// The name a focused widget goes by: its own, or that of the control it is part of (the
// line edit of a spin box or a combo box, a grid's viewport).
QString controlName(QWidget *w)
{
    while (w && w->objectName().isEmpty())
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

// The calendar page's setpoint rows in Tab order: day, night, Send, Reset of each.
QStringList setpointRowsInOrder()
{
    QStringList names;
    for (int res : {8, 9, 10, 11, 12, 13, 17, 18, 19, 20}) {
        for (const char *stem : {"edtCalendarSetPointDayRes", "edtCalendarSetPointNightRes",
                                 "btnCalendarSetPointSendRes", "btnCalendarSetPointResetRes"})
            names << QLatin1String(stem) + QString::number(res);
    }
    return names;
}

} // namespace

class TestWindowReach : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_win;
    test::WindowPort *m_port = nullptr;
    QList<QUrl> m_opened;

    template <class T>
    T *child(const char *name)
    {
        return test::namedChild<T>(m_win.get(), name);
    }
    template <class T>
    T *child(const QString &name)
    {
        return child<T>(qPrintable(name));
    }
    void showPage(const QString &page)
    {
        child<QTabWidget>("AdvOfficePager1")->setCurrentWidget(child<QWidget>(page));
        QCoreApplication::processEvents();
    }
    // Gives the widget the focus as a click would, and waits until it has it.
    static bool focus(QWidget *w)
    {
        w->setFocus(Qt::MouseFocusReason);
        return QTest::qWaitFor([w] { return w->hasFocus(); });
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

private slots:
    void init()
    {
        QFile::remove(qEnvironmentVariable("MOLVEX_SETTINGS_FILE"));
        auto port = std::make_unique<test::WindowPort>();
        m_port = port.get();
        m_win = std::make_unique<MainWindow>(std::move(port));
        m_opened.clear();
        m_win->setUrlOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
        m_win->show();
        m_win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
    }
    void cleanup() { m_win.reset(); }

    // The screen is the small one, and the window fits on it, frame included.
    void windowFitsTheScreen()
    {
        QCOMPARE(m_win->screen()->size(), kScreen);
        const QRect avail = m_win->screen()->availableGeometry();
        QVERIFY2(m_win->minimumSize().width() <= kScreen.width() - 8 &&
                     m_win->minimumSize().height() <= kScreen.height() - 32,
                 qPrintable(QStringLiteral("minimum %1 x %2").arg(m_win->minimumWidth()).arg(m_win->minimumHeight())));
        QVERIFY(avail.contains(m_win->frameGeometry()));
    }

    // At the smallest width the window allows, at the small screen's and at the designed
    // one, no two widgets of the bottom panel overlap, each lies inside the panel and none
    // is squeezed below what it needs (a label that shows its whole text).
    void bottomPanelDoesNotOverlap_data()
    {
        QTest::addColumn<int>("width"); // 0: the window's minimum
        QTest::newRow("minimum") << 0;
        QTest::newRow("1024") << 1024;
        QTest::newRow("designed") << 1264;
    }
    void bottomPanelDoesNotOverlap()
    {
        QFETCH(int, width);
        auto *panel = child<QWidget>("AdvPanel2");
        // The run's texts at their longest, the boot-up time shown.
        child<QLabel>("Bootuplb")->show();
        child<QLabel>("Bootuptimelb")->setText(QStringLiteral("32sek"));
        child<QLabel>("Bootuptimelb")->show();
        child<QLabel>("Tidlabel")->setText(QStringLiteral("1234sek"));
        // A failed set's result beside the bar.
        child<RunResultPanel>("ResultPanel")
            ->showResult({RunResult::Kind::Failed, QStringLiteral("7 of 10 units updated; failed: 09, 12, A3")});
        m_win->resize(width > 0 ? width : m_win->minimumWidth(), m_win->minimumHeight());
        QTRY_COMPARE(m_win->width(), width > 0 ? width : m_win->minimumWidth());
        QCoreApplication::processEvents();

        QList<QWidget *> shown;
        for (QWidget *w : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible())
                shown << w;
        }
        QVERIFY(shown.size() >= 10);
        for (int i = 0; i < shown.size(); ++i) {
            const QRect a = shown[i]->geometry();
            QVERIFY2(panel->contentsRect().contains(a), qPrintable(shown[i]->objectName()));
            QVERIFY2(a.width() >= shown[i]->minimumSizeHint().width() || shown[i]->minimumWidth() > 0,
                     qPrintable(shown[i]->objectName()));
            QVERIFY2(a.width() >= shown[i]->minimumWidth(), qPrintable(shown[i]->objectName()));
            for (int j = i + 1; j < shown.size(); ++j) {
                QVERIFY2(!a.intersects(shown[j]->geometry()),
                         qPrintable(shown[i]->objectName() + QStringLiteral(" overlaps ") + shown[j]->objectName()));
            }
        }
        // The labels show their whole text.
        for (const char *name : {"ComNoLabel", "BaudRateLabel", "Bootuplb", "ProgressTimeLabel", "Tidlabel"}) {
            auto *label = child<QLabel>(name);
            QVERIFY2(label->width() >= label->sizeHint().width(), name);
        }
    }

    // Tab walks each page in the order of its layout, from the tab bar into the page's
    // first control and on until it leaves the page, and each control it reaches is
    // scrolled into view: nothing of the
    // page is out of reach on the small screen (the calendar's Sunday column included).
    void tabWalksEachPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Download to Units")
            << "Downloadpage"
            << QStringList{"UnitTypeBox", "FilBox", "Rs485Sys", "SysNum1", "LastBtn", "AdvGlassButton1"};
        // The Write buttons are locked until the service chord.
        QTest::newRow("Get/set information from Unit")
            << "ResusPage"
            << QStringList{"UnitStringGrid", "BitBtn1", "BitBtn6", "BitBtn8", "BitBtn3", "BitBtn4", "ReadAllbtn"};
        QTest::newRow("Advanced settings")
            << "AdvanceSettingsPage"
            << QStringList{"Repittid", "SendTid", "RetDelayEd", "LogCheckBox", "AdvanceCheckBox", "Rs485CheckBox"};
        // "Stop" shows only during a run.
        QTest::newRow("Calendar testing")
            << "CalendarPage"
            << (QStringList{"edtCalendarSysNr",
                            "btnCalendarReadAllValues",
                            "btnCalendarWriteToUnit",
                            "cmbCalendarSelectResource",
                            "edtCalendarDelay",
                            "btnCalendarSendEverything",
                            "griUnitResources",
                            "datCalendarSetDatePicker",
                            "datCalendarSetTimePicker",
                            "btnCalendarSetTime",
                            "btnCalendarExportWeek",
                            "btnCalendarImportWeek",
                            "griCalendar",
                            "edtCalendarSingleSysNr",
                            "edtCalendarSingleRnr",
                            "edtCalendarSingleDay",
                            "edtCalendarSingleSchedule",
                            "edtCalendarSingleFromHoure",
                            "edtCalendarSingleFromMinute",
                            "edtCalendarSingleToHoure",
                            "edtCalendarSingleToMinute",
                            "BitBtn2"}
                << setpointRowsInOrder() << "btnCalendarSetPointSendAll" << "btnCalendarSetPointResetAll");
    }
    void tabWalksEachPage()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, order);
        showPage(page);
        auto *area = child<QScrollArea>(page + QStringLiteral("Scroll"));
        auto *tabs = child<QTabWidget>("AdvOfficePager1")->tabBar();
        QVERIFY(focus(tabs));

        // A date or time picker takes a Tab for each of its fields before it hands on.
        QStringList walked;
        for (int presses = 0; presses < 4 * order.size(); ++presses) {
            press(Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            QVERIFY(now);
            if (!child<QWidget>(page)->isAncestorOf(now))
                break;
            const QString name = controlName(now);
            if (walked.isEmpty() || walked.last() != name)
                walked << name;
            // The whole control within the page's view.
            QCoreApplication::processEvents();
            QWidget *control = child<QWidget>(name);
            const QRect inView(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
            QVERIFY2(area->viewport()->rect().contains(inView),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 is out of view")
                                    .arg(name)
                                    .arg(inView.x())
                                    .arg(inView.y())
                                    .arg(inView.width())
                                    .arg(inView.height())));
        }
        QVERIFY2(walked == order, qPrintable(QStringLiteral("walked: ") + walked.join(QLatin1Char(' '))));
    }

    // Tab and Shift+Tab leave a grid for the controls beside it, from a cell and from a
    // cell's open editor (which keeps what was typed); the arrow keys stay inside.
    void tabLeavesTheGrid_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("previous");
        // The identity grid comes first on its page: Shift+Tab goes back to the tab bar.
        QTest::newRow("identity grid") << "ResusPage" << "UnitStringGrid" << false << "BitBtn1" << "qt_tabwidget_tabbar";
        QTest::newRow("identity grid, editing")
            << "ResusPage" << "UnitStringGrid" << true << "BitBtn1" << "qt_tabwidget_tabbar";
        QTest::newRow("values grid")
            << "CalendarPage" << "griUnitResources" << false << "datCalendarSetDatePicker" << "btnCalendarSendEverything";
        QTest::newRow("week grid") << "CalendarPage" << "griCalendar" << false << "edtCalendarSingleSysNr"
                                   << "btnCalendarImportWeek";
        QTest::newRow("week grid, editing") << "CalendarPage" << "griCalendar" << true << "edtCalendarSingleSysNr"
                                            << "btnCalendarImportWeek";
    }
    void tabLeavesTheGrid()
    {
        QFETCH(QString, page);
        QFETCH(QString, grid);
        QFETCH(bool, editing);
        QFETCH(QString, next);
        QFETCH(QString, previous);
        showPage(page);
        auto *table = child<QTableWidget>(grid);
        // An editable cell: the identity grid's row 6 value, a week's Monday From.
        const int row = grid == QLatin1String("UnitStringGrid") ? 6 : 1;
        const int column = grid == QLatin1String("UnitStringGrid") ? 2 : 1;

        for (const bool forward : {true, false}) {
            QVERIFY(focus(table));
            table->setCurrentCell(row, column);
            if (editing) {
                table->editItem(table->item(row, column));
                // Editors closed before are deleted later; the open one is the visible one.
                QLineEdit *editor = nullptr;
                for (QLineEdit *e : table->viewport()->findChildren<QLineEdit *>()) {
                    if (e->isVisible())
                        editor = e;
                }
                QVERIFY2(editor, "the cell opened no editor");
                QTRY_VERIFY(editor->hasFocus());
                editor->selectAll();
                QTest::keyClicks(editor, forward ? QStringLiteral("06:30") : QStringLiteral("07:45"));
            }
            press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            QTRY_COMPARE(controlName(QApplication::focusWidget()), forward ? next : previous);
            if (editing) {
                QTRY_COMPARE(table->item(row, column)->text(),
                             forward ? QStringLiteral("06:30") : QStringLiteral("07:45"));
            }
        }

        // The arrow keys move from cell to cell and keep the focus in the grid.
        QVERIFY(focus(table));
        table->setCurrentCell(row, column);
        press(Qt::Key_Down);
        QCOMPARE(table->currentRow(), row + 1);
        press(Qt::Key_Right);
        QCOMPARE(table->currentColumn(), column + 1);
        QVERIFY(table->hasFocus());
    }

    // Enter or Return on a focused button clicks it: it opens the log folder, it starts a
    // read (frames go on the line). A held key clicks once; Enter where no button has
    // the focus clicks none.
    void enterClicksTheFocusedButton_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::newRow("Open log dir, Return") << "Downloadpage" << "AdvGlassButton1" << int(Qt::Key_Return);
        QTest::newRow("Open log dir, Enter") << "Downloadpage" << "AdvGlassButton1" << int(Qt::Key_Enter);
        QTest::newRow("Read serial nr, Return") << "ResusPage" << "BitBtn1" << int(Qt::Key_Return);
    }
    void enterClicksTheFocusedButton()
    {
        QFETCH(QString, page);
        QFETCH(QString, button);
        QFETCH(int, key);
        showPage(page);
        auto clicks = [this] { return int(m_opened.size() + m_port->frames.size()); };
        auto *target = child<QPushButton>(button);
        QSignalSpy clicked(target, &QPushButton::clicked);

        // Not focused: nothing.
        QVERIFY(focus(child<QTabWidget>("AdvOfficePager1")->tabBar()));
        press(Qt::Key(key));
        QCOMPARE(clicked.size(), 0);

        QVERIFY(focus(target));
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyPress(target, Qt::Key(key), modifiers);
        // Held down: the repeats click nothing more.
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), true);
        QApplication::sendEvent(target, &repeat);
        QTest::keyRelease(target, Qt::Key(key), modifiers);
        QCOMPARE(clicked.size(), 1);
        QTRY_VERIFY(clicks() > 0);
    }

    // Enter in a line edit or a spin box clicks no button of the page.
    void enterInAnEditClicksNothing_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("sys nr") << "SysNum1";
        QTest::newRow("calendar sys nr") << "edtCalendarSysNr";
        QTest::newRow("a delay") << "SendTid";
    }
    void enterInAnEditClicksNothing()
    {
        QFETCH(QString, edit);
        QList<QPushButton *> buttons = m_win->findChildren<QPushButton *>();
        QList<QSharedPointer<QSignalSpy>> spies;
        for (QPushButton *b : buttons)
            spies << QSharedPointer<QSignalSpy>::create(b, &QPushButton::clicked);
        auto *page = child<QWidget>(edit)->parentWidget();
        while (page && !page->objectName().endsWith(QLatin1String("Page")) && page->objectName() != "Downloadpage")
            page = page->parentWidget();
        QVERIFY(page);
        showPage(page->objectName());
        QVERIFY(focus(child<QWidget>(edit)));
        press(Qt::Key_Return);
        press(Qt::Key_Enter, Qt::KeypadModifier);
        for (int i = 0; i < spies.size(); ++i)
            QVERIFY2(spies[i]->isEmpty(), qPrintable(buttons[i]->objectName()));
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_port->frames.isEmpty());
    }

    // In a dialog, Enter on a focused button clicks that one (not the default button),
    // and Enter in a field still clicks the default button.
    void enterInDialogs()
    {
        {
            NewUnitTypeDialog dialog(m_win.get());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("NewUnitButtons"));
            QVERIFY(focus(buttons->button(QDialogButtonBox::Cancel)));
            press(Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(!dialog.isVisible());
        }
        {
            NewUnitTypeDialog dialog(m_win.get());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY(focus(dialog.findChild<QLineEdit *>(QStringLiteral("UnitNameEdit"))));
            press(Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        {
            ScanDialog dialog(m_win->core().census(), m_win->core().unitTypes(), m_win.get());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY(focus(dialog.findChild<QPushButton *>(QStringLiteral("ScanCloseBtn"))));
            press(Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(!dialog.isVisible());
        }
    }
};

int main(int argc, char *argv[])
{
    test::WindowTestPlace place(QStringLiteral("UnitDown_V2.ini"));
    // One screen of 1024 x 600, as a small laptop's.
    const QString config = place.work.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the screen configuration");
    file.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2,
                                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(kScreen.width())
                   .arg(kScreen.height())
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());

    QApplication app(argc, argv);
    TestWindowReach test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_win_reach.moc"
