/*
 * Turns on two driver modes on an open descriptor through a table of calls that tests can replace,
 * and keeps the driver's earlier settings so restore() can put them back. Each set call first
 * reads the current state. It returns early when the mode is already on. Otherwise it writes the
 * wanted state, and it records the earlier state only on the first change.
 */
#include "linemodes.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

namespace molvex {

namespace {

int result(int r)
{
    // A failed ioctl that left errno at 0 still reports a refusal, as EIO, so it never looks like
    // success.
    return r == 0 ? 0 : (errno != 0 ? errno : EIO);
}

int systemGetSerial(int fd, serial_struct *out) { return result(::ioctl(fd, TIOCGSERIAL, out)); }
int systemSetSerial(int fd, const serial_struct *in) { return result(::ioctl(fd, TIOCSSERIAL, in)); }
int systemGetRs485(int fd, serial_rs485 *out) { return result(::ioctl(fd, TIOCGRS485, out)); }
int systemSetRs485(int fd, const serial_rs485 *in) { return result(::ioctl(fd, TIOCSRS485, in)); }

} // namespace

LineModeCalls LineModeCalls::system()
{
    return {systemGetSerial, systemSetSerial, systemGetRs485, systemSetRs485};
}

QString LineModes::Outcome::text() const
{
    if (!applied)
        return QStringLiteral("refused by the driver: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    return changed ? QStringLiteral("on") : QStringLiteral("already on");
}

LineModes::Outcome LineModes::setLowLatency(int fd)
{
    serial_struct before{};
    if (const int e = m_calls.getSerial(fd, &before))
        return {false, e, false};
    // Already on, so it is reported as applied but not changed: nothing is saved, and restore()
    // leaves the flag alone.
    if (before.flags & ASYNC_LOW_LATENCY)
        return {true, 0, false};
    serial_struct wanted = before;
    wanted.flags |= ASYNC_LOW_LATENCY;
    if (const int e = m_calls.setSerial(fd, &wanted))
        return {false, e, false};
    // The earlier state is saved only when none is saved yet, so the state from before the first
    // change is the one restored.
    if (!m_savedSerial)
        m_savedSerial = before;
    return {true, 0, true};
}

LineModes::Outcome LineModes::setRs485(int fd)
{
    serial_rs485 before{};
    if (const int e = m_calls.getRs485(fd, &before))
        return {false, e, false};
    const __u32 on = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    // The mode counts as on only with both wanted bits set and RTS_AFTER_SEND clear;
    // ENABLED|RTS_ON_SEND|RTS_AFTER_SEND is still rewritten to drop the last bit.
    if ((before.flags & on) == on && !(before.flags & SER_RS485_RTS_AFTER_SEND))
        return {true, 0, false};
    serial_rs485 wanted = before;
    wanted.flags |= on;
    wanted.flags &= ~__u32(SER_RS485_RTS_AFTER_SEND);
    if (const int e = m_calls.setRs485(fd, &wanted))
        return {false, e, false};
    if (!m_savedRs485)
        m_savedRs485 = before;
    return {true, 0, true};
}

void LineModes::restore(int fd)
{
    // Results are ignored: a driver that refuses now leaves the line as it is, and the saved
    // states are forgotten either way.
    if (m_savedRs485)
        m_calls.setRs485(fd, &*m_savedRs485);
    if (m_savedSerial)
        m_calls.setSerial(fd, &*m_savedSerial);
    m_savedRs485.reset();
    m_savedSerial.reset();
}

} // namespace molvex
