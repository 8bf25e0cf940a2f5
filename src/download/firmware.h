#pragma once

#include "unit/unitprotocol.h" // trimControls

#include <QByteArray>
#include <QList>
#include <QString>

namespace molvex {

// Text trimmed as above ("0" when nothing is left), preceded by as many '0' as make it
// width characters long (at most 51). Never shortens: callers cut to an exact width.
QByteArray padZeros(const QByteArray &text, int width);

// A firmware image is far smaller: a larger file is not one.
inline constexpr qint64 kFirmwareMaxBytes = 16 * 1024 * 1024;

// Why a firmware file could not be loaded (the caller reports "Error while Loading file").
enum class FirmwareError { None, CannotRead, Empty, BadEncoding, NotOneByte };

// Reads a firmware file in one pass: the rows are the file's lines without their breaks
// (CR LF, LF or CR; a final break makes no extra row; empty lines stay as empty rows).
// A UTF-8 byte-order mark selects UTF-8, a UTF-16 LE or BE mark UTF-16; each character
// then goes on the line as the one byte of its code, and a character above 255, or text
// that is not valid in its encoding, refuses the file. Without a mark the bytes are
// taken as they are. A file without lines is refused: there is nothing to send.
// Only a regular file of at most kFirmwareMaxBytes is read; CannotRead then comes with
// the reason in *whyNot (the system's error, "is a directory, not a regular file", ...).
FirmwareError readFirmwareLines(const QString &fileName, QList<QByteArray> &lines, QString *whyNot = nullptr);
// The same, over bytes already read.
FirmwareError splitFirmwareLines(const QByteArray &raw, QList<QByteArray> &lines);

} // namespace molvex
