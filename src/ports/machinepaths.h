#pragma once

#include <QString>
#include <QStringList>

namespace molvex {

// The folders of this machine that the port code looks in. A default-made value names
// the system's own; fromEnvironment() applies the overrides a front end honours
// (MOLVEX_PORT_DIR, MOLVEX_BY_ID_DIR). Tests point every folder at a scratch tree.
struct MachinePaths {
    // COMn links: COM n is the device the link "COMn" here points to.
    QString portDir = QStringLiteral("/dev/molvex");
    // Stable port names, as udev makes them.
    QString byIdDir = QStringLiteral("/dev/serial/by-id");
    // Where UUCP lock files are looked for and made.
    QStringList lockDirs{QStringLiteral("/run/lock"), QStringLiteral("/var/lock")};
    // Process information: command names and open descriptors.
    QString procDir = QStringLiteral("/proc");
    // The group database, for who may open a device.
    QString groupFile = QStringLiteral("/etc/group");
    // The kernel's device attributes (sysfs): a USB adapter's latency timer.
    QString sysDir = QStringLiteral("/sys");

    // The system's folders with the environment's overrides. Only the front ends call it.
    static MachinePaths fromEnvironment();
};

} // namespace molvex
