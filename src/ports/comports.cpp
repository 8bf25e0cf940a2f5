/*
 * Finds serial devices and claims one without disturbing programs that hold them. COM numbers map
 * to a link under the port directory or to /dev/ttyS(n-1); examine() checks in turn a UUCP lock
 * file, the open itself, the exclusive-mode flag and flock, and returns 0, kProbeHeld or an errno.
 * DeviceClaim runs the same examination in check(), keeping the probe descriptor open; take() then
 * locks the real descriptor and writes its own lock file, and release() undoes both.
 */
#include "comports.h"

#include "networkaddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cctype>
#include <cerrno>
#include <limits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPorts, "molvex.ports", QtInfoMsg)

namespace molvex {

namespace {

// The lock directories that exist, each once (/var/lock is often a link to /run/lock).
QStringList existingLockDirs(const QStringList &lockDirs)
{
    QStringList out;
    for (const QString &dir : lockDirs) {
        const QString real = QFileInfo(dir).canonicalFilePath();
        // Canonical paths make /var/lock and /run/lock one entry when one links to the other; a
        // directory that does not exist resolves to an empty path and is skipped.
        if (!real.isEmpty() && QFileInfo(real).isDir() && !out.contains(real))
            out << real;
    }
    return out;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 only tests the pid: EPERM means the process exists under another user, so it counts
    // as alive.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

qint64 readUucpLockPid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(64);
    // Exactly four bytes that are not all digits or whitespace are taken as a binary pid in the
    // machine's byte order; anything else is text whose first word is the pid, with 0 when it does
    // not parse.
    if (head.size() == 4 && file.atEnd()) {
        bool ascii = true;
        for (char c : head)
            ascii = ascii && (std::isdigit(quint8(c)) || std::isspace(quint8(c)));
        if (!ascii) {
            qint32 pid = 0;
            std::memcpy(&pid, head.constData(), sizeof pid);
            return pid;
        }
    }
    const QByteArray first = head.simplified().split(' ').value(0);
    bool ok = false;
    const qint64 pid = first.toLongLong(&ok);
    return ok ? pid : 0;
}

namespace {

int openDevice(const QByteArray &native)
{
    int fd;
    // Retries only when a signal interrupted the open.
    do
        fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

struct Examined {
    int code = 0;
    QString reason;
    int fd = -1;
};

// Looks at a device without disturbing a program that holds it: a live UUCP lock is
// honoured without opening the device at all; otherwise the device is opened, asked for
// exclusive mode and for flock (released at once), and closed unless keepOpen.
Examined examine(const QStringList &lockDirs, const QString &path, bool keepOpen)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        const int e = errno;
        return {e, errnoText(e)};
    }
    if (!S_ISCHR(st.st_mode))
        return {ENOTTY, QStringLiteral("not a serial device")};
    // A live lock owner means the device is held and it is never opened; stale lock files are
    // removed inside uucpLockOwner.
    if (const qint64 pid = uucpLockOwner(lockDirs, canonicalDevice(path)))
        return {kProbeHeld, QStringLiteral("locked by process %1").arg(pid)};
    const int fd = openDevice(native);
    if (fd < 0) {
        const int e = errno;
        if (e == EBUSY)
            return {kProbeHeld, QStringLiteral("in exclusive use by another program")};
        // EIO from the open is reported as ENODEV, while the reason text keeps the system's
        // message for EIO.
        return {e == EIO ? ENODEV : e, errnoText(e)};
    }
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        ::close(fd);
        return {kProbeHeld, QStringLiteral("in exclusive use by another program")};
    }
    // Taking and at once dropping the flock only tests whether someone else holds it; errors other
    // than EWOULDBLOCK do not stop the probe.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EWOULDBLOCK) {
            ::close(fd);
            return {kProbeHeld, QStringLiteral("locked by another program")};
        }
    } else {
        ::flock(fd, LOCK_UN);
    }
    if (!keepOpen) {
        ::close(fd);
        return {};
    }
    return {0, {}, fd};
}

} // namespace

QString comDeviceName(const MachinePaths &paths, int number)
{
    if (number < 1)
        return {};
    const QString link = paths.portDir + QStringLiteral("/COM") + QString::number(number);
    const QFileInfo info(link);
    // A COM link, even a dangling one, wins over the fallback; a dangling link canonicalises to
    // empty, so the link path itself is returned. COM 1 without a link becomes /dev/ttyS0.
    if (info.isSymLink() || info.exists()) {
        const QString target = info.canonicalFilePath();
        return target.isEmpty() ? link : target;
    }
    return QStringLiteral("/dev/ttyS") + QString::number(number - 1);
}

int probeDevice(const MachinePaths &paths, const QString &path)
{
    if (path.isEmpty())
        return ENOENT;
    return examine(paths.lockDirs, path, false).code;
}

int probeComPort(const MachinePaths &paths, int number)
{
    return probeDevice(paths, comDeviceName(paths, number));
}

QStringList listComPorts(const MachinePaths &paths)
{
    QStringList items;
    // Free ports appear as their number and held ones as "Occupied" plus the number, e.g. "3" and
    // "Occupied4"; any other result leaves the port out.
    for (int n = 1; n <= kComPortsListed; ++n) {
        const int result = probeComPort(paths, n);
        if (result == 0)
            items << QString::number(n);
        else if (result == kProbeHeld)
            items << QStringLiteral("Occupied") + QString::number(n);
    }
    return items;
}

