// Opening with the busy-port message, the baud box, the COM box and the download page's
// send-type panel, on the simulated bus.
#include "linkfixture.h"

#include <QTest>

using namespace molvex;
using molvex::test::LinkFixture;

// Each test builds a fresh LinkFixture: ports is driven, bus shows the simulated port's state, and
// surface collects the logged lines and errors.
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
        // Port open at 9600 with 57600 in the box: applying changes the port and logs once; the
        // double space is part of the expected text.
        QTest::newRow("back to the box after an exchange")
            << "57600" << false << 9600 << 57600 << QStringList{"Set baud to  57600"} << none << "57600" << true;
        QTest::newRow("same speed logs nothing") << "57600" << false << 57600 << 57600 << none << none << "57600" << true;
        QTest::newRow("typed speed taken as it is")
            << "12345" << false << 9600 << 12345 << QStringList{"Set baud to  12345"} << none << "12345" << true;
        // RS-232 forces 9600 whatever the box says, writes 9600 back into the box and disables it.
        QTest::newRow("RS-232 holds the box at 9600")
            << "115200" << true << 57600 << 9600 << QStringList{"Set baud to  9600"} << none << "9600" << false;
        // Text that does not parse leaves the port and the box as they were and reports an error.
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
        // Opens the simulated port at portBefore, so applyBaud has a current speed to compare
        // against.
        f.openAt(portBefore);
        f.ports.setBaudText(boxText);
        f.ports.setSendType(rs232 ? SendType::Rs232 : SendType::BySysNr);
        f.ports.applyBaud();
        QCOMPARE(f.bus.baud(), portAfter);
        QVERIFY(f.bus.isOpen());
        QCOMPARE(f.surface.activityLines(), log);
        QCOMPARE(f.surface.errors(), errors);
        QCOMPARE(f.ports.baudText(), boxAfter);
        QCOMPARE(f.ports.baudEnabled(), boxEnabled);

        // A second call at once changes and logs nothing more (a bad text shows again).
        f.ports.applyBaud();
        // A second call finds the port already at the target and logs nothing, but a bad text is
        // reported again, one error per call, hence twice the count.
        QCOMPARE(f.bus.baud(), portAfter);
        QCOMPARE(f.surface.activityLines(), log);
        QCOMPARE(f.surface.errors().size(), errors.size() * 2);
    }

    // After RS-232 forced 9600, switching back to BySysNr re-enables the box but keeps 9600 in it,
    // so the next applyBaud keeps the port at 9600, not 115200.
    void leavingRs232EnablesTheBoxButKeeps9600()
    {
        LinkFixture f;
        f.openAt(57600);
        f.ports.setBaudText(QStringLiteral("115200"));
        f.ports.setSendType(SendType::Rs232);
        f.ports.applyBaud();
        f.ports.setSendType(SendType::BySysNr);
        f.ports.applyBaud();
        QVERIFY(f.ports.baudEnabled());
        QCOMPARE(f.ports.baudText(), QStringLiteral("9600"));
        QCOMPARE(f.bus.baud(), 9600);
    }

    void setPortOpen_data()
    {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("reason");  // empty: another program holds the port
        QTest::addColumn<QString>("device");  // the device the refusal names
        QTest::addColumn<QString>("finding"); // what a look at that device finds
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("opens") << "1" << false << "" << "" << "" << QStringList{};
        // An empty reason makes the bus refuse as if another program held the port; without a
        // finding the message is the busy text alone.
        QTest::newRow("in use") << "3" << true << "" << "/dev/ttyS2" << ""
                                << QStringList{"Com nr 3 is open .Stopp other programs that use this port"};
        // A finding from the explainer is appended to the message after a newline.
        QTest::newRow("in use, the holder found")
            << "3" << true << "" << "/dev/ttyS2"
            << "/dev/ttyS2: in use by minicom (pid 4711). Fix: close that program, or stop it: kill 4711"
            << QStringList{"Com nr 3 is open .Stopp other programs that use this port\n/dev/ttyS2: in use by minicom "
                           "(pid 4711). Fix: close that program, or stop it: kill 4711"};
        // Without a settings file the box is empty: two blanks where its text stands.
        QTest::newRow("in use, with an empty box")
            << "" << true << "" << "" << "" << QStringList{"Com nr  is open .Stopp other programs that use this port"};
        // A non-empty reason is quoted after "cannot be opened", and the box text, not the device,
        // follows "Com nr".
        QTest::newRow("missing device") << "/dev/ttyUSB7" << true << "/dev/ttyUSB7: No such file or directory"
                                        << "/dev/ttyUSB7" << ""
                                        << QStringList{"Com nr /dev/ttyUSB7 cannot be opened: /dev/ttyUSB7: No such "
                                                       "file or directory"};
        QTest::newRow("not a serial device") << "/tmp/x" << true << "/tmp/x: not a serial device" << "/tmp/x" << ""
                                             << QStringList{"Com nr /tmp/x cannot be opened: /tmp/x: not a serial device"};
        QTest::newRow("no permission")
            << "2" << true << "/dev/ttyS1: Permission denied" << "/dev/ttyS1"
            << "/dev/ttyS1: user ann may not open it (owner root, group dialout, crw-rw----). Fix: sudo usermod -aG "
               "dialout ann, then log out and in again"
            << QStringList{"Com nr 2 cannot be opened: /dev/ttyS1: Permission denied\n/dev/ttyS1: user ann may not "
                           "open it (owner root, group dialout, crw-rw----). Fix: sudo usermod -aG dialout ann, then "
                           "log out and in again"};
    }
    void setPortOpen()
    {
        QFETCH(QString, boxText);
        QFETCH(bool, fails);
        QFETCH(QString, reason);
        QFETCH(QString, device);
        QFETCH(QString, finding);
        QFETCH(QStringList, errors);
        LinkFixture f;
        f.ports.setComText(boxText);
        // Tells the simulated bus whether to refuse, with what reason, and which device the
        // refusal names.
        f.bus.setOpenFails(fails, reason, device);
        // The explainer is asked about the device the refusal names, and about no other.
        QStringList asked;
        // The explainer records every path it is asked about and answers only for the device named
        // in the refusal.
        f.ports.setOpenFailureExplainer([&](const QString &refused) {
            asked << refused;
            return refused == device ? finding : QString();
        });
        QCOMPARE(f.ports.setPortOpen(true), !fails);
        QCOMPARE(f.bus.isOpen(), !fails);
        QCOMPARE(f.surface.errors(), errors);
        // The explainer is asked exactly once on failure and never on success.
        QCOMPARE(asked, fails ? QStringList{device} : QStringList{});
        // Closing succeeds and leaves the bus closed in both outcomes.
        QVERIFY(f.ports.setPortOpen(false));
        QVERIFY(!f.bus.isOpen());
    }

    void applyComNumber_data()
    {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("wrong");
        QTest::newRow("a number") << "4" << "4" << false;
        QTest::newRow("a device path") << "/dev/ttyUSB0" << "/dev/ttyUSB0" << false;
        // An Occupied entry, an empty text and a relative name are refused with an error, and the
        // device stays at 1.
        QTest::newRow("an occupied entry") << "Occupied3" << "1" << true;
        QTest::newRow("empty") << "" << "1" << true;
        QTest::newRow("a relative name") << "ttyUSB0" << "1" << true;
        QTest::newRow("a network port") << "rfc2217://gw:4001" << "rfc2217://gw:4001" << false;
        // A complete rfc2217 URL is taken; a prefix still being typed is neither taken nor
        // reported as wrong.
        QTest::newRow("a network port being typed") << "rfc2217:/" << "1" << false;
    }
    void applyComNumber()
    {
        QFETCH(QString, boxText);
        QFETCH(QString, device);
        QFETCH(bool, wrong);
        LinkFixture f;
        // Starting the device at 1 makes a refused text visible as the device left at 1.
        f.bus.setDevice(QStringLiteral("1"));
        f.ports.setComText(boxText);
        f.ports.applyComNumber();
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
        QTest::newRow("sys nr") << int(SendType::BySysNr) << true << "Sys nr"
                                << QList<bool>{true, true, false, false, false, false};
        // BySet relabels the caption "Download sett" and shows the set edit and its info label.
        QTest::newRow("many sys nr") << int(SendType::BySet) << true << "Download sett"
                                     << QList<bool>{true, false, true, true, false, false};
        QTest::newRow("restart") << int(SendType::ByRestart) << false << "unchanged"
                                 << QList<bool>{false, false, false, false, true, false};
        // ByRestart keeps the caller's caption and shows the AutoReset box; the warnings appear
        // only when automatic reset is on.
        QTest::newRow("restart with automatic reset")
            << int(SendType::ByRestart) << true << "unchanged" << QList<bool>{false, false, false, false, true, true};
        QTest::newRow("RS-232: the panel with its label alone")
            << int(SendType::Rs232) << false << "unchanged" << QList<bool>{true, false, false, false, false, false};
    }
    void applySendType()
    {
        QFETCH(int, sendType);
        QFETCH(bool, autoReset);
        QFETCH(QString, sysLabel);
        QFETCH(QList<bool>, shown);
        // sendTypePanel works from the send type, automatic reset and the current caption; passing
        // "unchanged" shows which types keep the caller's caption.
        const SendTypePanel panel = sendTypePanel(SendType(sendType), autoReset, QStringLiteral("unchanged"));
        QCOMPARE(panel.sysLabel, sysLabel);
        const QList<bool> actual{panel.sysPanelVisible,  panel.sysNrVisible,     panel.setEditVisible,
                                 panel.setInfoVisible,   panel.autoResetVisible, panel.warningsVisible};
        QCOMPARE(actual, shown);
    }

    // The port control keeps the last caption for the types that do not show one, and
    // follows "Automatic reset" at once.
    void panelFollowsTheChoices()
    {
        LinkFixture f;
        f.ports.setSendType(SendType::BySysNr);
        f.ports.setSendType(SendType::Rs232);
        // Rs232 keeps the "Sys nr" caption left by BySysNr.
        QCOMPARE(f.ports.panel().sysLabel, QStringLiteral("Sys nr"));
        f.ports.setSendType(SendType::ByRestart);
        QVERIFY(!f.ports.panel().warningsVisible);
        // setAutoReset updates the panel at once, without another setSendType.
        f.ports.setAutoReset(true);
        QVERIFY(f.ports.panel().warningsVisible);
    }
};

// Creates a QCoreApplication and runs every private slot as a test.
QTEST_GUILESS_MAIN(TestPortControl)
#include "test_portcontrol.moc"
