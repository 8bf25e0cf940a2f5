#pragma once

#include <QString>

#include <linux/serial.h>
#include <optional>

namespace molvex {

// The kernel's calls for a serial line's driver modes, as a table that tests replace
// (a pseudo-terminal refuses them all). Each returns 0, or the errno of the refusal.
struct LineModeCalls {
    int (*getSerial)(int fd, serial_struct *out);
    int (*setSerial)(int fd, const serial_struct *in);
    int (*getRs485)(int fd, serial_rs485 *out);
    int (*setRs485)(int fd, const serial_rs485 *in);

    // The real ioctls: TIOCGSERIAL, TIOCSSERIAL, TIOCGRS485, TIOCSRS485.
    static LineModeCalls system();
};

// The driver modes a port sets on an open descriptor, and puts back as they were before
// it closes it:
//  - the low-latency flag (ASYNC_LOW_LATENCY): a USB adapter's driver then hands
//    received bytes over at once instead of on its latency timer, where it takes the flag;
//  - the RS-485 mode (SER_RS485_ENABLED, RTS on while sending): a native UART drives
//    its transceiver with RTS, where its driver has that mode.
// A driver that refuses either is no failure: the outcome says so, and the line runs as
// it is.
class LineModes {
public:
    explicit LineModes(LineModeCalls calls = LineModeCalls::system()) : m_calls(calls) {}

    struct Outcome {
        bool applied = false; // the mode is on (set here, or was on already)
        int error = 0;        // errno of the driver's refusal; 0 when applied
        QString text() const; // "on", "already on", "refused by the driver: <strerror>"
        bool changed = false; // set here (restored on restore())
    };

    Outcome setLowLatency(int fd);
    Outcome setRs485(int fd);
    // Puts back what the set calls changed on fd; forgets it either way. A descriptor
    // whose driver refuses now (the device went away) is left as it is.
    void restore(int fd);
    bool holdsChanges() const { return m_savedSerial.has_value() || m_savedRs485.has_value(); }

private:
    LineModeCalls m_calls;
    std::optional<serial_struct> m_savedSerial;
    std::optional<serial_rs485> m_savedRs485;
};

} // namespace molvex
