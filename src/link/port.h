#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace molvex {

// Raised by Port::open()/close() and by any port operation that fails in a way the
// caller must hear about. SetPortOpen catches it and shows the busy-port message.
class PortError : public std::runtime_error {
public:
    // inUse: another program holds the device; otherwise what() says what is wrong
    // with it (missing, not a serial device, no permission, ...).
    // device: the device that refused (symlinks resolved), for whoever looks at the
    // machine for the cause; empty when there is no device to look at.
    explicit PortError(const std::string &what, bool inUse = false, const QString &device = {})
        : std::runtime_error(what), m_inUse(inUse), m_device(device) {}
    bool inUse() const { return m_inUse; }
    QString device() const { return m_device; }

private:
    bool m_inUse;
    QString m_device;
};

// State of one capture facility of the port (trace or log).
enum class CaptureState { Off, On, Dump };

// What the system needs of a serial port, and no more. One implementation wraps
// QSerialPort (real ttys and pseudo-terminals), another a line behind the network
// (RFC 2217 or raw TCP); the simulated bus provides a third.
// All calls and all signals happen on the main thread.
class Port : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Port() override = default;

    // Opens the device named by the port's COM number or device path.
    // Throws PortError when the device is missing, held by another program or refused.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The COM box's text as a device: "3" is COM 3, "/dev/ttyUSB0" a path,
    // "rfc2217://host:4001" a line behind the network.
    // Changing it while open moves the open port (close, then open the new device).
    virtual QString device() const = 0;
    virtual void setDevice(const QString &device) = 0;

    // Line speed; settable on an open port, takes effect at once.
    virtual int baud() const = 0;
    virtual void setBaud(int baud) = 0;
    // Why the port cannot run at baud (a line behind the network whose server's speed
    // is fixed); empty when it can. A run checks the speeds it needs with it before it
    // sends anything.
    virtual QString refusesBaud(int baud) const
    {
        Q_UNUSED(baud);
        return {};
    }

    // Free space in the output buffer, in bytes (4096 when empty).
    virtual int outFree() const = 0;
    // Queue bytes for sending. On a closed port the bytes go nowhere.
    virtual void put(const QByteArray &bytes) = 0;
    // Received bytes waiting to be taken.
    virtual int bytesAvailable() const = 0;
    virtual bool charReady() const { return bytesAvailable() > 0; }
    // Takes one received byte; only valid when charReady().
    virtual char getChar() = 0;
    virtual void flushIn() = 0;
    virtual void flushOut() = 0;

    // Port capture (trace of every byte, log of port events); files under log/.
    virtual void setTraceState(CaptureState) {}
    virtual void setLogState(CaptureState) {}
    virtual CaptureState traceState() const { return CaptureState::Off; }
    virtual CaptureState logState() const { return CaptureState::Off; }

    // The kernel's RS-485 mode (RTS drives the transceiver while sending), for a native
    // UART; applied at the next open. A port without that mode runs as it is.
    virtual void setRs485(bool) {}
    virtual bool rs485() const { return false; }
    // What the last open has to tell the user about the line (a mode asked for that the
    // driver does not have, ...), one line each; taken once.
    virtual QStringList takeOpenNotes() { return {}; }

signals:
    // Received bytes are waiting; count is how many. Delivered through the event loop.
    void dataAvailable(int count);
    // Line error, status or modem-status event: the window beeps.
    void beepRequested();
    // The device went away (read, write or resource error); the port has closed itself.
    void lost(const QString &reason);
};

} // namespace molvex
