#pragma once

#include "link/port.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <deque>
#include <functional>

namespace molvex {

// Files relative to the current directory, and how many entries each facility holds
// (the trace: bytes; the log: events). Beyond that the oldest entries are dropped.
inline constexpr auto kTraceFileName = "log/Comportlog.txt";
inline constexpr auto kLogFileName = "log/AdvanceComportlog.LOG";
inline constexpr qint64 kTraceCapacity = 4000000;
inline constexpr qint64 kLogCapacity = 9000000;

enum class TraceDirection { Sent, Received };

// The two capture facilities of a port: the trace of every byte sent and received, and
// the log of the port layer's own events (open, close, baud, flush, errors). Each is held
// in memory while on and written to its file when dumped. A port implementation feeds it
// (portOpened, portClosing, traceBytes, logEvent); the window sets the states.
//
//   On    captures while the port is open; set while closed, starts at the next opening.
//   Dump  port open: writes what was captured to the file (replacing it), then Off.
//         port closed: writes nothing, Off.
//   Off   captures nothing; what was held is discarded.
// Closing the port dumps a facility that is on; it stays on and captures again from the
// next opening, so every opening with capture on leaves its file behind.
class PortCapture {
public:
    using TimeSource = std::function<QDateTime()>;
    // now: the stamp for each entry; the system's local time when empty.
    explicit PortCapture(TimeSource now = {});

    void setTraceState(CaptureState state) { setState(m_trace, state); }
    void setLogState(CaptureState state) { setState(m_log, state); }
    CaptureState traceState() const { return m_trace.state; }
    CaptureState logState() const { return m_log.state; }

    void portOpened();
    // Call before the port closes, after its last logEvent.
    void portClosing();
    bool portOpen() const { return m_open; }

    void traceBytes(TraceDirection direction, const QByteArray &bytes);
    void logEvent(const QString &text);

    void setTraceFile(const QString &fileName) { m_trace.fileName = fileName; }
    void setLogFile(const QString &fileName) { m_log.fileName = fileName; }
    QString traceFile() const { return m_trace.fileName; }
    QString logFile() const { return m_log.fileName; }
    void setTraceCapacity(qint64 entries) { m_trace.capacity = entries; }
    void setLogCapacity(qint64 entries) { m_log.capacity = entries; }
    // Entries held now, and those dropped since capture started.
    qint64 traceHeld() const { return m_trace.held; }
    qint64 logHeld() const { return m_log.held; }

    // One trace line: "<time> >> <text with <hh> for unprintables>  |  <hex>".
    static QString traceLine(const QDateTime &time, TraceDirection direction, const QByteArray &bytes);

private:
    struct Entry {
        QDateTime time;
        char kind;          // '>' sent, '<' received, 'e' event
        QByteArray data;    // bytes, or the event text in UTF-8
    };
    struct Facility {
        QString title;
        QString fileName;
        qint64 capacity = 0;
        bool countsBytes = false;
        CaptureState state = CaptureState::Off;
        std::deque<Entry> entries;
        qint64 held = 0;
        qint64 dropped = 0;
        bool capturing(bool open) const { return open && state == CaptureState::On; }
    };

    void setState(Facility &f, CaptureState state);
    void add(Facility &f, Entry entry);
    void write(Facility &f);
    static void discard(Facility &f);
    QDateTime stamp() const;

    TimeSource m_now;
    Facility m_trace;
    Facility m_log;
    bool m_open = false;
};

} // namespace molvex
