/*
 * Writes and reads the one-line records a download worker sends to its supervisor. Each builder
 * joins a keyword and its fields with tabs behind the record mark and ends the line with a line
 * end; parseWorkerRecord splits such a line back into a WorkerRecord. The kVerdicts table links
 * each verdict to the word used on the line and to the text the summary shows, so unitRecord,
 * parseWorkerRecord and verdictText all read the same rows.
 */
#include "workerprotocol.h"

#include <QList>

namespace molvex {

namespace {

struct VerdictWord {
    UnitVerdict verdict;
    const char *word;
    const char *shown;
};

// A verdict with no row here would be written with an empty word, which parseWorkerRecord does not
// accept, and would get empty text from verdictText.
constexpr VerdictWord kVerdicts[] = {
    {UnitVerdict::Verified, "verified", "verified"},
    {UnitVerdict::NotVerified, "not-verified", "transferred, not verified"},
    {UnitVerdict::NotTransferred, "not-transferred", "not transferred"},
};

QByteArray record(const QList<QByteArray> &fields)
{
    QByteArray line(1, kRecordMark);
    line += fields.join('\t');
    return line + '\n';
}

// A field never holds the separators: tabs and line ends become blanks.
QByteArray field(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // The bytes replaced are single UTF-8 bytes, and multibyte sequences never contain them, so no
    // character is split.
    for (char &c : bytes)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return bytes;
}

bool readCount(const QByteArray &text, int &out)
{
    bool ok = false;
    out = text.toInt(&ok);
    // Text that is not a whole number, or a negative count, makes the record unreadable.
    return ok && out >= 0;
}

} // namespace

QByteArray startRecord(const QByteArray &unit)
{
    return record({"start", field(QString::fromLatin1(unit))});
}

QByteArray progressRecord(const QByteArray &unit, int linesSent, int lineCount)
{
    return record({"progress", field(QString::fromLatin1(unit)), QByteArray::number(linesSent),
                   QByteArray::number(lineCount)});
}

UnitResult unitResultOf(const UnitRun &unit)
{
    // Only an exact match with kVerdictVerified counts as verified; otherwise a transferred unit
    // is NotVerified and any other unit is NotTransferred.
    const UnitVerdict verdict = unit.verdict == kVerdictVerified ? UnitVerdict::Verified
                                : unit.transferred               ? UnitVerdict::NotVerified
                                                                 : UnitVerdict::NotTransferred;
    // Only the first two characters of the unit's code go into the record.
    return {unit.code.left(2), verdict};
}

QByteArray unitRecord(const UnitResult &result)
{
    QByteArray word;
    for (const VerdictWord &v : kVerdicts)
        if (v.verdict == result.verdict)
            word = v.word;
    return record({"unit", field(QString::fromLatin1(result.sysNr)), word});
}

QByteArray failureRecord(const QString &text)
{
    return record({"failure", field(text)});
}

std::optional<WorkerRecord> parseWorkerRecord(const QByteArray &line)
{
    if (!line.startsWith(kRecordMark))
        return std::nullopt;
    // split always yields at least one part, so first() is the keyword. A field count other than
    // the kind's own rejects the line.
    const QList<QByteArray> fields = line.mid(1).split('\t');
    const QByteArray &kind = fields.first();
    WorkerRecord r;
    if (kind == "start" && fields.size() == 2) {
        r.kind = WorkerRecord::Kind::Start;
        r.unit = fields[1];
        return r;
    }
    if (kind == "progress" && fields.size() == 4) {
        r.kind = WorkerRecord::Kind::Progress;
        r.unit = fields[1];
        // A progress record with an unreadable count falls through and yields nothing.
        if (readCount(fields[2], r.linesSent) && readCount(fields[3], r.lineCount))
            return r;
    } else if (kind == "unit" && fields.size() == 3) {
        r.kind = WorkerRecord::Kind::Unit;
        r.unit = fields[1];
        // A verdict word not in kVerdicts also yields nothing.
        for (const VerdictWord &v : kVerdicts)
            if (fields[2] == v.word) {
                r.verdict = v.verdict;
                return r;
            }
    } else if (kind == "failure" && fields.size() == 2) {
        r.kind = WorkerRecord::Kind::Failure;
        r.text = QString::fromUtf8(fields[1]);
        return r;
    }
    return std::nullopt;
}

QString verdictText(UnitVerdict verdict)
{
    for (const VerdictWord &v : kVerdicts)
        if (v.verdict == verdict)
            return QString::fromLatin1(v.shown);
    return QString();
}

} // namespace molvex
