#pragma once

#include "link/linkengine.h"

#include <QByteArray>
#include <QMetaObject>
#include <stdexcept>

namespace molvex {

// The run's port went away under a command: the run ends at once.
class PortLost : public std::runtime_error {
public:
    PortLost() : std::runtime_error("the port was lost") {}
};

// The download's eight commands and the check-sum comparison. Each fills one frame,
// sets its check sum and hands it to sendAndWait; the reply is where it was left: the
// engine's lastReply(), or storedChecksum() and calculatedChecksum() here. LinkFailure
// passes through.
//
// Made on an engine, the commands tell it the units' value rule (a system number's
// value is two characters) and keep the value of every reply to the fields 11 and 12
// as it is assembled, before any reaction to that reply runs.
//
// Bootloader frames: '#', letter, six serial characters ("cccccc" when useSerial is
// false), six data characters, check byte, CR. Text frames: 's', letter, four check-sum
// digits, the system-number code, "FF", field code, six value characters, 'e'.
// Fixed-width arguments longer than their field are cut to it. A command on a port
// that is not open (or that closes under it) throws PortLost.
class UnitCommands {
public:
    // After an answered restart command the unit needs this long, during which
    // nothing else runs.
    static constexpr int kResetSettleMs = 3000;

    explicit UnitCommands(LinkEngine &link);
    ~UnitCommands();
    UnitCommands(const UnitCommands &) = delete;
    UnitCommands &operator=(const UnitCommands &) = delete;

    LinkEngine &link() { return m_link; }

    SendStatus getBootVersion(const QByteArray &serial, bool useSerial);                        // "#v" 999999
    SendStatus setReturnDelay(const QByteArray &serial, const QByteArray &delay, bool useSerial); // "#r" 0000+delay(2)
    SendStatus setUnitBaud(const QByteArray &serial, const QByteArray &baud, bool useSerial);     // "#b" baud(6)
    SendStatus initiateDownload(const QByteArray &serial, bool useSerial);                       // "#d" 000000
    // "sZ" field 99 value 123456; when answered, blocks kResetSettleMs before returning.
    SendStatus resetUnit(const QByteArray &sysNr);
    // "sR" field 17. versionReadBusy() is true only during the exchange; afterwards
    // the pending events are handled once.
    SendStatus readUnitVersion(const QByteArray &sysNr);
    bool versionReadBusy() const { return m_versionReadBusy; }
    // "sR" fields 11 and 12. Empty the value before sending; true when answered.
    // sysNr is inserted unchanged (one or three characters go on the line as they are).
    bool readStoredChecksum(const QByteArray &sysNr);
    bool readCalculatedChecksum(const QByteArray &sysNr);
    // The values of the latest replies to fields 11 and 12; they stay until emptied by
    // the next read of the same kind.
    const QByteArray &storedChecksum() const { return m_storedChecksum; }
    const QByteArray &calculatedChecksum() const { return m_calculatedChecksum; }
    // Stored equals calculated, byte for byte, and is not blank.
    bool checksumsMatch() const;
    // Throws PortLost when the port is not open: every command and line of a run
    // goes out on the port the run opened.
    void requireOpenPort();

private:
    SendStatus sendBoot(char letter, const QByteArray &serial, const QByteArray &data, bool useSerial);
    SendStatus sendText(char letter, const QByteArray &sysNr, const QByteArray &field, const QByteArray &value);
    void keepChecksum(const QByteArray &frame);

    LinkEngine &m_link;
    QMetaObject::Connection m_replies;
    QByteArray m_storedChecksum;
    QByteArray m_calculatedChecksum;
    bool m_versionReadBusy = false;
};

} // namespace molvex
