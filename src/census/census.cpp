#include "census.h"

#include "link/frames.h"
#include "unit/replycheck.h"
#include "unit/unitprotocol.h"
#include "unit/unitqueries.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <algorithm>

Q_LOGGING_CATEGORY(lcCensus, "molvex.census", QtInfoMsg)

namespace molvex {

namespace {

// A read request and its text reply are both 19 bytes.
constexpr int kTextFrameLength = 19;
// A unit's program answers this long after the last byte of a request: the same 3 ms
// as the return delay that the download gives the bootloader.
constexpr int kTurnaroundMs = 3;
// The byte time of a reply's first byte after the unit's turnaround, and what the
// port and the event loop may add before it reaches us, at the start of a run; a late
// reply grows the margin, up to the limit.
constexpr int kFirstBytes = 1;
constexpr int kFirstByteMarginMs = 2;
constexpr int kMaxDeliveryMarginMs = 384;
// Once a reply has begun, what the port may add before its rest has come.
constexpr int kDeliveryMarginMs = 6;
// After the last number, how long the census listens for a reply that came too late for
// its own request.
constexpr int kLateReplyListenMs = 250;
constexpr int kLateReplyListens = 8;
// How often a number whose reply came late is asked again.
constexpr int kRechecks = 3;
// A unit that answered its version is there: a read of one of its other fields that
// hears nothing (a reply held up on a busy machine) is asked again this often, each
// time waiting this long, before the field is left empty.
constexpr int kFieldAttempts = 2;
constexpr int kFieldTimeoutMs = 500;

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace

QStringList censusColumns()
{
    return {QStringLiteral("Sys nr"),     QStringLiteral("Code"),       QStringLiteral("Serial nr"),
            QStringLiteral("Type"),       QStringLiteral("Version"),    QStringLiteral("Checksum 1"),
            QStringLiteral("Checksum 2"), QStringLiteral("Remark")};
}

QStringList censusCells(const CensusRow &r)
{
    return {QString::number(r.sysNr), r.code,           r.serial,             r.typeCode,
            r.version,                r.storedChecksum, r.calculatedChecksum, r.remark};
}

QList<int> unitsOfType(const QList<CensusRow> &rows, const QString &typeCode)
{
    QList<int> numbers;
    for (const CensusRow &row : rows) {
        const bool shared = row.remark.contains(kRemarkBadChecksum) || row.remark.contains(kRemarkGarbled);
        if (row.typeCode == typeCode && !shared)
            numbers << row.sysNr;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QString downloadSetText(QList<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList items;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (j - i >= 2) {
            items << QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[j]);
        } else {
            for (qsizetype k = i; k <= j; ++k)
                items << QString::number(numbers[k]);
        }
        i = j + 1;
    }
    return items.join(u',');
}

Census::Census(LinkEngine &link, PortControl &ports, UserSurface &surface, QObject *parent)
    : QObject(parent), m_link(link), m_line(link, ports, surface, lcCensus())
{
}

bool Census::isBusy() const
{
    return m_line.holding();
}

int Census::frameWireMs()
{
    return LinkEngine::frameTimeoutMs(0, kTextFrameLength, kExchangeBaud);
}

int Census::turnaroundMs()
{
    return kTurnaroundMs;
}

int Census::firstByteTimeoutMs()
{
    return frameWireMs() + kTurnaroundMs + LinkEngine::frameTimeoutMs(0, kFirstBytes, kExchangeBaud) +
           kFirstByteMarginMs;
}

int Census::lateReplyListenMs()
{
    return kLateReplyListenMs;
}

int Census::replyTimeoutMs()
{
    return frameWireMs() + kTurnaroundMs + frameWireMs() + kDeliveryMarginMs;
}

int Census::currentFirstByteMs() const
{
    return firstByteTimeoutMs() - kFirstByteMarginMs + std::max(m_marginMs, kFirstByteMarginMs);
}

int Census::currentTimeoutMs() const
{
    return replyTimeoutMs() + std::max(m_marginMs, kFirstByteMarginMs) - kFirstByteMarginMs;
}

// Once a first byte has come in time, the rest of a reply may take its wire time more.
int Census::probeTimeoutMs() const
{
    return std::max(currentTimeoutMs(), currentFirstByteMs() + frameWireMs() + kDeliveryMarginMs);
}

bool Census::run(const QList<int> &numbers)
{
    QList<int> once; // a range may name a number twice; it is asked once
    for (const int n : numbers)
        if (!once.contains(n))
            once << n;
    return m_line.hold(false, [&](LineLease &line) { return census(line, once); });
}

bool Census::census(LineLease &line, const QList<int> &numbers)
{
    m_rows.clear();
    m_marginMs = kFirstByteMarginMs;
    m_bytesAsTheyCome = false;
    m_asked.clear();
    m_recheck.clear();
    m_rechecked.clear();
    m_stopRequested = false;
    m_stopped = false;
    m_lostReason.clear();
    m_stoppedAt = 0;
    m_lineNoisy = false;
    if (!line.open())
        return false;
    const QMetaObject::Connection lost = connect(&m_link.port(), &Port::lost, this, [this](const QString &reason) {
        if (m_lostReason.isEmpty())
            m_lostReason = reason.isEmpty() ? QStringLiteral("gone") : reason;
    });
    const auto forget = qScopeGuard([&] { disconnect(lost); });
    // Whole reply frames, so that each can be checked here.
    line.keepWholeReplies();
    for (int i = 0; i < numbers.size() && !cutShort(numbers[i]); ++i) {
        emit progress(i, int(numbers.size()), numbers[i]);
        askUnit(numbers[i]);
        while (!m_recheck.isEmpty() && !cutShort(m_recheck.first()))
            askUnit(m_recheck.takeFirst());
    }
    // A reply to the last number asked may come after its wait, with no later request
    // to arrive in: the census listens for it a while before it ends.
    for (int n = 0; n < kLateReplyListens && !numbers.isEmpty() && m_stoppedAt == 0 && listenForLateReply(); ++n) {
        while (!m_recheck.isEmpty() && !cutShort(m_recheck.first()))
            askUnit(m_recheck.takeFirst());
    }
    sortRows(numbers);
    line.close();
    if (portLost())
        line.surface().showError(QStringLiteral("Port %1 was lost: %2").arg(m_link.port().device(), m_lostReason));
    return true;
}

// Whether the run ends before sysNr, which it has not finished: a stop asked for, or
// the port gone. The first such number is where the census stopped.
bool Census::cutShort(int sysNr)
{
    if (m_stoppedAt == 0 && (m_stopRequested || portLost())) {
        m_stoppedAt = sysNr;
        m_stopped = m_stopRequested;
    }
    return m_stoppedAt != 0;
}

// Rows in the order of the numbers asked, whatever order rechecks found them in.
void Census::sortRows(const QList<int> &numbers)
{
    std::stable_sort(m_rows.begin(), m_rows.end(), [&numbers](const CensusRow &a, const CensusRow &b) {
        return numbers.indexOf(a.sysNr) < numbers.indexOf(b.sysNr);
    });
}

// A reply to an earlier request came in: the line answers later than the time-out
// allowed. The margin doubles, and a unit not found when it was asked is asked again.
// Doubling, not the lateness seen: one reply held up on a busy machine would otherwise
// slow the rest of the run by all of its delay.
void Census::noteLateReply(const QByteArray &code)
{
    m_marginMs = std::min(2 * m_marginMs, kMaxDeliveryMarginMs);
    qCInfo(lcCensus) << "late reply from" << code << "- first byte's time-out now" << currentFirstByteMs() << "ms";
    for (int n : std::as_const(m_asked)) {
        const bool found = std::any_of(m_rows.cbegin(), m_rows.cend(), [n](const CensusRow &r) { return r.sysNr == n; });
        if (sysNrCode(n) == code && n != m_current && !found && !m_recheck.contains(n) &&
            m_rechecked.count(n) < kRechecks) {
            m_recheck << n;
            m_rechecked << n;
        }
    }
}

// A request that a late reply to an earlier one got in the way of goes out once more.
Census::Answer Census::ask(const QByteArray &code, const QByteArray &field, int timeoutMs, int firstByteMs)
{
    Answer answer = askOnce(code, field, timeoutMs, firstByteMs);
    for (int again = 0; again < 2 && answer.kind == Reply::Late; ++again) {
        noteLateReply(answer.lateCode);
        // The time-outs as the late reply left them.
        const bool probe = firstByteMs >= 0 && m_bytesAsTheyCome;
        answer = askOnce(code, field, probe ? probeTimeoutMs() : std::max(timeoutMs, currentTimeoutMs()),
                         probe ? currentFirstByteMs() : -1);
    }
    if (answer.kind == Reply::Late)
        answer.kind = Reply::Garbled;
    return answer;
}

Census::Answer Census::askOnce(const QByteArray &code, const QByteArray &field, int timeoutMs, int firstByteMs)
{
    const quint64 heardBefore = m_link.bytesHeard();
    // A reply that has begun is a unit there: one that stalls in the middle (a busy
    // machine) is waited for as long as a found unit's field.
    const ReplyVerdict verdict = UnitQueries::readOnce(m_link, code, field, timeoutMs,
                                                       firstByteMs >= 0 ? firstByteMs : timeoutMs, kFieldTimeoutMs);
    // A reply whose first byte came well before its end: the port hands bytes over as
    // they come, and silence can be told by the first byte's time-out.
    if (verdict.fault != ReplyFault::NoReply && m_link.firstByteMs() >= 0 &&
        m_link.clock().monoMs() - m_link.firstByteMs() >= frameWireMs() / 2)
        m_bytesAsTheyCome = true;
    if (verdict.fault == ReplyFault::NoReply)
        return {m_link.bytesHeard() == heardBefore ? Reply::Silent : Reply::Garbled, {}, {}};
    switch (verdict.fault) {
    case ReplyFault::None:
        return {Reply::Sound, latin1(verdict.value), {}};
    case ReplyFault::BadChecksum:
        return {Reply::BadChecksum, {}, {}};
    case ReplyFault::OtherUnit:
    case ReplyFault::OtherField:
        return {Reply::Late, {}, verdict.from};
    default:
        return {Reply::Garbled, {}, {}};
    }
}

// Listens for a reply after the last request's wait; true when one came (a unit that
// answered late is then due to be asked again, see noteLateReply).
bool Census::listenForLateReply()
{
    if (m_asked.isEmpty() || portLost())
        return false;
    // A last number that answered had its reply in time; any earlier late one came
    // during its requests.
    const int last = m_asked.last();
    if (std::any_of(m_rows.cbegin(), m_rows.cend(), [last](const CensusRow &r) { return r.sysNr == last; }))
        return false;
    if (m_link.listen(kLateReplyListenMs) != SendStatus::Answered)
        return false;
    const ReplyVerdict verdict = checkReadReply(m_link.answer(), QByteArrayLiteral("cc"), unitfield::kVersion);
    if (verdict.from.isEmpty())
        return true; // noise: listen on
    noteLateReply(verdict.from);
    return true;
}

void Census::note(const Answer &answer, QStringList &remarks)
{
    const QString *remark = answer.kind == Reply::BadChecksum ? &kRemarkBadChecksum
                            : answer.kind == Reply::Garbled   ? &kRemarkGarbled
                                                              : nullptr;
    if (remark && !remarks.contains(*remark))
        remarks << *remark;
}

// The field's value; true when a whole reply came. A number that has given one is a
// unit: a field it does not answer is asked again, as a reply held up on a busy
// machine looks the same.
bool Census::fill(const QByteArray &code, const QByteArray &field, QString &value, QStringList &remarks,
                  bool unitHeard)
{
    Answer answer = ask(code, field, currentTimeoutMs());
    for (int again = 0; unitHeard && again < kFieldAttempts && answer.kind == Reply::Silent; ++again)
        answer = ask(code, field, kFieldTimeoutMs);
    value = answer.value;
    note(answer, remarks);
    return isWhole(answer.kind);
}

void Census::askUnit(int sysNr)
{
    const QByteArray code = sysNrCode(sysNr);
    m_asked << sysNr;
    m_current = sysNr;
    const auto done = qScopeGuard([this] { m_current = 0; });
    const Answer version = m_bytesAsTheyCome
                               ? ask(code, unitfield::kVersion, probeTimeoutMs(), currentFirstByteMs())
                               : ask(code, unitfield::kVersion, currentTimeoutMs());
    // A port lost while the number was asked leaves it unfinished: no row, however
    // much of it came in.
    if (version.kind == Reply::Silent) {
        if (portLost())
            cutShort(sysNr);
        return;
    }
    CensusRow row;
    row.sysNr = sysNr;
    row.code = latin1(code);
    row.version = version.value;
    row.typeCode = version.value.left(2);
    QStringList remarks;
    note(version, remarks);
    bool heard = isWhole(version.kind);
    heard = fill(code, unitfield::kSerial, row.serial, remarks, heard) || heard;
    heard = fill(code, unitfield::kStoredChecksum, row.storedChecksum, remarks, heard) || heard;
    heard = fill(code, unitfield::kCalculatedChecksum, row.calculatedChecksum, remarks, heard) || heard;
    if (portLost()) {
        cutShort(sysNr);
        return;
    }
    if (!heard) {
        qCInfo(lcCensus) << "noise and no reply at" << code;
        m_lineNoisy = true;
        return;
    }
    if (!row.typeCode.isEmpty() && !m_knownTypes.contains(row.typeCode))
        remarks << kRemarkUnknownType;
    row.remark = remarks.join(QStringLiteral("; "));
    m_rows << row;
    emit unitFound(row);
}

} // namespace molvex
