/*
 * Sends each call to the serial port or the network port, depending on whether the device text is
 * a URL, and relays both ports' signals through this object. Switching kind carries the speed over
 * and reopens the new port when the old one was open. Capture states go to both ports, so either
 * is ready when it becomes active.
 */
#include "namedport.h"

#include "networkaddress.h"

#include <utility>

namespace molvex {

NamedPort::NamedPort(const MachinePaths &paths, QObject *parent)
    : Port(parent), m_serial(paths), m_network()
{
    forward(m_serial);
    forward(m_network);
}

// Only the active port is ever open, so only its signals come through.
void NamedPort::forward(Port &port)
{
    connect(&port, &Port::dataAvailable, this, &Port::dataAvailable);
    connect(&port, &Port::beepRequested, this, &Port::beepRequested);
    connect(&port, &Port::lost, this, &Port::lost);
}

void NamedPort::setDevice(const QString &device)
{
    // Both branches are cast to Port& so the conditional has one type.
    Port &wanted = isNetworkPortName(device) ? static_cast<Port &>(m_network) : static_cast<Port &>(m_serial);
    // Same kind: only the device changes, with no close or reopen here.
    if (&wanted == m_active) {
        m_active->setDevice(device);
        return;
    }
    const bool wasOpen = m_active->isOpen();
    // The speed is read before the close so the new port starts at it; 115200 on serial stays
    // 115200 on the network port.
    const int speed = m_active->baud();
    m_active->close();
    m_active = &wanted;
    m_active->setBaud(speed);
    m_active->setDevice(device);
    if (wasOpen)
        open();
}

void NamedPort::setTraceState(CaptureState state)
{
    m_serial.setTraceState(state);
    m_network.setTraceState(state);
}

void NamedPort::setLogState(CaptureState state)
{
    m_serial.setLogState(state);
    m_network.setLogState(state);
}

void NamedPort::open()
{
    m_openNotes.clear();
    // The note is added after the open, so it is not added when the open throws.
    m_active->open();
    if (isNetwork() && rs485())
        m_openNotes << QStringLiteral("%1 is a network port: RS-485 mode is set by its server; the port runs as it is")
                           .arg(m_active->device());
}

QStringList NamedPort::takeOpenNotes()
{
    return m_active->takeOpenNotes() + std::exchange(m_openNotes, {});
}

} // namespace molvex
