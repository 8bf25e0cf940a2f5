/*
 * Drives PortDoctor against a real pseudo-terminal, with the process table, group file and lock
 * folder redirected into a temporary directory through DoctorEnvironment paths. For each data row,
 * makeTrouble sets up one kind of trouble on the pty slave and writes the group file.
 * environment() then builds the doctor's view of the technician's user and groups, and the test
 * compares the doctor's findings or explanation text against the row's expected prefixes.
 * Descriptors opened to hold a port stay in m_heldFds until cleanup closes them. init empties the
 * proc and lock folders so that no row sees another row's processes or lock files.
 */
#include "ports/comports.h"
#include "ports/portdoctor.h"
#include "scratchpty.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace molvex;

namespace {

// Group id written into the dialout line of the scratch group file and given to the pty slave by
// chown, so the doctor's group checks compare it against env.groups.
constexpr gid_t kDialout = 4242;
// User id the doctor is told the technician has; it differs from the device owner 0, so any access
// has to come through the group bits.
constexpr uid_t kTechnician = 1500;

// What stands between the technician and the port, in each row of the findings table.
enum class Trouble {
    None,
    Missing,
    DanglingLink,
    NotInGroup,
    // The group file lists ann in dialout, but env.groups lacks 4242, as in a login session
    // started before the change.
    AddedNotLoggedIn,
    NoGroupMayOpen,
    OpenedByProcess,
    LiveLockFile,
    // A lock file naming pid 779, which has no entry in the scratch process table.
    StaleLockFile,
    Flock,
    Exclusive,
};

} // namespace

// Registers Trouble as a meta-type so that QTest::addColumn<Trouble> and QFETCH can carry it in
// data rows.
Q_DECLARE_METATYPE(Trouble)

