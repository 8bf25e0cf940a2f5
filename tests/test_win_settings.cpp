// The settings file on the offscreen platform: what the window leaves is back at the
// next start, a newer program discards it, and a file that is damaged, holds values the
// window cannot use or cannot be written never keeps the window from starting or closing.

#include "app/mainwindow.h"
#include "app/settingsfile.h"
#include "session/signalwatcher.h"
#include "windowtesting.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <csignal>
#include <sys/stat.h>

using namespace molvex;

namespace {

using FakePort = test::WindowPort;

// Truncates any earlier content. A failed open is recorded by QVERIFY, which returns from this
// helper only.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// Each test starts with no settings file at the path (init), makes windows with open() and ends
// them with closeAndDestroy(), whose close is what writes the file.
class TestWinSettings : public QObject {
    Q_OBJECT

private:
    // One window at a time: open() replaces it, and resetting it without a close destroys it
    // without writing the file.
    std::unique_ptr<MainWindow> m_win;
    // Taken from MOLVEX_SETTINGS_FILE in init, so every test reads and writes the same path.
    QString m_path;

    // Writes the settings file as content, newer than a program file made in dir that
    // the window then takes for itself: the file is read at the next open().
    void writeNewerThanProgram(const QTemporaryDir &dir, const QByteArray &content)
    {
        const QString program = dir.filePath(QStringLiteral("old.exe"));
        writeFile(program, "old program");
        // The wait puts the settings file's modification time after the program file's, which is
        // what makes the file count as newer at the next start.
        QTest::qWait(30);
        writeFile(m_path, content);
        // Set last, so the next window compares the settings file with this program file and not
        // with one left from an earlier test.
        qputenv("MOLVEX_PROGRAM_FILE", program.toLocal8Bit());
    }

    template <class T>
    T *child(const char *name)
    {
        return test::namedChild<T>(m_win.get(), name);
    }
    // The window reads the settings file while it is built, so whatever is at the path before this
    // call decides what the window starts with.
    void open()
    {
        m_win = std::make_unique<MainWindow>(std::make_unique<FakePort>());
        m_win->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
    }
    // Closes as the person does (the close writes the file), then destroys.
    void closeAndDestroy()
    {
        // close() returns true only when the window accepted the close.
        QVERIFY(m_win->close());
        m_win.reset();
    }
    // The lines the window's surface has shown; the tests count them to see that a start or a
    // close reported exactly one problem, or none.
    QStringList activityLines() { return m_win->core().surface().activityLines(); }
    // Every line edit whose name starts with edtCalendar, in the order findChildren gives them;
    // roundTripsEveryItem expects 30 of them, the delay and the system number included.
    QStringList calendarEditNames()
    {
        QStringList names;
        for (const QLineEdit *edit : m_win->findChildren<QLineEdit *>()) {
            if (edit->objectName().startsWith(QLatin1String("edtCalendar")))
                names << edit->objectName();
        }
        return names;
    }
    QStringList typeBoxItems()
    {
        auto *box = child<QComboBox>("UnitTypeBox");
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }

private slots:
    // MOLVEX_PROGRAM_FILE is cleared so that a program file from an earlier test cannot make this
    // test's file look outdated and be deleted.
    void init()
    {
        m_path = qEnvironmentVariable("MOLVEX_SETTINGS_FILE");
        QFile::remove(m_path);
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        qunsetenv("MOLVEX_PROGRAM_FILE");
    }
    // A directory at the path, made by the unwritable-file tests, goes too, and so do the two HEX
    // files that roundTripsEveryItem writes into the working directory.
    void cleanup()
    {
        m_win.reset();
        QFile::remove(m_path);
        QDir(m_path).removeRecursively();
        QFile::remove(QStringLiteral("U40305.HEX"));
        QFile::remove(QStringLiteral("U40306.HEX"));
    }

