// The machine's serial ports: the COM box's entries built from a fake enumeration, --port
// resolution (a COM number, a path, a stable name, auto), and the system enumeration on
// pseudo-terminals with a port directory, a by-id folder and lock files of its own.
#include "fakeports.h"
#include "ports/comports.h"
#include "ports/portenumerator.h"
#include "session/comboxentries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace molvex;
using namespace molvex::test;

namespace {

const QString kAdapterA = QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
const QString kAdapterB = QStringLiteral("usb-FTDI_FT232R_USB_UART_B20K5678-if00-port0");

// Returns a copy with only the state replaced, so shared fixtures such as the adapter in
// comBoxEntries_data stay Free for the other rows.
PortFacts withState(PortFacts facts, PortState state)
{
    facts.state = state;
    return facts;
}

// A free device with no byIdName: the combo box has no stable name to offer, so its entry's value
// is the device path.
PortFacts acmDevice()
{
    PortFacts facts;
    facts.device = QStringLiteral("/dev/ttyACM0");
    facts.description = QStringLiteral("Pico");
    facts.state = PortState::Free;
    return facts;
}

// "value|label" per entry, in order.
QStringList shown(const QList<ComBoxEntry> &entries)
{
    QStringList out;
    for (const ComBoxEntry &entry : entries)
        out << entry.value + QLatin1Char('|') + entry.label;
    return out;
}

// Owns one pseudo-terminal. The master stays open for the Pty's lifetime so the slave path keeps
// existing; copying is deleted so the descriptor is closed exactly once.
struct Pty {
    int master = -1;
    QString slave;
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The slave name is taken only after grantpt and unlockpt both succeed; if any step fails,
        // slave stays empty.
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
};

// The pointer points into the given list and is valid only while that list is unchanged;
// systemEnumeration looks up again after reassigning its list.
const PortFacts *findDevice(const QList<PortFacts> &ports, const QString &device)
{
    for (const PortFacts &facts : ports)
        if (facts.device == device)
            return &facts;
    return nullptr;
}

} // namespace

// Three temporary folders act as the port directory, the by-id folder and the lock folder, so the
// system enumeration sees only the links and lock files the test creates.
class TestPorts : public QObject {
    Q_OBJECT

    QTemporaryDir m_portDir;
    QTemporaryDir m_byIdDir;
    QTemporaryDir m_lockDir;
    MachinePaths m_paths; // the folders above, and the machine's /proc

    // Any earlier file or link at path is removed first because QFile::link does not replace an
    // existing path; this lets systemEnumeration point the same by-id name at another device.
    void link(const QString &target, const QString &path)
    {
        QFile::remove(path);
        QVERIFY(QFile::link(target, path));
    }

private slots:
    // m_paths is filled once here and then shared by choosePort and systemEnumeration. lockDirs
    // holds only the test's folder, so lock files elsewhere on the machine are never read.
    void initTestCase()
    {
        QVERIFY(m_portDir.isValid() && m_byIdDir.isValid() && m_lockDir.isValid());
        m_paths.portDir = m_portDir.path();
        m_paths.byIdDir = m_byIdDir.path();
        m_paths.lockDirs = {m_lockDir.path()};
    }