bool isByIdName(const MachinePaths &paths, const QString &text)
{
    // A text with a slash or a leading dot is never a by-id name, so it cannot point outside the
    // by-id directory; otherwise a link there or the usb-/pci-/platform- form qualifies.
    if (text.isEmpty() || text.contains(QLatin1Char('/')) || text.startsWith(QLatin1Char('.')))
        return false;
    if (QFileInfo(paths.byIdDir + QLatin1Char('/') + text).isSymLink())
        return true;
    static const QRegularExpression kStableForm(QStringLiteral("^(usb|pci|platform)-\\S+$"));
    return kStableForm.match(text).hasMatch();
}

QString devicePathFor(const MachinePaths &paths, const QString &device)
{
    const QString text = device.trimmed();
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return comDeviceName(paths, number);
    return isByIdName(paths, text) ? paths.byIdDir + QLatin1Char('/') + text : text;
}

QString canonicalDevice(const QString &path)
{
    if (isNetworkPortName(path)) {
        const std::optional<NetworkAddress> address = parseNetworkAddress(path);
        return address ? address->url() : path.trimmed();
    }
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

QString uucpLockName(const QString &canonicalPath)
{
    // The name drops a leading /dev/ and turns the remaining slashes into underscores:
    // /dev/ttyUSB0 gives LCK..ttyUSB0 and /dev/pts/3 gives LCK..pts_3.
    QString name = canonicalPath.startsWith(QLatin1String("/dev/")) ? canonicalPath.mid(5) : canonicalPath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

qint64 uucpLockOwner(const QStringList &lockDirs, const QString &canonicalPath)
{
    const QString name = uucpLockName(canonicalPath);
    for (const QString &dir : existingLockDirs(lockDirs)) {
        const QString file = dir + QLatin1Char('/') + name;
        if (!QFileInfo::exists(file))
            continue;
        const qint64 pid = readUucpLockPid(file);
        if (processAlive(pid))
            return pid;
        // A lock whose process is gone is removed and the search goes on in the remaining
        // directories.
        if (::unlink(QFile::encodeName(file).constData()) == 0)
            qCInfo(lcPorts) << "removed stale lock" << file << "of process" << pid;
    }
    return 0;
}

QString DeviceClaim::check(const QString &canonicalPath, bool *inUse)
{
    // Whatever an earlier check or take held is released first, so a claim covers one device at a
    // time.
    release();
    Examined seen = examine(m_lockDirs, canonicalPath, true);
    if (inUse)
        *inUse = seen.code == kProbeHeld;
    if (seen.code != 0)
        return seen.reason;
    m_path = canonicalPath;
    m_probeFd = seen.fd;
    return {};
}

QString DeviceClaim::take(int fd)
{
    m_fd = fd;
    // Only EWOULDBLOCK refuses; other flock errors let the claim go on without that lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return QStringLiteral("locked by another program");
    ::ioctl(fd, TIOCEXCL);

    const QString name = uucpLockName(m_path);
    const qint64 self = ::getpid();
    const QStringList dirs = existingLockDirs(m_lockDirs);
    bool locked = false;
    for (const QString &dir : dirs) {
        const QString file = dir + QLatin1Char('/') + name;
        if (!QFileInfo::exists(file))
            continue;
        const qint64 pid = readUucpLockPid(file);
        if (pid == self) {
            locked = true; // QSerialPort's own lock file
        } else if (processAlive(pid)) {
            return QStringLiteral("locked by process %1").arg(pid);
        } else {
            ::unlink(QFile::encodeName(file).constData());
        }
    }
    for (int i = 0; !locked && i < dirs.size(); ++i) {
        const QString file = dirs[i] + QLatin1Char('/') + name;
        // O_EXCL makes creating the file the lock itself, so a file that appeared since the scan
        // refuses the claim. The pid is written right-justified in ten characters with a newline;
        // a short write removes the file and the next directory is tried.
        const int lockFd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (lockFd < 0) {
            if (errno == EEXIST)
                return QStringLiteral("locked by another program");
            continue; // not writable here
        }
        const QByteArray text = QByteArray::number(self).rightJustified(10, ' ') + '\n';
        const bool written = ::write(lockFd, text.constData(), size_t(text.size())) == text.size();
        ::close(lockFd);
        if (!written) {
            ::unlink(QFile::encodeName(file).constData());
            continue;
        }
        m_ownLockFile = file;
        locked = true;
    }
    if (!locked)
        qCInfo(lcPorts) << "no lock file for" << m_path << "- flock and exclusive mode only";
    // The probe descriptor from check() is closed only now, after the real descriptor holds the
    // locks.
    if (m_probeFd >= 0) {
        ::close(m_probeFd);
        m_probeFd = -1;
    }
    return {};
}

void DeviceClaim::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::ioctl(m_fd, TIOCNXCL);
        m_fd = -1;
    }
    if (!m_ownLockFile.isEmpty()) {
        // The file is removed only while it still names this process, so a lock another program
        // has written since stays.
        if (readUucpLockPid(m_ownLockFile) == ::getpid())
            ::unlink(QFile::encodeName(m_ownLockFile).constData());
        m_ownLockFile.clear();
    }
    if (m_probeFd >= 0) {
        ::close(m_probeFd);
        m_probeFd = -1;
    }
    m_path.clear();
}

} // namespace molvex
