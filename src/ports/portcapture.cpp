/*
 * Keeps two bounded in-memory captures for a port: a byte trace of sent and received data, weighed
 * in bytes, and an event log, weighed in entries. Each is written to its file when portClosing()
 * runs or Dump is set, then emptied. Entries are added only while capturing(m_open) holds, so
 * portOpened() and portClosing() bracket a session. Past capacity the oldest data goes first, and
 * the file header notes how much was dropped. Time stamps come from the given time source, or from
 * the clock when none is given.
 */
#include "portcapture.h"

#include "link/frames.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

Q_DECLARE_LOGGING_CATEGORY(lcPorts)

namespace molvex {

namespace {

// In the file, a trace entry is split into lines of at most 64 bytes; for example, 150 bytes give
// lines of 64, 64 and 22.
constexpr int kTraceLineBytes = 64;

QString stampText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

PortCapture::PortCapture(TimeSource now) : m_now(std::move(now))
{
    m_trace.title = QStringLiteral("Comport trace");
    m_trace.fileName = QString::fromLatin1(kTraceFileName);
    m_trace.capacity = kTraceCapacity;
    m_trace.countsBytes = true;
    m_log.title = QStringLiteral("Comport log");
    m_log.fileName = QString::fromLatin1(kLogFileName);
    m_log.capacity = kLogCapacity;
}

QDateTime PortCapture::stamp() const
{
    // An empty time source falls back to the current local time.
    return m_now ? m_now() : QDateTime::currentDateTime();
}

void PortCapture::setState(Facility &f, CaptureState state)
{
    switch (state) {
    case CaptureState::On:
        f.state = CaptureState::On;
        break;
    case CaptureState::Off:
        f.state = CaptureState::Off;
        discard(f);
        break;
    // Dump is not a lasting state: it writes once, if capturing, then turns the facility off and
    // empties it.
    case CaptureState::Dump:
        if (f.capturing(m_open))
            write(f);
        f.state = CaptureState::Off;
        discard(f);
        break;
    }
}

void PortCapture::portOpened()
{
    m_open = true;
}

void PortCapture::portClosing()
{
    // Each facility is written only if capturing, but both are emptied in any case, so the next
    // session starts empty.
    for (Facility *f : {&m_trace, &m_log}) {
        if (f->capturing(m_open))
            write(*f);
        discard(*f);
    }
    m_open = false;
}

void PortCapture::traceBytes(TraceDirection direction, const QByteArray &bytes)
{
    if (!m_trace.capturing(m_open) || bytes.isEmpty())
        return;
    add(m_trace, {stamp(), direction == TraceDirection::Sent ? '>' : '<', bytes});
}

void PortCapture::logEvent(const QString &text)
{
    if (!m_log.capturing(m_open))
        return;
    add(m_log, {stamp(), 'e', text.toUtf8()});
}

void PortCapture::add(Facility &f, Entry entry)
{
    // Worked example with countsBytes: capacity 100, held 90, then a 30-byte entry gives held 120
    // and excess 20. If the oldest entry holds 50 bytes, its first 20 are cut, leaving held 100
    // and dropped 20. The log weighs each entry as 1, so its oldest entries go whole.
    const qint64 weight = f.countsBytes ? entry.data.size() : 1;
    f.entries.push_back(std::move(entry));
    f.held += weight;
    while (f.held > f.capacity && !f.entries.empty()) {
        Entry &oldest = f.entries.front();
        const qint64 excess = f.held - f.capacity;
        // Cutting from the front keeps the newest part of the oldest entry.
        if (f.countsBytes && oldest.data.size() > excess) {
            oldest.data.remove(0, excess);
            f.held -= excess;
            f.dropped += excess;
        } else {
            const qint64 w = f.countsBytes ? oldest.data.size() : 1;
            f.held -= w;
            f.dropped += w;
            f.entries.pop_front();
        }
    }
}

void PortCapture::discard(Facility &f)
{
    f.entries.clear();
    f.held = 0;
    f.dropped = 0;
}

QString PortCapture::traceLine(const QDateTime &time, TraceDirection direction, const QByteArray &bytes)
{
    QString hex = QString::fromLatin1(bytes.toHex(' ').toUpper());
    return stampText(time) + (direction == TraceDirection::Sent ? QStringLiteral(" >> ") : QStringLiteral(" << ")) +
           describeBytes(bytes) + QStringLiteral("  |  ") + hex;
}

void PortCapture::write(Facility &f)
{
    // A capture file that cannot be written is dropped quietly; the port goes on.
    const QString dir = QFileInfo(f.fileName).path();
    // A bare file name has an empty path, and no directory is made.
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    // QSaveFile replaces the file only when commit() succeeds, so a failed write leaves any
    // earlier file as it was.
    QSaveFile file(f.fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCWarning(lcPorts) << "capture file not written:" << f.fileName << file.errorString();
        return;
    }
    // The header counts what is held after drops; the drops are added only when there were some.
    QByteArray head = QStringLiteral("%1, written %2, %3 %4")
                          .arg(f.title, stampText(stamp()))
                          .arg(f.held)
                          .arg(f.countsBytes ? QStringLiteral("bytes") : QStringLiteral("events"))
                          .toUtf8();
    if (f.dropped > 0)
        head += QStringLiteral(" (%1 older dropped)").arg(f.dropped).toUtf8();
    head += '\n';
    file.write(head);
    for (const Entry &e : f.entries) {
        // Log events are one line each; trace entries are split into hex-dump lines.
        if (e.kind == 'e') {
            file.write(stampText(e.time).toUtf8() + ' ' + e.data + '\n');
            continue;
        }
        const auto direction = e.kind == '>' ? TraceDirection::Sent : TraceDirection::Received;
        for (qsizetype at = 0; at < e.data.size(); at += kTraceLineBytes)
            file.write(traceLine(e.time, direction, e.data.mid(at, kTraceLineBytes)).toUtf8() + '\n');
    }
    if (!file.commit())
        qCWarning(lcPorts) << "capture file not written:" << f.fileName << file.errorString();
}

} // namespace molvex
