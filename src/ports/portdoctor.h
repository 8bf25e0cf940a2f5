#pragma once

#include "machinepaths.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace molvex {

// One thing wrong with a serial port or with the machine, and what to do about it.
struct PortFinding {
    QString port;    // the device as it was named; empty for the machine as a whole
    QString problem; // what is wrong, as a technician would say it
    QString fix;     // the one thing to do (often one command)
    bool advice = false; // costs speed only: the port works as it is

    // "/dev/ttyUSB0: user ann may not open it (...). Fix: sudo usermod -aG dialout ann, ..."
    QString line() const;
};

// A process that has a device open or locked.
struct PortHolder {
    qint64 pid = 0;
    QString name; // the process's command name; empty when it cannot be read
    QString describe() const; // "minicom (pid 4711)"
};

// A USB serial adapter's latency timer in ms, from
// sysDir/bus/usb-serial/devices/<tty name>/latency_timer; nullopt with *reason when the
// adapter has none (another kind of port, a driver without the timer: *reason empty) or
// the file reads as no timer (not a number from 0 to 255, larger than sysfs makes it).
std::optional<int> readLatencyTimer(const MachinePaths &paths, const QString &canonicalPath, QString *reason = nullptr);

// The lines of a typical firmware file: what a per-line cost is counted over.
inline constexpr int kTypicalFirmwareLines = 250;
// A latency timer above this is worth fixing.
inline constexpr int kLatencyTimerGoodMs = 2;

// The command name of a running process, from procDir/<pid>/comm; empty when it cannot
// be read.
QString processName(qint64 pid, const QString &procDir);

// Where the doctor looks, and on whose behalf. current() describes this process on the
// machine the paths name; tests point the folders at scratch trees and the user at
// anybody.
struct DoctorEnvironment {
    MachinePaths paths;   // the folders: lock files, processes, groups
    uid_t uid = 0;
    QList<gid_t> groups;  // the process's primary and supplementary groups
    QString userName;

    static DoctorEnvironment current(const MachinePaths &paths);
};

// Finds what keeps a serial port from working, one finding per problem, each with its
// fix. It never takes a port from anybody: a port that another program holds or has
// locked is not opened, and a stale lock file is reported, not removed.
class PortDoctor {
public:
    explicit PortDoctor(DoctorEnvironment environment);

    // Everything wrong with one port (a path; links are followed), in the order they
    // are fixed: the device is missing; this user may not open it; another program has
    // it open or locked; a stale lock file; it does not open or does not take 9600 or
    // downloadBaud. Empty when the port is fine.
    QList<PortFinding> examinePort(const QString &device, qint32 downloadBaud) const;

    // A USB adapter whose latency timer is above 2 ms: what that costs a download per
    // line, and the setting (and udev rule) that fixes it. Advice, not a fault.
    std::optional<PortFinding> latencyFinding(const QString &device, const QString &canonicalPath) const;

    // Services running on this machine that are known to grab USB serial ports.
    QList<PortFinding> examineServices() const;

    // The finding that best explains why device could not be opened: the first of
    // examinePort's that is about access, holders or locks. Empty when none is.
    QString explainOpenFailure(const QString &device) const;

    // The processes that have the device (a canonical path) open, or hold a live UUCP
    // lock file for it. Processes whose descriptors this user may not read are missed.
    QList<PortHolder> holders(const QString &canonicalPath) const;

    // Whether a path names a USB serial adapter (ttyUSB, ttyACM), after links.
    static bool isUsbSerial(const QString &canonicalPath);

private:
    std::optional<PortFinding> accessFinding(const QString &device, const QString &real) const;
    QList<PortFinding> lockFindings(const QString &device, const QString &real) const;
    PortFinding exclusiveFinding(const QString &device) const;
    std::optional<PortFinding> speedFinding(const QString &device, const QString &real, qint32 downloadBaud) const;
    QString processName(qint64 pid) const;
    bool processRunning(qint64 pid) const;
    QList<QByteArray> groupEntry(gid_t gid) const;
    QString groupName(gid_t gid) const;
    bool groupListsUser(gid_t gid) const;

    DoctorEnvironment m_env;
};

} // namespace molvex
