// The end of a download as the window shows it, on simulated units in virtual time:
// one verdict line per unit at the end of the final log, and the run's result in the
// bottom panel, green only when every unit was updated.

#include "app/mainwindow.h"
#include "app/runresultpanel.h"
#include "intelhex.h"
#include "simbus.h"
#include "unitoptions.h"
#include "virtualclock.h"
#include "windowtesting.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

using namespace molvex;

namespace {

// A run the test makes: the units on the line, the send type's control and when
// "Stop Sending" is clicked.
enum class StopAt { Never, BootWait };

struct Line {
    sim::VirtualClock clock;
    std::unique_ptr<MainWindow> window;

    explicit Line(const QStringList &units)
    {
        // Each window starts from the defaults, not from the last one's close.
        QFile::remove(qEnvironmentVariable("MOLVEX_SETTINGS_FILE"));
        auto bus = std::make_unique<sim::SimBus>(clock);
        for (const QString &spec : units) {
            sim::UnitConfig config;
            QString error;
            if (!sim::parseUnitSpec(spec, config, &error))
                qFatal("bad unit %s: %s", qPrintable(spec), qPrintable(error));
            bus->addUnit(config);
        }
        window = std::make_unique<MainWindow>(std::move(bus), clock);
        window->show();
        auto *types = child<QComboBox>("UnitTypeBox");
        types->setCurrentIndex(types->findText(QStringLiteral("FerroOne Pro")));
    }
    ~Line() { window.reset(); } // before the clock its port runs on

    template <class T>
    T *child(const char *name) const
    {
        return test::namedChild<T>(window.get(), name);
    }
    Downloader &downloader() const { return window->core().downloader(); }
    RunResultPanel *panel() const { return child<RunResultPanel>("ResultPanel"); }

    void chooseSysNr(int sysNr)
    {
        child<QRadioButton>("Rs485Sys")->click();
        child<QSpinBox>("SysNum1")->setValue(sysNr);
    }
    void chooseSet(const QString &set)
    {
        child<QRadioButton>("Rs485ManySys")->click();
        child<QLineEdit>("SysnrSetEdit")->setText(set);
    }

    // Clicks "Download to Unit" and lets virtual time run until the run is over.
    bool run(StopAt stopAt = StopAt::Never)
    {
        bool stopArmed = false;
        const auto connection = QObject::connect(&downloader(), &Downloader::viewChanged, window.get(), [&] {
            if (stopAt == StopAt::BootWait && !stopArmed && downloader().view().bootUpVisible) {
                stopArmed = true;
                clock.callAfterUs(2'000'000,
                                  [this] { QTest::mouseClick(child<QPushButton>("StoppBt"), Qt::LeftButton); });
            }
        });
        QTest::mouseClick(child<QPushButton>("LastBtn"), Qt::LeftButton);
        const bool ended = clock.runUntil([this] { return !downloader().isRunning(); }, 600'000);
        QObject::disconnect(connection);
        return ended && (stopAt == StopAt::Never || stopArmed);
    }

    QStringList finalLog() const
    {
        auto *list = child<QListWidget>("FinaleTerminal");
        QStringList lines;
        for (int row = 0; row < list->count(); ++row)
            lines << list->item(row)->text();
        return lines;
    }
};

// Twelve data records and the end record.
void writeFirmware(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(name));
    for (int i = 0; i < 12; ++i)
        f.write(test::hexRecord(i * 16, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F")) + "\r\n");
    f.write(":00000001FF\r\n");
}

bool greenish(const QColor &c) { return c.green() > c.red(); }

} // namespace

class TestWindowVerdict : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { writeFirmware(QStringLiteral("U40310.HEX")); }

