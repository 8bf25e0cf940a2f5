#pragma once

#include "comports.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace molvex {

// Whether a port can be used now, as far as looking at it without taking it can tell.
enum class PortState {
    Unknown,  // not looked at (a cheap listing)
    Free,     // opens, nobody holds it
    Locked,   // another program holds it (lock file, flock or exclusive mode)
    NoAccess, // this user may not open it
    Missing,  // no such device
    Failed,   // exists but does not open for another reason (see stateReason)
};

// What is known of one serial port. Qt's port information gives the description,
// maker, serial number and USB ids; the by-id folder the stable name; the port directory
// the COM number.
struct PortFacts {
    QString device;       // /dev/ttyUSB0 (symlinks resolved)
    QString byIdName;     // usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0, or empty
    QString description;  // the adapter's product text
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    int comNumber = 0;    // COM n in our mapping; 0: none
    PortState state = PortState::Unknown;
    QString stateReason;  // why it is locked or failed
    qint64 lockPid = 0;   // the process holding it (lock file or open descriptor), when known
    QString lockProcess;  // that process's name, when /proc tells it
    QString finding;      // locked or not accessible: the port doctor's line, with its fix

    // A USB serial adapter: USB ids from Qt, or a by-id name of the usb- kind.
    bool isUsb() const;
    // The product and the stable name, for the COM box and messages: "FT232R USB UART,
    // usb-FTDI_..."; empty when nothing is known.
    QString label() const;
    // "free", "locked by process 1234 (minicom)", "not accessible: Permission denied", ...
    QString stateText() const;
    // Every fact as a (name, value) row, in a fixed order; empty values left out.
    QList<std::pair<QString, QString>> factRows() const;
};

// Where the serial ports are found. Tests give a fake; the program the system's.
class PortEnumerator {
public:
    virtual ~PortEnumerator() = default;
    // The serial ports present, sorted by device. With probe, each port's state is
    // looked up (a device is opened for a moment unless a live lock file names its
    // holder); without, the state is Unknown and nothing is opened.
    virtual QList<PortFacts> ports(bool probe) const = 0;
};

// The machine's ports: Qt's port information, the COMn links of the port directory and
// the links of the by-id folder (which may point at pseudo-terminals, e.g. a simulator's).
// A listing without probe is taken again only when one of the folders where ports come
// and go (/dev, the by-id folder, the port directory) has changed since the last one, so
// that polling it costs a few stat calls.
class SystemPortEnumerator : public PortEnumerator {
public:
    explicit SystemPortEnumerator(MachinePaths paths) : m_paths(std::move(paths)) {}
    QList<PortFacts> ports(bool probe) const override;

private:
    MachinePaths m_paths;
    mutable QByteArray m_stamp;
    mutable bool m_trusted = false;
    mutable QList<PortFacts> m_listed;
};

// Looks up a port's state as PortEnumerator::ports(true) does.
void probePort(const MachinePaths &paths, PortFacts &facts);

// --port: a COM number, a device path, a by-id name, a network URL or "auto" (the one
// USB serial port present). The device text for the port (a COM number, a path, a by-id
// name or the URL in its one spelling), or the reason none fits ("no USB serial port
// found", the several found, a URL that names no port, ...).
struct PortChoice {
    QString device;
    QString error;
};
PortChoice choosePort(const QString &text, const PortEnumerator &ports, const MachinePaths &paths);

} // namespace molvex
