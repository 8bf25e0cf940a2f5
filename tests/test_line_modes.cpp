// The driver modes a serial port sets on open and puts back on close: the low-latency
// flag and the RS-485 mode, through a table of fake driver calls (a pseudo-terminal
// refuses them all, which the last case shows for real).
#include "ports/linemodes.h"
#include "ports/serialport.h"
#include "scratchpty.h"
#include "session/portcontrol.h"
#include "recordingsurface.h"

#include <QTest>

#include <cerrno>

using namespace molvex;
using namespace molvex::test;

namespace {

// One fake driver at a time: what it holds, what it refuses, and every set it took.
struct FakeDriver {
    serial_struct serial{};
    serial_rs485 rs485{};
    int serialError = 0; // errno of every serial call; 0: taken
    int rs485Error = 0;
    int setSerialError = 0; // only the set is refused (a driver that reads but keeps its flags)
    QList<int> serialFlagsSet;
    QList<__u32> rs485FlagsSet;
};
FakeDriver *g_driver = nullptr;

LineModeCalls fakeCalls()
{
    return {
        [](int, serial_struct *out) {
            if (g_driver->serialError)
                return g_driver->serialError;
            *out = g_driver->serial;
            return 0;
        },
        [](int, const serial_struct *in) {
            if (g_driver->serialError || g_driver->setSerialError)
                return g_driver->serialError ? g_driver->serialError : g_driver->setSerialError;
            g_driver->serial = *in;
            g_driver->serialFlagsSet << in->flags;
            return 0;
        },
        [](int, serial_rs485 *out) {
            if (g_driver->rs485Error)
                return g_driver->rs485Error;
            *out = g_driver->rs485;
            return 0;
        },
        [](int, const serial_rs485 *in) {
            if (g_driver->rs485Error)
                return g_driver->rs485Error;
            g_driver->rs485 = *in;
            g_driver->rs485FlagsSet << in->flags;
            return 0;
        },
    };
}

constexpr __u32 kRs485On = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;

} // namespace

class TestLineModes : public QObject {
    Q_OBJECT
private slots:
    void init() { g_driver = nullptr; }

    // What each kind of driver makes of the two modes, and what is left behind once the
    // port has put them back.
    void setAndRestore_data()
    {
        QTest::addColumn<int>("serialFlags");   // the driver's flags before
        QTest::addColumn<int>("serialError");
        QTest::addColumn<int>("setSerialError");
        QTest::addColumn<uint>("rs485Flags");
        QTest::addColumn<int>("rs485Error");
        QTest::addColumn<QString>("latencyText");
        QTest::addColumn<QString>("rs485Text");

        QTest::newRow("a USB adapter that takes the flag, no RS-485 mode")
            << 0x40 << 0 << 0 << 0u << ENOTTY << "on" << "refused by the driver: Inappropriate ioctl for device";
        QTest::newRow("a native UART that takes both")
            << 0 << 0 << 0 << uint(SER_RS485_RTS_AFTER_SEND) << 0 << "on" << "on";
        QTest::newRow("both on already: nothing to put back")
            << int(ASYNC_LOW_LATENCY) << 0 << 0 << uint(kRs485On) << 0 << "already on" << "already on";
        QTest::newRow("a pseudo-terminal refuses both")
            << 0 << ENOTTY << 0 << 0u << ENOTTY << "refused by the driver: Inappropriate ioctl for device"
            << "refused by the driver: Inappropriate ioctl for device";
        QTest::newRow("a driver that reads its flags and keeps them")
            << 0 << 0 << EINVAL << 0u << EINVAL << "refused by the driver: Invalid argument"
            << "refused by the driver: Invalid argument";
    }
    void setAndRestore()
    {
        QFETCH(int, serialFlags);
        QFETCH(int, serialError);
        QFETCH(int, setSerialError);
        QFETCH(uint, rs485Flags);
        QFETCH(int, rs485Error);
        QFETCH(QString, latencyText);
        QFETCH(QString, rs485Text);

        FakeDriver driver;
        driver.serial.flags = serialFlags;
        driver.serial.baud_base = 24000000;
        driver.serialError = serialError;
        driver.setSerialError = setSerialError;
        driver.rs485.flags = rs485Flags;
        driver.rs485.delay_rts_before_send = 7;
        driver.rs485Error = rs485Error;
        g_driver = &driver;

        LineModes modes(fakeCalls());
        const LineModes::Outcome latency = modes.setLowLatency(3);
        const LineModes::Outcome rs485 = modes.setRs485(3);
        QCOMPARE(latency.text(), latencyText);
        QCOMPARE(rs485.text(), rs485Text);
        if (latency.applied)
            QVERIFY(driver.serial.flags & ASYNC_LOW_LATENCY);
        if (rs485.applied) {
            QCOMPARE(driver.rs485.flags & (kRs485On | SER_RS485_RTS_AFTER_SEND), kRs485On);
            QCOMPARE(driver.rs485.delay_rts_before_send, 7u); // the rest of its setting kept
        }
        QCOMPARE(modes.holdsChanges(), latency.changed || rs485.changed);

        modes.restore(3);
        QCOMPARE(driver.serial.flags, serialFlags);
        QCOMPARE(driver.serial.baud_base, 24000000);
        QCOMPARE(driver.rs485.flags, __u32(rs485Flags));
        QVERIFY(!modes.holdsChanges());
        // Nothing changed, nothing written back.
        if (!latency.changed)
            QVERIFY(driver.serialFlagsSet.isEmpty());
        if (!rs485.changed)
            QVERIFY(driver.rs485FlagsSet.isEmpty());
        // A second restore writes nothing.
        const qsizetype sets = driver.serialFlagsSet.size() + driver.rs485FlagsSet.size();
        modes.restore(3);
        QCOMPARE(driver.serialFlagsSet.size() + driver.rs485FlagsSet.size(), sets);
    }