    // Every kept control is given a value other than its default, the window is closed, the file's
    // text is checked for what must and must not be in it, and a new window must show the same
    // values both in its widgets and in the core they drive.
    void roundTripsEveryItem()
    {
        // With these two files present, index 1 of the file box reads "0306" after the restart.
        writeFile(QStringLiteral("U40305.HEX"), ":00000001FF\r\n");
        writeFile(QStringLiteral("U40306.HEX"), ":00000001FF\r\n");
        open();
        // Nothing is written at start: the file appears only at the first close.
        QVERIFY(!QFile::exists(m_path));
        // Index 2 of the type box is U4.
        child<QComboBox>("UnitTypeBox")->setCurrentIndex(2);
        QCOMPARE(m_win->core().unitTypes().typeCode(), QStringLiteral("U4"));
        child<QComboBox>("FilBox")->setCurrentIndex(1);
        child<QComboBox>("ComBx")->setEditText(QStringLiteral("7"));
        auto *baud = child<QComboBox>("BaudBox");
        baud->setCurrentIndex(baud->findText(QStringLiteral("115200")));
        child<QRadioButton>("Rs485Serie")->click();
        child<QCheckBox>("AutoReset")->click();
        child<QSpinBox>("SysNum1")->setValue(42);
        child<QLineEdit>("SysnrSetEdit")->setText(QStringLiteral("3,4,9-12"));
        child<QLineEdit>("SerieEdit")->setText(QStringLiteral("a1b2c3"));
        child<QSpinBox>("SendTid")->setValue(11);
        child<QSpinBox>("Repittid")->setValue(222);
        child<QSpinBox>("RetDelayEd")->setValue(3333);
        child<QCheckBox>("LogCheckBox")->click();
        child<QCheckBox>("AdvanceCheckBox")->click();
        child<QCheckBox>("Rs485CheckBox")->click();
        QVERIFY(m_win->core().port().rs485());
        // Each trigger toggles its action: after the restart the terminal action is off with its
        // list and label hidden, and the file action is on with the trace and log captures on.
        child<QAction>("Seterminal1")->trigger();
        child<QAction>("Skrivtiltilfil1")->trigger();
        // The calendar page's inputs: every box and the selector; the pickers are not kept.
        const QStringList calendarEdits = calendarEditNames();
        QCOMPARE(calendarEdits.size(), 30);
        for (const QString &name : calendarEdits)
            child<QLineEdit>(name.toLatin1().constData())->setText(name.right(5) + QStringLiteral(",1 "));
        // The delay is overwritten with digits, since "Delay,1 " is not a delay and the reader
        // would reject it, as the "calendar delay not digits" row shows.
        child<QLineEdit>("edtCalendarDelay")->setText(QStringLiteral("250"));
        // Index 7 of the resource selector reads "Res nr 18" after the restart.
        child<QComboBox>("cmbCalendarSelectResource")->setCurrentIndex(7);
        // The pickers are moved away from the present so that their not being kept can be seen
        // after the restart.
        child<QDateEdit>("datCalendarSetDatePicker")->setDate(QDate(2016, 1, 1));
        child<QTimeEdit>("datCalendarSetTimePicker")->setTime(QTime(23, 59, 59));
        child<QTabWidget>("AdvOfficePager1")->setCurrentIndex(2);
        m_win->resize(1201, 802);
        m_win->move(31, 42);
        // Read back rather than taken as 31, 42, since the window's place after the move is what
        // must return.
        const QPoint pos = m_win->pos();
        QCOMPARE(m_win->size(), QSize(1201, 802));
        // Log lines are not kept: the saved text must not contain this one.
        m_win->core().surface().logLine(QStringLiteral("a log line never kept"));
        closeAndDestroy();

        QVERIFY(QFile::exists(m_path));
        QFile text(m_path);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray saved = text.readAll();
        // Accepts the set text written either quoted whole or in a form that begins with 3.
        QVERIFY(saved.contains("SysnrSetEdit=\"3,4,9-12\"") || saved.contains("SysnrSetEdit=3"));
        QVERIFY(!saved.contains("a log line never kept"));
        QVERIFY(!saved.contains("datCalendarSet"));

        open();
        // A file this window wrote itself must read back without a single complaint.
        QVERIFY2(activityLines().isEmpty(), qPrintable(activityLines().join('\n')));
        QCOMPARE(child<QComboBox>("UnitTypeBox")->currentIndex(), 2);
        QCOMPARE(m_win->core().unitTypes().typeCode(), QStringLiteral("U4"));
        QCOMPARE(child<QComboBox>("FilBox")->currentText(), QStringLiteral("0306"));
        QCOMPARE(child<QComboBox>("ComBx")->currentText(), QStringLiteral("7"));
        QCOMPARE(m_win->core().portControl().comText(), QStringLiteral("7"));
        QCOMPARE(m_win->core().port().device(), QStringLiteral("7"));
        QCOMPARE(child<QComboBox>("BaudBox")->currentText(), QStringLiteral("115200"));
        QVERIFY(child<QRadioButton>("Rs485Serie")->isChecked());
        QCOMPARE(m_win->core().portControl().sendType(), SendType::ByRestart);
        QVERIFY(child<QCheckBox>("AutoReset")->isChecked());
        QVERIFY(m_win->core().portControl().autoReset());
        QCOMPARE(child<QSpinBox>("SysNum1")->value(), 42);
        QCOMPARE(child<QLineEdit>("SysnrSetEdit")->text(), QStringLiteral("3,4,9-12"));
        QCOMPARE(child<QLineEdit>("SerieEdit")->text(), QStringLiteral("a1b2c3"));
        QCOMPARE(child<QSpinBox>("SendTid")->value(), 11);
        QCOMPARE(child<QSpinBox>("Repittid")->value(), 222);
        QCOMPARE(child<QSpinBox>("RetDelayEd")->value(), 3333);
        QCOMPARE(m_win->core().link().delays().sendDelayMs, 11);
        QCOMPARE(m_win->core().link().delays().repeatDelayMs, 222);
        QCOMPARE(m_win->core().link().delays().returnDelay, 3333);
        QVERIFY(child<QCheckBox>("LogCheckBox")->isChecked());
        QVERIFY(child<QCheckBox>("AdvanceCheckBox")->isChecked());
        QVERIFY(child<QCheckBox>("Rs485CheckBox")->isChecked());
        QVERIFY(m_win->core().port().rs485());
        QVERIFY(!child<QAction>("Seterminal1")->isChecked());
        QVERIFY(child<QListWidget>("Terminal")->isHidden());
        QVERIFY(child<QLabel>("TerminalLabel")->isHidden());
        QVERIFY(child<QAction>("Skrivtiltilfil1")->isChecked());
        QCOMPARE(m_win->core().port().traceState(), CaptureState::On);
        QCOMPARE(m_win->core().port().logState(), CaptureState::On);
        for (const QString &name : calendarEdits) {
            const QString expected =
                name == QLatin1String("edtCalendarDelay") ? QStringLiteral("250") : name.right(5) + QStringLiteral(",1 ");
            QCOMPARE(child<QLineEdit>(name.toLatin1().constData())->text(), expected);
        }
        QCOMPARE(m_win->core().calendarOperations().delayText(), QStringLiteral("250"));
        QCOMPARE(m_win->core().calendarOperations().sysNrText(), QStringLiteral("SysNr,1 "));
        QCOMPARE(child<QComboBox>("cmbCalendarSelectResource")->currentText(), QStringLiteral("Res nr 18"));
        // Not restored: the date picker shows today, allowing one day back for a run that crosses
        // midnight.
        QVERIFY(child<QDateEdit>("datCalendarSetDatePicker")->date() >= QDate::currentDate().addDays(-1));
        QCOMPARE(m_win->size(), QSize(1201, 802));
        QCOMPARE(m_win->pos(), pos);
        // Always page 0, whatever page was showing at close.
        QCOMPARE(child<QTabWidget>("AdvOfficePager1")->currentIndex(), 0);
        QVERIFY(m_win->findChild<QListWidget *>(QStringLiteral("FinaleTerminal"))->count() == 0);
    }

