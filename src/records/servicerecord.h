#pragma once

#include "download/runstate.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace molvex {

class Downloader;

// "log/service.jsonl": the service history a technician hands in, one JSON object per
// line and per unit of every download run, next to the download log files.
inline const QString kServiceRecordFile = QStringLiteral("log/service.jsonl");

// One line of the service record. Fields that were not learnt are empty (null in JSON).
struct ServiceEntry {
    QDateTime time;             // when the unit's turn began, local time with its offset
    QString port;
    QString sendType;           // the send type's caption ("RS 485 many sys nr.")
    int sysNr = 0;              // 0: addressed as any unit
    QString serial;
    QString typeCode;
    QString versionBefore;
    QString versionAfter;
    QString checksum1;
    QString checksum2;
    QString verdict;
    qint64 durationMs = 0;
    int repeats = 0;
    bool operator==(const ServiceEntry &) const = default;

    QJsonObject toJson() const;
    // Nothing when the object lacks its time or system number.
    static std::optional<ServiceEntry> fromJson(const QJsonObject &object);
};

// The caption of a send type's button.
QString sendTypeCaption(SendType type);

// The entries of a run, one per unit it started.
QList<ServiceEntry> serviceEntries(const RunOutcome &outcome);

// Appends the entries to the record under base, creating log/ when missing. The record
// is opened without following a symbolic link and must be a regular file: a link or
// anything else in its place is refused and nothing is written. Each line
// goes out in one write() on a descriptor opened with O_APPEND: the kernel places the
// whole line at the end of the file at once, so a line is written whole or not at all
// and writers never overwrite one another. A short write (the disk full) is cut back to
// the length the file had before it. False with *reason when a line could not be written.
bool appendServiceEntries(const QList<ServiceEntry> &entries, const QDir &base = QDir::current(),
                          QString *reason = nullptr);

// A line of the record is a few hundred bytes; a longer one is no entry.
inline constexpr qint64 kServiceLineMaxBytes = 64 * 1024;

// The record as it stands, in file order, read line by line; lines that are no entry (a
// cut-off line from a crash, hand edits, a line over kServiceLineMaxBytes) are skipped
// and counted in *skipped. A missing file is an empty record. A path that is no
// regular file (a directory, a FIFO, a device) or cannot be read gives no entries and
// the reason, without the name, in *error.
QList<ServiceEntry> readServiceRecord(const QString &path, int *skipped = nullptr, QString *error = nullptr);
// The same for the record's bytes.
QList<ServiceEntry> parseServiceRecord(const QByteArray &bytes, int *skipped = nullptr);

// Which entries the history shows.
struct HistoryFilter {
    std::optional<QDate> since; // from this day on, in the entries' own local time
    std::optional<int> sysNr;
    bool matches(const ServiceEntry &entry) const;
};

// The matching entries sorted by time (a stable sort: equal times keep file order).
QList<ServiceEntry> historyOf(const QList<ServiceEntry> &entries, const HistoryFilter &filter);

// The history's columns and an entry's cells, as the command line and the window show
// them (time to the second, duration in seconds, "cc" for a unit addressed as any).
QStringList historyColumns();
QStringList historyCells(const ServiceEntry &entry);

// Writes a run's entries to the record when a download run ends: under base, or, by
// default, under the current directory of that moment, as the download log file. Front
// ends make one next to their Downloader. A record that cannot be written is said in
// both logs.
class ServiceRecorder : public QObject {
    Q_OBJECT
public:
    ServiceRecorder(Downloader &downloader, UserSurface &surface, std::optional<QDir> base = std::nullopt,
                    QObject *parent = nullptr);

private:
    void onRunEnded();

    Downloader &m_downloader;
    UserSurface &m_surface;
    std::optional<QDir> m_base;
};

} // namespace molvex
