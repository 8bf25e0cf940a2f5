/*
 * Diagnoses why a serial device cannot be used, by reading the device node, the lock directories,
 * /proc, the group file and sysfs, all found through the paths in DoctorEnvironment so tests can
 * use scratch trees. examinePort runs the checks in a fixed order: existence and device type, then
 * permission, then holders and lock files, then a real non-blocking open that tests exclusive
 * mode, flock and the wanted speeds, then the latency timer. It stops at the first stage before
 * the open that reports anything, so the device is never opened while another program holds it.
 * explainOpenFailure reuses only the access and lock stages to give one line after a failed open.
 */
#include "portdoctor.h"

#include "comports.h"
#include "link/outsidefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace molvex {

namespace {

QString errnoText(int error)
{
    // strerror's message is in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

// The termios constant of a speed of the "Baud rate" box; B0 for any other.
speed_t termiosSpeed(qint32 baud)
{
    // B0 marks a speed that is not listed here; speedFinding treats it as a failure before
    // touching the port, so a download speed of 4800 is reported as not settable.
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}

QString modeText(mode_t mode)
{
    // The leading 'c' is fixed; each following letter tests one bit from 0400 (owner read) down to
    // 0001 (other execute), so mode 0660 gives "crw-rw----".
    QString text = QStringLiteral("c");
    const char *letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return text;
}

QString holderList(const QList<PortHolder> &holders)
{
    // Each holder is described in turn and joined with commas, e.g. "process 12, process 40".
    QStringList names;
    for (const PortHolder &holder : holders)
        names << holder.describe();
    return names.join(QStringLiteral(", "));
}

// Closes a descriptor on every way out.
struct FdGuard {
    int fd;
    ~FdGuard()
    {
        // fd is negative when the open failed, so only a real descriptor is closed.
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString PortFinding::line() const
{
    // An empty port marks a finding about the whole machine, such as a running service.
    const QString where = port.isEmpty() ? QStringLiteral("this machine") : port;
    // advice changes only the wording: the port works, and the fix is offered as a speed-up.
    return QString::fromLatin1(advice ? "%1: %2. To speed it up: %3" : "%1: %2. Fix: %3").arg(where, problem, fix);
}

QString PortHolder::describe() const
{
    // /proc gave no command name, so only the pid is shown.
    if (name.isEmpty())
        return QStringLiteral("process %1").arg(pid);
    return QStringLiteral("%1 (pid %2)").arg(name).arg(pid);
}

DoctorEnvironment DoctorEnvironment::current(const MachinePaths &paths)
{
    DoctorEnvironment env;
    env.paths = paths;
    // Effective ids are taken because those are what the kernel checks when the device is opened.
    env.uid = ::geteuid();
    env.groups << ::getegid();
    // A size of 0 asks only for the count; the second call fills the vector, and only the got
    // entries it reports are read.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> list(static_cast<size_t>(count));
        const int got = ::getgroups(count, list.data());
        for (int i = 0; i < got; ++i) {
            // The effective gid can also appear among the supplementary groups, so duplicates are
            // skipped.
            if (!env.groups.contains(list[size_t(i)]))
                env.groups << list[size_t(i)];
        }
    }
    // Without a passwd entry the numeric uid is used as the name, and groupListsUser compares it
    // with the group file's member names.
    if (const passwd *entry = ::getpwuid(env.uid))
        env.userName = QString::fromLocal8Bit(entry->pw_name);
    else
        env.userName = QString::number(env.uid);
    return env;
}

PortDoctor::PortDoctor(DoctorEnvironment environment)
    : m_env(std::move(environment))
{
}

bool PortDoctor::isUsbSerial(const QString &canonicalPath)
{
    // Only the last path component is tested, so a link's own name counts only when the caller has
    // resolved it first.
    const QString name = QFileInfo(canonicalPath).fileName();
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

QList<PortFinding> PortDoctor::examinePort(const QString &device, qint32 downloadBaud) const
{
    // The checks work on the resolved device, but every finding names device as it was given.
    const QString real = canonicalDevice(device);
    struct stat st {};
    // stat follows links, so a dangling link also fails here, and the message then shows where it
    // pointed.
    if (::stat(QFile::encodeName(real).constData(), &st) != 0) {
        const QString link = QFileInfo(device).isSymLink()
            ? QStringLiteral(" (the link points to %1)").arg(QFileInfo(device).symLinkTarget())
            : QString();
        return {{device, QStringLiteral("the device does not exist%1").arg(link),
                 QStringLiteral("plug the adapter in, or choose a port that `molvex-cli ports` lists")}};
    }
    if (!S_ISCHR(st.st_mode))
        return {{device, QStringLiteral("%1 is not a serial device").arg(real),
                 QStringLiteral("choose a port that `molvex-cli ports` lists")}};
    // An access problem ends the examination: nothing after it can be tested without opening the
    // device.
    if (const auto finding = accessFinding(device, real))
        return {*finding};
    // Holders and stale locks also end it, so speedFinding never opens a port that another program
    // uses.
    QList<PortFinding> findings = lockFindings(device, real);
    if (!findings.isEmpty())
        return findings;
    // The speed finding and the latency advice can both be reported.
    if (const auto finding = speedFinding(device, real, downloadBaud))
        findings << *finding;
    if (const auto finding = latencyFinding(device, real))
        findings << *finding;
    return findings;
}

std::optional<int> readLatencyTimer(const MachinePaths &paths, const QString &canonicalPath, QString *reason)
{
    const QString name = QFileInfo(canonicalPath).fileName();
    // The name is pasted into a sysfs path, so an empty one, one with a slash or one starting with
    // a dot gives nullopt and leaves *reason untouched.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString file = QDir(paths.sysDir).filePath(QStringLiteral("bus/usb-serial/devices/%1/latency_timer").arg(name));
    // A sysfs attribute is one page at most.
    constexpr qint64 kMaxAttributeBytes = 4096;
    QString why;
    bool missing = false;
    // missing separates an absent attribute (another kind of port or a driver without a timer:
    // *reason empty) from a read error, which is reported with the file and why.
    const std::optional<QByteArray> bytes = readOutsideFile(file, kMaxAttributeBytes, &why, &missing);
    if (!bytes) {
        if (reason)
            *reason = missing ? QString() : QStringLiteral("%1 %2").arg(file, why);
        return std::nullopt;
    }
    bool ok = false;
    // The attribute ends in a newline, hence trimmed.
    const int ms = bytes->trimmed().toInt(&ok);
    if (!ok || ms < 0 || ms > 255) {
        if (reason)
            *reason = QStringLiteral("%1 holds no latency timer").arg(file);
        return std::nullopt;
    }
    return ms;
}

std::optional<PortFinding> PortDoctor::latencyFinding(const QString &device, const QString &canonicalPath) const
{
    // No reason is asked for: a port without a readable timer simply gets no advice.
    const std::optional<int> timer = readLatencyTimer(m_env.paths, canonicalPath);
    // Timers of 0 to 2 ms give nothing; a timer of 16 ms gives the finding.
    if (!timer || *timer <= kLatencyTimerGoodMs)
        return std::nullopt;
    const QString name = QFileInfo(canonicalPath).fileName();
    const QString attribute =
        QDir(m_env.paths.sysDir).filePath(QStringLiteral("bus/usb-serial/devices/%1/latency_timer").arg(name));
    // The rule names the adapter's driver where sysfs says which it is.
    const QString driver =
        QFileInfo(QDir(m_env.paths.sysDir).filePath(QStringLiteral("bus/usb-serial/devices/%1/driver").arg(name)))
            .symLinkTarget()
            .section(QLatin1Char('/'), -1);
    const QString driverMatch =
        driver.isEmpty() ? QString() : QStringLiteral("DRIVER==\"%1\", ").arg(driver);
    // A 16 ms timer over 250 lines gives 16 * 250 / 1000 = 4.0 s, shown with one decimal.
    const double perFileS = double(*timer) * kTypicalFirmwareLines / 1000.0;
    return PortFinding{
        device,
        QStringLiteral("the adapter's latency timer is %1 ms: it hands received bytes over only when the timer runs "
                       "out, and a download waits for each line's acknowledgement, so each line can cost up to %1 ms "
                       "more (about %2 s for a firmware file of %3 lines) where the driver does not take the "
                       "low-latency flag that molvex-download and molvex-cli ask for on open")
            .arg(*timer)
            .arg(perFileS, 0, 'f', 1)
            .arg(kTypicalFirmwareLines),
        QStringLiteral("set it to 1 ms: echo 1 | sudo tee %1; to keep it, a line in "
                       "/etc/udev/rules.d/99-serial-latency.rules: ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
                       "%2ATTR{latency_timer}=\"1\"")
            .arg(attribute, driverMatch),
        true};
}

std::optional<PortFinding> PortDoctor::accessFinding(const QString &device, const QString &real) const
{
    // Also reached from explainOpenFailure, which has no earlier stat; a device that cannot be
    // stat'ed gives no access finding.
    struct stat st {};
    if (::stat(QFile::encodeName(real).constData(), &st) != 0)
        return std::nullopt;
    const mode_t rw = S_IRUSR | S_IWUSR;
    // Both read and write are needed, as the port is opened read-write; root, or the owner with
    // both bits, may open it.
    if (m_env.uid == 0 || (st.st_uid == m_env.uid && (st.st_mode & rw) == rw))
        return std::nullopt;
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // The group counts only when it is among this process's groups, which are those the login
    // session started with.
    if (groupMayUse && m_env.groups.contains(st.st_gid))
        return std::nullopt;
    // Read and write for others lets any user open it.
    if ((st.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH))
        return std::nullopt;

    const QString group = groupName(st.st_gid);
    const QString owner = QStringLiteral("owner %1, group %2, %3")
                              .arg(st.st_uid == 0 ? QStringLiteral("root") : QString::number(st.st_uid), group,
                                   modeText(st.st_mode));
    // When no group has read and write, joining a group would not help, so the fix is a rule that
    // changes the device's group and mode.
    if (!groupMayUse) {
        return PortFinding{device, QStringLiteral("user %1 may not open it, and no group may (%2)").arg(m_env.userName, owner),
                           QStringLiteral("ask the administrator for a udev rule that gives %1 to the group dialout "
                                          "with mode 0660")
                               .arg(real)};
    }
    // The group file lists the user but this process lacks the gid, so membership was added after
    // the session began.
    if (groupListsUser(st.st_gid)) {
        return PortFinding{device,
                           QStringLiteral("user %1 is in the group %2 now, but this login session started before "
                                          "(%3)")
                               .arg(m_env.userName, group, owner),
                           QStringLiteral("log out and in again (or run the program from `newgrp %1`)").arg(group)};
    }
    // Otherwise the user is simply not in the device's group.
    return PortFinding{device, QStringLiteral("user %1 may not open it (%2)").arg(m_env.userName, owner),
                       QStringLiteral("sudo usermod -aG %1 %2, then log out and in again").arg(group, m_env.userName)};
}

QList<PortFinding> PortDoctor::lockFindings(const QString &device, const QString &real) const
{
    QList<PortFinding> findings;
    // Holders come from live lock files and open descriptors; the kill command names only the
    // first.
    const QList<PortHolder> busy = holders(real);
    if (!busy.isEmpty()) {
        findings << PortFinding{device, QStringLiteral("in use by %1").arg(holderList(busy)),
                                QStringLiteral("close that program, or stop it: kill %1").arg(busy.first().pid)};
    }
    const QString lockName = uucpLockName(real);
    for (const QString &dir : m_env.paths.lockDirs) {
        const QString file = QDir(dir).filePath(lockName);
        if (!QFileInfo::exists(file))
            continue;
        // A pid of 0 or less means the file names no process.
        const qint64 pid = readUucpLockPid(file);
        if (pid > 0 && processRunning(pid))
            continue; // a live lock: its process is named above
        // A lock file whose process is gone or unnamed gives one finding for each lock directory
        // it is found in.
        findings << PortFinding{device,
                                QStringLiteral("stale lock file %1 (%2)")
                                    .arg(file, pid > 0 ? QStringLiteral("process %1 no longer runs").arg(pid)
                                                       : QStringLiteral("it names no process")),
                                QStringLiteral("remove it: sudo rm %1").arg(file)};
    }
    return findings;
}

// Exclusive mode is a mark on the device, not on a descriptor: a program killed while it
// had the port leaves it behind. Holders are looked for before this is asked, so here
// none could be seen (another user's processes cannot be looked into).
PortFinding PortDoctor::exclusiveFinding(const QString &device) const
{
    return {device,
            QStringLiteral("it is in exclusive mode, and no program that can be seen has it open: a program of "
                           "another user holds it, or one that was killed while it had the port left it so"),
            QStringLiteral("close the program that uses it; if there is none, unplug and plug in the adapter "
                           "(a pseudo-terminal: restart the program that made it)")};
}

std::optional<PortFinding> PortDoctor::speedFinding(const QString &device, const QString &real, qint32 downloadBaud) const
{
    auto finding = [&](const QString &problem, const QString &fix) { return PortFinding{device, problem, fix}; };
    // O_NONBLOCK keeps the open from waiting for the modem lines and O_NOCTTY keeps the port from
    // becoming the controlling terminal; the guard closes it on every return.
    FdGuard guard{::open(QFile::encodeName(real).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
    if (guard.fd < 0) {
        const int e = errno;
        // EBUSY is what a non-root open gets from a device in exclusive mode.
        if (e == EBUSY)
            return exclusiveFinding(device);
        // EIO, ENXIO and ENODEV mean the node is there but no hardware answers; other errors
        // suggest replugging.
        return finding(QStringLiteral("it does not open: %1").arg(errnoText(e)),
                       e == EIO || e == ENXIO || e == ENODEV
                           ? QStringLiteral("no hardware answers behind it; choose the port of the adapter")
                           : QStringLiteral("unplug and plug in the adapter; `dmesg` shows what the kernel saw"));
    }
    int exclusive = 0;
    // Root can open a port in exclusive mode, so the mode is also asked for; a failing ioctl
    // counts as not exclusive.
    if (::ioctl(guard.fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return exclusiveFinding(device);
    // A non-blocking exclusive flock fails with EWOULDBLOCK only when another descriptor holds a
    // flock; other flock errors are passed over, and the lock is released at once so the check
    // keeps nothing.
    if (::flock(guard.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return finding(QStringLiteral("another program has locked it"),
                       QStringLiteral("close the terminal or download program that uses it"));
    ::flock(guard.fd, LOCK_UN);
    // The settings are saved before any speed is tried, so they can be put back afterwards.
    termios saved {};
    if (::tcgetattr(guard.fd, &saved) != 0)
        return finding(QStringLiteral("it is not a serial port: %1").arg(errnoText(errno)),
                       QStringLiteral("choose a port that `molvex-cli ports` lists"));
    // 9600 is always tried, downloadBaud only when it differs: 115200 tries 9600, then 115200.
    QList<qint32> speeds{9600};
    if (downloadBaud != 9600)
        speeds << downloadBaud;
    std::optional<PortFinding> result;
    for (const qint32 baud : speeds) {
        termios wanted = saved;
        const speed_t speed = termiosSpeed(baud);
        termios got {};
        // A speed counts only when tcsetattr succeeds and reading back shows that output speed,
        // since tcsetattr can succeed without applying every change; the first speed that fails
        // ends the loop.
        if (speed == B0 || ::cfsetispeed(&wanted, speed) != 0 || ::cfsetospeed(&wanted, speed) != 0
            || ::tcsetattr(guard.fd, TCSANOW, &wanted) != 0 || ::tcgetattr(guard.fd, &got) != 0
            || ::cfgetospeed(&got) != speed) {
            result = finding(QStringLiteral("it cannot be set to %1 baud").arg(baud),
                             QStringLiteral("choose a lower download speed, or an adapter that supports %1 baud").arg(baud));
            break;
        }
    }
    ::tcsetattr(guard.fd, TCSANOW, &saved);
    return result;
}

QList<PortFinding> PortDoctor::examineServices() const
{
    struct Service {
        const char *command;
        const char *problem;
        const char *fix;
    };
    // Each command is compared with the process's comm name as /proc shows it.
    static const Service kServices[] = {
        {"ModemManager", "ModemManager is running: it opens every new USB serial port for some seconds to look for a modem",
         "sudo systemctl stop ModemManager (or disable it, if this machine has no modem)"},
        {"brltty", "brltty (the Braille display daemon) is running: it claims USB serial adapters with some common chips",
         "sudo systemctl mask brltty-udev.service brltty.service, or remove the brltty package"},
    };
    QList<PortFinding> findings;
    // Every numeric folder under procDir is taken as a process; each service gives at most one
    // finding, for the first matching pid in listing order.
    const QStringList pids = QDir(m_env.paths.procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const Service &service : kServices) {
        for (const QString &pid : pids) {
            bool numeric = false;
            const qint64 number = pid.toLongLong(&numeric);
            if (numeric && processName(number) == QLatin1String(service.command)) {
                findings << PortFinding{{}, QStringLiteral("%1 (pid %2)").arg(QLatin1String(service.problem)).arg(number),
                                        QLatin1String(service.fix)};
                break;
            }
        }
    }
    return findings;
}

QString PortDoctor::explainOpenFailure(const QString &device) const
{
    // A device that does not exist gives an empty string rather than a finding.
    const QString real = canonicalDevice(device);
    if (!QFileInfo::exists(real))
        return {};
    if (const auto finding = accessFinding(device, real))
        return finding->line();
    const QList<PortFinding> locks = lockFindings(device, real);
    // The holder finding, when there is one, comes before the stale locks, so it is the one
    // returned.
    return locks.isEmpty() ? QString() : locks.first().line();
}

QList<PortHolder> PortDoctor::holders(const QString &canonicalPath) const
{
    QList<PortHolder> found;
    // add skips a pid already found, so a process that both holds the lock file and has the device
    // open is listed once.
    auto add = [&](qint64 pid) {
        for (const PortHolder &holder : found) {
            if (holder.pid == pid)
                return;
        }
        found << PortHolder{pid, processName(pid)};
    };
    const QString lockName = uucpLockName(canonicalPath);
    for (const QString &dir : m_env.paths.lockDirs) {
        const qint64 pid = readUucpLockPid(QDir(dir).filePath(lockName));
        // This process is skipped so that its own lock or descriptor never counts as another
        // holder.
        if (pid > 0 && pid != ::getpid() && processRunning(pid))
            add(pid);
    }
    const QDir proc(m_env.paths.procDir);
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == ::getpid())
            continue;
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            // A match on the resolved target ends the scan of that process's descriptors.
            if (fd.symLinkTarget() == canonicalPath) {
                add(pid);
                break;
            }
        }
    }
    return found;
}

QString processName(qint64 pid, const QString &procDir)
{
    QFile comm(QDir(procDir).filePath(QString::number(pid) + QStringLiteral("/comm")));
    // A pid of 0 or less is refused, so an absent lock owner gives an empty name.
    if (pid <= 0 || !comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString PortDoctor::processName(qint64 pid) const
{
    return molvex::processName(pid, m_env.paths.procDir);
}

bool PortDoctor::processRunning(qint64 pid) const
{
    // A process counts as running while procDir holds a folder for its pid.
    return QFileInfo(QDir(m_env.paths.procDir).filePath(QString::number(pid))).isDir();
}

// The group file's line of gid, split: name, password, gid, members. Empty when there
// is none.
QList<QByteArray> PortDoctor::groupEntry(gid_t gid) const
{
    QFile file(m_env.paths.groupFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        // A line with fewer than three fields or a gid that is not a number is skipped; the first
        // matching line wins.
        const QList<QByteArray> fields = file.readLine().trimmed().split(':');
        bool ok = false;
        if (fields.size() >= 3 && fields.at(2).toLongLong(&ok) == qint64(gid) && ok)
            return fields;
    }
    return {};
}

QString PortDoctor::groupName(gid_t gid) const
{
    const QList<QByteArray> entry = groupEntry(gid);
    // With no line for the gid, the number itself is shown.
    return entry.isEmpty() ? QString::number(gid) : QString::fromLocal8Bit(entry.at(0));
}

bool PortDoctor::groupListsUser(gid_t gid) const
{
    // With no line or no member field, value(3) is empty and split gives one empty element, which
    // the loop skips.
    const QList<QByteArray> members = groupEntry(gid).value(3).split(',');
    for (const QByteArray &member : members) {
        if (!member.isEmpty() && QString::fromLocal8Bit(member.trimmed()) == m_env.userName)
            return true;
    }
    return false;
}

} // namespace molvex
