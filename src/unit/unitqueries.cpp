/*
 * Reads and writes a running unit and logs what went wrong. UnitQueries wraps readChecked and
 * writeChecked and passes every verdict through logged, while readOnce skips the log for callers
 * polling many addresses. Each unitreads function leases the line through bracketed, which opens
 * it, runs one UnitQueries call, calls restoreBaud and closes it. textOf then turns the result
 * into a text, so callers get the value or one of the fixed failure texts.
 */
#include "unitqueries.h"

#include "link/frames.h"

#include <functional>

namespace molvex {

namespace {

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace

// ---------------------------------------------------------------- queries on an open line

QByteArray UnitQueries::readRequest(const QByteArray &address, const QByteArray &field, const QByteArray &value)
{
    return buildTextFrame(kReadLetter, address, field, value);
}

ReplyVerdict UnitQueries::logged(const ReplyVerdict &verdict)
{
    // NoReply is left out of the log; every other fault writes its reason as one line.
    if (!verdict.sound() && verdict.fault != ReplyFault::NoReply)
        m_surface.logLine(verdict.reason);
    return verdict;
}

ReplyVerdict UnitQueries::read(const QByteArray &request)
{
    return logged(readChecked(m_link, request));
}

ReplyVerdict UnitQueries::serial(const QByteArray &address)
{
    return read(readRequest(address, unitfield::kSerial));
}

ReplyVerdict UnitQueries::systemNumber()
{
    return read(readRequest(kAnyUnit, unitfield::kSysNr));
}

ReplyVerdict UnitQueries::version(const QByteArray &address)
{
    return read(readRequest(address, unitfield::kVersion));
}

ReplyVerdict UnitQueries::resource(const QByteArray &address, const QByteArray &code)
{
    return read(readRequest(address, code, kResourceRequestValue));
}

ReplyVerdict UnitQueries::storedChecksum(const QByteArray &address)
{
    return read(readRequest(address, unitfield::kStoredChecksum));
}

ReplyVerdict UnitQueries::calculatedChecksum(const QByteArray &address)
{
    return read(readRequest(address, unitfield::kCalculatedChecksum));
}

ReplyVerdict UnitQueries::write(char letter, const QByteArray &address, const QByteArray &field,
                                const QByteArray &value)
{
    return writeFrame(buildTextFrame(letter, address, field, value), address);
}

ReplyVerdict UnitQueries::writeFrame(const QByteArray &frame, const QByteArray &unitCode)
{
    return logged(writeChecked(m_link, frame, unitCode));
}

ReplyVerdict UnitQueries::readOnce(LinkEngine &link, const QByteArray &address, const QByteArray &field,
                                   int timeoutMs, int firstByteMs, int stallMs)
{
    const QByteArray request = readRequest(address, field);
    const SendStatus status =
        firstByteMs >= 0 ? link.sendOnce(request, firstByteMs, timeoutMs, stallMs) : link.sendOnce(request, timeoutMs);
    if (status != SendStatus::Answered)
        return checkReadReply(ReceivedReply{}, address, field);
    return checkReadReply(link.answer(), address, field);
}

// ---------------------------------------------------------------- reads in their own bracket

namespace unitreads {

namespace {

// One read in its own bracket: open at the exchange speed, the address of sysNr
// (nullopt: closed again without restoring the baud box), the query, the baud box
// restored, closed.
using Query = std::function<ReplyVerdict(UnitQueries &, const QByteArray &address)>;
std::optional<UnitReading> bracketed(LineLease &line, const std::optional<QByteArray> &address, const Query &query)
{
    std::optional<UnitReading> reading;
    // The port is checked first: a port that does not open gives portRefused even when the address
    // is nullopt. An open port with no address runs nothing and leaves reading as nullopt, and the
    // line is closed either way.
    if (!line.open()) {
        reading = UnitReading{true, {}};
    } else if (address) {
        UnitQueries queries(line.link(), line.surface());
        reading = UnitReading{false, query(queries, *address)};
        line.restoreBaud();
    }
    line.close();
    return reading; // nullopt: no address
}

QString textOf(const std::optional<UnitReading> &reading, const QString &noAnswer)
{
    // nullopt can only mean that the port opened but sysNr gave no address.
    if (!reading)
        return kWrongSysNr;
    if (reading->portRefused)
        return kPortError;
    return reading->found() ? latin1(reading->value()) : noAnswer;
}

} // namespace

bool isFailure(const QString &text)
{
    return text == kError || text == kSerialError || text == kPortError || text == kWrongSysNr;
}

std::optional<QByteArray> callerAddress(const QString &sysNr)
{
    // Blank asks "cc". Otherwise unitAddress takes a number with blanks around it, but a code like
    // "A3" only without them.
    return sysNr.trimmed().isEmpty() ? std::optional(kAnyUnit) : unitAddress(sysNr);
}

QString serial(LineLease &line, const QString &sysNr)
{
    const auto reading = bracketed(line, callerAddress(sysNr.trimmed()),
                                   [](UnitQueries &q, const QByteArray &address) { return q.serial(address); });
    return textOf(reading, kSerialError);
}

QString systemNumber(LineLease &line)
{
    const auto reading =
        bracketed(line, kAnyUnit, [](UnitQueries &q, const QByteArray &) { return q.systemNumber(); });
    // The address is always given here, so only a port refusal or a failed read leads to kError.
    return reading && reading->found() ? latin1(reading->value()) : kError;
}

QString version(LineLease &line, const QString &sysNr, int sleepMs)
{
    const auto reading = bracketed(line, callerAddress(sysNr),
                                   [](UnitQueries &q, const QByteArray &address) { return q.version(address); });
    // Waits after the line is closed, whatever the outcome.
    line.link().busyWaitMs(sleepMs);
    return textOf(reading, kError);
}

QString resource(LineLease &line, const QString &sysNr, int resource, int sleepMs)
{
    const auto code = resourceCode(resource);
    // Resource 0 has a code of two blanks and so goes ahead.
    if (!code)
        return kError;
    UserSurface &surface = line.surface();
    surface.logLine(QStringLiteral("SysNr: ") + sysNr + QStringLiteral(" Rnr: ") +
                    QString::number(resource).rightJustified(2, QLatin1Char('0')));
    // The "Sendt:" line is written only when the port opened and sysNr gave an address, since
    // bracketed runs the lambda only then. Its request text is rebuilt with readRequest from the
    // same address and code.
    const auto reading =
        bracketed(line, callerAddress(sysNr), [&](UnitQueries &q, const QByteArray &address) {
            const ReplyVerdict verdict = q.resource(address, *code);
            const QString result = verdict.sound() ? latin1(verdict.value) : kError;
            surface.logLine(QStringLiteral("Sendt: ") + latin1(UnitQueries::readRequest(address, *code, kResourceRequestValue)) +
                            QStringLiteral(" Recieved value: ") + result);
            return verdict;
        });
    line.link().busyWaitMs(sleepMs);
    return textOf(reading, kError);
}

} // namespace unitreads

} // namespace molvex
