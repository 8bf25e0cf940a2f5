#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace molvex {

// The words the units' running program understands, each named once. A text frame
// carries an address (positions 7-8), "FF" (the PC side), a field code and a value.
namespace unitfield {
inline const QByteArray kStoredChecksum = "11";     // check sum 1, six characters
inline const QByteArray kCalculatedChecksum = "12"; // check sum 2, six characters
inline const QByteArray kSerial = "15";             // the serial number; also written ("N")
inline const QByteArray kSysNr = "16";              // the system number: its value is two characters
inline const QByteArray kVersion = "17";            // type code and four version characters
inline const QByteArray kNewSysNr = "39";           // "n": a new system number for a serial number
inline const QByteArray kNewSysNrD2 = "D2";         // "o": the same write for the D2 type
inline const QByteArray kRestart = "99";            // "sZ": into the bootloader
} // namespace unitfield

// Letters of the text requests.
inline constexpr char kReadLetter = 'R';
inline constexpr char kRestartLetter = 'Z';
inline constexpr char kWriteSerialLetter = 'N';
inline constexpr char kWriteSysNrLetter = 'n';
inline constexpr char kWriteSysNrD2Letter = 'o';

// Addresses: any running unit, and the PC side that replies go to.
inline const QByteArray kAnyUnit = "cc";
inline const QByteArray kToPc = "FF";
// The type whose system-number write takes its own letter and field.
inline const QString kD2Type = QStringLiteral("D2");

// Values: what a read sends, what a resource read and the restart command send.
inline const QByteArray kNoValue = "000000";
inline const QByteArray kResourceRequestValue = "123456";
inline const QByteArray kRestartValue = "123456";
inline constexpr int kValueLength = 6;
// The resources read one by one and all together: 1 to 34 (35 has a code but is never read).
inline constexpr int kReadableResources = 34;
inline constexpr int kSysNrValueLength = 2;
inline constexpr int kSerialLength = 6;
inline constexpr int kHighestSysNr = 359;

// Every exchange with a running unit goes at this speed; the download switches to its
// own speed only for the transfer.
inline constexpr int kExchangeBaud = 9600;

// Text without leading and trailing blanks and control characters (codes 0 to 32), as
// a value from a unit and a box's text are taken.
QByteArray trimControls(const QByteArray &text);
QString trimControls(const QString &text);

// How long the value of a text reply "sS" ... 'e' is (it starts at position 13): the
// two characters of a system number (field 16), six for every other field.
int replyValueLength(const QByteArray &frame);

// The code of one system number, as a new number to write: a decimal 1..359 (blanks
// around it allowed) becomes its code ("7" gives "07", "123" gives "C3"); the code of a
// system number ("01".."99", "A0".."Z9") goes as it is. Nothing else is one.
std::optional<QByteArray> systemNumberCode(const QString &text);

// Where a frame goes: a system number as above, or "cc" (any unit), exactly so.
// Nothing else is an address.
std::optional<QByteArray> unitAddress(const QString &text);

// A number (blanks around it allowed) or a system-number code ("A3") names its unit;
// any other text asks any unit. Nothing for a number outside 1..359.
std::optional<QByteArray> namedOrAnyUnit(const QString &text);

// The field code of a resource number: two digits from a fixed table for 1..35, two
// blanks for 0, none for any other number.
std::optional<QByteArray> resourceCode(int resource);

} // namespace molvex
