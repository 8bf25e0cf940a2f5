#include "ports/comports.h"
#include "ports/serialport.h"
#include "scratchpty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace molvex;

namespace {

using Pty = test::ScratchPty;

// Another program's hold on a device, as each convention makes it.
enum class Holder { None, Flock, Exclusive, LiveLockFile, QtLockFile, StaleLockFile, Missing };

} // namespace

Q_DECLARE_METATYPE(Holder)

// COM numbering through the port directory, and "held by another program" by each of the
// conventions Linux serial programs use.
class TestComPorts : public QObject {
    Q_OBJECT

    QTemporaryDir m_portDir;
    QTemporaryDir m_lockDir;
    MachinePaths m_paths; // the port directory and the lock folder above
    QList<int> m_holderFds;

    QString link(int n) const { return m_portDir.filePath(QStringLiteral("COM%1").arg(n)); }
    void makeLink(int n, const QString &target)
    {
        QFile::remove(link(n));
        QVERIFY(QFile::link(target, link(n)));
    }
    QString lockFile(const QString &device) const { return m_lockDir.filePath(uucpLockName(device)); }
    void writeLockFile(const QString &device, const QByteArray &content)
    {
        QFile f(lockFile(device));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    int holdDevice(const QString &device)
    {
        const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        m_holderFds << fd;
        return fd;
    }

    void hold(Holder holder, int number, const QString &device)
    {
        switch (holder) {
        case Holder::None:
            break;
        case Holder::Flock:
            QCOMPARE(::flock(holdDevice(device), LOCK_EX | LOCK_NB), 0);
            break;
        case Holder::Exclusive:
            QCOMPARE(::ioctl(holdDevice(device), TIOCEXCL), 0);
            break;
        case Holder::LiveLockFile: // HDB form, a live process that is not us
            writeLockFile(device, QByteArray::number(qint64(::getppid())).rightJustified(10, ' ') + '\n');
            break;
        case Holder::QtLockFile: // QLockFile's form, as another Qt program leaves it
            writeLockFile(device, QByteArray::number(qint64(::getppid())) + "\nother\nhost\n");
            break;
        case Holder::StaleLockFile:
            writeLockFile(device, "2147483600\n");
            break;
        case Holder::Missing:
            makeLink(number, m_portDir.filePath(QStringLiteral("gone")));
            break;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_portDir.isValid() && m_lockDir.isValid());
        m_paths.portDir = m_portDir.path();
        m_paths.lockDirs = {m_lockDir.path()};
    }

    void init()
    {
        // Every COM number starts missing, so the machine's own ttyS devices stay out.
        for (int n = 1; n <= kComPortsListed + 1; ++n)
            makeLink(n, m_portDir.filePath(QStringLiteral("absent%1").arg(n)));
    }

    void cleanup()
    {
        for (int fd : std::as_const(m_holderFds))
            if (fd >= 0)
                ::close(fd);
        m_holderFds.clear();
        for (const QString &f : QDir(m_lockDir.path()).entryList(QDir::Files))
            QFile::remove(m_lockDir.filePath(f));
    }

    void deviceNames()
    {
        Pty pty;
        QVERIFY(!pty.slave.isEmpty());
        makeLink(3, pty.slave);
        QCOMPARE(comDeviceName(m_paths, 3), pty.slave);
        QCOMPARE(devicePathFor(m_paths, QStringLiteral("3")), pty.slave);
        QCOMPARE(devicePathFor(m_paths, QStringLiteral("/dev/ttyUSB7")), QStringLiteral("/dev/ttyUSB7"));
        QFile::remove(link(12));
        QCOMPARE(comDeviceName(m_paths, 12), QStringLiteral("/dev/ttyS11"));
        QCOMPARE(comDeviceName(m_paths, 4), link(4)); // a link to nothing names itself
        QCOMPARE(probeComPort(m_paths, 4), ENOENT);
        QCOMPARE(comDeviceName(m_paths, 0), QString());
        QCOMPARE(uucpLockName(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("LCK..ttyUSB0"));
        QCOMPARE(uucpLockName(QStringLiteral("/dev/pts/3")), QStringLiteral("LCK..pts_3"));
    }

    // The probe result for each kind of hold, and whether our own port opens.
    void held_data()
    {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<int>("probe");
        QTest::newRow("free") << Holder::None << 0;
        QTest::newRow("flock") << Holder::Flock << kProbeHeld;
        QTest::newRow("exclusive mode") << Holder::Exclusive << kProbeHeld;
        QTest::newRow("lock file, live pid") << Holder::LiveLockFile << kProbeHeld;
        QTest::newRow("QLockFile of another Qt program") << Holder::QtLockFile << kProbeHeld;
        QTest::newRow("lock file, dead pid") << Holder::StaleLockFile << 0;
        QTest::newRow("missing device") << Holder::Missing << ENOENT;
    }
    void held()
    {
        QFETCH(Holder, holder);
        QFETCH(int, probe);
        Pty pty;
        makeLink(3, pty.slave);
        hold(holder, 3, pty.slave);

        QCOMPARE(probeComPort(m_paths, 3), probe);
        if (holder == Holder::StaleLockFile)
            QVERIFY2(!QFile::exists(lockFile(pty.slave)), "a stale lock file is removed");

        SerialPort port(m_paths);
        port.setDevice(QStringLiteral("3"));
        bool refused = false;
        try {
            port.open();
        } catch (const PortError &) {
            refused = true;
        }
        QCOMPARE(refused, probe != 0);
        QCOMPARE(port.isOpen(), probe == 0);
        if (holder == Holder::LiveLockFile || holder == Holder::QtLockFile)
            QVERIFY2(QFile::exists(lockFile(pty.slave)), "another program's lock file stays");
        if (holder == Holder::Exclusive) {
            int exclusive = 0;
            QCOMPARE(::ioctl(m_holderFds.value(0), TIOCGEXCL, &exclusive), 0);
            QVERIFY2(exclusive, "probing and refusing leave the holder's exclusive mode alone");
        }
    }

    void list()
    {
        Pty free1, free2, held;
        makeLink(1, free1.slave);
        makeLink(3, held.slave);
        makeLink(10, free2.slave);
        makeLink(31, free2.slave); // never listed
        hold(Holder::Flock, 3, held.slave);
        QCOMPARE(listComPorts(m_paths), (QStringList{"1", "Occupied3", "10"}));
    }

    // An open port holds every lock itself, under the link's name and the target's alike,
    // and gives them all back when it closes.
    void openPortHoldsTheLine()
    {
        Pty pty;
        makeLink(3, pty.slave);
        makeLink(4, pty.slave);
        SerialPort port(m_paths);
        port.setDevice(QStringLiteral("3"));
        port.open();
        QCOMPARE(port.openPath(), pty.slave);

        QCOMPARE(probeComPort(m_paths, 4), kProbeHeld);
        QCOMPARE(probeDevice(m_paths, pty.slave), kProbeHeld);
        const int other = holdDevice(pty.slave);
        QVERIFY(other >= 0); // root opens through exclusive mode; others get EBUSY
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        int exclusive = 0;
        QCOMPARE(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        QVERIFY(exclusive);
        QCOMPARE(uucpLockOwner(m_paths.lockDirs, pty.slave), qint64(::getpid()));

        SerialPort second(m_paths);
        second.setDevice(pty.slave);
        QVERIFY_THROWS_EXCEPTION(PortError, second.open());
        QVERIFY(!second.isOpen());
        QVERIFY(port.isOpen());

        port.close();
        QVERIFY(!QFile::exists(lockFile(pty.slave)));
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::flock(other, LOCK_UN);
        QCOMPARE(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        QVERIFY(!exclusive);
        QCOMPARE(probeComPort(m_paths, 4), 0);
    }

    // Without a lock directory to write in, flock and exclusive mode still hold the line.
    void noLockDirectory()
    {
        Pty pty;
        makeLink(3, pty.slave);
        MachinePaths noLocks = m_paths;
        noLocks.lockDirs = {m_lockDir.filePath(QStringLiteral("no-such-dir"))};
        SerialPort port(noLocks);
        port.setDevice(QStringLiteral("3"));
        port.open();
        QVERIFY(port.isOpen());
        QCOMPARE(probeComPort(noLocks, 3), kProbeHeld);
        port.close();
        QCOMPARE(probeComPort(noLocks, 3), 0);
    }

    // Moving an open port closes the old device and opens the new one.
    void moveOpenPort()
    {
        Pty a, b;
        makeLink(3, a.slave);
        makeLink(5, b.slave);
        SerialPort port(m_paths);
        port.setDevice(QStringLiteral("3"));
        port.open();
        port.setDevice(QStringLiteral("5"));
        QVERIFY(port.isOpen());
        QCOMPARE(port.openPath(), b.slave);
        QCOMPARE(probeComPort(m_paths, 3), 0);
        QCOMPARE(probeComPort(m_paths, 5), kProbeHeld);
        // Moving onto a held device leaves the port closed and says so.
        hold(Holder::Flock, 3, a.slave);
        QVERIFY_THROWS_EXCEPTION(PortError, port.setDevice(QStringLiteral("3")));
        QVERIFY(!port.isOpen());
        QCOMPARE(probeComPort(m_paths, 5), 0);
    }
};

QTEST_GUILESS_MAIN(TestComPorts)
#include "test_comports.moc"