// The doctor's findings, each made for real on a pseudo-terminal, with a scratch process
// table, group file and lock folder standing in for the machine's.
class TestPortDoctor : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Descriptors opened by holdDevice for the Flock and Exclusive rows; they stay open while the
    // doctor looks, so the lock or exclusive mode persists, and cleanup closes them after the row.
    QList<int> m_heldFds;

    // Resolves a relative name such as proc/777/comm inside the temporary directory.
    QString path(const QString &name) const { return m_root.filePath(name); }

    void writeFile(const QString &name, const QByteArray &content)
    {
        // Creates the parent folders first, so writing proc/<pid>/comm or lock/<name> also works
        // in an empty tree.
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A process in the scratch process table: its command name, and optionally an open
    // descriptor on device.
    void addProcess(qint64 pid, const QByteArray &name, const QString &device = {})
    {
        // The command name is written with a trailing newline; this is the name findings quote,
        // for example minicom for pid 777.
        writeFile(QStringLiteral("proc/%1/comm").arg(pid), name + '\n');
        if (!device.isEmpty()) {
            QDir().mkpath(path(QStringLiteral("proc/%1/fd").arg(pid)));
            // fd/3 is a symlink to the device, so a scan of the process table's fd links finds
            // this process holding it.
            QVERIFY(QFile::link(device, path(QStringLiteral("proc/%1/fd/3").arg(pid))));
        }
    }

    int holdDevice(const QString &device)
    {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK
        // keeps open from waiting on the line.
        const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        m_heldFds << fd;
        return fd;
    }

    // The technician's process has the group dialout, unless the trouble is that it has not.
    DoctorEnvironment environment(Trouble trouble) const
    {
        DoctorEnvironment env;
        env.paths.procDir = path(QStringLiteral("proc"));
        env.paths.groupFile = path(QStringLiteral("group"));
        env.paths.lockDirs = {path(QStringLiteral("lock"))};
        env.uid = kTechnician;
        // Groups 1500 and 20 are present in every row; 4242 is added only when the row is not
        // about group membership.
        env.groups = {kTechnician, 20};
        // NotInGroup and AddedNotLoggedIn both leave the dialout gid out; they differ only in
        // whether the group file lists ann, which makeTrouble decides.
        if (trouble != Trouble::NotInGroup && trouble != Trouble::AddedNotLoggedIn)
            env.groups << kDialout;
        env.userName = QStringLiteral("ann");
        return env;
    }

    // Makes the trouble on the device; the path to examine in *examinedPath.
    void makeTrouble(Trouble trouble, const QString &device, QString *examinedPath)
    {
        // Default members of the dialout line, so the group file agrees with env.groups unless a
        // case changes it.
        QByteArray members = "ann";
        // The doctor examines the pty slave unless the case swaps in a missing path or a link.
        QString examined = device;
        const QByteArray devicePath = QFile::encodeName(device);
        ::chown(devicePath.constData(), 0, kDialout);
        ::chmod(devicePath.constData(), 0660);
        // Every case starts from owner root, group 4242 and mode 0660, which is the crw-rw---- the
        // not-in-group row expects to see quoted.
        switch (trouble) {
        case Trouble::None:
            break;
        case Trouble::Missing:
            // An absolute path outside the scratch tree, expected not to exist on the machine
            // running the test.
            examined = QStringLiteral("/dev/ttyUSB97");
            break;
        case Trouble::DanglingLink:
            examined = path(QStringLiteral("COM3"));
            // COM3 becomes a symlink to a name that is never created, so the link exists but
            // following it fails; init removes COM3 before each row because QFile::link does not
            // overwrite an existing link.
            QFile::link(path(QStringLiteral("gone")), examined);
            break;
        case Trouble::NotInGroup:
            members = "bob";
            break;
        case Trouble::AddedNotLoggedIn:
            // ann is listed next to bob, yet environment() leaves 4242 out of env.groups.
            members = "bob,ann";
            break;
        // With mode 0600 the group bits grant nothing, so no group membership would let ann open
        // the device.
        case Trouble::NoGroupMayOpen:
            ::chmod(devicePath.constData(), 0600);
            break;
        case Trouble::OpenedByProcess:
            // Gives pid 777 an fd link to the device, making minicom a visible holder.
            addProcess(777, "minicom", device);
            break;
        case Trouble::LiveLockFile:
            addProcess(778, "cu");
            // The lock file names pid 778 right-aligned in ten characters, and pid 778 exists as
            // cu, so the lock counts as live.
            writeFile(QStringLiteral("lock/") + uucpLockName(device), "       778\n");
            break;
        case Trouble::StaleLockFile:
            // After init cleared proc, pid 779 has no comm entry, so the lock names no running
            // process.
            writeFile(QStringLiteral("lock/") + uucpLockName(device), "       779\n");
            break;
        case Trouble::Flock:
            // The test process takes an exclusive flock and keeps the descriptor; the test process
            // has no entry in the scratch process table, so the row expects no holder to be named.
            QCOMPARE(::flock(holdDevice(device), LOCK_EX | LOCK_NB), 0);
            break;
        case Trouble::Exclusive:
            // TIOCEXCL on a held descriptor puts the tty in exclusive mode; as with Flock, the
            // holder is absent from the scratch process table.
            QCOMPARE(::ioctl(holdDevice(device), TIOCEXCL), 0);
            break;
        }
        // The group file is written last, once the switch has chosen the members; its gid 4242
        // matches kDialout.
        writeFile(QStringLiteral("group"), "root:x:0:\ndialout:x:4242:" + members + "\n");
        *examinedPath = examined;
    }

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        // proc and lock are wiped and recreated for each row, while the temporary directory itself
        // lives as long as the test object.
        QDir(path(QStringLiteral("proc"))).removeRecursively();
        QDir(path(QStringLiteral("lock"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("proc")));
        QDir().mkpath(path(QStringLiteral("lock")));
        QFile::remove(path(QStringLiteral("COM3")));
    }

    void cleanup()
    {
        // Runs after every row, whether it passed or failed, releasing the flock and exclusive
        // hold before the next row.
        for (int fd : std::as_const(m_heldFds))
            ::close(fd);
        m_heldFds.clear();
    }

    void findings_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<QStringList>("problems"); // each finding's problem starts so
        QTest::addColumn<QString>("fix");          // the first finding's fix contains this
        // An empty problems list means the doctor must report nothing; an empty fix skips the fix
        // check.
        QTest::newRow("a port that works") << Trouble::None << QStringList{} << "";
        QTest::newRow("missing device") << Trouble::Missing << QStringList{"the device does not exist"}
                                        << "molvex-cli ports";
        QTest::newRow("link to nothing") << Trouble::DanglingLink
                                         << QStringList{"the device does not exist (the link points to "} << "plug";
        QTest::newRow("not in the port's group")
            << Trouble::NotInGroup << QStringList{"user ann may not open it (owner root, group dialout, crw-rw----)"}
            << "sudo usermod -aG dialout ann, then log out and in again";
        QTest::newRow("added, session older")
            << Trouble::AddedNotLoggedIn << QStringList{"user ann is in the group dialout now, but this login session"}
            << "newgrp dialout";
        QTest::newRow("no group may") << Trouble::NoGroupMayOpen
                                      << QStringList{"user ann may not open it, and no group may"} << "udev rule";
        QTest::newRow("open in another program") << Trouble::OpenedByProcess
                                                 << QStringList{"in use by minicom (pid 777)"} << "kill 777";
        QTest::newRow("live lock file") << Trouble::LiveLockFile << QStringList{"in use by cu (pid 778)"} << "kill 778";
        QTest::newRow("stale lock file") << Trouble::StaleLockFile << QStringList{"stale lock file "} << "sudo rm ";
        QTest::newRow("flock by another program") << Trouble::Flock << QStringList{"another program has locked it"}
                                                  << "close the terminal";
        // Nobody to be seen holds it: as a program killed while it had the port leaves it.
        QTest::newRow("exclusive mode") << Trouble::Exclusive
                                        << QStringList{"it is in exclusive mode, and no program that can be seen has it open"}
                                        << "unplug and plug in the adapter";
    }
    void findings()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QStringList, problems);
        QFETCH(QString, fix);
        // Each row opens a fresh pty, so the chmod, locks and holds of earlier rows do not carry
        // over.
        test::ScratchPty pty;
        QVERIFY(!pty.slave.isEmpty());
        QString examined;
        makeTrouble(trouble, pty.slave, &examined);
        const PortDoctor doctor(environment(trouble));
        // The None row expects no findings at 115200, so that speed raises no speed finding on a
        // pty.
        const QList<PortFinding> found = doctor.examinePort(examined, 115200);
        QStringList lines;
        for (const PortFinding &finding : found)
            lines << finding.line();
        QCOMPARE(found.size(), problems.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            // Findings are compared in order and by prefix only; when a prefix fails, every line
            // the doctor produced is printed.
            QVERIFY2(found.at(i).problem.startsWith(problems.at(i)), qPrintable(lines.join('\n')));
            // Every finding names the path examined, never the link target or the slave behind it.
            QCOMPARE(found.at(i).port, examined);
        }
        // Only the first finding's fix is checked, and only by substring.
        if (!fix.isEmpty())
            QVERIFY2(found.first().fix.contains(fix), qPrintable(lines.join('\n')));
        // A stale lock file is reported, never removed; a held port is never taken.
        if (trouble == Trouble::StaleLockFile)
            QVERIFY(QFile::exists(path(QStringLiteral("lock/") + uucpLockName(pty.slave))));
    }

    // The explanation added to a refused open: about access, holders and locks only.
    void explainOpenFailure_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<QString>("explanation"); // contained; empty: none at all
        QTest::newRow("nothing wrong") << Trouble::None << "";
        QTest::newRow("missing device") << Trouble::Missing << "";
        QTest::newRow("not in the group") << Trouble::NotInGroup << ": user ann may not open it";
        QTest::newRow("held") << Trouble::OpenedByProcess << ": in use by minicom (pid 777). Fix: ";
    }
    void explainOpenFailure()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QString, explanation);
        test::ScratchPty pty;
        QString examined;
        makeTrouble(trouble, pty.slave, &examined);
        // An empty string means nothing to add; otherwise the text starts with the examined path,
        // followed by the finding.
        const QString text = PortDoctor(environment(trouble)).explainOpenFailure(examined);
        if (explanation.isEmpty())
            QCOMPARE(text, QString());
        else
            QVERIFY2(text.startsWith(examined) && text.contains(explanation), qPrintable(text));
    }

    void services_data()
    {
        QTest::addColumn<QByteArrayList>("running");
        QTest::addColumn<QStringList>("reported"); // each finding's problem starts so
        QTest::newRow("neither") << QByteArrayList{"bash", "sshd"} << QStringList{};
        QTest::newRow("modem manager") << QByteArrayList{"bash", "ModemManager"} << QStringList{"ModemManager is running"};
        QTest::newRow("both") << QByteArrayList{"brltty", "ModemManager"}
                              << QStringList{"ModemManager is running", "brltty (the Braille display daemon) is running"};
    }
    void services()
    {
        QFETCH(QByteArrayList, running);
        QFETCH(QStringList, reported);
        // Pids 100, 101, ... get the row's names, with comm files only and no fd links.
        for (qsizetype i = 0; i < running.size(); ++i)
            addProcess(100 + i, running.at(i));
        // The order of findings does not follow pid order: in the both row brltty is pid 100, yet
        // ModemManager is reported first.
        const QList<PortFinding> found = PortDoctor(environment(Trouble::None)).examineServices();
        QCOMPARE(found.size(), reported.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            QVERIFY(found.at(i).problem.startsWith(reported.at(i)));
            // Service findings belong to no port, and line() prefixes them with "this machine: "
            // instead.
            QVERIFY(found.at(i).port.isEmpty());
            QVERIFY(found.at(i).line().startsWith(QLatin1String("this machine: ")));
        }
    }

    // A download speed the port cannot take is named; the port's own settings are left
    // as they were.
    void speedsAreTriedAndRestored()
    {
        test::ScratchPty pty;
        QString examined;
        makeTrouble(Trouble::None, pty.slave, &examined);
        const Trouble trouble = Trouble::None;
        // The test's own descriptor reads the speed before the doctor's two probes and again after
        // them.
        const int fd = ::open(QFile::encodeName(pty.slave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        termios before {};
        QCOMPARE(::tcgetattr(fd, &before), 0);
        const PortDoctor doctor(environment(trouble));
        // 230400 is accepted without a finding; 12345 is not a termios speed constant, so the
        // doctor reports it.
        QCOMPARE(doctor.examinePort(pty.slave, 230400).size(), 0);
        const QList<PortFinding> odd = doctor.examinePort(pty.slave, 12345);
        QCOMPARE(odd.size(), 1);
        QCOMPARE(odd.first().problem, QStringLiteral("it cannot be set to 12345 baud"));
        termios after {};
        QCOMPARE(::tcgetattr(fd, &after), 0);
        // The output speed matches its earlier value, so the probe with 12345 left the port's
        // settings as they were.
        QCOMPARE(::cfgetospeed(&after), ::cfgetospeed(&before));
        ::close(fd);
    }

    // A USB adapter's latency timer as sysfs gives it, under a scratch root: advice above
    // 2 ms with what it costs and a udev rule; nothing for a good timer, for an adapter
    // without one, or for a file that holds no timer.
    void latencyTimer_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<int>("expected");       // -1: none read
        QTest::addColumn<bool>("reasonGiven");   // a file that is there but unusable
        QTest::addColumn<bool>("advice");
        QTest::newRow("1 ms") << QByteArray("1\n") << 1 << false << false;
        QTest::newRow("2 ms") << QByteArray("2\n") << 2 << false << false;
        // 16 is above 2, so this is the only row expecting advice.
        QTest::newRow("16 ms, the usual default") << QByteArray("16\n") << 16 << false << true;
        QTest::newRow("no such file") << QByteArray() << -1 << false << false;
        QTest::newRow("garbage") << QByteArray("fast\n") << -1 << true << false;
        // 4096 is read as a number but rejected, so a reason is given and no timer is returned.
        QTest::newRow("out of range") << QByteArray("4096\n") << -1 << true << false;
        // One MiB of the digit 7: rejected with a reason rather than parsed as a number.
        QTest::newRow("a huge file") << QByteArray(1 << 20, '7') << -1 << true << false;
    }
    void latencyTimer()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        QFETCH(bool, reasonGiven);
        QFETCH(bool, advice);

        QTemporaryDir sys;
        // Mirrors the sysfs layout: a device folder for ttyUSB3 with a driver symlink to
        // drivers/ftdi_sio, the driver name the expected udev rule carries.
        const QString deviceDir = sys.filePath(QStringLiteral("bus/usb-serial/devices/ttyUSB3"));
        QVERIFY(QDir().mkpath(deviceDir));
        QVERIFY(QDir().mkpath(sys.filePath(QStringLiteral("bus/usb-serial/drivers/ftdi_sio"))));
        QVERIFY(QFile::link(sys.filePath(QStringLiteral("bus/usb-serial/drivers/ftdi_sio")), deviceDir + "/driver"));
        if (!content.isEmpty()) {
            QFile file(deviceDir + QStringLiteral("/latency_timer"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        DoctorEnvironment env = environment(Trouble::None);
        env.paths.sysDir = sys.path();
        QString reason;
        // value_or(-1) turns no timer into the row's -1.
        const std::optional<int> timer = readLatencyTimer(env.paths, QStringLiteral("/dev/ttyUSB3"), &reason);
        QCOMPARE(timer.value_or(-1), expected);
        QCOMPARE(!reason.isEmpty(), reasonGiven);

        // COM3 is the name shown to the user and /dev/ttyUSB3 the device; the finding carries COM3
        // as its port.
        const std::optional<PortFinding> finding = PortDoctor(env).latencyFinding(QStringLiteral("COM3"),
                                                                                 QStringLiteral("/dev/ttyUSB3"));
        QCOMPARE(finding.has_value(), advice);
        if (!finding)
            return;
        QVERIFY(finding->advice);
        QCOMPARE(finding->port, QStringLiteral("COM3"));
        QVERIFY2(finding->problem.startsWith(QStringLiteral("the adapter's latency timer is 16 ms")), qPrintable(finding->problem));
        // 250 lines at 16 ms each come to 4000 ms, the 4.0 s the text states.
        QVERIFY2(finding->problem.contains(QStringLiteral("about 4.0 s for a firmware file of 250 lines")),
                 qPrintable(finding->problem));
        QVERIFY2(finding->fix.contains(QStringLiteral(
                     "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"")),
                 qPrintable(finding->fix));
        // The fix names the latency_timer path under env.paths.sysDir, so this path follows the
        // scratch root.
        QVERIFY(finding->fix.contains(deviceDir + QStringLiteral("/latency_timer")));
        QVERIFY(finding->line().contains(QStringLiteral(". To speed it up: ")));
    }
};

// Creates a QCoreApplication rather than a QApplication and runs every private slot as a test.
QTEST_GUILESS_MAIN(TestPortDoctor)
#include "test_port_doctor.moc"
