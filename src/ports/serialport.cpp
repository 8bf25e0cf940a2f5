/*
 * Drives a serial device through QSerialPort. open() turns the COM box text into a device path,
 * checks and takes the DeviceClaim, sets up 8N1 at m_baud and applies the driver's line modes;
 * closeNow() undoes them. Received chunks go into m_rx and are announced by a queued notifyData,
 * so dataAvailable is never emitted inside QSerialPort's readyRead. Loss of the device is seen
 * through onError or through a notifier on a duplicated descriptor. Both go through deviceLost,
 * which sets m_lostPending so put() stops writing, and leave the close to a queued finishLost. The
 * Configuring guard raises m_configuring so that errors from the object's own setup calls are not
 * taken as loss.
 */
#include "serialport.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcPorts)

namespace molvex {

namespace {

// Errors that QSerialPort raises while we configure it ourselves (DTR on a
// pseudo-terminal, a speed the driver refuses) are answered by the call, not the handler.
class Configuring {
public:
    // The previous value is saved and put back rather than cleared, so an outer guard's flag stays
    // raised if guards nest.
    explicit Configuring(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~Configuring() { m_flag = m_was; }

private:
    bool &m_flag;
    bool m_was;
};

} // namespace

SerialPort::SerialPort(const MachinePaths &paths, QObject *parent)
    : Port(parent), m_paths(paths), m_claim(paths.lockDirs)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

SerialPort::~SerialPort()
{
    closeNow();
}

void SerialPort::open()
{
    if (m_open)
        return;
    // An empty path means the text names no device; the error quotes the COM box text itself.
    const QString path = devicePathFor(m_paths, m_device);
    if (path.isEmpty())
        throw PortError(QStringLiteral("COM %1: no such port").arg(m_device).toStdString());
    const QString real = canonicalDevice(path);
    // Every refusal first releases whatever the claim holds, so a failed open leaves no lock
    // behind; inUse tells the caller another program holds the device.
    auto refuse = [&](const QString &why, bool inUse) {
        m_claim.release();
        qCInfo(lcPorts) << "open refused:" << real << why;
        return PortError(QStringLiteral("%1: %2").arg(real, why).toStdString(), inUse, real);
    };
    bool inUse = false;
    // The claim is checked before opening, so a device another program holds is refused without
    // being opened.
    if (const QString why = m_claim.check(real, &inUse); !why.isEmpty())
        throw refuse(why, inUse);

    m_port.setPortName(real);
    m_port.setReadBufferSize(0); // unbounded: nothing received is ever dropped
    {
        Configuring guard(m_configuring);
        m_port.setBaudRate(m_baud);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        if (!m_port.open(QIODevice::ReadWrite))
            throw refuse(m_port.errorString(), false);
        // The claim is taken on the open descriptor; if that fails, the port is closed again
        // before the refusal.
        if (const QString why = m_claim.take(int(m_port.handle())); !why.isEmpty()) {
            m_claim.release();
            m_port.close();
            throw refuse(why, true);
        }
        // DTR low as the form has it; a pseudo-terminal has no modem lines.
        m_port.setDataTerminalReady(false);
        // Clears any error the setup calls left, such as a refused DTR on a pseudo-terminal.
        m_port.clearError();
    }

    // Bytes from an earlier open are dropped, and m_lostPending is reset so put() writes again
    // after a loss.
    m_rx.clear();
    m_openPath = real;
    m_open = true;
    m_lostPending = false;

    // The duplicate gives the hang-up watch its own descriptor; if duplicating fails, loss is seen
    // only through onError.
    m_watchFd = ::fcntl(int(m_port.handle()), F_DUPFD_CLOEXEC, 0);
    if (m_watchFd >= 0) {
        m_watch = std::make_unique<QSocketNotifier>(m_watchFd, QSocketNotifier::Read);
        connect(m_watch.get(), &QSocketNotifier::activated, this, &SerialPort::onHangupCheck);
    }

    m_capture.portOpened();
    m_capture.logEvent(QStringLiteral("Open %1%2 at %3 baud, 8N1, no flow control")
                           .arg(real, path == real ? QString() : QStringLiteral(" (") + path + QLatin1Char(')'))
                           .arg(m_baud));
    // Cleared before applyLineModes fills it, so the notes describe only this open.
    m_openNotes.clear();
    applyLineModes(int(m_port.handle()));
}

// The driver's modes for this line. A driver that refuses the low-latency flag (a
// pseudo-terminal, an adapter whose driver has no such flag) costs nothing but speed;
// one without the RS-485 mode leaves the line as it is, and the user hears of it.
void SerialPort::applyLineModes(int fd)
{
    const LineModes::Outcome latency = m_modes.setLowLatency(fd);
    // Refused by most drivers but that of a USB adapter: said only to those who look.
    if (latency.applied)
        qCInfo(lcPorts).noquote() << "low-latency flag on" << m_openPath << ":" << latency.text();
    else
        qCDebug(lcPorts).noquote() << "low-latency flag on" << m_openPath << ":" << latency.text();
    if (latency.changed)
        m_capture.logEvent(QStringLiteral("Low-latency flag on"));
    // RS-485 is asked for only if setRs485(true) came before open; a change on an open port takes
    // effect at the next open.
    if (!m_rs485)
        return;
    const LineModes::Outcome rs485 = m_modes.setRs485(fd);
    qCInfo(lcPorts).noquote() << "RS-485 mode on" << m_openPath << ":" << rs485.text();
    m_capture.logEvent(QStringLiteral("RS-485 mode: %1").arg(rs485.text()));
    if (rs485.applied)
        m_openNotes << QStringLiteral("RS-485 mode on %1 (RTS on while sending)").arg(m_openPath);
    else
        m_openNotes << QStringLiteral("%1 has no RS-485 mode (%2); the port runs as it is")
                           .arg(m_openPath, rs485.text());
}

void SerialPort::close()
{
    closeNow();
}

void SerialPort::closeNow()
{
    // Also proceeds when QSerialPort is open while m_open is false, so the device is always
    // closed.
    if (!m_open && !m_port.isOpen())
        return;
    if (m_open) {
        m_capture.logEvent(QStringLiteral("Close %1").arg(m_openPath));
        m_capture.portClosing();
    }
    // The notifier is disabled before its deferred delete, so no further activation reaches this
    // object.
    if (m_watch) {
        m_watch->setEnabled(false);
        m_watch.release()->deleteLater(); // may be the notifier now being handled
    }
    if (m_watchFd >= 0) {
        ::close(m_watchFd);
        m_watchFd = -1;
    }
    m_claim.release();
    // Restoring needs the handle, so it must come before m_port.close().
    if (m_port.isOpen() && m_modes.holdsChanges()) {
        m_modes.restore(int(m_port.handle()));
        qCDebug(lcPorts) << "line modes restored:" << m_openPath;
    }
    {
        Configuring guard(m_configuring);
        m_port.close();
    }
    m_open = false;
    m_lostPending = false;
    m_openPath.clear();
    m_rx.clear();
}

void SerialPort::setDevice(const QString &device)
{
    if (device == m_device)
        return;
    m_device = device;
    if (!m_open)
        return;
    // An open port moves to the new device at once; if open() throws, it stays closed and the
    // exception reaches the caller.
    closeNow();
    open();
}

void SerialPort::setBaud(int baud)
{
    m_baud = baud;
    if (!m_open)
        return;
    Configuring guard(m_configuring);
    // A refused speed is only logged; m_baud keeps the refused value for the next open.
    if (m_port.setBaudRate(baud))
        m_capture.logEvent(QStringLiteral("Baud %1").arg(baud));
    else
        m_capture.logEvent(QStringLiteral("Baud %1 refused: %2").arg(baud).arg(m_port.errorString()));
}

int SerialPort::outFree() const
{
    // Unsent bytes are subtracted from the buffer size, e.g. 1000 pending leaves 3096; more than
    // 4096 pending gives 0, not a negative count.
    if (!m_open)
        return kPortBufferSize;
    return int(std::max<qint64>(0, kPortBufferSize - m_port.bytesToWrite()));
}

void SerialPort::put(const QByteArray &bytes)
{
    // Between a loss and finishLost's close, writes are dropped silently.
    if (!m_open || m_lostPending || bytes.isEmpty())
        return;
    m_port.write(bytes);
    m_capture.traceBytes(TraceDirection::Sent, bytes);
}

void SerialPort::flushIn()
{
    m_rx.clear();
    if (!m_open)
        return;
    Configuring guard(m_configuring);
    m_port.clear(QSerialPort::Input);
    m_capture.logEvent(QStringLiteral("Flush input"));
}

void SerialPort::flushOut()
{
    if (!m_open)
        return;
    Configuring guard(m_configuring);
    m_port.clear(QSerialPort::Output);
    m_capture.logEvent(QStringLiteral("Flush output"));
}

void SerialPort::onReadyRead()
{
    const QByteArray chunk = m_port.readAll();
    if (chunk.isEmpty())
        return;
    m_rx.append(chunk);
    m_capture.traceBytes(TraceDirection::Received, chunk);
    // Delivered from the event loop, outside QSerialPort's readyRead: a handler that waits
    // for another reply must see the next readyRead.
    if (!m_notifyPending) {
        // Only one notify is queued however many chunks arrive first; it reports the total held
        // when it runs.
        m_notifyPending = true;
        QMetaObject::invokeMethod(this, &SerialPort::notifyData, Qt::QueuedConnection);
    }
}

void SerialPort::notifyData()
{
    // Cleared before emitting, so bytes arriving during a handler queue a new notify; nothing is
    // emitted if the bytes were taken meanwhile.
    m_notifyPending = false;
    if (const int count = bytesAvailable(); count > 0)
        emit dataAvailable(count);
}

void SerialPort::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || m_configuring || !m_open)
        return;
    switch (error) {
    case QSerialPort::ReadError:
        deviceLost(QStringLiteral("read error"));
        break;
    case QSerialPort::WriteError:
        deviceLost(QStringLiteral("write error"));
        break;
    case QSerialPort::ResourceError:
        deviceLost(QStringLiteral("the device was removed"));
        break;
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
        break;
    // Other line errors are logged and beeped but leave the port open.
    default:
        m_capture.logEvent(QStringLiteral("Line error: %1").arg(m_port.errorString()));
        emit beepRequested();
        break;
    }
}

