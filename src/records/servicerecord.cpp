/*
 * Turns each unit of a finished download run into a ServiceEntry, appends the entries as compact
 * JSON lines to the service record, and reads them back for the history. serviceEntries builds
 * entries from a RunOutcome. appendServiceEntries writes them through appendLine and endsOpen on a
 * raw descriptor. readServiceRecord and parseServiceRecord turn lines back into entries through
 * takeLine and ServiceEntry::fromJson, and historyOf and historyCells pick, order and format them.
 * ServiceRecorder starts a write on each runEnded of its Downloader and reports a failed write in
 * both logs.
 */
#include "servicerecord.h"

#include "download/downloader.h"
#include "link/outsidefile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Info and above show by default; onRunEnded warns under this category when a write fails.
Q_LOGGING_CATEGORY(lcService, "molvex.records", QtInfoMsg)

namespace molvex {

namespace {

// Stored as JSON null when empty; fromJson reads null back as an empty string, so empty fields
// survive a round trip.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One whole line in one write(); a partial write is taken back.
bool appendLine(int fd, const QByteArray &line, QString *reason)
{
    // The size before the write is the length a partial write is cut back to; if fstat fails, no
    // cut is made.
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    ssize_t written = -1;
    // Retried only when a signal interrupted write() before any byte went out.
    do {
        written = ::write(fd, line.constData(), size_t(line.size()));
    } while (written < 0 && errno == EINTR);
    if (written == line.size())
        return true;
    // A short count, including zero bytes, sets no errno of its own, so it is reported as no space
    // left.
    const int error = written < 0 ? errno : ENOSPC;
    // Only a partial write leaves bytes to remove. The result of ftruncate is ignored, so the
    // reason still names the write's failure.
    if (written > 0 && sized)
        (void)::ftruncate(fd, before.st_size);
    if (reason)
        *reason = errnoText(error);
    return false;
}

// Whether the file's last byte is something other than a line end.
bool endsOpen(int fd)
{
    struct stat info {};
    // An empty file, or one that cannot be statted, counts as ending on a line end, so no
    // separator is added.
    if (::fstat(fd, &info) != 0 || info.st_size == 0)
        return false;
    char last = '\n';
    // pread reads at an explicit offset, which works on the O_APPEND descriptor without moving it.
    // A file ending in "}" gives true; one ending in "}\n" gives false.
    return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

// One line of the record: an entry, nothing (a blank line) or one more skipped.
void takeLine(const QByteArray &raw, QList<ServiceEntry> &entries, int &bad)
{
    // trimmed also removes the '\n', a '\r' or trailing spaces, so a CRLF line still parses.
    const QByteArray line = raw.trimmed();
    if (line.isEmpty())
        return;
    // Invalid JSON gives a null document, which is no object; it counts as bad, like an object
    // that fromJson refuses.
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const auto entry = document.isObject() ? ServiceEntry::fromJson(document.object()) : std::nullopt;
    if (entry)
        entries << *entry;
    else
        ++bad;
}

} // namespace

QString sendTypeCaption(SendType type)
{
    switch (type) {
    case SendType::ByRestart:
        return QStringLiteral("Download by restart");
    case SendType::BySysNr:
        return QStringLiteral("RS 485 sys nr.");
    case SendType::BySet:
        return QStringLiteral("RS 485 many sys nr.");
    case SendType::Rs232:
        return QStringLiteral("RS 232 \"cc\"");
    }
    // Reached only for a value outside the four enumerators, which gets an empty caption.
    return {};
}

QJsonObject ServiceEntry::toJson() const
{
    // With the offset from UTC, so that the local time of the unit's turn reads back.
    const QDateTime stamped = time.toOffsetFromUtc(time.offsetFromUtc());
    return QJsonObject{{"time", stamped.toString(Qt::ISODateWithMs)},
                       {"port", port},
                       {"sendType", sendType},
                       {"sysNr", sysNr},
                       {"serial", textOrNull(serial)},
                       {"type", textOrNull(typeCode)},
                       {"versionBefore", textOrNull(versionBefore)},
                       {"versionAfter", textOrNull(versionAfter)},
                       {"checksum1", textOrNull(checksum1)},
                       {"checksum2", textOrNull(checksum2)},
                       {"verdict", verdict},
                       {"durationMs", durationMs},
                       {"repeats", repeats}};
}

std::optional<ServiceEntry> ServiceEntry::fromJson(const QJsonObject &object)
{
    ServiceEntry entry;
    // A missing or malformed time gives an invalid QDateTime, which rejects the whole line.
    entry.time = QDateTime::fromString(object.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    const QJsonValue sysNr = object.value(QLatin1String("sysNr"));
    // sysNr must be a JSON number; a string such as "3" is refused. Every other field may be
    // absent.
    if (!entry.time.isValid() || !sysNr.isDouble())
        return std::nullopt;
    const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    entry.sysNr = sysNr.toInt();
    entry.port = text("port");
    entry.sendType = text("sendType");
    entry.serial = text("serial");
    entry.typeCode = text("type");
    entry.versionBefore = text("versionBefore");
    entry.versionAfter = text("versionAfter");
    entry.checksum1 = text("checksum1");
    entry.checksum2 = text("checksum2");
    entry.verdict = text("verdict");
    // JSON numbers are doubles, so the value is read as one and truncated to whole milliseconds;
    // an absent value gives 0.
    entry.durationMs = qint64(object.value(QLatin1String("durationMs")).toDouble());
    entry.repeats = object.value(QLatin1String("repeats")).toInt();
    return entry;
}

QList<ServiceEntry> serviceEntries(const RunOutcome &outcome)
{
    QList<ServiceEntry> entries;
    // One entry per unit. Port, send type caption and type code belong to the run and are repeated
    // on each entry.
    for (const UnitRun &unit : outcome.units) {
        ServiceEntry e;
        e.time = unit.started;
        e.port = outcome.port;
        e.sendType = sendTypeCaption(outcome.sendType);
        e.sysNr = unit.sysNr;
        e.serial = unit.serial;
        e.typeCode = outcome.typeCode;
        e.versionBefore = unit.versionBefore;
        e.versionAfter = unit.versionAfter;
        e.checksum1 = unit.storedChecksum;
        e.checksum2 = unit.calculatedChecksum;
        e.verdict = unit.verdict;
        e.durationMs = unit.durationMs;
        e.repeats = unit.repeats;
        entries << e;
    }
    return entries;
}

bool appendServiceEntries(const QList<ServiceEntry> &entries, const QDir &base, QString *reason)
{
    // With no entries, nothing is created or opened, and the call succeeds.
    if (entries.isEmpty())
        return true;
    const QString path = base.filePath(kServiceRecordFile);
    // Creates log/ and any missing parents; this also succeeds when the directory already exists.
    if (!base.mkpath(QFileInfo(path).path())) {
        if (reason)
            *reason = QStringLiteral("cannot make %1").arg(QFileInfo(path).path());
        return false;
    }
    // Not through a link (another file would take the line), and never blocking on a
    // FIFO put in its place.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (reason)
            *reason = errno == ELOOP ? QStringLiteral("it is a symbolic link, which is not followed; nothing was written")
                                     : errnoText(errno);
        return false;
    }
    struct stat info {};
    // O_NOFOLLOW refuses only a final symbolic link. This check also refuses a FIFO or device,
    // which O_NONBLOCK let open without waiting.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (reason)
            *reason = QStringLiteral("it is not a regular file; nothing was written");
        return false;
    }
    // A line cut short by an earlier failure stays on its own line: the first entry
    // starts a new one.
    QByteArray separator = endsOpen(fd) ? QByteArray("\n") : QByteArray();
    bool ok = true;
    for (const ServiceEntry &entry : entries) {
        const QByteArray line = separator + QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n';
        separator.clear();
        // The loop stops at the first failure. Lines already written stay in the file, and reason
        // holds appendLine's cause.
        if (!appendLine(fd, line, reason)) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

QList<ServiceEntry> readServiceRecord(const QString &path, int *skipped, QString *error)
{
    if (skipped)
        *skipped = 0;
    // The record only grows: it is streamed, with no bound on the whole but one per line.
    QFile file;
    bool missing = false;
    QString reason;
    // A missing file returns an empty list and leaves error untouched; any other failure fills
    // error.
    if (!openOutsideFile(file, path, std::numeric_limits<qint64>::max(), &reason, &missing)) {
        if (!missing && error)
            *error = reason;
        return {};
    }
    QList<ServiceEntry> entries;
    int bad = 0;
    while (!file.atEnd()) {
        // Stops at a newline or at the byte limit, whichever comes first.
        const QByteArray line = file.readLine(kServiceLineMaxBytes);
        // A piece with no newline that is not at the file's end was cut by the limit. A final line
        // without a newline instead goes to takeLine.
        if (!line.endsWith('\n') && !file.atEnd()) {
            // Longer than a line can be: the rest of it goes unread.
            while (!file.atEnd() && !file.readLine(kServiceLineMaxBytes).endsWith('\n')) {
            }
            // Counted once, however many limit-sized pieces the over-long line took.
            ++bad;
            continue;
        }
        takeLine(line, entries, bad);
    }
    // A read error discards every entry read so far, and skipped stays 0.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return {};
    }
    if (skipped)
        *skipped = bad;
    return entries;
}

QList<ServiceEntry> parseServiceRecord(const QByteArray &bytes, int *skipped)
{
    QList<ServiceEntry> entries;
    int bad = 0;
    // The empty piece after a final newline is dropped by takeLine and not counted.
    for (const QByteArray &raw : bytes.split('\n'))
        takeLine(raw, entries, bad);
    if (skipped)
        *skipped = bad;
    return entries;
}

bool HistoryFilter::matches(const ServiceEntry &entry) const
{
    // Compares the date in the entry's own time spec: an entry stamped 00:30 at UTC+2 counts for
    // that day, not for the day before in UTC.
    if (since && entry.time.date() < *since)
        return false;
    // With no sysNr set, every entry matches; a filter of 0 matches only entries addressed as any
    // unit.
    return !sysNr || entry.sysNr == *sysNr;
}

QList<ServiceEntry> historyOf(const QList<ServiceEntry> &entries, const HistoryFilter &filter)
{
    QList<ServiceEntry> shown;
    for (const ServiceEntry &entry : entries)
        if (filter.matches(entry))
            shown << entry;
    // QDateTime compares instants, so entries written with different offsets sort by the real
    // moment.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const ServiceEntry &a, const ServiceEntry &b) { return a.time < b.time; });
    return shown;
}

QStringList historyColumns()
{
    return {QStringLiteral("Time"),       QStringLiteral("Sys nr"),     QStringLiteral("Serial nr"),
            QStringLiteral("Type"),       QStringLiteral("Before"),     QStringLiteral("After"),
            QStringLiteral("Checksum 1"), QStringLiteral("Checksum 2"), QStringLiteral("Verdict"),
            QStringLiteral("Seconds"),    QStringLiteral("Repeats"),    QStringLiteral("Port"),
            QStringLiteral("Send type")};
}

QStringList historyCells(const ServiceEntry &e)
{
    // The time shows in the entry's own offset, without the offset itself. sysNr 0 shows as "cc",
    // and 12345 ms shows as "12.3".
    return {e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            e.sysNr ? QString::number(e.sysNr) : QStringLiteral("cc"),
            e.serial,
            e.typeCode,
            e.versionBefore,
            e.versionAfter,
            e.checksum1,
            e.checksum2,
            e.verdict,
            QString::number(double(e.durationMs) / 1000.0, 'f', 1),
            QString::number(e.repeats),
            e.port,
            e.sendType};
}

ServiceRecorder::ServiceRecorder(Downloader &downloader, UserSurface &surface, std::optional<QDir> base,
                                 QObject *parent)
    : QObject(parent), m_downloader(downloader), m_surface(surface), m_base(std::move(base))
{
    connect(&m_downloader, &Downloader::runEnded, this, &ServiceRecorder::onRunEnded);
}

void ServiceRecorder::onRunEnded()
{
    QString reason;
    // Without a base, QDir::current() is read at each run's end, so a later change of working
    // directory moves where the record goes.
    if (appendServiceEntries(serviceEntries(m_downloader.outcome()), m_base.value_or(QDir::current()), &reason))
        return;
    qCWarning(lcService) << "service record not written:" << reason;
    m_surface.logTo(QStringLiteral("Could not write service record %1: %2").arg(kServiceRecordFile, reason),
                    ActivityLog | FinalLog);
}

} // namespace molvex
