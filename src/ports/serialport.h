#pragma once

#include "comports.h"
#include "linemodes.h"
#include "link/port.h"
#include "portcapture.h"
#include "receivedbytes.h"

#include <QSerialPort>
#include <memory>
#include <utility>

class QSocketNotifier;

namespace molvex {

inline constexpr int kPortBufferSize = 4096;
inline constexpr int kFormBaud = 57600;

// The serial port over QSerialPort: a tty, a USB adapter or a pseudo-terminal.
//
// device() is the COM box's text: "3" is COM 3 (see comDeviceName), a stable name the
// link in the by-id folder, anything else a device path; the folders are the paths'. The line runs 8N1 without flow control, starting at 57600 baud; DTR is
// held low where the device has the line. Received bytes are kept until taken, however
// many arrive; dataAvailable() follows each arrival through the event loop, never from
// inside QSerialPort's own signal, so a handler may wait for further replies.
//
// Opening refuses a device that another program holds (see DeviceClaim); the PortError
// names the device that refused, so that the caller can look for the cause. A device that
// goes away while open (adapter pulled, other end of a pseudo-terminal closed, read,
// write or resource error) closes the port at the first sign, and lost() follows;
// later puts go nowhere, so exchanges end unanswered.
//
// On open the port asks the driver for the low-latency flag (a USB adapter then hands
// over received bytes at once, not on its latency timer) and, when setRs485() asks for
// it, for the RS-485 mode; both are put back as they were before the port closes. A
// driver that refuses is no failure: the developer log says so, and for the RS-485 mode
// the open's notes (takeOpenNotes) tell the user.
class SerialPort : public Port {
    Q_OBJECT
public:
    explicit SerialPort(const MachinePaths &paths, QObject *parent = nullptr);
    ~SerialPort() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }

    QString device() const override { return m_device; }
    void setDevice(const QString &device) override;
    // The path the open port runs on (symlinks resolved); empty while closed.
    QString openPath() const { return m_openPath; }

    int baud() const override { return m_baud; }
    void setBaud(int baud) override;

    int outFree() const override;
    void put(const QByteArray &bytes) override;
    int bytesAvailable() const override { return m_rx.size(); }
    char getChar() override { return m_rx.take(); }
    void flushIn() override;
    void flushOut() override;

    void setTraceState(CaptureState state) override { m_capture.setTraceState(state); }
    void setLogState(CaptureState state) override { m_capture.setLogState(state); }
    CaptureState traceState() const override { return m_capture.traceState(); }
    CaptureState logState() const override { return m_capture.logState(); }
    PortCapture &capture() { return m_capture; }

    void setRs485(bool on) override { m_rs485 = on; }
    bool rs485() const override { return m_rs485; }
    QStringList takeOpenNotes() override { return std::exchange(m_openNotes, {}); }
    // The driver calls the line modes go through; tests put a table of their own here.
    void setLineModeCalls(const LineModeCalls &calls) { m_modes = LineModes(calls); }

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void onHangupCheck();
    void deviceLost(const QString &reason);
    void finishLost(const QString &reason);
    void closeNow();
    void notifyData();
    void applyLineModes(int fd);

    MachinePaths m_paths;
    QSerialPort m_port;
    PortCapture m_capture;
    DeviceClaim m_claim;
    QString m_device = QStringLiteral("1");
    QString m_openPath;
    int m_baud = kFormBaud;
    bool m_open = false;
    bool m_configuring = false;
    bool m_lostPending = false;
    bool m_notifyPending = false;
    bool m_rs485 = false;
    LineModes m_modes;
    QStringList m_openNotes;
    ReceivedBytes m_rx;
    // Watches a duplicate of the port's descriptor for hang-up. A hung-up tty reads
    // end-of-file for ever; depending on its version QSerialPort reports that as a read
    // error at every poll, or not at all while it polls at full speed.
    int m_watchFd = -1;
    std::unique_ptr<QSocketNotifier> m_watch;
};

} // namespace molvex
