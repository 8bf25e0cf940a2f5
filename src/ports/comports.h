#pragma once

#include "machinepaths.h"

#include <QString>
#include <QStringList>
#include <utility>

namespace molvex {

// COM numbers on Linux. COM n is the device that the link "COMn" in the port directory
// points to (ln -s /dev/ttyUSB0 /dev/molvex/COM3), else /dev/ttyS(n-1). The port
// directory and every other folder looked in come from MachinePaths.
inline constexpr int kComPortsListed = 30;
// probeComPort's result for a device that exists but another program holds.
inline constexpr int kProbeHeld = 5;

// The device to open for COM number: the canonical path of the COMn link's target, the
// link itself when its target is missing, or /dev/ttyS(n-1). Empty below 1.
QString comDeviceName(const MachinePaths &paths, int number);
// 0 when the device exists and can be opened; kProbeHeld when another program holds it
// (UUCP lock file of a live process, flock, exclusive mode); otherwise an errno value
// (2 for a missing device). Never returns EIO (5 on Linux) for anything but a held port:
// a device that answers EIO (a ttyS without hardware) gives ENODEV.
int probeComPort(const MachinePaths &paths, int number);
// The COM box's items for COM 1..30: "3" for a free port, "Occupied3" for a held one;
// ports that are missing or fail otherwise are left out.
QStringList listComPorts(const MachinePaths &paths);

// A text that names a port by its stable name: a link in the by-id folder, or a name of
// the form that folder holds ("usb-...", "pci-...", "platform-...") when its adapter is
// not plugged in.
bool isByIdName(const MachinePaths &paths, const QString &text);

// The device path for a port's device text: "3" is COM 3, a stable name the link in the
// by-id folder, anything else a path (a network URL stays itself).
QString devicePathFor(const MachinePaths &paths, const QString &device);
// The path every program locks a device by: symlinks resolved. The path itself when it
// cannot be resolved; a network URL in its one spelling.
QString canonicalDevice(const QString &path);
// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3 (the name QSerialPort uses).
QString uucpLockName(const QString &canonicalPath);
// The pid in a UUCP lock file: ASCII ("%10d\n", or QLockFile's "pid\napp\nhost\n"), or
// the old binary form of four bytes. 0 when the file holds none or cannot be read.
qint64 readUucpLockPid(const QString &lockFile);
// Pid of a live process that holds a UUCP lock file for the device in one of lockDirs,
// or 0. Lock files of dead processes (and unreadable ones) are removed on the way.
qint64 uucpLockOwner(const QStringList &lockDirs, const QString &canonicalPath);
// probeComPort for a device path.
int probeDevice(const MachinePaths &paths, const QString &path);

// Claims a device for this program the way Linux serial programs do, on top of
// QSerialPort's own lock file (which only other Qt programs honour, and which a Qt
// program treats as stale after 30 s):
//   check()  before the device is opened for use: refuses when another program holds it
//            by a UUCP lock with a live pid, by flock or by exclusive mode (TIOCEXCL).
//            A probe descriptor stays open until take(), so a pseudo-terminal never loses
//            its last opener in between.
//   take()   once the device is open on fd: flock(LOCK_EX|LOCK_NB), TIOCEXCL, and a UUCP
//            lock file in the first writable lock folder, unless one with our pid exists
//            (QSerialPort's). A lock folder that is not writable is passed over; flock
//            and TIOCEXCL still hold.
//   release() undoes take(); the descriptor itself is closed by its owner.
class DeviceClaim {
public:
    // lockDirs: where lock files are looked for and made.
    explicit DeviceClaim(QStringList lockDirs) : m_lockDirs(std::move(lockDirs)) {}
    DeviceClaim(const DeviceClaim &) = delete;
    DeviceClaim &operator=(const DeviceClaim &) = delete;
    ~DeviceClaim() { release(); }

    // Empty when the device is free; otherwise why not, and whether that is because
    // another program holds it.
    QString check(const QString &canonicalPath, bool *inUse = nullptr);
    QString take(int fd);
    void release();
    // The lock file this claim made itself, if any.
    QString ownLockFile() const { return m_ownLockFile; }

private:
    QStringList m_lockDirs;
    QString m_path;
    int m_probeFd = -1;
    int m_fd = -1;
    QString m_ownLockFile;
};

} // namespace molvex