    // Two types are added and one built-in deleted; the next start must list the same names and
    // codes in the same order.
    void addedAndDeletedTypesKeepTheirOrder()
    {
        open();
        m_win->core().unitTypes().addType(QStringLiteral("X7"), QStringLiteral("Extra seven"));
        m_win->core().unitTypes().addType(QStringLiteral("X8"), QStringLiteral("Extra eight"));
        // "FerroOne Pro" deleted, confirmed with Yes.
        QTimer::singleShot(0, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        child<QComboBox>("UnitTypeBox")->setCurrentIndex(2);
        child<QAction>("SlettUnitType1")->trigger();
        const QStringList names = m_win->core().unitTypes().names();
        const QStringList codes = m_win->core().unitTypes().codes();
        // Five built-ins, plus two added, less one deleted, make 6.
        QCOMPARE(names.size(), 6);
        QVERIFY(!names.contains(QStringLiteral("FerroOne Pro")));
        closeAndDestroy();

        open();
        QCOMPARE(m_win->core().unitTypes().names(), names);
        QCOMPARE(m_win->core().unitTypes().codes(), codes);
        QCOMPARE(typeBoxItems(), names);
        // Four built-ins are left after the deletion, so the added codes stand at index 4 and 5.
        QCOMPARE(m_win->core().unitTypes().codes().mid(4), (QStringList{QStringLiteral("X7"), QStringLiteral("X8")}));
    }

    // A settings file older than the program file is deleted at start, and the window starts on
    // its defaults without a line of complaint.
    void newerProgramDeletesTheFile()
    {
        open();
        child<QSpinBox>("SysNum1")->setValue(42);
        closeAndDestroy();
        QVERIFY(QFile::exists(m_path));
        QTest::qWait(30);
        // A copy of the program made after the settings were written.
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("Molvex_Download.exe"));
        writeFile(program, "new program");
        qputenv("MOLVEX_PROGRAM_FILE", program.toLocal8Bit());

        open();
        QVERIFY(!QFile::exists(m_path));
        // 1 is SysNum1's default, not the 42 that was saved.
        QCOMPARE(child<QSpinBox>("SysNum1")->value(), 1);
        QVERIFY(activityLines().isEmpty());
        // The next close writes a new one.
        closeAndDestroy();
        QVERIFY(QFile::exists(m_path));
    }

