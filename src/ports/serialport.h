#pragma once

#include "comports.h"
#include "link/port.h"
#include "portcapture.h"

#include <QSerialPort>
#include <memory>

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
    int bytesAvailable() const override { return int(m_rx.size() - m_rxPos); }
    char getChar() override;
    void flushIn() override;
    void flushOut() override;

    void setTraceState(CaptureState state) override { m_capture.setTraceState(state); }
    void setLogState(CaptureState state) override { m_capture.setLogState(state); }
    CaptureState traceState() const override { return m_capture.traceState(); }
    CaptureState logState() const override { return m_capture.logState(); }
    PortCapture &capture() { return m_capture; }

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void onHangupCheck();
    void deviceLost(const QString &reason);
    void finishLost(const QString &reason);
    void closeNow();
    void notifyData();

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
    QByteArray m_rx;
    qsizetype m_rxPos = 0;
    // Watches a duplicate of the port's descriptor for hang-up. A hung-up tty reads
    // end-of-file for ever; depending on its version QSerialPort reports that as a read
    // error at every poll, or not at all while it polls at full speed.
    int m_watchFd = -1;
    std::unique_ptr<QSocketNotifier> m_watch;
};

} // namespace molvex
