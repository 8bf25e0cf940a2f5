// The "Scan line" dialog on the simulated bus in virtual time: the table it shows, the
// type codes it offers, and the download set it makes of them.

#include "app/scandialog.h"
#include "census/census.h"
#include "download/unittypes.h"
#include "linkfixture.h"
#include "windowtesting.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace molvex;
using namespace molvex::test;

namespace {

// Members are built in the order they are declared, so the census (made on the fixture's link,
// ports and surface) and the type list exist before the dialog, which is given both.
struct ScanFixture : LinkFixture {
    Census census{link, ports, surface};
    UnitTypeList types;
    ScanDialog dialog{census, types};

    explicit ScanFixture(const QStringList &units)
    {
        bus.setCollisions(true);
        types.buildBuiltIns();
        types.chooseType(2); // U4 on the download page
        // The census gets the codes of the list as it stands here, after the built-ins are made
        // and U4 is chosen.
        census.setKnownTypes(types.codes());
        // Each spec is a comma-separated list of fields such as "sys=7,type=U2,version=0210"; a
        // unit with no type field is still found, as the "a run of numbers" row shows.
        for (const QString &spec : units)
            addUnit(spec);
    }

    // The texts of column c from top to bottom, one per table row. It expects every row to hold an
    // item in that column.
    QStringList column(int c) const
    {
        QStringList cells;
        for (int r = 0; r < dialog.table->rowCount(); ++r)
            cells << dialog.table->item(r, c)->text();
        return cells;
    }
    // The type box's item texts in the box's order, compared with lists such as {"U2", "U4"}.
    QStringList typeCodes() const
    {
        QStringList codes;
        for (int i = 0; i < dialog.typeBox->count(); ++i)
            codes << dialog.typeBox->itemText(i);
        return codes;
    }
};


} // namespace

class TestWinScan : public QObject {
    Q_OBJECT
private slots:
    void downloadSet_data();
    void downloadSet();
    void wrongRange();
    void closingStopsTheScan();
    void incompleteScan_data();
    void incompleteScan();
};

// For the three units at 3 (U4), 7 (U2) and 200 (U4), choosing U4 gives the set "3,200" and
// choosing U2 gives "7", so a set holds only the numbers whose unit has the chosen code.
void TestWinScan::downloadSet_data()
{
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QStringList>("sysNrs");   // the table's first column
    QTest::addColumn<QStringList>("codes");    // the type box, the page's type chosen
    QTest::addColumn<QString>("chosenCode");
    QTest::addColumn<QString>("setText");      // empty: no set made

    const QStringList three{"sys=3,type=U4", "sys=7,type=U2,version=0210", "sys=200,type=U4"};
    QTest::newRow("the page's type") << three << "1-359" << QStringList{"3", "7", "200"} << QStringList{"U2", "U4"}
                                     << "U4" << "3,200";
    QTest::newRow("another type") << three << "1-359" << QStringList{"3", "7", "200"} << QStringList{"U2", "U4"} << "U2"
                                  << "7";
    // Numbers that follow one another are joined into a run: 4, 5 and 6 become "4-6", and 9 stands
    // alone, giving "4-6,9".
    QTest::newRow("a run of numbers") << QStringList{"sys=4", "sys=5", "sys=6", "sys=9"} << "1-10"
                                      << QStringList{"4", "5", "6", "9"} << QStringList{"U4"} << "U4" << "4-6,9";
    // Two units on 7 give no download set; a type found only there is not offered.
    QTest::newRow("two units share a number")
        << QStringList{"sys=3,type=U4", "sys=7,serial=100007,type=U2", "sys=7,serial=200007,type=U2"} << "1-9"
        << QStringList{"3", "7"} << QStringList{"U4"} << "U4" << "3";
}

// The click on Scan returns only after the scan is over, so the table, the offered codes and the
// progress bar can be checked straight after it. Then a code is picked and "Use set" must emit
// downloadSetChosen exactly once, with the set text first and the code second.
void TestWinScan::downloadSet()
{
    QFETCH(QStringList, units);
    QFETCH(QString, range);
    QFETCH(QStringList, sysNrs);
    QFETCH(QStringList, codes);
    QFETCH(QString, chosenCode);
    QFETCH(QString, setText);

    ScanFixture f(units);
    QSignalSpy chosen(&f.dialog, &ScanDialog::downloadSetChosen);
    f.dialog.rangeEdit->setText(range);
    QTest::mouseClick(f.dialog.scanButton, Qt::LeftButton);
    QCOMPARE(f.column(0), sysNrs);
    QCOMPARE(f.typeCodes(), codes);
    QCOMPARE(f.dialog.typeBox->currentText(), QStringLiteral("U4")); // the download page's type
    // A scan that ran to its end leaves the bar full; the stopped scan in incompleteScan leaves it
    // short.
    QCOMPARE(f.dialog.progressBar->value(), f.dialog.progressBar->maximum());
    QVERIFY(f.dialog.scanButton->isEnabled() && !f.dialog.stopButton->isEnabled());
    f.dialog.typeBox->setCurrentText(chosenCode);
    QTest::mouseClick(f.dialog.useSetButton, Qt::LeftButton);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().at(0).toString(), setText);
    QCOMPARE(chosen.first().at(1).toString(), chosenCode);
}