    // sysNr is 5 where only one item is bad and the rest of the file is used, and 1 where the
    // whole file is set aside or SysNum1 itself is the bad item.
    void unusableFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why");
        QTest::addColumn<int>("sysNr"); // SysNum1 after the start

        // The length is given so that the embedded zero bytes are kept in the array.
        QTest::newRow("foreign bytes") << QByteArray("\x00\x01TPF0\xff\xfe garbage", 16) << "not a settings file" << 1;
        QTest::newRow("no format mark") << QByteArray("[HovedForm]\nSysNum1=5\n") << "not a settings file" << 1;
        QTest::newRow("unknown type index")
            << QByteArray("[HovedForm]\nFormat=1\nUnitInd=17\nSysNum1=5\n") << "UnitInd out of range" << 5;
        QTest::newRow("baud not a speed")
            << QByteArray("[HovedForm]\nFormat=1\nBaudBox=fast\nSysNum1=5\n") << "BaudBox \"fast\" unknown" << 5;
        QTest::newRow("negative delay")
            << QByteArray("[HovedForm]\nFormat=1\nSendTid=-4\nSysNum1=5\n") << "SendTid out of range" << 5;
        QTest::newRow("system number too big")
            << QByteArray("[HovedForm]\nFormat=1\nSysNum1=360\n") << "SysNum1 out of range" << 1;
        QTest::newRow("unknown send type")
            << QByteArray("[HovedForm]\nFormat=1\nSendType=Rs999\nSysNum1=5\n") << "SendType \"Rs999\" unknown" << 5;
        QTest::newRow("calendar delay not digits")
            << QByteArray("[HovedForm]\nFormat=1\nedtCalendarDelay=-5\nSysNum1=5\n") << "edtCalendarDelay \"-5\" is not a delay"
            << 5;
        QTest::newRow("control characters in a text")
            << QByteArray("[HovedForm]\nFormat=1\nSerieEdit=\\x1b[2J\nSysNum1=5\n") << "SerieEdit holds control characters"
            << 5;
        QTest::newRow("types without codes")
            << QByteArray("[HovedForm]\nFormat=1\nUnitTypeNames=A, B\nUnitTypeCodes=Q1\nSysNum1=5\n")
            << "unit types and codes do not match" << 5;
    }
    // Each bad file gives exactly one line saying it was not usable and why, and every item
    // checked below that the file did not set, or set wrongly, is at its default.
    void unusableFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QFETCH(int, sysNr);
        // A program older than the settings file.
        QTemporaryDir dir;
        writeNewerThanProgram(dir, content);

