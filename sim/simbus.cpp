/*
 * Simulates a serial port and the units on its bus in virtual time. put() starts bytes when the
 * transmitter is free and sets a clock event at the end of their wire time, where transmitted()
 * lets every unit hear them; schedule() paces the units' answers into clock events that deliver()
 * appends to the receive buffer and announces. Clock callbacks hold m_self only weakly, so an
 * event that fires after the bus is gone does nothing. flushOut() cancels what is still going out,
 * letting units hear only the bytes already sent, and with collisions on overlapping answers of
 * different units merge into one.
 */
#include "simbus.h"

#include "link/frames.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSim, "molvex.sim", QtWarningMsg)

namespace molvex::sim {

namespace {
constexpr int kOutBufferSize = 4096;

QString timeText(qint64 us)
{
    // 12345 us gives "12.345", milliseconds with three decimals.
    return QStringLiteral("%1.%2").arg(us / 1000).arg(us % 1000, 3, 10, QLatin1Char('0'));
}
} // namespace

SimBus::SimBus(VirtualClock &clock, QObject *parent)
    : Port(parent), m_clock(clock), m_self(std::make_shared<SimBus *>(this))
{
}

SimBus::~SimBus() = default;

UnitModel &SimBus::addUnit(const UnitConfig &config)
{
    // The model sits behind a unique_ptr, so the returned reference stays valid as units are
    // added; it starts at the clock's present time.
    m_units.push_back({std::make_unique<UnitModel>(config), 0});
    m_units.back().model->advanceTo(m_clock.monoUs());
    return *m_units.back().model;
}

void SimBus::open()
{
    // No reason: the exclusive-use error, flagged true; with a reason, that reason.
    if (m_openFails && m_openFailure.isEmpty())
        throw PortError("in exclusive use by another program", true, m_openDevice);
    if (m_openFails)
        throw PortError(m_openFailure.toStdString(), false, m_openDevice);
    m_open = true;
    // Counts successful opens only.
    ++m_openCount;
}

void SimBus::close()
{
    m_open = false;
    // Unread input is dropped on close.
    flushIn();
}

void SimBus::unplug(const QString &reason)
{
    if (!m_open)
        return;
    // Closed before lost() is emitted, so its handlers see the port closed.
    close();
    emit lost(reason);
}

void SimBus::setDevice(const QString &device)
{
    m_device = device;
}

void SimBus::setBaud(int baud)
{
    m_baud = baud;
}

int SimBus::outFree() const
{
    if (m_outFreeOverride >= 0)
        return m_outFreeOverride;
    const qint64 now = m_clock.monoUs();
    qint64 waiting = 0;
    for (const auto &[serial, tx] : m_pending) {
        qint64 sent = 0;
        // A byte counts as sent once its wire time and that of the bytes before it have passed
        // since the start.
        while (sent < tx.bytes.size() && tx.startUs + wireTimeUs(sent + 1, tx.baud) <= now)
            ++sent;
        waiting += tx.bytes.size() - sent;
    }
    return int(std::max<qint64>(0, kOutBufferSize - waiting));
}

void SimBus::put(const QByteArray &bytes)
{
    // Counted even when the put throws, is empty or the port is closed.
    ++m_putCount;
    if (m_putFails)
        throw PortError("write to the device failed");
    if (!m_open || bytes.isEmpty())
        return;
    const qint64 now = m_clock.monoUs();
    m_entries.append({now, true, m_baud, bytes});
    qCDebug(lcSim) << timeText(now) << ">>" << describeBytes(bytes);
    // Bytes put while earlier ones are on the wire start after them.
    const qint64 start = std::max(now, m_txFreeUs);
    const qint64 end = start + wireTimeUs(bytes.size(), m_baud);
    m_txFreeUs = end;
    // Serials rise, so m_pending is in put order.
    const quint64 serial = m_nextTx++;
    const auto event = m_clock.callAtUs(end, [self = std::weak_ptr(m_self), serial] {
        if (auto bus = self.lock())
            (*bus)->transmitted(serial);
    });
    m_pending.emplace(serial, Transmission{event, bytes, m_baud, start});
}

void SimBus::transmitted(quint64 serial)
{
    auto it = m_pending.find(serial);
    // Missing when flushOut() has already taken the transmission.
    if (it == m_pending.end())
        return;
    const Transmission tx = it->second;
    m_pending.erase(it);
    unitsHear(tx.bytes, tx.baud, tx.startUs + wireTimeUs(tx.bytes.size(), tx.baud));
}

void SimBus::unitsHear(const QByteArray &bytes, int baud, qint64 lastUs)
{
    for (auto &member : m_units) {
        const auto emissions = member.model->hear(bytes, baud, lastUs);
        for (const auto &e : emissions)
            schedule(member, e);
    }
}

void SimBus::flushOut()
{
    // Bytes already on the wire reach the units; the rest is discarded.
    const qint64 now = m_clock.monoUs();
    // Taken out first, so the map is empty and cancelled events have nothing to find.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto &[serial, tx] : pending) {
        m_clock.cancel(tx.event);
        qint64 sent = 0;
        while (sent < tx.bytes.size() && tx.startUs + wireTimeUs(sent + 1, tx.baud) <= now)
            ++sent;
        // Only the bytes fully on the wire are heard, at the time the last of them arrived.
        if (sent > 0)
            unitsHear(tx.bytes.left(sent), tx.baud, tx.startUs + wireTimeUs(sent, tx.baud));
    }
    // The transmitter is free now, unless it was free already earlier.
    m_txFreeUs = std::min(m_txFreeUs, now);
}

