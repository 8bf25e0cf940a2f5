#pragma once

#include "linelease.h"
#include "link/linkengine.h"
#include "replycheck.h"
#include "session/usersurface.h"
#include "unitprotocol.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace molvex {

// What a read of a unit found: its value, or why there is none: the port refused
// (nothing was sent), or the verdict on what answered (NoReply: nothing did).
struct UnitReading {
    bool portRefused = false;
    ReplyVerdict verdict;
    bool found() const { return !portRefused && verdict.sound(); }
    const QByteArray &value() const { return verdict.value; }
};

// The reads of a running unit, on a line that is open at the exchange speed. Each
// sends one read request (four attempts) and returns the verdict of the one reply
// checker on what answered it: a value only from a whole reply of the unit asked,
// naming the field asked, whose check sum adds up. The reason of a reply that is no
// answer goes to the activity log, one line. address: a system-number code or "cc".
class UnitQueries {
public:
    UnitQueries(LinkEngine &link, UserSurface &surface) : m_link(link), m_surface(surface) {}

    ReplyVerdict serial(const QByteArray &address);
    ReplyVerdict systemNumber(); // asks any unit
    ReplyVerdict version(const QByteArray &address);
    ReplyVerdict resource(const QByteArray &address, const QByteArray &code);
    ReplyVerdict storedChecksum(const QByteArray &address);
    ReplyVerdict calculatedChecksum(const QByteArray &address);
    // A write (letter, field, value) to address, answered by a lone ACK too, never by
    // another unit's reply or one that does not add up.
    ReplyVerdict write(char letter, const QByteArray &address, const QByteArray &field, const QByteArray &value);
    // A frame built elsewhere, written to unitCode.
    ReplyVerdict writeFrame(const QByteArray &frame, const QByteArray &unitCode);

    // The request of a read, as it goes on the line.
    static QByteArray readRequest(const QByteArray &address, const QByteArray &field,
                                  const QByteArray &value = kNoValue);
    // One read of field from address, one attempt that waits timeoutMs: for a caller
    // that asks many addresses. With firstByteMs (>= 0) the wait ends that soon unless a
    // byte of a reply has come, and a reply under way at timeoutMs gets stallMs more
    // (LinkEngine::sendOnce). Nothing is logged.
    static ReplyVerdict readOnce(LinkEngine &link, const QByteArray &address, const QByteArray &field, int timeoutMs,
                                 int firstByteMs = -1, int stallMs = 0);

private:
    ReplyVerdict read(const QByteArray &request);
    ReplyVerdict logged(const ReplyVerdict &verdict);

    LinkEngine &m_link;
    UserSurface &m_surface;
};

// The reads that other operations make of a unit as texts, each in its own exchange
// bracket on lease (open at the exchange speed, read, restore the baud box, close; a
// refused address closes without restoring). Their texts are the value, or these:
namespace unitreads {
inline const QString kError = QStringLiteral("Error");
inline const QString kSerialError = QStringLiteral("Serial Error");
inline const QString kPortError = QStringLiteral("Port Error");
inline const QString kWrongSysNr = QStringLiteral("Wrong systemnr"); // sysNr is no address

// Whether a text is one of the failure texts above.
bool isFailure(const QString &text);
// The address of sysNr as these reads take it: blank asks any unit.
std::optional<QByteArray> callerAddress(const QString &sysNr);

// The serial number (six characters), kSerialError, kPortError or kWrongSysNr. sysNr
// is trimmed first.
QString serial(LineLease &line, const QString &sysNr);
// The system number code of the one unit on the line (asked as "cc"), or kError (no
// answer, or the port did not open).
QString systemNumber(LineLease &line);
// The version text (six characters), kError, kPortError or kWrongSysNr; then blocks
// sleepMs (0: not at all).
QString version(LineLease &line, const QString &sysNr, int sleepMs);
// Logs "SysNr: ..." and "Sendt: ..."; the value (six characters), kError, kPortError
// or kWrongSysNr; then blocks sleepMs, also after a failure. A resource without a
// code gives kError at once: nothing logged, sent or waited.
QString resource(LineLease &line, const QString &sysNr, int resource, int sleepMs);
} // namespace unitreads

} // namespace molvex