        open();
        const QStringList lines = activityLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("was not usable")), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(why), qPrintable(lines[0]));
        // Defaults for what could not be used.
        QCOMPARE(m_win->core().unitTypes().names().size(), 5);
        QCOMPARE(m_win->core().unitTypes().typeIndex(), -1);
        QCOMPARE(child<QComboBox>("BaudBox")->currentText(), QStringLiteral("57600"));
        QCOMPARE(child<QSpinBox>("SendTid")->value(), LinkDelays().sendDelayMs);
        QVERIFY(child<QRadioButton>("Rs485Sys")->isChecked());
        QCOMPARE(child<QSpinBox>("SysNum1")->value(), sysNr);
        QCOMPARE(child<QLineEdit>("edtCalendarDelay")->text(), QStringLiteral("0"));
        QCOMPARE(child<QDateEdit>("datCalendarSetDatePicker")->date(), QDate::currentDate());
    }

    // Values the window cannot take come back as defaults, with one line, and the
    // defaults are what the next close writes; a typed speed the baud box takes comes back.
    void boundedValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why"); // the activity line's reason; empty: no line
        QTest::addColumn<QString>("baud");

        QTest::newRow("size larger than the screens")
            << QByteArray("[HovedForm]\nFormat=1\nSize=@Size(100000 100000)\n")
            << "Size 100000 x 100000 does not fit the screens" << "57600";
        QTest::newRow("place off the screens")
            << QByteArray("[HovedForm]\nFormat=1\nPos=@Point(-50000 -50000)\n")
            << "Pos -50000, -50000 is on no screen" << "57600";
        QTest::newRow("place at the end of the numbers")
            << QByteArray("[HovedForm]\nFormat=1\nPos=@Point(2147483647 2147483647)\n")
            << "Pos 2147483647, 2147483647 is on no screen" << "57600";
        // 100 + 1300 = 1400 and 100 + 800 = 900: the window ends exactly at the 1400 x 900
        // screen's right and bottom edges, and it is kept.
        QTest::newRow("window just inside the screen")
            << QByteArray("[HovedForm]\nFormat=1\nSize=@Size(1300 800)\nPos=@Point(100 100)\n") << "" << "57600";
        QTest::newRow("typed speed") << QByteArray("[HovedForm]\nFormat=1\nBaudBox=4800\n") << "" << "4800";
        // The blank is kept as typed, both in the box and in the port control.
        QTest::newRow("typed speed with blanks") << QByteArray("[HovedForm]\nFormat=1\nBaudBox=\" 12345\"\n") << ""
                                                 << " 12345";
        QTest::newRow("speed 0") << QByteArray("[HovedForm]\nFormat=1\nBaudBox=0\n") << "BaudBox \"0\" unknown"
                                 << "57600";
    }
    // A first window, made with no file, shows the default size and place; it is destroyed without
    // a close so no file is written before the row's content is.
    void boundedValues()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QFETCH(QString, baud);
        open();
        const QSize defaultSize = m_win->size();
        const QPoint defaultPos = m_win->pos();
        m_win.reset();
        QTemporaryDir dir;
        writeNewerThanProgram(dir, content);

        open();
        const QStringList lines = activityLines();
        if (why.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].contains(why), qPrintable(lines[0]));
        }
        QCOMPARE(child<QComboBox>("BaudBox")->currentText(), baud);
        QCOMPARE(m_win->core().portControl().baudText(), baud);
        // Only the row with a size of 1300 x 800 keeps its size and place; every other row falls
        // back to the defaults.
        const bool fits = content.contains("1300 800");
        QCOMPARE(m_win->size(), fits ? QSize(1300, 800) : defaultSize);
        QCOMPARE(m_win->pos(), fits ? QPoint(100, 100) : defaultPos);
        closeAndDestroy();
        // The close writes the values the window ended up with: the defaults where the file's
        // values were refused.
        const QSettings saved(m_path, QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("HovedForm/Size")).toSize(), fits ? QSize(1300, 800) : defaultSize);
        QCOMPARE(saved.value(QStringLiteral("HovedForm/BaudBox")).toString(), baud);
    }

    // A speed typed into the baud box, not one of its items, is there after a restart.
    void typedBaudComesBack()
    {
        open();
        child<QComboBox>("BaudBox")->setEditText(QStringLiteral("4800"));
        closeAndDestroy();
        open();
        QVERIFY2(activityLines().isEmpty(), qPrintable(activityLines().join('\n')));
        QCOMPARE(child<QComboBox>("BaudBox")->currentText(), QStringLiteral("4800"));
        QCOMPARE(m_win->core().portControl().baudText(), QStringLiteral("4800"));
    }

    // What stands at the settings path and is not a settings file of this program is
    // neither used nor written over: the window starts with the defaults and one line
    // saying why, the close says the file was not written, and the thing is as it was.
    void pathThatIsNoSettingsFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("link to a settings file") << "link to a settings file" << "is a symbolic link";
        QTest::newRow("link to another file") << "link to another file" << "is a symbolic link";
        QTest::newRow("another file") << "another file" << "not a settings file of this program";
        QTest::newRow("FIFO") << "FIFO" << "is a FIFO, not a regular file";
        QTest::newRow("directory") << "directory" << "is a directory, not a regular file";
        QTest::newRow("oversized") << "oversized" << "is larger than 1 MB";
    }
    void pathThatIsNoSettingsFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        // ours carries the Format mark the reader requires; foreign has none.
        const QByteArray ours("[HovedForm]\nFormat=1\nSysNum1=5\n");
        const QByteArray foreign("# someone else's file\nSysNum1=5\n");
        if (kind == QLatin1String("link to a settings file") || kind == QLatin1String("link to another file")) {
            writeFile(target, kind.contains(QLatin1String("settings")) ? ours : foreign);
            // The settings path becomes a symbolic link to target, whose content must be the same
            // after the close.
            QVERIFY(QFile::link(target, m_path));
        } else if (kind == QLatin1String("another file")) {
            writeFile(m_path, foreign);
        } else if (kind == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(m_path));
        } else {
            // A valid head followed by 1 MiB of '#' puts the file past the 1 MB limit.
            writeFile(m_path, ours + QByteArray(1024 * 1024, '#'));
        }
        const QFileInfo before(m_path);

        open();
        const QStringList lines = activityLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("was not usable")) && lines[0].contains(why), qPrintable(lines[0]));
        // Even a link to a valid settings file is not read: SysNum1 stays at its default, 1.
        QCOMPARE(child<QSpinBox>("SysNum1")->value(), 1);

        int boxes = 0;
        QString boxText;
        // close() does not return while the box it opens is shown; this poll, every 20 ms, finds
        // the box, keeps its text and answers Ok.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxes;
                boxText = box->text();
                box->done(QMessageBox::Ok);
            }
        });
        poll.start(20);
        QVERIFY(m_win->close());
        poll.stop();
        QCOMPARE(boxes, 1);
        QVERIFY2(boxText.contains(QStringLiteral("could not be written")) && boxText.contains(why), qPrintable(boxText));
        m_win.reset();

        const QFileInfo after(m_path);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.size(), before.size());
        if (before.isSymLink()) {
            QCOMPARE(after.symLinkTarget(), target);
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kind.contains(QLatin1String("settings")) ? ours : foreign);
        }
        // QDir::System also counts a FIFO, and the directory itself is not a file, so any count
        // above these means something was left beside the path.
        QCOMPARE(QDir(QFileInfo(m_path).path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
                 kind == QLatin1String("directory") ? 0 : 1); // no scratch file left beside it
    }

    // A signal closes the window even when the settings cannot be written and a box is
    // open: the open box is answered as its No would be, and the error goes to the log,
    // never to a box.
    void signalClosesDespiteUnwritableSettings_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("boxOpen");
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        QTest::newRow("SIGTERM with a box open") << SIGTERM << true;
        QTest::newRow("SIGHUP with a box open") << SIGHUP << true;
    }
    void signalClosesDespiteUnwritableSettings()
    {
        QFETCH(int, signo);
        QFETCH(bool, boxOpen);
        open();
        // The watcher must cover the signal raised, both SIGTERM and SIGHUP here.
        SignalWatcher watcher({SIGTERM, SIGHUP});
        m_win->closeOnSignals(watcher);
        QVERIFY(QDir().mkpath(m_path)); // a folder where the file should be: the save fails

        // Boxes shown after the signal; one still open after 5 s is closed, so that a
        // failure ends the test instead of hanging it.
        bool raised = false;
        int boxesAfterSignal = 0;
        QElapsedTimer sinceSignal;
        QTimer poll;
        // With boxOpen, the first modal box seen is the delete confirmation: the signal is raised
        // while it is open. Every box after that is counted once, marked by the "counted"
        // property, and must not appear.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (!raised) {
                raised = true;
                sinceSignal.start();
                ::raise(signo);
            } else if (box->property("counted").isNull()) {
                box->setProperty("counted", true);
                ++boxesAfterSignal;
            }
            // Ends a box still open 5 s after the signal, so that a failure shows in the checks
            // instead of hanging the test.
            if (raised && sinceSignal.elapsed() > 5000)
                box->done(QMessageBox::Yes);
        });
        poll.start(20);
        if (boxOpen) {
            child<QComboBox>("UnitTypeBox")->setCurrentIndex(2);
            child<QAction>("SlettUnitType1")->trigger(); // "Delete unit type" asks first
        } else {
            // No box to wait for: the signal is raised at once.
            raised = true;
            sinceSignal.start();
            ::raise(signo);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_win->isVisible(), 10000);
        poll.stop();
        QCOMPARE(boxesAfterSignal, 0);
        QCOMPARE(m_win->closeSignal(), signo);
        // Still the five built-ins: the confirmation was answered as No and nothing was deleted.
        QCOMPARE(m_win->core().unitTypes().names().size(), 5); // the question was answered No
        const QStringList lines = activityLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("could not be written")), qPrintable(lines[0]));
    }

    // A file of an earlier version still holds the pickers: it is read all the same, the
    // pickers left out, and they show the present.
    void olderFileWithPickers_data()
    {
        QTest::addColumn<QByteArray>("pickers");
        QTest::newRow("a date and a time") << QByteArray("datCalendarSetDatePicker=2016-01-01\n"
                                                         "datCalendarSetTimePicker=23:59:59\n");
        // Month 13 is no date: the reader must skip it like any other picker value and not
        // complain.
        QTest::newRow("no date") << QByteArray("datCalendarSetDatePicker=2016-13-01\n");
    }
    void olderFileWithPickers()
    {
        QFETCH(QByteArray, pickers);
        QTemporaryDir dir;
        writeNewerThanProgram(dir, "[HovedForm]\nFormat=1\n" + pickers + "SysNum1=5\n");
        // A minute back, so that the shown date and time need only be about now, not exactly now.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);

        open();
        QVERIFY2(activityLines().isEmpty(), qPrintable(activityLines().join('\n')));
        QCOMPARE(child<QSpinBox>("SysNum1")->value(), 5);
        const QDateTime shown(child<QDateEdit>("datCalendarSetDatePicker")->date(),
                              child<QTimeEdit>("datCalendarSetTimePicker")->time());
        // The pickers show about now, not the date and time in the file.
        QVERIFY2(shown >= before, qPrintable(shown.toString(Qt::ISODate)));
    }

    // A directory at the path makes the save fail; the close must still succeed after one box, and
    // the directory must be left in place.
    void unwritableFileStillCloses()
    {
        open();
        // A folder where the file should be: the save cannot replace it.
        QVERIFY(QDir().mkpath(m_path));
        int boxes = 0;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&boxes] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxes;
                box->done(QMessageBox::Ok);
            }
        });
        poll.start(20);
        QVERIFY(m_win->close());
        poll.stop();
        QCOMPARE(boxes, 1);
        QVERIFY(!m_win->isVisible());
        QVERIFY(QFileInfo(m_path).isDir());
    }
};

int main(int argc, char *argv[])
{
    // The screen file must be written and QT_QPA_PLATFORM set before QApplication is made, since
    // the platform and its screens are chosen when the application is built.
    test::WindowTestPlace place(QStringLiteral("settings/UnitDown_V2.ini"));
    // One screen of 1400 x 900, where the window's designed size fits.
    const QString screens = place.runtime.filePath(QStringLiteral("screens.json"));
    QFile config(screens);
    // write() returns -1 on failure; either failure stops the run before any test starts.
    if (!config.open(QIODevice::WriteOnly)
        || config.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1400, "height": 900,)"
                        R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        qFatal("cannot write %s", qPrintable(screens));
    config.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toLocal8Bit());

    QApplication app(argc, argv);
    TestWinSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_win_settings.moc"
