// The window on the offscreen platform with the real serial port on a pseudo-terminal:
// a whole download from molvex-unitsim's U4 unit on COM 1, the page "Get/set
// information from Unit" filled from another unit on COM 2, and a week typed into the
// page "Calendar testing" and written to a unit on COM 3.
#include "app/calendarpage.h"
#include "app/mainwindow.h"
#include "celltyping.h"
#include "childprocess.h"
#include "linkfixture.h"
#include "windowtesting.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTabWidget>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace molvex;

namespace {

// Copies the item texts in order, so that a whole list can be compared at once.
QStringList lines(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Twelve data records and the end record, CR LF line ends.
void writeFirmware(const QString &name)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Twelve records of sixteen bytes each, at addresses 0, 16, … 176.
    for (int i = 0; i < 12; ++i)
        f.write(test::hexRecord(i * 16, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F")) + "\r\n");
    // The Intel HEX end-of-file record. The file is closed when f goes out of scope.
    f.write(":00000001FF\r\n");
}

} // namespace

// Each test runs its own simulator on its own COMn link in one temporary folder. That way a unit
// left running by one test cannot answer another.
class TestPtyWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_ports.isValid());
        m_paths.portDir = m_ports.path();
        // version=0305 and after=0310 give the two "Version no is" lines the download test
        // expects, before and after the transfer.
        QVERIFY(test::startUnitSim(m_sim, m_ports.filePath(QStringLiteral("COM1")),
                                   {QStringLiteral("sys=1,type=U4,version=0305,after=0310,noreset,boottime=2000")}));
        // Written in the working directory, under the type and version the download test then
        // selects.
        writeFirmware(QStringLiteral("U40310.HEX"));
    }
    // The info and calendar tests stop their own simulators at the end. A failed QVERIFY returns
    // before that point, so every simulator is also stopped here.
    void cleanupTestCase()
    {
        m_sim.stop();
        m_infoSim.stop();
        m_calendarSim.stop();
    }

    void downloadToOneUnitBySystemNumber()
    {
        MainWindow window(m_paths);
        window.show();
        QVERIFY(window.windowTitle().endsWith(QStringLiteral("(simulated line)")));

        auto *com = window.findChild<QComboBox *>(QStringLiteral("ComBx"));
        auto *types = window.findChild<QComboBox *>(QStringLiteral("UnitTypeBox"));
        auto *versions = window.findChild<QComboBox *>(QStringLiteral("FilBox"));
        auto *baud = window.findChild<QComboBox *>(QStringLiteral("BaudBox"));
        auto *start = window.findChild<QPushButton *>(QStringLiteral("LastBtn"));
        auto *finale = window.findChild<QListWidget *>(QStringLiteral("FinaleTerminal"));
        auto *activity = window.findChild<QListWidget *>(QStringLiteral("Terminal"));
        // findChild yields null for a missing name. All the widgets are checked before any is
        // used.
        QVERIFY(com && types && versions && baud && start && finale && activity);

        // "1" is offered because the link COM1 exists in the port folder.
        QVERIFY(com->findText(QStringLiteral("1")) >= 0);
        com->setCurrentIndex(com->findText(QStringLiteral("1")));
        types->setCurrentIndex(types->findText(QStringLiteral("FerroOne Pro")));
        // The version box follows the type choice. 0310 is the version of the file written in
        // initTestCase.
        QCOMPARE(versions->currentText(), QStringLiteral("0310"));
        baud->setCurrentIndex(baud->findText(QStringLiteral("115200")));

        QTest::mouseClick(start, Qt::LeftButton);
        // The unit boots after 2 s; the window asks for the version from 15 s on.
        QTRY_VERIFY_WITH_TIMEOUT(lines(finale).contains(QStringLiteral("File transfer finished")), 60000);

        // Compared as an exact sequence, so the order of the final lines matters too.
        QCOMPARE(lines(finale), (QStringList{"Download started", "Start download sysnr 01", "File transfered OK",
                                             "File transfer finished", "Sys nr 01: File transfered OK"}));
        QCOMPARE(test::namedChild<QLabel>(&window, "ResultText")->text(), QStringLiteral("1 of 1 unit updated"));
        const QStringList log = lines(activity);
        // Each line only has to appear somewhere in the activity list; its position is not
        // checked.
        for (const char *expected : {"Version no is: U40305", "reset unit", "Bootloader Ver. nr. is: U40100",
                                     "Set baud to  115200", "Downloading file to unit", "Wait for unit to boot up",
                                     "Version no is: U40310"})
            QVERIFY2(log.contains(QString::fromLatin1(expected)), expected);
        // The start button is enabled again once the download has finished.
        QVERIFY(start->isEnabled());
        // Exactly one download log, matching the single download this run makes.
        QCOMPARE(QDir(QStringLiteral("log")).entryList({QStringLiteral("File_Download*.txt")}).size(), 1);
    }

    // Read on rows 2, 1 and 3, then "Read all resurses", as the person clicks them.
    void unitInfoPageFillsTheGrid()
    {
        // res18 and res26 give two resources values other than their defaults.
        QVERIFY(test::startUnitSim(m_infoSim, m_ports.filePath(QStringLiteral("COM2")),
                                   {QStringLiteral("sys=5,serial=482913,type=U4,version=0305,res18=ABC123,res26=V26V26")}));
        MainWindow window(m_paths);
        window.show();
        auto *com = window.findChild<QComboBox *>(QStringLiteral("ComBx"));
        auto *grid = window.findChild<QTableWidget *>(QStringLiteral("UnitStringGrid"));
        auto *info = window.findChild<QLabel *>(QStringLiteral("Read_write_Informationlb"));
        auto *readAll = window.findChild<QPushButton *>(QStringLiteral("ReadAllbtn"));
        QVERIFY(com && grid && info && readAll);
        QVERIFY(com->findText(QStringLiteral("2")) >= 0);
        com->setCurrentIndex(com->findText(QStringLiteral("2")));
        window.findChild<QTabWidget *>(QStringLiteral("AdvOfficePager1"))
            ->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("ResusPage")));

        struct RowRead {
            const char *button;
            int row;
            const char *read;
        };
        // Row 2 first: its Read String ("05") addresses the reads after it.
        const RowRead rows[] = {{"BitBtn6", 2, "05"}, {"BitBtn1", 1, "482913"}, {"BitBtn8", 3, "U40305"}};
        // The grid is checked right after each click without waiting. Each read must therefore
        // complete within the click.
        for (const RowRead &r : rows) {
            auto *button = window.findChild<QPushButton *>(QLatin1String(r.button));
            QVERIFY2(button && button->isVisible(), r.button);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(grid->item(r.row, 1)->text(), QLatin1String(r.read));
            // Column 3 holds the status of each row's last read.
            QCOMPARE(grid->item(r.row, 3)->text(), QStringLiteral("OK"));
        }

        // What the information label showed, each time the grid model changed it.
        QStringList shown;
        // Connected before the click, so every label change made during "Read all" is captured.
        connect(&window.core().identityGrid(), &IdentityGrid::informationChanged, &window,
                [&] { shown << info->text(); });
        QList<int> progress;
        // Packs each (n, of) pair into one int. For example, 3 of 34 becomes 334.
        connect(&window.core().unitInfo(), &UnitInfo::progress, &window, [&](int n, int of) { progress << n * 100 + of; });
        QTest::mouseClick(readAll, Qt::LeftButton);
        QStringList expectedShown;
        QList<int> expectedProgress;
        // One label text and one progress step per resource, 34 of each. The label is then
        // cleared, which adds the final empty text.
        for (int n = 1; n <= 34; ++n) {
            expectedShown << QStringLiteral("Res nr %1 of 34").arg(n);
            expectedProgress << n * 100 + 34;
        }
        expectedShown << QString();
        QCOMPARE(shown, expectedShown);
        QCOMPARE(progress, expectedProgress);
        // Resource 8 has the code 26; the others show their default "0000" + code.
        const QList<std::pair<int, QString>> values{{1, "ABC123"}, {2, "000019"}, {8, "V26V26"},
                                                    {16, "000030"}, {34, "000053"}};
        for (const auto &[resource, value] : values) {
            // Resource r sits in grid row r + 6, so resources 1 to 34 fill rows 7 to 40.
            QCOMPARE(grid->item(resource + 6, 1)->text(), value);
            QCOMPARE(grid->item(resource + 6, 3)->text(), QStringLiteral("OK"));
        }
        for (int row = 7; row <= 40; ++row)
            QCOMPARE(grid->item(row, 3)->text(), QStringLiteral("OK"));
        QCOMPARE(info->text(), QString());
        QCOMPARE(test::namedChild<QLabel>(&window, "ResultText")->text(), QStringLiteral("34 of 34 resources read"));
        QVERIFY(readAll->isEnabled());
        // Stops the simulator so that COM2 is no longer answered.
        m_infoSim.stop();
    }

    // A week typed into "Res nr 10", the selector switched away and back, then "Write
    // calendar": 28 frames, Monday's four periods first, each answered; then "Read all
    // values".
    void calendarPageWritesTheWeek()
    {
        QVERIFY(test::startUnitSim(m_calendarSim, m_ports.filePath(QStringLiteral("COM3")),
                                   {QStringLiteral("sys=5,serial=482913,type=U4,version=0305")}));
        MainWindow window(m_paths);
        window.show();
        auto *com = window.findChild<QComboBox *>(QStringLiteral("ComBx"));
        auto *page = window.findChild<CalendarPage *>(QStringLiteral("CalendarPage"));
        QVERIFY(com && page);
        QVERIFY(com->findText(QStringLiteral("3")) >= 0);
        com->setCurrentIndex(com->findText(QStringLiteral("3")));
        window.findChild<QTabWidget *>(QStringLiteral("AdvOfficePager1"))->setCurrentWidget(page);
        // System number 5 matches the simulator's sys=5.
        test::namedChild<QLineEdit>(page, "edtCalendarSysNr")->setText(QStringLiteral("5"));
        test::namedChild<QComboBox>(page, "cmbCalendarSelectResource")->setCurrentIndex(2);
        QCOMPARE(test::namedChild<QComboBox>(page, "cmbCalendarSelectResource")->currentText(), QStringLiteral("Res nr 10"));

        QVERIFY(test::typeIntoCell(test::namedChild<QTableWidget>(page, "griCalendar"), 1, 1, QStringLiteral("06:30")));
        QVERIFY(test::typeIntoCell(test::namedChild<QTableWidget>(page, "griCalendar"), 2, 2, QStringLiteral("8:5")));
        // Switching to another resource shows an empty grid, and switching back restores the typed
        // cells. This shows the week is kept per resource.
        test::namedChild<QComboBox>(page, "cmbCalendarSelectResource")->setCurrentIndex(0);
        QCOMPARE(test::namedChild<QTableWidget>(page, "griCalendar")->item(1, 1)->text(), QString());
        test::namedChild<QComboBox>(page, "cmbCalendarSelectResource")->setCurrentIndex(2);
        QCOMPARE(test::namedChild<QTableWidget>(page, "griCalendar")->item(1, 1)->text(), QStringLiteral("06:30"));
        QCOMPARE(test::namedChild<QTableWidget>(page, "griCalendar")->item(2, 2)->text(), QStringLiteral("8:5"));

        // Cleared so that only the frames of this write are counted.
        window.core().surface().clearActivity();
        QTest::mouseClick(test::namedChild<QPushButton>(page, "btnCalendarWriteToUnit"), Qt::LeftButton);
        const QStringList log = window.core().surface().activityLines();
        QStringList sent;
        for (const QString &line : log) {
            // mid(10) drops the ten-character "Sendt   : " prefix, so each kept frame starts with
            // "sK".
            if (line.startsWith(QLatin1String("Sendt   : sK")))
                sent << line.mid(10);
        }
        QCOMPARE(sent.size(), 28);
        for (int i = 0; i < 28; ++i) {
            // 28 frames, four periods for each of the seven days. Characters 6 to 13 carry the day
            // i / 4 + 1 and the period i % 4 + 1. For example, i = 4 gives "05FF1021".
            const QString expected = QStringLiteral("05FF10%1%2").arg(i / 4 + 1).arg(i % 4 + 1);
            QCOMPARE(sent[i].mid(6, 8), expected);
        }
        // The typed "06:30" and "8:5" appear in the first frames of days 1 and 2 in these forms.
        // The last period of the last day was never typed and carries blanks.
        QCOMPARE(sent[0].mid(14), QStringLiteral("0630    e"));
        QCOMPARE(sent[4].mid(14), QStringLiteral("     85 e"));
        QCOMPARE(sent[27].mid(14), QStringLiteral("        e"));
        // No reply reported an error, and every one of the 28 frames got a reply.
        QCOMPARE(log.filter(QStringLiteral("Recieved: Error")).size(), 0);
        QCOMPARE(log.filter(QStringLiteral("Recieved: ")).size(), 28);
        QVERIFY(test::namedChild<QPushButton>(page, "btnCalendarWriteToUnit")->isEnabled());

        // "Read all values" fills the values grid's column 1.
        QTest::mouseClick(test::namedChild<QPushButton>(page, "btnCalendarReadAllValues"), Qt::LeftButton);
        // Column 1 of the values grid, one row per value read from the unit.
        const QList<std::pair<int, QString>> values{{1, "482913"}, {2, "05"},      {3, "U40305"},
                                                    {5, "000026"}, {14, "000039"}};
        for (const auto &[row, value] : values)
            QCOMPARE(test::namedChild<QTableWidget>(page, "griUnitResources")->item(row, 1)->text(), value);
        m_calendarSim.stop();
    }

private:
    // Holds the COMn links of all three simulators.
    QTemporaryDir m_ports;
    MachinePaths m_paths; // COM n is the link COMn in m_ports
    test::ChildProcess m_sim;
    test::ChildProcess m_infoSim;
    test::ChildProcess m_calendarSim;
};

int main(int argc, char *argv[])
{
    // Constructed before QApplication and alive until qExec returns.
    test::WindowTestPlace place;

    QApplication app(argc, argv);
    TestPtyWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pty_window.moc"
