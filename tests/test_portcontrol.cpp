// Opening with the busy-port message, the baud box, the COM box and the download page's
// send-type controls, on the simulated bus.
#include "linkfixture.h"

#include <QTest>

using namespace molvex;
using molvex::test::LinkFixture;

class TestPortControl : public QObject {
    Q_OBJECT
private slots:
    void applyBaud_data()
    {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("rs232");
        QTest::addColumn<int>("portBefore");
        QTest::addColumn<int>("portAfter");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QString>("boxAfter");
        QTest::addColumn<bool>("boxEnabled");
        const QStringList none;
        QTest::newRow("back to the box after an exchange")
            << "57600" << false << 9600 << 57600 << QStringList{"Set baud to  57600"} << none << "57600" << true;
        QTest::newRow("same speed logs nothing") << "57600" << false << 57600 << 57600 << none << none << "57600" << true;
        QTest::newRow("typed speed taken as it is")
            << "12345" << false << 9600 << 12345 << QStringList{"Set baud to  12345"} << none << "12345" << true;
        QTest::newRow("RS-232 holds the box at 9600")
            << "115200" << true << 57600 << 9600 << QStringList{"Set baud to  9600"} << none << "9600" << false;
        QTest::newRow("not a number") << "fast" << false << 9600 << 9600 << none
                                      << QStringList{"Baud rate is wrong format"} << "fast" << true;
    }
    void applyBaud()
    {
        QFETCH(QString, boxText);
        QFETCH(bool, rs232);
        QFETCH(int, portBefore);
        QFETCH(int, portAfter);
        QFETCH(QStringList, log);
        QFETCH(QStringList, errors);
        QFETCH(QString, boxAfter);
        QFETCH(bool, boxEnabled);

        LinkFixture f;
        f.openAt(portBefore);
        f.form.baudBoxText = boxText;
        f.form.rs232 = rs232;
        f.ports.ApplyBaud();
        QCOMPARE(f.bus.baud(), portAfter);
        QVERIFY(f.bus.isOpen());
        QCOMPARE(f.surface.activityLines(), log);
        QCOMPARE(f.surface.errors(), errors);
        QCOMPARE(f.form.baudBoxText, boxAfter);
        QCOMPARE(f.form.baudBoxEnabled, boxEnabled);

        // A second call at once changes and logs nothing more (a bad text shows again).
        f.ports.ApplyBaud();
        QCOMPARE(f.bus.baud(), portAfter);
        QCOMPARE(f.surface.activityLines(), log);
        QCOMPARE(f.surface.errors().size(), errors.size() * 2);
    }

    void leavingRs232EnablesTheBoxButKeeps9600()
    {
        LinkFixture f;
        f.openAt(57600);
        f.form.baudBoxText = QStringLiteral("115200");
        f.form.rs232 = true;
        f.ports.ApplyBaud();
        f.form.rs232 = false;
        f.ports.ApplyBaud();
        QVERIFY(f.form.baudBoxEnabled);
        QCOMPARE(f.form.baudBoxText, QStringLiteral("9600"));
        QCOMPARE(f.bus.baud(), 9600);
    }

    void setPortOpen_data()
    {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("opens") << "1" << false << QStringList{};
        QTest::newRow("refused") << "3" << true
                                 << QStringList{"Com nr 3 is open .Stopp other programs that use this port"};
        // Without a settings file the box is empty: two blanks where its text stands.
        QTest::newRow("refused with an empty box")
            << "" << true << QStringList{"Com nr  is open .Stopp other programs that use this port"};
    }
    void setPortOpen()
    {
        QFETCH(QString, boxText);
        QFETCH(bool, fails);
        QFETCH(QStringList, errors);
        LinkFixture f;
        f.form.comBxText = boxText;
        f.bus.setOpenFails(fails);
        QCOMPARE(f.ports.SetPortOpen(true), !fails);
        QCOMPARE(f.bus.isOpen(), !fails);
        QCOMPARE(f.surface.errors(), errors);
        QVERIFY(f.ports.SetPortOpen(false));
        QVERIFY(!f.bus.isOpen());
    }

    void applyComNumber_data()
    {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("wrong");
        QTest::newRow("a number") << "4" << "4" << false;
        QTest::newRow("a device path") << "/dev/ttyUSB0" << "/dev/ttyUSB0" << false;
        QTest::newRow("an occupied entry") << "Occupied3" << "1" << true;
        QTest::newRow("empty") << "" << "1" << true;
        QTest::newRow("a relative name") << "ttyUSB0" << "1" << true;
    }
    void applyComNumber()
    {
        QFETCH(QString, boxText);
        QFETCH(QString, device);
        QFETCH(bool, wrong);
        LinkFixture f;
        f.bus.setDevice(QStringLiteral("1"));
        f.form.comBxText = boxText;
        f.ports.ApplyComNumber();
        QCOMPARE(f.bus.device(), device);
        QCOMPARE(f.surface.errors(), wrong ? QStringList{"Com nr is wrong format"} : QStringList{});
    }

    void applySendType_data()
    {
        QTest::addColumn<int>("sendType");
        QTest::addColumn<bool>("autoReset");
        QTest::addColumn<QString>("sysLabel");
        // Psysnr, SysNum1, SysnrSetEdit, Infolb, AutoReset, warnings
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("sys nr") << int(st_sys485) << true << "Sys nr"
                                << QList<bool>{true, true, false, false, false, false};
        QTest::newRow("many sys nr") << int(st_manySys485) << true << "Download sett"
                                     << QList<bool>{true, false, true, true, false, false};
        QTest::newRow("restart") << int(st_Serie485) << false << "unchanged"
                                 << QList<bool>{false, false, false, false, true, false};
        QTest::newRow("restart with automatic reset")
            << int(st_Serie485) << true << "unchanged" << QList<bool>{false, false, false, false, true, true};
        QTest::newRow("RS-232: the panel with its label alone")
            << int(st_232) << false << "unchanged" << QList<bool>{true, false, false, false, false, false};
    }
    void applySendType()
    {
        QFETCH(int, sendType);
        QFETCH(bool, autoReset);
        QFETCH(QString, sysLabel);
        QFETCH(QList<bool>, shown);
        LinkFixture f;
        f.form.sysLabel = QStringLiteral("unchanged");
        f.form.autoReset = autoReset;
        f.form.bootupVisible = true;
        f.form.lastBtnEnabled = false;
        f.form.stoppBtVisible = true;
        f.form.sendtype = TSendType(sendType);
        f.ports.ApplySendType();
        QCOMPARE(f.form.sysLabel, sysLabel);
        const QList<bool> actual{f.form.psysnrVisible,    f.form.sysNum1Visible,   f.form.sysnrSetEditVisible,
                                 f.form.infolbVisible,    f.form.autoResetVisible, f.form.warningsVisible};
        QCOMPARE(actual, shown);
        QVERIFY(!f.form.bootupVisible);
        QVERIFY(f.form.lastBtnEnabled);
        QVERIFY(!f.form.stoppBtVisible);
    }
};

QTEST_GUILESS_MAIN(TestPortControl)
#include "test_portcontrol.moc"