    // The front ends' one look at the environment: each variable replaces its own folder
    // and nothing else.
    void pathsFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("portDir"); // empty: not set
        QTest::addColumn<QByteArray>("byIdDir");
        QTest::addColumn<QString>("expectedPortDir");
        QTest::addColumn<QString>("expectedByIdDir");
        // With neither variable set, the defaults are /dev/molvex and /dev/serial/by-id.
        QTest::newRow("neither") << QByteArray() << QByteArray() << "/dev/molvex" << "/dev/serial/by-id";
        QTest::newRow("port directory") << QByteArray("/tmp/ports") << QByteArray() << "/tmp/ports" << "/dev/serial/by-id";
        QTest::newRow("by-id folder") << QByteArray() << QByteArray("/tmp/by-id") << "/dev/molvex" << "/tmp/by-id";
        QTest::newRow("both") << QByteArray("/tmp/ports") << QByteArray("/tmp/by-id") << "/tmp/ports" << "/tmp/by-id";
    }
    void pathsFromEnvironment()
    {
        QFETCH(QByteArray, portDir);
        QFETCH(QByteArray, byIdDir);
        QFETCH(QString, expectedPortDir);
        QFETCH(QString, expectedByIdDir);
        // An empty value unsets the variable rather than setting it to empty, so "not set" in the
        // table means absent.
        auto set = [](const char *name, const QByteArray &value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("MOLVEX_PORT_DIR", portDir);
        set("MOLVEX_BY_ID_DIR", byIdDir);
        const MachinePaths paths = MachinePaths::fromEnvironment();
        // Both variables are unset before any QCOMPARE, because a failing compare returns early
        // and would leave them set for later rows.
        qunsetenv("MOLVEX_PORT_DIR");
        qunsetenv("MOLVEX_BY_ID_DIR");
        QCOMPARE(paths.portDir, expectedPortDir);
        QCOMPARE(paths.byIdDir, expectedByIdDir);
        // A default-constructed MachinePaths is the reference: fromEnvironment must leave every
        // other folder at its default.
        const MachinePaths system;
        QCOMPARE(paths.lockDirs, system.lockDirs);
        QCOMPARE(paths.procDir, system.procDir);
        QCOMPARE(paths.groupFile, system.groupFile);
    }

    void comBoxEntries_data()
    {
        QTest::addColumn<QList<PortFacts>>("ports");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("entries");
        const PortFacts ttyS0 = comPort(1, QStringLiteral("/dev/ttyS0"));
        const PortFacts adapter = usbAdapter(QStringLiteral("/dev/ttyUSB0"), kAdapterA);
        const QString adapterLabel = QStringLiteral("/dev/ttyUSB0  FT232R USB UART, ") + kAdapterA;

        // A Locked COM number shows "Occupied" before its number in both value and label, while a
        // Failed one gets no entry.
        QTest::newRow("COM numbers: free, held; one that fails is left out")
            << QList<PortFacts>{ttyS0, comPort(3, "/dev/pts/3", PortState::Locked), comPort(4, "/dev/ttyS3", PortState::Failed)}
            << "" << QStringList{"1|1", "Occupied3|Occupied3"};
        // COM numbers sort numerically (2 before 10, not as text), and the USB adapter comes after
        // them, though it was listed first.
        QTest::newRow("COM numbers in order, before the other ports")
            << QList<PortFacts>{adapter, comPort(10, "/dev/pts/7"), comPort(2, "/dev/ttyS1")} << ""
            << QStringList{"2|2", "10|10", kAdapterA + "|" + adapterLabel};
        QTest::newRow("an adapter with a stable name is chosen by it")
            << QList<PortFacts>{adapter} << "" << QStringList{kAdapterA + "|" + adapterLabel};
        QTest::newRow("a device without a stable name is chosen by its path")
            << QList<PortFacts>{acmDevice()} << "" << QStringList{"/dev/ttyACM0|/dev/ttyACM0  Pico"};
        QTest::newRow("a busy adapter is marked")
            << QList<PortFacts>{withState(adapter, PortState::Locked)} << ""
            << QStringList{kAdapterA + "|/dev/ttyUSB0  Occupied  FT232R USB UART, " + kAdapterA};
        QTest::newRow("one this user may not open is marked")
            << QList<PortFacts>{withState(acmDevice(), PortState::NoAccess)} << ""
            << QStringList{"/dev/ttyACM0|/dev/ttyACM0  not accessible  Pico"};
        // A chosen value that no port matches is added after the found entries, labelled with "
        // missing".
        QTest::newRow("a chosen adapter that vanished stays, missing")
            << QList<PortFacts>{ttyS0} << kAdapterA << QStringList{"1|1", kAdapterA + "|" + kAdapterA + "  missing"};
        QTest::newRow("a chosen COM number that vanished stays, missing")
            << QList<PortFacts>{ttyS0} << "7" << QStringList{"1|1", "7|7  missing"};
        QTest::newRow("a chosen adapter back under another device name")
            << QList<PortFacts>{usbAdapter("/dev/ttyUSB3", kAdapterA)} << kAdapterA
            << QStringList{kAdapterA + "|/dev/ttyUSB3  FT232R USB UART, " + kAdapterA};
        QTest::newRow("a chosen held COM number is there, not missing")
            << QList<PortFacts>{comPort(3, "/dev/pts/3", PortState::Locked)} << "3" << QStringList{"Occupied3|Occupied3"};
        // A chosen path that exists on disk adds no entry, even when the enumeration is empty.
        QTest::newRow("a chosen path that exists (a simulator's link) is there")
            << QList<PortFacts>{} << "/dev/null" << QStringList{};
        QTest::newRow("a chosen path that does not exist is missing")
            << QList<PortFacts>{} << "/dev/ttyUSB9" << QStringList{"/dev/ttyUSB9|/dev/ttyUSB9  missing"};
    }
    void comBoxEntries()
    {
        QFETCH(QList<PortFacts>, ports);
        QFETCH(QString, chosen);
        QFETCH(QStringList, entries);
        // Qualified with molvex:: because this slot has the same name.
        QCOMPARE(shown(molvex::comBoxEntries(ports, chosen)), entries);
    }

    // The tooltip of an entry carries the port's facts.
    void toolTip()
    {
        // lockPid and lockProcess appear together in the tooltip's final State line.
        PortFacts facts = withState(usbAdapter("/dev/ttyUSB0", kAdapterA), PortState::Locked);
        facts.lockPid = 4242;
        facts.lockProcess = QStringLiteral("minicom");
        QCOMPARE(portToolTip(facts), QStringLiteral("Device: /dev/ttyUSB0\nStable name: %1\nDescription: FT232R USB UART\n"
                                                    "Manufacturer: FTDI\nSerial number: A10K1234\nVendor id: 0403\n"
                                                    "Product id: 6001\nState: locked by process 4242 (minicom)")
                                         .arg(kAdapterA));
    }

    void choosePort_data()
    {
        QTest::addColumn<QList<PortFacts>>("ports");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("error");
        const PortFacts ttyS0 = comPort(1, "/dev/ttyS0");
        const PortFacts a = usbAdapter("/dev/ttyUSB0", kAdapterA);
        const PortFacts b = usbAdapter("/dev/ttyUSB1", kAdapterB);
        PortFacts simulated; // a simulator's terminal under a by-id style name: no USB ids
        simulated.device = QStringLiteral("/dev/pts/4");
        simulated.byIdName = QStringLiteral("usb-Molvex_Sim_RS485_SIM0001-if00-port0");

        // The text is trimmed, so " 3 " becomes COM number "3".
        QTest::newRow("a COM number") << QList<PortFacts>{} << " 3 " << "3" << "";
        QTest::newRow("a device path") << QList<PortFacts>{} << "/dev/ttyUSB0" << "/dev/ttyUSB0" << "";
        // A by-id style name is returned as given, even though no port lists it, while a plain
        // name like "ttyUNIT" below becomes an absolute path in the current folder.
        QTest::newRow("a stable name, not plugged in") << QList<PortFacts>{} << kAdapterB << kAdapterB << "";
        QTest::newRow("a name here") << QList<PortFacts>{} << "ttyUNIT" << QDir::current().absoluteFilePath("ttyUNIT") << "";
        // Whitespace-only text counts as no port.
        QTest::newRow("nothing") << QList<PortFacts>{} << " " << "" << "--port is required";
        QTest::newRow("auto, no adapter") << QList<PortFacts>{ttyS0} << "auto" << ""
                                          << "--port auto: no USB serial port found (molvex-cli ports lists the serial ports)";
        QTest::newRow("auto, one adapter") << QList<PortFacts>{ttyS0, a} << "auto" << "/dev/ttyUSB0" << "";
        // The simulator counts for auto, although it has no USB ids, because of its usb- stable
        // name.
        QTest::newRow("auto, a simulator under a usb- name") << QList<PortFacts>{ttyS0, simulated} << "auto" << "/dev/pts/4" << "";
        // The error names each candidate in enumeration order with its description and stable
        // name; ttyS0 between them is not a candidate.
        QTest::newRow("auto, two adapters")
            << QList<PortFacts>{a, ttyS0, b} << "auto" << ""
            << QStringLiteral("--port auto: 2 USB serial ports found, choose one: /dev/ttyUSB0 (FT232R USB UART, %1); "
                              "/dev/ttyUSB1 (FT232R USB UART, %2)")
                   .arg(kAdapterA, kAdapterB);
    }
    void choosePort()
    {
        QFETCH(QList<PortFacts>, ports);
        QFETCH(QString, text);
        QFETCH(QString, device);
        QFETCH(QString, error);
        // The fake enumerator's port list comes only from the row; m_paths is passed so path
        // answers refer to the test's folders.
        FakePortEnumerator enumerator;
        enumerator.shared()->ports = ports;
        const PortChoice choice = molvex::choosePort(text, enumerator, m_paths);
        QCOMPARE(choice.device, device);
        QCOMPARE(choice.error, error);
    }

    // The system's enumeration finds the port directory's COM links and the by-id folder's
    // links (to pseudo-terminals here), tells who holds a port, and follows a stable name
    // to the device it points at now, also when it lists only what changed.
    void systemEnumeration()
    {
        // "moved" stays unlinked until the second half, where the adapter's stable name is
        // repointed to it.
        Pty com, adapter, moved;
        link(com.slave, m_portDir.filePath("COM2"));
        const QString byId = m_byIdDir.filePath(kAdapterA);
        link(adapter.slave, byId);
        // The target in the port directory is never created, so this by-id entry leads nowhere and
        // must not be reported as a port.
        link(m_portDir.filePath("gone"), m_byIdDir.filePath(kAdapterB)); // a dangling link
        // The lock file's name comes from uucpLockName, and its content is this process's PID
        // right-justified to ten characters plus a newline; for PID 4242 that is six spaces,
        // "4242" and a newline. Because this process holds the lock, the reported holder is
        // test_ports itself.
        QFile lock(m_lockDir.filePath(uucpLockName(adapter.slave)));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n');
        lock.close();

        const SystemPortEnumerator system(m_paths); // one enumeration throughout: it notices each change
        // The first call passes true; the later calls pass false, and the test checks they still
        // report ports in full and follow the repointed link.
        QList<PortFacts> ports = system.ports(true);
        const PortFacts *c = findDevice(ports, com.slave);
        const PortFacts *a = findDevice(ports, adapter.slave);
        QVERIFY(c && a);
        QCOMPARE(c->comNumber, 2);
        QCOMPARE(c->state, PortState::Free);
        QCOMPARE(a->byIdName, kAdapterA);
        QVERIFY(a->isUsb());
        QCOMPARE(a->state, PortState::Locked);
        QCOMPARE(a->lockPid, qint64(::getpid()));
        QCOMPARE(a->lockProcess, QStringLiteral("test_ports"));
        for (const PortFacts &facts : ports)
            QVERIFY2(facts.byIdName != kAdapterB, "a link to nothing is no port");
        // The lock is removed here so that the second half starts from an unlocked adapter.
        QVERIFY(lock.remove());

        // The same adapter plugged into another socket: its stable name leads to the new device.
        QCOMPARE(system.ports(false).size(), ports.size());
        link(moved.slave, byId);
        ports = system.ports(false);
        QVERIFY(findDevice(ports, moved.slave));
        QCOMPARE(findDevice(ports, moved.slave)->byIdName, kAdapterA);
        // The old adapter terminal is still open, but no link leads to it any more, so it is no
        // longer listed.
        QVERIFY(!findDevice(ports, adapter.slave));
        // devicePathFor gives the stable name's path in the by-id folder, and canonicalDevice
        // resolves it to the terminal it points at now.
        QCOMPARE(canonicalDevice(devicePathFor(m_paths, kAdapterA)), moved.slave);
        // A fresh enumerator resolves a stable name to the name itself, not to the current device
        // path.
        QCOMPARE(molvex::choosePort(kAdapterA, SystemPortEnumerator(m_paths), m_paths).device, kAdapterA);
    }
};

QTEST_GUILESS_MAIN(TestPorts)
#include "test_ports.moc"