// "7-4" has its start above its end: the dialog rejects it before any frame is sent, and "Use set"
// stays disabled.
void TestWinScan::wrongRange()
{
    ScanFixture f({"sys=3"});
    f.dialog.rangeEdit->setText(QStringLiteral("7-4"));
    QTest::mouseClick(f.dialog.scanButton, Qt::LeftButton);
    QCOMPARE(f.dialog.statusLabel->text(), QStringLiteral("Sett is wrong format"));
    QVERIFY(f.bus.sentFrames().isEmpty());
    QVERIFY(!f.dialog.useSetButton->isEnabled());
}

// Esc during a scan: the census stops before its next unit, and the dialog is gone.
void TestWinScan::closingStopsTheScan()
{
    ScanFixture f({"sys=2", "sys=5"});
    // Escape is sent from inside the census's own unitFound, so the dialog closes while the scan
    // is still running. The dialog is the connection's context, so the connection ends when the
    // dialog does.
    connect(&f.census, &Census::unitFound, &f.dialog, [&f] { QTest::keyClick(&f.dialog, Qt::Key_Escape); });
    // Shown, so that the Escape can hide it and isVisible means something below.
    f.dialog.show();
    QTest::mouseClick(f.dialog.scanButton, Qt::LeftButton);
    QVERIFY(f.census.wasStopped());
    // Only unit 2 was found before the stop; unit 5 never reaches the table.
    QCOMPARE(f.column(0), QStringList{"2"});
    QCOMPARE(f.dialog.result(), int(QDialog::Rejected));
    QVERIFY(!f.dialog.isVisible());
}

// "Stop" after unit 4: the dialog says where the scan stopped, and the download set is
// made of the units before it only when the question is answered Yes.
void TestWinScan::incompleteScan_data()
{
    // The answer is kept as an int in the data table and turned back into a StandardButton when
    // the box is answered.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("made");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
}

// Stop is clicked from within unitFound for unit 4, so 2 and 4 are found and the next number, 5,
// is where the scan stopped. Since 2 and 4 do not follow one another, the set on Yes is "2,4", not
// a run.
void TestWinScan::incompleteScan()
{
    QFETCH(int, answer);
    QFETCH(bool, made);

    ScanFixture f({"sys=2", "sys=4", "sys=6"});
    connect(&f.census, &Census::unitFound, &f.dialog, [&f](const CensusRow &row) {
        if (row.sysNr == 4)
            QTest::mouseClick(f.dialog.stopButton, Qt::LeftButton);
    });
    QSignalSpy chosen(&f.dialog, &ScanDialog::downloadSetChosen);
    f.dialog.rangeEdit->setText(QStringLiteral("1-9"));
    QTest::mouseClick(f.dialog.scanButton, Qt::LeftButton);
    QCOMPARE(f.dialog.statusLabel->text(), QStringLiteral("2 unit(s) found, incomplete: stopped at number 5"));
    QVERIFY(f.dialog.progressBar->value() < f.dialog.progressBar->maximum());

    // Set up before the click, so that the question the click raises is answered with the row's
    // button; texts holds what it was asked.
    test::BoxAnswer box{QMessageBox::StandardButton(answer)};
    QTest::mouseClick(f.dialog.useSetButton, Qt::LeftButton);
    QCOMPARE(box.texts.size(), 1);
    QVERIFY2(box.texts.first().contains(QStringLiteral("stopped at number 5")), qPrintable(box.texts.first()));
    QCOMPARE(chosen.size(), made ? 1 : 0);
    if (made)
        QCOMPARE(chosen.first().at(0).toString(), QStringLiteral("2,4"));
}

// No screen configuration is written for this test: the dialog runs on whatever platform the
// environment names.
QTEST_MAIN(TestWinScan)
#include "test_win_scan.moc"
