#pragma once

#include "link/port.h"
#include "machinepaths.h"
#include "networkport.h"
#include "serialport.h"

namespace molvex {

// The port that the COM box's text names: the machine's serial port for a COM number,
// a device path or a stable name, the network port for a URL (see NetworkAddress).
// Calls go to the one the device names; its signals come out of this port. Moving an
// open port from one kind to the other closes the one and opens the other, keeping the
// speed and the capture states.
class NamedPort : public Port {
    Q_OBJECT
public:
    explicit NamedPort(const MachinePaths &paths, QObject *parent = nullptr);

    void open() override;
    void close() override { m_active->close(); }
    bool isOpen() const override { return m_active->isOpen(); }

    QString device() const override { return m_active->device(); }
    void setDevice(const QString &device) override;

    int baud() const override { return m_active->baud(); }
    void setBaud(int baud) override { m_active->setBaud(baud); }
    QString refusesBaud(int baud) const override { return m_active->refusesBaud(baud); }

    int outFree() const override { return m_active->outFree(); }
    void put(const QByteArray &bytes) override { m_active->put(bytes); }
    int bytesAvailable() const override { return m_active->bytesAvailable(); }
    bool charReady() const override { return m_active->charReady(); }
    char getChar() override { return m_active->getChar(); }
    void flushIn() override { m_active->flushIn(); }
    void flushOut() override { m_active->flushOut(); }

    void setTraceState(CaptureState state) override;
    void setLogState(CaptureState state) override;
    CaptureState traceState() const override { return m_active->traceState(); }
    CaptureState logState() const override { return m_active->logState(); }
    // RS-485 mode is the serial port's; on a network port the server's own line decides,
    // and the open says so.
    void setRs485(bool on) override { m_serial.setRs485(on); }
    bool rs485() const override { return m_serial.rs485(); }
    QStringList takeOpenNotes() override;

    SerialPort &serial() { return m_serial; }
    NetworkPort &network() { return m_network; }
    bool isNetwork() const { return m_active == &m_network; }

private:
    void forward(Port &port);

    SerialPort m_serial;
    NetworkPort m_network;
    Port *m_active = &m_serial;
    QStringList m_openNotes; // this port's own, besides the active port's
};

} // namespace molvex