    // The final log keeps the run's own lines and ends with one verdict per unit; the
    // bottom panel says how the run went, in words, with an icon and a colour.
    void verdictAndResult_data()
    {
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QString>("set");   // empty: by system number
        QTest::addColumn<int>("sysNr");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<QStringList>("finalTail");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("allUpdated");

        const QString good = QStringLiteral("sys=1,version=0305,after=0310");
        const QString good3 = QStringLiteral("sys=3,version=0305,after=0310");
        QTest::newRow("one unit updated")
            << QStringList{good} << QString() << 1 << int(StopAt::Never)
            << QStringList{"File transfered OK", "File transfer finished", "Sys nr 01: File transfered OK"}
            << "1 of 1 unit updated" << true;
        QTest::newRow("absent unit")
            << QStringList{good} << QString() << 9 << int(StopAt::Never)
            << QStringList{"Download started", "Start download sysnr 09", "File transfer finished",
                           "Sys nr 09: not answering"}
            << "0 of 1 unit updated; failed: 09" << false;
        QTest::newRow("stopped in the boot wait")
            << QStringList{good} << QString() << 1 << int(StopAt::BootWait)
            << QStringList{"Download started", "Start download sysnr 01", "Transfer stopped", "Sys nr 01: stopped"}
            << "Stopped: 0 of 1 unit updated" << false;
        QTest::newRow("set with an absent unit")
            << QStringList{good, good3} << "1,9,3" << 0 << int(StopAt::Never)
            << QStringList{"File transfer finished", "Sys nr 01: File transfered OK", "Sys nr 09: not answering",
                           "Sys nr 03: File transfered OK"}
            << "2 of 3 units updated; failed: 09" << false;
        QTest::newRow("set stopped")
            << QStringList{good, good3} << "1,3" << 0 << int(StopAt::BootWait)
            << QStringList{"Transfer stopped", "Sys nr 01: stopped", "Sys nr 03: stopped"}
            << "Stopped: 0 of 2 units updated" << false;
        QTest::newRow("set refused")
            << QStringList{good} << "1,x" << 0 << int(StopAt::Never)
            << QStringList{"Download started", "Set 1,x: refused"} << "Refused: Sett is wrong format" << false;
    }
    void verdictAndResult()
    {
        QFETCH(QStringList, units);
        QFETCH(QString, set);
        QFETCH(int, sysNr);
        QFETCH(int, stopAt);
        QFETCH(QStringList, finalTail);
        QFETCH(QString, result);
        QFETCH(bool, allUpdated);

        Line line(units);
        if (set.isEmpty())
            line.chooseSysNr(sysNr);
        else
            line.chooseSet(set);
        QVERIFY(!line.panel()->isVisible());
        QVERIFY(line.run(StopAt(stopAt)));

        const QStringList finals = line.finalLog();
        QCOMPARE(finals.mid(finals.size() - finalTail.size()), finalTail);
        QCOMPARE(finals.first(), QStringLiteral("Download started"));

        RunResultPanel *panel = line.panel();
        QVERIFY(panel->isVisible());
        QCOMPARE(line.child<QLabel>("ResultText")->text(), result);
        QCOMPARE(panel->shown(), allUpdated ? RunResultPanel::Shown::AllUpdated : RunResultPanel::Shown::NotAllUpdated);
        // Not by colour alone: an icon beside the words, and the colour to match.
        QVERIFY(!line.child<QLabel>("ResultIcon")->pixmap().isNull());
        QCOMPARE(greenish(panel->palette().color(QPalette::WindowText)), allUpdated);
        QCOMPARE(panel->toolTip(), result);
        // At the window's own size the whole panel sits in the bottom panel beside the
        // bar, and its whole text shows.
        QVERIFY(line.child<QWidget>("AdvPanel2")->rect().contains(panel->geometry()));
        auto *text = line.child<QLabel>("ResultText");
        QVERIFY2(text->heightForWidth(text->width()) <= text->height(), qPrintable(QString::number(text->width())));
    }

    // A new run empties the result of the last one at once; its own result follows at its end.
    void resultClearedWhenARunStarts()
    {
        Line line({QStringLiteral("sys=1,version=0305,after=0310")});
        line.chooseSet(QStringLiteral("1,x"));
        QVERIFY(line.run());
        QCOMPARE(line.panel()->text(), QStringLiteral("Refused: Sett is wrong format"));

        line.chooseSysNr(9);
        bool shownDuringRun = true;
        QString textDuringRun = QStringLiteral("<not looked at>");
        line.clock.callAfterUs(1000, [&] {
            shownDuringRun = line.panel()->isVisible();
            textDuringRun = line.panel()->text();
        });
        QVERIFY(line.run());
        QVERIFY(!shownDuringRun);
        QCOMPARE(textDuringRun, QString());
        QCOMPARE(line.panel()->text(), QStringLiteral("0 of 1 unit updated; failed: 09"));
    }
};

int main(int argc, char *argv[])
{
    test::WindowTestPlace place(QStringLiteral("UnitDown_V2.ini"));
    QApplication app(argc, argv);
    TestWindowVerdict test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_win_verdict.moc"