    // The port on a pseudo-terminal with a fake driver: the modes go on at open, the
    // activity log hears of RS-485 once, and close puts the driver back as it was.
    void portOpenAndClose_data()
    {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("rs485Error");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("RS-485 not asked for") << false << 0 << QStringList{};
        QTest::newRow("RS-485 on") << true << 0 << QStringList{QStringLiteral("RS-485 mode on %1 (RTS on while sending)")};
        QTest::newRow("no RS-485 mode")
            << true << ENOTTY
            << QStringList{QStringLiteral(
                   "%1 has no RS-485 mode (refused by the driver: Inappropriate ioctl for device); the port runs as it is")};
    }
    void portOpenAndClose()
    {
        QFETCH(bool, rs485);
        QFETCH(int, rs485Error);
        QFETCH(QStringList, logged);

        ScratchPty pty;
        QVERIFY(!pty.slave.isEmpty());
        FakeDriver driver;
        driver.rs485Error = rs485Error;
        g_driver = &driver;

        SerialPort port{MachinePaths{}};
        port.setLineModeCalls(fakeCalls());
        port.setRs485(rs485);
        RecordingSurface surface;
        PortControl ports(port, surface, MachinePaths{});
        ports.setComText(pty.slave);
        ports.applyComNumber();
        for (int round = 0; round < 2; ++round) {
            QVERIFY(ports.setPortOpen(true));
            QVERIFY(driver.serial.flags & ASYNC_LOW_LATENCY);
            QCOMPARE(bool(driver.rs485.flags & SER_RS485_ENABLED), rs485 && rs485Error == 0);
            QVERIFY(ports.setPortOpen(false));
            QCOMPARE(driver.serial.flags, 0);
            QCOMPARE(driver.rs485.flags, 0u);
        }
        QStringList expected;
        for (const QString &line : logged)
            expected << line.arg(pty.slave);
        QCOMPARE(surface.activityLines(), expected); // said once for the two opens
    }

    // The real driver of a pseudo-terminal refuses both modes: the port opens all the same.
    void pseudoTerminalRefuses()
    {
        ScratchPty pty;
        QVERIFY(!pty.slave.isEmpty());
        SerialPort port{MachinePaths{}};
        port.setRs485(true);
        port.setDevice(pty.slave);
        port.open();
        QVERIFY(port.isOpen());
        const QStringList notes = port.takeOpenNotes();
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.first().startsWith(pty.slave + QStringLiteral(" has no RS-485 mode (refused by the driver: ")),
                 qPrintable(notes.first()));
        port.close();
    }
};

QTEST_GUILESS_MAIN(TestLineModes)
#include "test_line_modes.moc"
