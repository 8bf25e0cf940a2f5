// The main window on the offscreen platform: start-up state, the service chord, the
// pager's exit, the About windows, the logs, the menus and closing; the page "Get/set
// information from Unit" on a line where nothing answers.

#include "app/aboutbox.h"
#include "app/mainwindow.h"
#include "app/newunittypedialog.h"
#include "app/scandialog.h"
#include "session/signalwatcher.h"
#include "windowtesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>

using namespace molvex;

namespace {

// A port on which nothing ever answers; it records what the window asks of it.
using FakePort = test::WindowPort;

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_win;
    FakePort *m_port = nullptr;

    template <class T>
    T *child(const char *name)
    {
        return test::namedChild<T>(m_win.get(), name);
    }
    bool shown(const char *name) { return child<QWidget>(name)->isVisibleTo(m_win.get()); }
    // Clicks a check box or radio button on its indicator (a stretched box is not
    // clickable in its empty right part).
    // RS-232 has no visible button in the window; its click handler is reached directly.
    void sendTypeViaHiddenRs232()
    {
        auto *rs232 = child<QRadioButton>("Rs232");
        rs232->setVisible(true);
        clickBox(rs232);
        rs232->setVisible(false);
        QCOMPARE(m_win->core().portControl().sendType(), SendType::Rs232);
    }
    // Type U4 with the version 0305, a file holding only the end record; the tests
    // that use it remove U40305.HEX again.
    void chooseOneLineFirmware()
    {
        QFile firmware(QStringLiteral("U40305.HEX"));
        QVERIFY(firmware.open(QIODevice::WriteOnly));
        firmware.write(":00000001FF\r\n");
        firmware.close();
        auto *types = child<QComboBox>("UnitTypeBox");
        types->setCurrentIndex(types->findText(QStringLiteral("FerroOne Pro")));
        QCOMPARE(child<QComboBox>("FilBox")->currentText(), QStringLiteral("0305"));
    }
    // Shows the page "Get/set information from Unit" with the focus in its grid.
    QTableWidget *showUnitInfoGrid()
    {
        child<QTabWidget>("AdvOfficePager1")->setCurrentWidget(child<QWidget>("ResusPage"));
        auto *grid = child<QTableWidget>("UnitStringGrid");
        grid->setFocus();
        if (!QTest::qWaitFor([grid] { return grid->hasFocus(); }))
            qWarning("the grid did not get the focus");
        return grid;
    }
    // Clicks a grid cell as the person does, scrolled into view first.
    static void clickCell(QTableWidget *grid, int row, int column)
    {
        QTableWidgetItem *item = grid->item(row, column);
        grid->scrollToItem(item);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(item).center());
    }
    static void clickBox(QAbstractButton *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

private slots:
    void init()
    {
        // Each test starts from the defaults, not from the last test's close.
        QFile::remove(qEnvironmentVariable("MOLVEX_SETTINGS_FILE"));
        auto port = std::make_unique<FakePort>();
        m_port = port.get();
        m_win = std::make_unique<MainWindow>(std::move(port));
        m_win->show();
        m_win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_win.get()));
    }
    void cleanup()
    {
        m_win.reset();
        // About windows closed by a test go on the next event round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startsWithDefaults()
    {
        QCOMPARE(m_win->windowTitle(), QStringLiteral("Downloading system for Molvex  V2.6"));
        QCOMPARE(m_win->objectName(), QStringLiteral("HovedForm"));
        QVERIFY(QDir(QStringLiteral("log")).exists());

        auto *pager = child<QTabWidget>("AdvOfficePager1");
        QCOMPARE(pager->currentIndex(), 0);
        QCOMPARE(pager->currentWidget()->objectName(), QStringLiteral("Downloadpage"));
        const QStringList tabs{QStringLiteral("Download to Units"), QStringLiteral("Get/set information from Unit"),
                               QStringLiteral("Advanced settings"), QStringLiteral("Calendar testing")};
        for (int i = 0; i < tabs.size(); ++i)
            QCOMPARE(pager->tabText(i), tabs[i]);

        auto *types = child<QComboBox>("UnitTypeBox");
        QCOMPARE(types->count(), 5);
        QCOMPARE(types->currentIndex(), -1);
        QCOMPARE(child<QComboBox>("FilBox")->count(), 0);
        QCOMPARE(child<QLabel>("Utypelb")->text(), QStringLiteral("U?"));
        QCOMPARE(child<QComboBox>("BaudBox")->currentText(), QStringLiteral("57600"));
        QCOMPARE(child<QComboBox>("ComBx")->currentText(), QString());

        // "RS 485 sys nr." with its controls.
        QVERIFY(child<QRadioButton>("Rs485Sys")->isChecked());
        QCOMPARE(m_win->core().portControl().sendType(), SendType::BySysNr);
        QCOMPARE(child<QLabel>("SysLabel")->text(), QStringLiteral("Sys nr"));
        QVERIFY(shown("Psysnr"));
        QVERIFY(shown("SysNum1"));
        QCOMPARE(child<QSpinBox>("SysNum1")->value(), 1);
        QVERIFY(!shown("SysnrSetEdit"));
        QVERIFY(!shown("Infolb"));
        QVERIFY(!shown("AutoReset"));
        QVERIFY(!shown("Warninglb"));
        QVERIFY(!shown("Warning2lb"));
        QVERIFY(!shown("StoppBt"));
        QVERIFY(!shown("Rs232"));
        QVERIFY(!shown("Bootuplb"));
        QVERIFY(child<QPushButton>("LastBtn")->isEnabled());

        // The three delays as the page gives them, applied to the link engine.
        QCOMPARE(child<QSpinBox>("SendTid")->value(), 3);
        QCOMPARE(child<QSpinBox>("Repittid")->value(), 100);
        QCOMPARE(child<QSpinBox>("RetDelayEd")->value(), 3);
        QCOMPARE(m_win->core().link().delays().sendDelayMs, 3);
        QCOMPARE(m_win->core().link().delays().repeatDelayMs, 100);
        QCOMPARE(m_win->core().link().delays().returnDelay, 3);
        QVERIFY(!m_win->core().downloader().isRunning());

        QVERIFY(!child<QPushButton>("writeSeriebtn")->isEnabled());
        QVERIFY(!child<QPushButton>("writeSysbtn")->isEnabled());
        QVERIFY(child<QAction>("Seterminal1")->isChecked());
        QVERIFY(!child<QAction>("Skrivtiltilfil1")->isChecked());
        QVERIFY(m_port->events.isEmpty()); // no capture switched on
    }

    void serviceChord_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("unlocks");
        const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        QTest::newRow("Ctrl+Alt+Insert in the log") << "Terminal" << Qt::KeyboardModifiers(ctrlAlt) << int(Qt::Key_Insert) << true;
        QTest::newRow("Ctrl+Alt+Insert in a page") << "SysNum1" << Qt::KeyboardModifiers(ctrlAlt) << int(Qt::Key_Insert) << true;
        QTest::newRow("Ctrl+Alt+Insert in the COM box") << "ComBx" << Qt::KeyboardModifiers(ctrlAlt) << int(Qt::Key_Insert) << true;
        QTest::newRow("Ctrl+Insert") << "Terminal" << Qt::KeyboardModifiers(Qt::ControlModifier) << int(Qt::Key_Insert) << false;
        QTest::newRow("Alt+Insert") << "Terminal" << Qt::KeyboardModifiers(Qt::AltModifier) << int(Qt::Key_Insert) << false;
        QTest::newRow("Insert") << "Terminal" << Qt::KeyboardModifiers() << int(Qt::Key_Insert) << false;
        QTest::newRow("Ctrl+Alt+Shift+Insert")
            << "Terminal" << Qt::KeyboardModifiers(ctrlAlt | Qt::ShiftModifier) << int(Qt::Key_Insert) << false;
        QTest::newRow("Ctrl+Alt+Meta+Insert")
            << "Terminal" << Qt::KeyboardModifiers(ctrlAlt | Qt::MetaModifier) << int(Qt::Key_Insert) << false;
        QTest::newRow("Ctrl+Alt+Delete") << "Terminal" << Qt::KeyboardModifiers(ctrlAlt) << int(Qt::Key_Delete) << false;
    }
    void serviceChord()
    {
        QFETCH(QString, focus);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, key);
        QFETCH(bool, unlocks);
        QWidget *target = m_win->findChild<QWidget *>(focus);
        QVERIFY(target);
        // Pressing the keys does nothing; the release of the chord does.
        QTest::keyPress(target, Qt::Key(key), modifiers);
        QVERIFY(!child<QPushButton>("writeSeriebtn")->isEnabled());
        QTest::keyRelease(target, Qt::Key(key), modifiers);
        QCOMPARE(child<QPushButton>("writeSeriebtn")->isEnabled(), unlocks);
        QCOMPARE(child<QPushButton>("writeSysbtn")->isEnabled(), unlocks);
    }

    // A new send delay is used only once the focus has left the pager; leaving it
    // also locks the Write buttons again.
    void pagerExitCommitsDelays()
    {
        auto *pager = child<QTabWidget>("AdvOfficePager1");
        pager->setCurrentWidget(child<QWidget>("AdvanceSettingsPage"));
        auto *sendTid = child<QSpinBox>("SendTid");
        sendTid->setFocus();
        QTRY_VERIFY(sendTid->hasFocus());
        QTest::keyRelease(sendTid, Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(child<QPushButton>("writeSysbtn")->isEnabled());

        sendTid->selectAll();
        QTest::keyClicks(sendTid, QStringLiteral("25"));
        child<QSpinBox>("Repittid")->setValue(250);
        child<QSpinBox>("RetDelayEd")->setValue(7);
        QCOMPARE(sendTid->value(), 25);
        // Moving inside the pager is no exit.
        child<QSpinBox>("Repittid")->setFocus();
        QTRY_VERIFY(child<QSpinBox>("Repittid")->hasFocus());
        QCOMPARE(m_win->core().link().delays().sendDelayMs, 3);
        QCOMPARE(m_win->core().link().delays().repeatDelayMs, 100);
        QVERIFY(child<QPushButton>("writeSysbtn")->isEnabled());

        child<QListWidget>("Terminal")->setFocus();
        QTRY_VERIFY(child<QListWidget>("Terminal")->hasFocus());
        QCOMPARE(m_win->core().link().delays(), (LinkDelays{25, 250, 7}));
        QVERIFY(!child<QPushButton>("writeSeriebtn")->isEnabled());
        QVERIFY(!child<QPushButton>("writeSysbtn")->isEnabled());
    }

    void aboutWindowsCloseByTheirOwnOk()
    {
        auto *about = child<QAction>("Om2");
        about->trigger();
        about->trigger();
        const auto boxes = m_win->findChildren<AboutBox *>();
        QCOMPARE(boxes.size(), 2);
        QPointer<AboutBox> first = boxes[0];
        QPointer<AboutBox> second = boxes[1];
        for (AboutBox *box : boxes) {
            QCOMPARE(box->windowTitle(), QStringLiteral("About"));
            QCOMPARE(box->size(), QSize(298, 213));
            QVERIFY(box->isVisible());
            QVERIFY(!box->isModal());
            QVERIFY(box->okButton->isDefault());
            QVERIFY(box->findChild<QLabel *>(QStringLiteral("ProductName"))->text() == QStringLiteral("Download Molvex"));
            QVERIFY(box->findChild<QLabel *>(QStringLiteral("Version"))->text() == QStringLiteral("Version 2.4"));
        }
        QTest::mouseClick(second->okButton, Qt::LeftButton);
        QTRY_VERIFY(second.isNull());
        QVERIFY(!first.isNull());
        QVERIFY(first->isVisible());
        QTest::mouseClick(first->okButton, Qt::LeftButton);
        QTRY_VERIFY(first.isNull());
        QVERIFY(m_win->isVisible());
    }

    void logTo_data()
    {
        QTest::addColumn<int>("targets");
        QTest::addColumn<bool>("inActivity");
        QTest::addColumn<bool>("inFinal");
        QTest::newRow("activity only") << int(ActivityLog) << true << false;
        QTest::newRow("final only") << int(FinalLog) << false << true;
        QTest::newRow("both") << int(ActivityLog | FinalLog) << true << true;
        QTest::newRow("none") << 0 << false << false;
    }
    void logTo()
    {
        QFETCH(int, targets);
        QFETCH(bool, inActivity);
        QFETCH(bool, inFinal);
        auto *terminal = child<QListWidget>("Terminal");
        auto *finale = child<QListWidget>("FinaleTerminal");
        // Enough earlier lines that the activity log has to scroll.
        for (int i = 0; i < 200; ++i)
            m_win->core().surface().logLine(QStringLiteral("line %1").arg(i));
        finale->addItem(QStringLiteral("earlier"));

        m_win->core().surface().logTo(QStringLiteral("File transfered OK"), LogTargets(targets));

        QCOMPARE(terminal->count(), inActivity ? 201 : 200);
        QCOMPARE(terminal->item(terminal->count() - 1)->text(),
                 inActivity ? QStringLiteral("File transfered OK") : QStringLiteral("line 199"));
        QCOMPARE(finale->count(), inFinal ? 2 : 1);
        QCOMPARE(finale->item(finale->count() - 1)->text(),
                 inFinal ? QStringLiteral("File transfered OK") : QStringLiteral("earlier"));
        // The newest activity line is in view.
        QTRY_COMPARE(terminal->verticalScrollBar()->value(), terminal->verticalScrollBar()->maximum());
        QVERIFY(terminal->verticalScrollBar()->maximum() > 0);
    }

    void terminalWindowToggles()
    {
        auto *entry = child<QAction>("Seterminal1");
        auto *terminal = child<QListWidget>("Terminal");
        auto *caption = child<QLabel>("TerminalLabel");
        entry->trigger();
        QVERIFY(!entry->isChecked());
        QVERIFY(!terminal->isVisible());
        QVERIFY(!caption->isVisible()); // the caption goes with its log
        QVERIFY(child<QLabel>("FinaleTerminalLabel")->isVisible());
        // Lines written while hidden are there when it shows again, the newest in view.
        for (int i = 0; i < 150; ++i)
            m_win->core().surface().logLine(QStringLiteral("hidden %1").arg(i));
        entry->trigger();
        QVERIFY(entry->isChecked());
        QVERIFY(terminal->isVisible());
        QVERIFY(caption->isVisible());
        QCOMPARE(terminal->count(), 150);
        QTRY_COMPARE(terminal->verticalScrollBar()->value(), terminal->verticalScrollBar()->maximum());
        QVERIFY(terminal->verticalScrollBar()->maximum() > 0);
    }

    // A line wider than its log stays whole: the item holds all of it, the view draws it
    // at its full width without "...", and the log scrolls sideways to its end. A short
    // line comes first, so a view that sized every line as its first one would cut it.
    void logLinesStayWhole_data()
    {
        QTest::addColumn<QString>("log");
        QTest::newRow("activity log") << "Terminal";
        QTest::newRow("final log") << "FinaleTerminal";
    }
    void logLinesStayWhole()
    {
        QFETCH(QString, log);
        auto *view = m_win->findChild<QListWidget *>(log);
        QVERIFY(view);
        auto write = [this, view](const QString &line) {
            if (view->objectName() == QLatin1String("Terminal"))
                m_win->core().surface().logLine(line);
            else
                m_win->core().surface().finalLine(line);
        };
        m_win->resize(m_win->minimumSize());
        write(QStringLiteral("Start download sysnr 09"));
        QCoreApplication::processEvents();
        const int scrollBefore = view->horizontalScrollBar()->maximum();

        QString line = QStringLiteral("Sendt: sR0912 Recieved ");
        while (line.size() < 300)
            line += QStringLiteral("0123456789ABCDEF");
        line += QStringLiteral(" END");
        write(line);
        QListWidgetItem *item = view->item(view->count() - 1);
        QCOMPARE(item->text(), line);
        QCOMPARE(view->textElideMode(), Qt::ElideNone);
        QVERIFY(!view->wordWrap());
        const int lineWidth = QFontMetrics(view->font()).horizontalAdvance(line);
        QVERIFY2(lineWidth > view->viewport()->width(), "the line must be wider than the log");
        QTRY_VERIFY2(view->visualItemRect(item).width() >= lineWidth,
                     qPrintable(QStringLiteral("%1 < %2").arg(view->visualItemRect(item).width()).arg(lineWidth)));
        QTRY_VERIFY(view->horizontalScrollBar()->maximum() > scrollBefore);
        QVERIFY(view->horizontalScrollBar()->maximum() + view->viewport()->width() >= lineWidth);
    }

    // Ctrl+C in the activity log copies the selected lines, in the log's order, however
    // they were selected.
    void copySelectedLines_data()
    {
        QTest::addColumn<QList<int>>("selected"); // rows, in the order they are selected
        QTest::addColumn<QString>("copied");
        QTest::newRow("one line") << QList<int>{2} << "line 2";
        QTest::newRow("two, chosen upwards") << QList<int>{3, 1} << "line 1\nline 3";
        QTest::newRow("a run") << QList<int>{0, 1, 2} << "line 0\nline 1\nline 2";
    }
    void copySelectedLines()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QString, copied);
        auto *terminal = child<QListWidget>("Terminal");
        for (int i = 0; i < 5; ++i)
            m_win->core().surface().logLine(QStringLiteral("line %1").arg(i));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        for (int row : selected)
            terminal->item(row)->setSelected(true);
        terminal->setCurrentRow(selected.first(), QItemSelectionModel::NoUpdate);
        QTest::keyClick(terminal, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // "Make download set" in the scan dialog: the set goes to the download page and the
    // activity log says what was made, after the dialog has closed.
    void scanDownloadSetIsNoted_data()
    {
        QTest::addColumn<QString>("setText");
        QTest::addColumn<QString>("typeCode");
        QTest::addColumn<QString>("typeName"); // the download page's type afterwards
        QTest::newRow("U4") << "1,2,7" << "U4" << "FerroOne Pro";
        QTest::newRow("another type") << "3-5,200" << "U2" << "Ferro One 2";
    }
    void scanDownloadSetIsNoted()
    {
        QFETCH(QString, setText);
        QFETCH(QString, typeCode);
        QFETCH(QString, typeName);
        bool made = false;
        QTimer::singleShot(0, this, [&] {
            if (auto *dialog = qobject_cast<ScanDialog *>(QApplication::activeModalWidget())) {
                emit dialog->downloadSetChosen(setText, typeCode);
                dialog->accept();
                made = true;
            }
        });
        child<QAction>("ScanLine1")->trigger();
        QVERIFY(made);
        QCOMPARE(child<QLineEdit>("SysnrSetEdit")->text(), setText);
        auto *types = child<QComboBox>("UnitTypeBox");
        QCOMPARE(types->currentText(), typeName);
        const QStringList lines = m_win->core().surface().activityLines();
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.last(), QStringLiteral("Download set %1 of type %2").arg(setText, typeCode));
    }

    void setDelayShowsAdvancedSettings()
    {
        child<QAction>("SetDelays1")->trigger();
        QCOMPARE(child<QTabWidget>("AdvOfficePager1")->currentWidget()->objectName(),
                 QStringLiteral("AdvanceSettingsPage"));
    }

    // "Write to file (Trace.txt)" drives both captures; each check box its own. Unchecking
    // "Comport log" switches the trace off while the menu entry stays checked.
    void captureSwitches()
    {
        auto *comportLog = child<QCheckBox>("LogCheckBox");
        auto *advanceLog = child<QCheckBox>("AdvanceCheckBox");
        child<QTabWidget>("AdvOfficePager1")->setCurrentWidget(child<QWidget>("AdvanceSettingsPage"));
        clickBox(comportLog);
        clickBox(advanceLog);
        child<QAction>("Skrivtiltilfil1")->trigger();
        clickBox(comportLog);
        QCOMPARE(m_port->events, QStringList({"trace on", "log on", "trace on", "log on", "trace off"}));
        QVERIFY(child<QAction>("Skrivtiltilfil1")->isChecked());
        QCOMPARE(m_port->logState(), CaptureState::On);

        child<QAction>("Skrivtiltilfil1")->trigger();
        QCOMPARE(m_port->traceState(), CaptureState::Off);
        QCOMPARE(m_port->logState(), CaptureState::Off);
    }

    void openLogDir_data()
    {
        QTest::addColumn<bool>("comportLog");
        QTest::addColumn<bool>("advanceLog");
        QTest::addColumn<QStringList>("dumped");
        QTest::newRow("both checked") << true << true << QStringList({"log dump", "trace dump"});
        QTest::newRow("Comport log") << true << false << QStringList({"trace dump"});
        QTest::newRow("none checked") << false << false << QStringList();
    }
    // The checked captures are written before the folder opens.
    void openLogDir()
    {
        QFETCH(bool, comportLog);
        QFETCH(bool, advanceLog);
        QFETCH(QStringList, dumped);
        child<QCheckBox>("LogCheckBox")->setChecked(comportLog);
        child<QCheckBox>("AdvanceCheckBox")->setChecked(advanceLog);
        QStringList eventsWhenOpened;
        QList<QUrl> opened;
        m_win->setUrlOpener([&](const QUrl &url) {
            eventsWhenOpened = m_port->events;
            opened << url;
            return true;
        });
        QTest::mouseClick(child<QPushButton>("AdvGlassButton1"), Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(QDir::currentPath() + QStringLiteral("/log"))}));
        QCOMPARE(eventsWhenOpened, dumped);
    }

    // Without a file manager "Open log dir" says where the folder is.
    void openLogDirWithoutFileManager()
    {
        m_win->setUrlOpener([](const QUrl &) { return false; });
        QString shown;
        QTimer::singleShot(0, m_win.get(), [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        QTest::mouseClick(child<QPushButton>("AdvGlassButton1"), Qt::LeftButton);
        QCOMPARE(shown, QStringLiteral("The log folder is ") + QDir::currentPath() + QStringLiteral("/log"));
    }

    // The window's edits reach the port control and the port.
    void comBoxAndSendType()
    {
        auto *com = child<QComboBox>("ComBx");
        com->setFocus();
        com->lineEdit()->selectAll();
        QTest::keyClicks(com->lineEdit(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(m_win->core().portControl().comText(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(m_port->device(), QStringLiteral("/dev/ttyUSB0"));
        com->lineEdit()->selectAll();
        QTest::keyClicks(com->lineEdit(), QStringLiteral("7"));
        QCOMPARE(m_port->device(), QStringLiteral("7"));
        // Choosing from the list is a change as well.
        m_win->core().portControl().setComItems({QStringLiteral("2"), QStringLiteral("4")});
        QCOMPARE(m_port->device(), QStringLiteral("7"));
        com->setCurrentIndex(1);
        QCOMPARE(m_win->core().portControl().comText(), QStringLiteral("4"));
        QCOMPARE(m_port->device(), QStringLiteral("4"));

        clickBox(child<QRadioButton>("Rs485ManySys"));
        QCOMPARE(m_win->core().portControl().sendType(), SendType::BySet);
        QCOMPARE(child<QLabel>("SysLabel")->text(), QStringLiteral("Download sett"));
        QVERIFY(shown("SysnrSetEdit"));
        QVERIFY(shown("Infolb"));
        QVERIFY(!shown("SysNum1"));

        clickBox(child<QRadioButton>("Rs485Serie"));
        QCOMPARE(m_win->core().portControl().sendType(), SendType::ByRestart);
        QVERIFY(!shown("Psysnr"));
        QVERIFY(shown("AutoReset"));
        QVERIFY(!shown("Warninglb"));
        clickBox(child<QCheckBox>("AutoReset"));
        QVERIFY(m_win->core().portControl().autoReset());
        QVERIFY(shown("Warninglb"));
        QVERIFY(shown("Warning2lb"));

        clickBox(child<QRadioButton>("Rs485Sys"));
        QVERIFY(!shown("Warninglb"));
        QVERIFY(!shown("AutoReset"));
        QVERIFY(shown("SysNum1"));
        QCOMPARE(child<QLabel>("SysLabel")->text(), QStringLiteral("Sys nr"));
    }

    // The baud box as the port control sees it: typed text reaches the port at the next
    // applyBaud(), which logs once; RS-232 turns the box to "9600" and disables it.
    void applyBaudFollowsTheBox()
    {
        auto *baud = child<QComboBox>("BaudBox");
        m_port->setBaud(9600);
        baud->setFocus();
        baud->lineEdit()->selectAll();
        QTest::keyClicks(baud->lineEdit(), QStringLiteral("115200"));
        QCOMPARE(m_port->baud(), 9600); // nothing reacts to the box itself
        m_win->core().portControl().applyBaud();
        m_win->core().portControl().applyBaud();
        QCOMPARE(m_port->baud(), 115200);
        auto *log = child<QListWidget>("Terminal");
        QCOMPARE(log->count(), 1);
        QCOMPARE(log->item(0)->text(), QStringLiteral("Set baud to  115200"));

        sendTypeViaHiddenRs232();
        QVERIFY(baud->isEnabled()); // the click alone changes nothing
        m_win->core().portControl().applyBaud();
        QCOMPARE(baud->currentText(), QStringLiteral("9600"));
        QVERIFY(!baud->isEnabled());
        QCOMPARE(m_port->baud(), 9600);
        QCOMPARE(log->item(log->count() - 1)->text(), QStringLiteral("Set baud to  9600"));
    }

    // Beside the version box: the chosen file's size, or what is wrong with it.
    void fileSummaryBesideTheVersion_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a clean file") << QByteArray(":0400000001020304F2\r\n:00000001FF\r\n")
                                      << "2 lines, 0.0 kB of data";
        QTest::newRow("a bad record") << QByteArray(":0400000001020304F3\r\n:00000001FF\r\n")
                                      << "not a clean Intel HEX file: line 1: record check sum F3, expected F2";
    }
    void fileSummaryBesideTheVersion()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        QFile firmware(QStringLiteral("U40305.HEX"));
        QVERIFY(firmware.open(QIODevice::WriteOnly));
        firmware.write(content);
        firmware.close();
        auto *types = child<QComboBox>("UnitTypeBox");
        types->setCurrentIndex(types->findText(QStringLiteral("FerroOne Pro")));
        QCOMPARE(child<QLabel>("FileSummarylb")->text(), shown);
        QFile::remove(QStringLiteral("U40305.HEX"));
    }

    void downloadRequestFromTheControls_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<bool>("autoReset");
        QTest::addColumn<SendType>("sendType");
        QTest::newRow("RS 485 sys nr.") << "Rs485Sys" << false << SendType::BySysNr;
        QTest::newRow("RS 485 many sys nr.") << "Rs485ManySys" << false << SendType::BySet;
        QTest::newRow("Download by restart, automatic reset") << "Rs485Serie" << true << SendType::ByRestart;
    }
    // "Download to Unit" describes the run by the controls as they stand, the delays
    // included; the link engine gets those only when the focus leaves the pager.
    void downloadRequestFromTheControls()
    {
        QFETCH(QString, radio);
        QFETCH(bool, autoReset);
        QFETCH(SendType, sendType);
        chooseOneLineFirmware();
        child<QComboBox>("ComBx")->setEditText(QStringLiteral("7"));
        auto *baud = child<QComboBox>("BaudBox");
        baud->setCurrentIndex(baud->findText(QStringLiteral("115200")));
        clickBox(child<QRadioButton>(qPrintable(radio)));
        if (autoReset)
            clickBox(child<QCheckBox>("AutoReset"));
        child<QSpinBox>("SysNum1")->setValue(17);
        child<QLineEdit>("SysnrSetEdit")->setText(QStringLiteral("1,3-5"));
        child<QLineEdit>("SerieEdit")->setText(QStringLiteral("AB12CD"));
        child<QSpinBox>("SendTid")->setValue(5);
        child<QSpinBox>("Repittid")->setValue(150);
        child<QSpinBox>("RetDelayEd")->setValue(4);

        const DownloadRequest request = m_win->downloadRequest();
        QCOMPARE(request.port, QString()); // the COM box's edit has moved the port already
        QCOMPARE(m_port->device(), QStringLiteral("7"));
        QCOMPARE(request.baud, QStringLiteral("115200"));
        QCOMPARE(request.typeName, QStringLiteral("FerroOne Pro"));
        QCOMPARE(request.typeCode, QStringLiteral("U4"));
        QCOMPARE(request.versionText, QStringLiteral("0305"));
        QCOMPARE(request.firmwareFile, QStringLiteral("U40305.HEX"));
        QCOMPARE(request.sendType, sendType);
        QCOMPARE(request.sysNr, 17);
        QCOMPARE(request.setText, QStringLiteral("1,3-5"));
        QCOMPARE(request.serialField, QStringLiteral("AB12CD"));
        QCOMPARE(request.autoReset, autoReset);
        QCOMPARE(request.delays, (LinkDelays{5, 150, 4}));
        QCOMPARE(request.sameVersionAnswer, PresetAnswer::Ask);
        QCOMPARE(m_win->core().link().delays(), LinkDelays());
        QFile::remove(QStringLiteral("U40305.HEX"));
    }

    void newUnitType_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    // "New unit type": OK appends the name to the type box and the trimmed code to the
    // code list; Cancel changes nothing.
    void newUnitType()
    {
        QFETCH(bool, ok);
        bool dialogSeen = false;
        QTimer::singleShot(0, m_win.get(), [&] {
            auto *dialog = qobject_cast<NewUnitTypeDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialogSeen = dialog->objectName() == QStringLiteral("NewUnitForm");
            dialog->codeEdit->setText(QStringLiteral(" U7 "));
            dialog->nameEdit->setText(QStringLiteral("Test unit"));
            ok ? dialog->accept() : dialog->reject();
        });
        child<QAction>("LagNyUnittype1")->trigger();
        QVERIFY(dialogSeen);
        auto *types = child<QComboBox>("UnitTypeBox");
        QCOMPARE(types->count(), ok ? 6 : 5);
        QCOMPARE(m_win->core().unitTypes().types().size(), ok ? 6 : 5);
        if (ok) {
            QCOMPARE(types->itemText(5), QStringLiteral("Test unit"));
            QCOMPARE(m_win->core().unitTypes().types().last().code, QStringLiteral("U7"));
        }
        QCOMPARE(types->currentIndex(), -1);
    }

    void closeMenuClosesCleanly()
    {
        QTest::keyRelease(child<QListWidget>("Terminal"), Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier);
        child<QCheckBox>("LogCheckBox")->setChecked(true);
        m_win->core().surface().logTo(QStringLiteral("a line"), ActivityLog | FinalLog);
        child<QComboBox>("UnitTypeBox")->setCurrentIndex(2);
        QPointer<AboutBox> about;
        child<QAction>("Om2")->trigger();
        about = m_win->findChild<AboutBox *>();
        QVERIFY(about);

        child<QAction>("Avslutt1")->trigger();
        QVERIFY(!m_win->isVisible());
        QCOMPARE(child<QListWidget>("Terminal")->count(), 0);
        QCOMPARE(child<QListWidget>("FinaleTerminal")->count(), 0);
        QVERIFY(!child<QPushButton>("writeSeriebtn")->isEnabled());
        QVERIFY(!child<QPushButton>("writeSysbtn")->isEnabled());
        QCOMPARE(m_win->savedUnitTypeIndex(), 2);
        QCOMPARE(m_port->events, QStringList({"trace dump"}));
        QTRY_VERIFY(about.isNull());
    }

    // Closing while "Download to Unit" waits for a unit: the window stays until the
    // handler has returned and the run has ended, then closes.
    void closeDuringRunWaitsForTheRun()
    {
        chooseOneLineFirmware();

        bool visibleAfterClose = false;
        bool lastBtnLocked = false;
        QTimer::singleShot(400, m_win.get(), [&] {
            lastBtnLocked = !child<QPushButton>("LastBtn")->isEnabled();
            m_win->close();
            visibleAfterClose = m_win->isVisible();
        });
        QTest::mouseClick(child<QPushButton>("LastBtn"), Qt::LeftButton);
        QVERIFY(lastBtnLocked);
        QVERIFY(visibleAfterClose);
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->isVisible(), 20000);
        QVERIFY(!m_win->core().downloader().isRunning());
        QVERIFY(m_win->core().downloader().outcome().stopped); // the close stopped the run
        QFile::remove(QStringLiteral("U40305.HEX"));
    }

    // SIGTERM, SIGHUP and SIGINT close the window as its close does, from the event loop:
    // a run under way is stopped and the window waits for its end.
    void signalClosesTheWindow_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("duringRun");
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGTERM during a run") << SIGTERM << true;
    }
    void signalClosesTheWindow()
    {
        QFETCH(int, signo);
        QFETCH(bool, duringRun);
        SignalWatcher watcher({SIGINT, SIGTERM, SIGHUP});
        m_win->closeOnSignals(watcher);

        bool visibleAfterRaise = false;
        auto raiseIt = [&] {
            ::raise(signo);
            visibleAfterRaise = m_win->isVisible();
        };
        if (duringRun) {
            chooseOneLineFirmware();
            QTimer::singleShot(400, m_win.get(), raiseIt);
            QTest::mouseClick(child<QPushButton>("LastBtn"), Qt::LeftButton);
            QFile::remove(QStringLiteral("U40305.HEX"));
        } else {
            raiseIt();
        }
        QVERIFY(visibleAfterRaise);
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->isVisible(), 20000);
        QCOMPARE(m_win->closeSignal(), signo);
        QVERIFY(!m_win->core().downloader().isRunning());
        QCOMPARE(m_win->core().downloader().outcome().stopped, duringRun);
    }

    // A run refused before its first frame leaves the window as it was before the click.
    void refusedRunLeavesTheWindowAsItWas_data()
    {
        QTest::addColumn<QString>("setText");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("set in the wrong format") << "1,x" << true << "Sett is wrong format";
        QTest::newRow("unreadable file") << "1" << false << "Error while Loading file";
    }
    void refusedRunLeavesTheWindowAsItWas()
    {
        QFETCH(QString, setText);
        QFETCH(bool, fileThere);
        QFETCH(QString, refusal);
        chooseOneLineFirmware();
        if (!fileThere)
            QFile::remove(QStringLiteral("U40305.HEX"));
        clickBox(child<QRadioButton>("Rs485ManySys"));
        child<QLineEdit>("SysnrSetEdit")->setText(setText);
        auto *pager = child<QTabWidget>("AdvOfficePager1");
        auto *bar = child<QProgressBar>("Progress");
        const int value = bar->value();
        const int maximum = bar->maximum();

        QTest::mouseClick(child<QPushButton>("LastBtn"), Qt::LeftButton);
        QTRY_VERIFY(!m_win->core().downloader().isRunning());

        QVERIFY(m_win->core().downloader().outcome().refused);
        QVERIFY(m_win->core().surface().activityLines().contains(refusal));
        QVERIFY(!shown("StoppBt"));
        QVERIFY(child<QPushButton>("LastBtn")->isEnabled());
        for (const char *page : {"ResusPage", "AdvanceSettingsPage"})
            QVERIFY2(pager->isTabEnabled(pager->indexOf(child<QWidget>(page))), page);
        QCOMPARE(bar->value(), value);
        QCOMPARE(bar->maximum(), maximum);
        QVERIFY(!shown("Bootuplb"));
        QFile::remove(QStringLiteral("U40305.HEX"));
    }

    // "Stop Sending" is said in both logs; the bar stays where the work stood, and the
    // boot-up labels are empty.
    void stopIsLoggedInBothLogs()
    {
        chooseOneLineFirmware();
        QTimer::singleShot(400, m_win.get(), [&] { QTest::mouseClick(child<QPushButton>("StoppBt"), Qt::LeftButton); });
        QTest::mouseClick(child<QPushButton>("LastBtn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->core().downloader().isRunning(), 20000);
        QVERIFY(m_win->core().downloader().outcome().stopped);
        QCOMPARE(m_win->core().surface().activityLines().count(QStringLiteral("Transfer stopped")), 1);
        QStringList finals;
        auto *finale = child<QListWidget>("FinaleTerminal");
        for (int row = 0; row < finale->count(); ++row)
            finals << finale->item(row)->text();
        QCOMPARE(finals.count(QStringLiteral("Transfer stopped")), 1);
        auto *bar = child<QProgressBar>("Progress");
        QCOMPARE(bar->maximum(), 1);
        QCOMPARE(bar->value(), 0); // nothing of the file was sent
        QVERIFY(!shown("StoppBt"));
        QVERIFY(!shown("Bootuplb"));
        QVERIFY(!shown("Bootuptimelb"));
        QCOMPARE(child<QLabel>("Bootuptimelb")->text(), QString());
        QFile::remove(QStringLiteral("U40305.HEX"));
    }

    // The "Com type" buttons wait for the end of a run: the panel and the baud box keep
    // showing the run's send type.
    void sendTypeStaysDuringARun()
    {
        chooseOneLineFirmware();

        bool groupLocked = false;
        bool typeKept = false;
        QTimer::singleShot(400, m_win.get(), [&] {
            groupLocked = !child<QGroupBox>("ComTypeGroup")->isEnabled();
            clickBox(child<QRadioButton>("Rs485ManySys"));
            typeKept = m_win->core().portControl().sendType() == SendType::BySysNr;
            QTest::mouseClick(child<QPushButton>("StoppBt"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>("LastBtn"), Qt::LeftButton);
        QVERIFY(groupLocked);
        QVERIFY(typeKept);
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->core().downloader().isRunning(), 20000);
        QVERIFY(child<QGroupBox>("ComTypeGroup")->isEnabled());
        QFile::remove(QStringLiteral("U40305.HEX"));
    }

    // The table shows the model: headers, cells written by the operations, the label.
    void unitInfoGridShowsTheModel()
    {
        auto *grid = child<QTableWidget>("UnitStringGrid");
        const QStringList headers{"Unit:", "Read String", "Write String", "Status"};
        for (int col = 0; col < headers.size(); ++col)
            QCOMPARE(grid->horizontalHeaderItem(col)->text(), headers[col]);
        const QList<std::pair<int, QString>> rowTitles{{1, "Serial nr"}, {2, "Sys nr"},      {3, "Versjon nr"},
                                                       {4, "Checksum 1"}, {5, "Checksum 2"}, {6, ""},
                                                       {7, "Res nr 1"},   {40, "Res nr 34"}};
        for (const auto &[row, title] : rowTitles)
            QCOMPARE(grid->item(row, 0)->text(), title);
        for (int row = 1; row < grid->rowCount(); ++row) {
            for (int col = 1; col < grid->columnCount(); ++col)
                QVERIFY(grid->item(row, col)->text().isEmpty());
        }

        IdentityGrid &model = m_win->core().identityGrid();
        model.setText(7, IdentityGrid::ReadString, QStringLiteral("000018"));
        model.setText(7, IdentityGrid::Status, IdentityGrid::kOk);
        model.setText(2, IdentityGrid::ReadString, QStringLiteral("05"));
        QCOMPARE(grid->item(7, 1)->text(), QStringLiteral("000018"));
        QCOMPARE(grid->item(7, 3)->text(), QStringLiteral("OK"));
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("05"));
        // Showing a cell is no edit of the person's: the model keeps its text.
        QCOMPARE(model.text(2, IdentityGrid::ReadString), QStringLiteral("05"));

        auto *info = child<QLabel>("Read_write_Informationlb");
        QCOMPARE(info->text(), QString());
        model.setInformation(QStringLiteral("Res nr 3 of 34"));
        QCOMPARE(info->text(), QStringLiteral("Res nr 3 of 34"));
        model.setInformation(QString());
        QCOMPARE(info->text(), QString());
    }

    // Typing into a cell and Return: only the cells of the edit rule take the text,
    // and what they take goes into the model.
    void unitInfoGridEditRule_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("editable");
        QTest::newRow("Serial nr, Read String") << 1 << 1 << true;
        QTest::newRow("Sys nr, Read String") << 2 << 1 << true;
        QTest::newRow("Versjon nr, Read String") << 3 << 1 << false;
        QTest::newRow("Checksum 2, Read String") << 5 << 1 << false;
        QTest::newRow("Res nr 1, Read String") << 7 << 1 << false;
        QTest::newRow("Serial nr, Write String") << 1 << 2 << true;
        QTest::newRow("blank row, Write String") << 6 << 2 << true;
        QTest::newRow("Res nr 34, Write String") << 40 << 2 << true;
        QTest::newRow("Sys nr, Status") << 2 << 3 << false;
        QTest::newRow("Res nr 34, Status") << 40 << 3 << false;
        QTest::newRow("row header Sys nr") << 2 << 0 << false;
    }
    void unitInfoGridEditRule()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, editable);
        QTableWidget *grid = showUnitInfoGrid();
        QCOMPARE(bool(grid->item(row, column)->flags() & Qt::ItemIsEditable), editable);

        const QString before = grid->item(row, column)->text();
        grid->scrollToItem(grid->item(row, column));
        grid->setCurrentCell(row, column);
        // The first key opens the editor of an editable cell; the rest go where the focus is.
        for (const char key : {'4', '2'})
            QTest::keyClick(QApplication::focusWidget(), key);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The editor hands its text over from the event loop.
        QTRY_COMPARE(grid->item(row, column)->text(), editable ? QStringLiteral("42") : before);
        QCOMPARE(m_win->core().identityGrid().text(row, column), editable ? QStringLiteral("42") : before);
    }

    // A click on a cell selects its row's resource (row - 6, whatever the column).
    void unitInfoSelectionSetsTheResource_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("resource");
        QTest::newRow("Res nr 1") << 7 << 1 << 1;
        QTest::newRow("Res nr 34, Status") << 40 << 3 << 34;
        QTest::newRow("Res nr 8, Write String") << 14 << 2 << 8;
        QTest::newRow("Sys nr") << 2 << 1 << -4;
        QTest::newRow("blank row") << 6 << 3 << 0;
    }
    void unitInfoSelectionSetsTheResource()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, resource);
        QTableWidget *grid = showUnitInfoGrid();
        // From another row first, so that the click is a change of the current cell.
        clickCell(grid, 3, 1);
        clickCell(grid, row, column);
        QCOMPARE(grid->currentRow(), row);
        QCOMPARE(m_win->core().identityGrid().selectedResource(), resource);
    }

    // "Read entered resurs" reads the selected row's resource; a row that is none
    // sends nothing.
    void readEnteredResourceUsesTheSelection_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("frame"); // the frame's pattern; empty: nothing sent
        QTest::addColumn<QString>("information");
        QTest::newRow("Checksum 1 row") << 4 << QString() << "You Need to select a res nr to read";
        QTest::newRow("Res nr 8") << 14 << "^(sR.{4}ccFF26123456e)+$" << "";
    }
    void readEnteredResourceUsesTheSelection()
    {
        QFETCH(int, row);
        QFETCH(QString, frame);
        QFETCH(QString, information);
        clickCell(showUnitInfoGrid(), row, 1);
        child<QPushButton>("ReadresBtn")->click();
        if (frame.isEmpty())
            QVERIFY(m_port->sent.isEmpty());
        else
            QVERIFY2(QRegularExpression(frame).match(QString::fromLatin1(m_port->sent)).hasMatch(), m_port->sent);
        QCOMPARE(child<QLabel>("Read_write_Informationlb")->text(), information);
        const int resourceRow = row < 7 ? -1 : row;
        if (resourceRow > 0)
            QCOMPARE(child<QTableWidget>("UnitStringGrid")->item(resourceRow, 3)->text(), QStringLiteral("Error"));
        QVERIFY(!m_port->isOpen());
    }

    // Row 2 "Write" takes the code of the chosen unit type: "D2" writes with "o" and
    // field "D2", any other type or none with "n" and "39".
    void writeSysNrTakesTheUnitType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("frame");
        QTest::newRow("KVT 2000 Panel (D2)") << "KVT 2000 Panel" << "^(so.{4}07FFD2482913e)+$";
        QTest::newRow("FerroOne Pro (U4)") << "FerroOne Pro" << "^(sn.{4}07FF39482913e)+$";
        QTest::newRow("no type chosen") << "" << "^(sn.{4}07FF39482913e)+$";
    }
    void writeSysNrTakesTheUnitType()
    {
        QFETCH(QString, type);
        QFETCH(QString, frame);
        auto *types = child<QComboBox>("UnitTypeBox");
        types->setCurrentIndex(types->findText(type));
        IdentityGrid &model = m_win->core().identityGrid();
        model.setText(IdentityGrid::SerialRow, IdentityGrid::ReadString, QStringLiteral("482913"));
        model.setText(IdentityGrid::SysNrRow, IdentityGrid::WriteString, QStringLiteral("7"));
        auto *write = child<QPushButton>("writeSysbtn");
        write->click();
        QVERIFY(m_port->sent.isEmpty()); // locked until the service chord
        QTest::keyRelease(child<QListWidget>("Terminal"), Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(write->isEnabled());
        write->click();
        QVERIFY2(QRegularExpression(frame).match(QString::fromLatin1(m_port->sent)).hasMatch(), m_port->sent);
        QCOMPARE(model.text(IdentityGrid::SysNrRow, IdentityGrid::Status), IdentityGrid::kError);
    }

    // While "Read all resurses" runs every exchange button is locked, the Write buttons
    // too; "Stop reading" stays live and ends the run before its next read.
    void readAllLocksThePageAndStops()
    {
        QTableWidget *grid = showUnitInfoGrid();
        Q_UNUSED(grid);
        QTest::keyRelease(child<QListWidget>("Terminal"), Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier);
        const char *locked[] = {"BitBtn1", "writeSeriebtn", "BitBtn6", "writeSysbtn", "BitBtn8",
                                "BitBtn3", "BitBtn4", "ReadresBtn", "BitBtn11", "ReadAllbtn", "LastBtn"};
        auto *stop = child<QPushButton>("StopReadAllBtn");
        QCOMPARE(stop->text(), QStringLiteral("Stop reading"));
        QVERIFY(!shown("StopReadAllBtn"));

        QStringList stillEnabled;
        bool stopLive = false;
        QString information;
        int progressValue = -1;
        int progressMaximum = -1;
        QTimer::singleShot(300, m_win.get(), [&] {
            for (const char *name : locked) {
                if (child<QPushButton>(name)->isEnabled())
                    stillEnabled << QLatin1String(name);
            }
            // A click on a locked button starts nothing.
            child<QPushButton>("BitBtn6")->click();
            stopLive = shown("StopReadAllBtn") && stop->isEnabled();
            information = child<QLabel>("Read_write_Informationlb")->text();
            progressValue = child<QProgressBar>("Progress")->value();
            progressMaximum = child<QProgressBar>("Progress")->maximum();
            QTest::mouseClick(stop, Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>("ReadAllbtn"), Qt::LeftButton);

        QCOMPARE(stillEnabled, QStringList());
        QVERIFY(stopLive);
        QCOMPARE(information, QStringLiteral("Res nr 1 of 34"));
        QCOMPARE(progressValue, 1);
        QCOMPARE(progressMaximum, 34);
        // Only resource 1 was asked for, never the system number.
        QVERIFY2(QRegularExpression("^(sR.{4}ccFF18123456e)+$").match(QString::fromLatin1(m_port->sent)).hasMatch(),
                 m_port->sent);
        QVERIFY(m_win->core().surface().activityLines().contains(QStringLiteral("Read all resurses stopped before res nr 2")));
        QCOMPARE(m_win->core().identityGrid().text(7, IdentityGrid::Status), IdentityGrid::kError);
        QCOMPARE(m_win->core().identityGrid().text(8, IdentityGrid::Status), QString());

        QVERIFY(!shown("StopReadAllBtn"));
        for (const char *name : locked)
            QVERIFY2(child<QPushButton>(name)->isEnabled(), name);
        QCOMPARE(child<QLabel>("Read_write_Informationlb")->text(), QString());
        // The bar stays where the reading stopped, and the result beside it says so.
        QCOMPARE(child<QProgressBar>("Progress")->value(), 1);
        QCOMPARE(child<QProgressBar>("Progress")->maximum(), 34);
        QVERIFY(shown("ResultPanel"));
        QCOMPARE(child<QLabel>("ResultText")->text(), QStringLiteral("Stopped: 0 of 34 resources read; failed: res nr 1"));
        QVERIFY(!m_port->isOpen());
    }

    void simulatedLineCaption()
    {
        m_win->setSimulatedLine(true);
        QCOMPARE(m_win->windowTitle(), QStringLiteral("Downloading system for Molvex  V2.6 (simulated line)"));
        m_win->setSimulatedLine(false);
        QCOMPARE(m_win->windowTitle(), QStringLiteral("Downloading system for Molvex  V2.6"));
    }
};

int main(int argc, char *argv[])
{
    // The window makes log/ in the scratch working directory.
    test::WindowTestPlace place(QStringLiteral("UnitDown_V2.ini"));

    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_win_mainwindow.moc"
