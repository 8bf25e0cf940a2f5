#pragma once

#include "link/komm.h"

#include <QByteArray>

namespace molvex {

// The download's eight commands and the check-sum comparison. Each fills one frame,
// sets its check sum and hands it to SendAndWait. The status ones return 0 (answered)
// or 2 (no answer after four attempts); the reply is where the assembler put it
// (LastReply, StoredChecksum, CalculatedChecksum). LinkFailure passes through.
//
// Bootloader frames: '#', letter, six serial characters ("cccccc" when useSerial is
// false), six data characters, check byte, CR. Text frames: 's', letter, four check-sum
// digits, the system-number code, "FF", field code, six value characters, 'e'.
// Fixed-width arguments longer than their field are cut to it.

int GetBootVersion(Komm &komm, const QByteArray &serial, bool useSerial);                        // "#v" 999999
int SetReturnDelay(Komm &komm, const QByteArray &serial, const QByteArray &delay, bool useSerial); // "#r" 0000+delay(2)
int SetUnitBaud(Komm &komm, const QByteArray &serial, const QByteArray &baud, bool useSerial);     // "#b" baud(6)
int InitiateDownload(Komm &komm, const QByteArray &serial, bool useSerial);                       // "#d" 000000
// "sZ" field 99 value 123456. When answered, blocks 3000 ms (BusyWaitMs) before returning.
int ResetUnit(Komm &komm, const QByteArray &sysNr);
// "sR" field 17. VersionReadBusy is true only during the exchange; afterwards the
// pending events are handled once.
int ReadUnitVersion(Komm &komm, const QByteArray &sysNr);
// "sR" fields 11 and 12. Empty the value before sending; true when answered.
// sysNr is inserted unchanged (the identity page may pass one or three characters).
bool ReadStoredChecksum(Komm &komm, const QByteArray &sysNr);
bool ReadCalculatedChecksum(Komm &komm, const QByteArray &sysNr);
// Stored equals calculated, byte for byte, and is not blank.
bool ChecksumsMatch(const Komm &komm);

} // namespace molvex
