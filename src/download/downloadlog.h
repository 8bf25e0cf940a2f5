#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>

namespace molvex {

// "log/File_Download" + "YYYYMM_HH_NN" + ".txt" for the moment given; when that name is
// taken, "_2", "_3", ... before ".txt". An earlier log file is never overwritten. With a
// tag (the port of one of several lines run at once), "_" + tag comes before the suffix:
// each line's file has its own name, whatever the others write in the same minute.
QString downloadLogFileName(const QDateTime &when, const QDir &base = QDir::current(), const QString &tag = {});

// Writes the lines (Latin-1, each ended by CR LF) to a new file named as above, creating
// log/ when it is missing. Returns the name written (relative to base), or an empty
// string when no file could be written; *attempted then names the file it tried and
// *reason says why, in the system's words ("Permission denied").
QString writeDownloadLog(const QStringList &lines, const QDateTime &when, const QDir &base = QDir::current(),
                         QString *attempted = nullptr, QString *reason = nullptr, const QString &tag = {});

// Seconds as the labels show them: rounded to whole seconds, followed by "sek" ("37sek").
QString elapsedText(qint64 ms);

} // namespace molvex