void SimBus::deliverAt(qint64 dueUs, const QByteArray &bytes, int baud, VirtualClock::EventId *event)
{
    const auto id = m_clock.callAtUs(dueUs, [self = std::weak_ptr(m_self), bytes, baud] {
        if (auto bus = self.lock())
            (*bus)->deliver(bytes, baud);
    });
    if (event)
        *event = id;
}

void SimBus::schedule(Member &member, const Emission &emission)
{
    // Collisions are modelled only for whole answers with bytes in them.
    if (m_collisions && m_chunkSize == 0 && !emission.bytes.isEmpty()) {
        if (collideInAir(member, emission))
            return;
        const qint64 startUs = std::max(emission.startUs, member.txFreeUs);
        // With chunk size 0 pacing gives one piece, the whole answer.
        const PacedPiece piece = paceEmission(emission, member.txFreeUs, 0).front();
        // Replaces the previous in-air answer; only the latest can collide.
        m_inAir = {member.model.get(), piece.bytes, piece.baud, startUs, piece.dueUs, 0};
        deliverAt(piece.dueUs, piece.bytes, piece.baud, &m_inAir.event);
        return;
    }
    // One transmitter per unit: its answers leave one after the other.
    for (const PacedPiece &piece : paceEmission(emission, member.txFreeUs, m_chunkSize))
        deliverAt(piece.dueUs, piece.bytes, piece.baud);
}

// Another unit's answer still on the line when this one starts: the two become one.
bool SimBus::collideInAir(Member &member, const Emission &emission)
{
    const qint64 startUs = std::max(emission.startUs, member.txFreeUs);
    const qint64 endUs = startUs + wireTimeUs(emission.bytes.size(), emission.baud);
    InAir &air = m_inAir;
    // Overlap needs another sender at the same speed, intersecting time spans, and the earlier
    // answer not yet delivered.
    const bool overlap = air.sender && air.sender != member.model.get() && air.baud == emission.baud &&
                         startUs < air.endUs && air.startUs < endUs && air.endUs > m_clock.monoUs();
    if (!overlap)
        return false;
    // The earlier delivery is cancelled and the merged bytes are delivered once, at their new end.
    m_clock.cancel(air.event);
    air.bytes = collide(air.bytes, air.startUs, emission.bytes, startUs, air.baud);
    air.startUs = std::min(air.startUs, startUs);
    air.endUs = air.startUs + wireTimeUs(air.bytes.size(), air.baud);
    // This unit's transmitter stays busy until its own answer would have ended.
    member.txFreeUs = endUs;
    deliverAt(air.endUs, air.bytes, air.baud, &air.event);
    return true;
}

void SimBus::injectReceived(const QByteArray &bytes, qint64 atUs)
{
    const qint64 at = atUs < 0 ? m_clock.monoUs() : atUs;
    m_clock.callAtUs(at, [self = std::weak_ptr(m_self), bytes] {
        if (auto bus = self.lock())
            (*bus)->deliver(bytes, (*bus)->m_baud);
    });
}

void SimBus::deliver(const QByteArray &bytes, int baud)
{
    if (!m_open)
        return;
    QByteArray heard = bytes;
    if (baud != m_baud) {
        // Heard at another speed: each byte gets its top bit set.
        for (char &c : heard)
            c = char(quint8(c) | 0x80);
    }
    m_in.append(heard);
    const qint64 now = m_clock.monoUs();
    m_entries.append({now, false, m_baud, heard});
    qCDebug(lcSim) << timeText(now) << "<<" << describeBytes(heard);
    // Announces the total waiting, not only these bytes.
    emit dataAvailable(bytesAvailable());
}

char SimBus::getChar()
{
    if (m_inPos >= m_in.size())
        return 0;
    const char c = m_in[m_inPos++];
    // The buffer is cleared when its last byte is taken, so it does not grow between reads.
    if (m_inPos == m_in.size())
        flushIn();
    return c;
}

QStringList SimBus::transcript(bool withTimes) const
{
    QStringList lines;
    for (const Entry &e : m_entries) {
        QString line = (e.sent ? QStringLiteral(">> ") : QStringLiteral("<< ")) + describeBytes(e.bytes);
        if (withTimes)
            line.prepend(timeText(e.us) + QLatin1Char(' '));
        lines << line;
    }
    return lines;
}

QList<QByteArray> SimBus::sentFrames() const
{
    QList<QByteArray> frames;
    // Only put() entries, in the order they were put.
    for (const Entry &e : m_entries)
        if (e.sent)
            frames << e.bytes;
    return frames;
}

} // namespace molvex::sim
