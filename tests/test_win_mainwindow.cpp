// The main window on the offscreen platform: start-up state, the service chord, the
// pager's exit, the About windows, the logs, the menus and closing.

#include "app/aboutbox.h"
#include "app/mainwindow.h"
#include "app/newunittypedialog.h"
#include "session/signalwatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>

using namespace molvex;

namespace {

QString stateName(CaptureState s)
{
    switch (s) {
    case CaptureState::Off: return QStringLiteral("off");
    case CaptureState::On: return QStringLiteral("on");
    case CaptureState::Dump: return QStringLiteral("dump");
    }
    return {};
}

// A port on which nothing ever answers; it records what the window asks of it.
class FakePort : public Port {
public:
    void open() override { m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    QString device() const override { return m_device; }
    void setDevice(const QString &device) override { m_device = device; }
    int baud() const override { return m_baud; }
    void setBaud(int baud) override { m_baud = baud; }
    int outFree() const override { return 4096; }
    void put(const QByteArray &bytes) override { sent += bytes; }
    int bytesAvailable() const override { return 0; }
    char getChar() override { return 0; }
    void flushIn() override {}
    void flushOut() override {}
    void setTraceState(CaptureState s) override
    {
        m_trace = s;
        events << QStringLiteral("trace ") + stateName(s);
    }
    void setLogState(CaptureState s) override
    {
        m_log = s;
        events << QStringLiteral("log ") + stateName(s);
    }
    CaptureState traceState() const override { return m_trace; }
    CaptureState logState() const override { return m_log; }

    QStringList events;
    QByteArray sent;

private:
    bool m_open = false;
    QString m_device = QStringLiteral("1");
    int m_baud = 57600;
    CaptureState m_trace = CaptureState::Off;
    CaptureState m_log = CaptureState::Off;
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_win;
    FakePort *m_port = nullptr;

    template <class T>
    T *child(const char *name)
    {
        T *w = m_win->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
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
        QCOMPARE(m_win->portControl().sendType(), SendType::Rs232);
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
    static void clickBox(QAbstractButton *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

private slots:
    void init()
    {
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
        QCOMPARE(m_win->portControl().sendType(), SendType::BySysNr);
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
        QCOMPARE(m_win->link().delays().sendDelayMs, 3);
        QCOMPARE(m_win->link().delays().repeatDelayMs, 100);
        QCOMPARE(m_win->link().delays().returnDelay, 3);
        QVERIFY(!m_win->downloader().isRunning());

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
        QCOMPARE(m_win->link().delays().sendDelayMs, 3);
        QCOMPARE(m_win->link().delays().repeatDelayMs, 100);
        QVERIFY(child<QPushButton>("writeSysbtn")->isEnabled());

        child<QListWidget>("Terminal")->setFocus();
        QTRY_VERIFY(child<QListWidget>("Terminal")->hasFocus());
        QCOMPARE(m_win->link().delays(), (LinkDelays{25, 250, 7}));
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
            m_win->surface().logLine(QStringLiteral("line %1").arg(i));
        finale->addItem(QStringLiteral("earlier"));

        m_win->surface().logTo(QStringLiteral("File transfered OK"), LogTargets(targets));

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
        entry->trigger();
        QVERIFY(!entry->isChecked());
        QVERIFY(!terminal->isVisible());
        // Lines written while hidden are there when it shows again, the newest in view.
        for (int i = 0; i < 150; ++i)
            m_win->surface().logLine(QStringLiteral("hidden %1").arg(i));
        entry->trigger();
        QVERIFY(entry->isChecked());
        QVERIFY(terminal->isVisible());
        QCOMPARE(terminal->count(), 150);
        QTRY_COMPARE(terminal->verticalScrollBar()->value(), terminal->verticalScrollBar()->maximum());
        QVERIFY(terminal->verticalScrollBar()->maximum() > 0);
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

    // The window's edits reach the port control and the port.
    void comBoxAndSendType()
    {
        auto *com = child<QComboBox>("ComBx");
        com->setFocus();
        com->lineEdit()->selectAll();
        QTest::keyClicks(com->lineEdit(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(m_win->portControl().comText(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(m_port->device(), QStringLiteral("/dev/ttyUSB0"));
        com->lineEdit()->selectAll();
        QTest::keyClicks(com->lineEdit(), QStringLiteral("7"));
        QCOMPARE(m_port->device(), QStringLiteral("7"));
        // Choosing from the list is a change as well.
        m_win->portControl().setComItems({QStringLiteral("2"), QStringLiteral("4")});
        QCOMPARE(m_port->device(), QStringLiteral("7"));
        com->setCurrentIndex(1);
        QCOMPARE(m_win->portControl().comText(), QStringLiteral("4"));
        QCOMPARE(m_port->device(), QStringLiteral("4"));

        clickBox(child<QRadioButton>("Rs485ManySys"));
        QCOMPARE(m_win->portControl().sendType(), SendType::BySet);
        QCOMPARE(child<QLabel>("SysLabel")->text(), QStringLiteral("Download sett"));
        QVERIFY(shown("SysnrSetEdit"));
        QVERIFY(shown("Infolb"));
        QVERIFY(!shown("SysNum1"));

        clickBox(child<QRadioButton>("Rs485Serie"));
        QCOMPARE(m_win->portControl().sendType(), SendType::ByRestart);
        QVERIFY(!shown("Psysnr"));
        QVERIFY(shown("AutoReset"));
        QVERIFY(!shown("Warninglb"));
        clickBox(child<QCheckBox>("AutoReset"));
        QVERIFY(m_win->portControl().autoReset());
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
        m_win->portControl().applyBaud();
        m_win->portControl().applyBaud();
        QCOMPARE(m_port->baud(), 115200);
        auto *log = child<QListWidget>("Terminal");
        QCOMPARE(log->count(), 1);
        QCOMPARE(log->item(0)->text(), QStringLiteral("Set baud to  115200"));

        sendTypeViaHiddenRs232();
        QVERIFY(baud->isEnabled()); // the click alone changes nothing
        m_win->portControl().applyBaud();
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
        QCOMPARE(m_win->link().delays(), LinkDelays());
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
        QCOMPARE(m_win->unitTypes().types().size(), ok ? 6 : 5);
        if (ok) {
            QCOMPARE(types->itemText(5), QStringLiteral("Test unit"));
            QCOMPARE(m_win->unitTypes().types().last().code, QStringLiteral("U7"));
        }
        QCOMPARE(types->currentIndex(), -1);
    }

    void closeMenuClosesCleanly()
    {
        QTest::keyRelease(child<QListWidget>("Terminal"), Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier);
        child<QCheckBox>("LogCheckBox")->setChecked(true);
        m_win->surface().logTo(QStringLiteral("a line"), ActivityLog | FinalLog);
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
        QVERIFY(!m_win->downloader().isRunning());
        QVERIFY(m_win->downloader().outcome().stopped); // the close stopped the run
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
        QVERIFY(!m_win->downloader().isRunning());
        QCOMPARE(m_win->downloader().outcome().stopped, duringRun);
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
            typeKept = m_win->portControl().sendType() == SendType::BySysNr;
            QTest::mouseClick(child<QPushButton>("StoppBt"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>("LastBtn"), Qt::LeftButton);
        QVERIFY(groupLocked);
        QVERIFY(typeKept);
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->downloader().isRunning(), 20000);
        QVERIFY(child<QGroupBox>("ComTypeGroup")->isEnabled());
        QFile::remove(QStringLiteral("U40305.HEX"));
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
    // Offscreen, with a private runtime directory and a scratch working directory
    // (the window makes log/ there).
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_win_mainwindow.moc"