void SerialPort::onHangupCheck()
{
    if (m_watchFd < 0 || m_lostPending)
        return;
    pollfd p{m_watchFd, POLLIN, 0};
    // A zero timeout only inspects the descriptor; an activation without hang-up, error or invalid
    // flags is ordinary data for QSerialPort.
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return;
    // Bytes that arrived before the hang-up are read first.
    int pending = 0;
    if (::ioctl(m_watchFd, FIONREAD, &pending) == 0 && pending > 0)
        return;
    deviceLost(QStringLiteral("the device hung up"));
}

void SerialPort::deviceLost(const QString &reason)
{
    // onError and the hang-up watch may both report one loss; only the first counts.
    if (!m_open || m_lostPending)
        return;
    m_lostPending = true;
    qCWarning(lcPorts) << "port lost:" << m_openPath << reason;
    m_capture.logEvent(QStringLiteral("Device lost: %1").arg(reason));
    if (m_watch)
        m_watch->setEnabled(false);
    // Closed from the event loop: QSerialPort may be inside its own notifier here.
    QMetaObject::invokeMethod(this, [this, reason] { finishLost(reason); }, Qt::QueuedConnection);
}

void SerialPort::finishLost(const QString &reason)
{
    // The port may have been closed or reopened before this queued call runs; closeNow runs only
    // if this loss is still pending, but lost() is emitted either way.
    const bool stillOurs = m_open && m_lostPending;
    if (stillOurs)
        closeNow();
    emit lost(reason);
}

} // namespace molvex
