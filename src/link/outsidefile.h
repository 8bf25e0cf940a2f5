#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QFile;

namespace molvex {

// Files that come from outside the program (week files, the settings file, the service
// record, firmware files) are read only when they are regular files within a bound
// that suits them. A device, a FIFO, a directory or a socket is refused before it is
// opened, and again on the opened descriptor, so that the file checked is the file
// read: the open never blocks (O_NONBLOCK, for a FIFO that has no writer) and a path
// swapped in between is still caught.

// Opens path for reading into file (which then owns the descriptor). False with
// *reason when it cannot: the system's error ("No such file or directory", with
// *missing set), "is a directory, not a regular file", "is larger than 64 kB", ...
// The reason does not repeat the name: callers say which file it was.
bool openOutsideFile(QFile &file, const QString &path, qint64 maxBytes, QString *reason, bool *missing = nullptr);

// The whole of such a file; a file that grew past the bound since it was opened is
// refused as well.
std::optional<QByteArray> readOutsideFile(const QString &path, qint64 maxBytes, QString *reason,
                                          bool *missing = nullptr);

// "64 kB", "1 MB", "16 MB": a bound as the reasons give it.
QString byteSizeText(qint64 bytes);

} // namespace molvex
