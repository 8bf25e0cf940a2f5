/*
 * Converts one resource's week of cell texts to and from CSV text laid out like the grid.
 * writeWeekCsv emits the header and then one line per grid row, quoting only the fields that need
 * it. readWeekCsv drops a leading byte order mark and splits the text into records with CsvReader,
 * which tracks the line each record starts on. It then removes trailing blank records and checks
 * the header, each row's title and field count, and each cell's time, in that order, stopping at
 * the first problem it puts in WeekCsvError. weekOfResource and storeWeek copy texts between the
 * model and WeekTexts through calendargrid's row mapping.
 */
#include "weekfile.h"

#include "calendarmodel.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace molvex {

namespace {

constexpr int kFields = 1 + kDays; // the row title and the seven days
// A From row and a To row per period, so the records after the header are indexed 1..kWeekRows.
constexpr int kWeekRows = 2 * kPeriods;
const QString kHeader = QStringLiteral("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun");

struct Record {
    int line = 0; // where it starts
    QStringList fields;
};

// Quotes a field only when it holds a comma, quote, CR or LF, doubling inner quotes: a"b becomes
// "a""b".
QString quoted(const QString &field)
{
    static const QString kSpecial = QStringLiteral(",\"\r\n");
    for (const QChar c : field) {
        if (kSpecial.contains(c)) {
            QString escaped = field;
            escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            return QLatin1Char('"') + escaped + QLatin1Char('"');
        }
    }
    return field;
}

// Splits CSV text into records; false with *error at an unterminated quote or a quote
// where a field cannot have one.
class CsvReader {
public:
    explicit CsvReader(const QString &text) : m_text(text) {}

    // Reads until the text is used up, so text ending in a line break yields no trailing empty
    // record, and empty text yields no records.
    bool read(QList<Record> &records, WeekCsvError *error)
    {
        while (m_at < m_text.size()) {
            Record record{m_line, {}};
            if (!readRecord(record.fields, error))
                return false;
            records << record;
        }
        return true;
    }

private:
    bool fail(WeekCsvError *error, int column, const QString &reason)
    {
        if (error)
            *error = {m_line, column, reason};
        return false;
    }

    // Callers check m_at < size first; this indexes without a bound check.
    bool atLineEnd() const { return m_text[m_at] == QLatin1Char('\n') || m_text[m_at] == QLatin1Char('\r'); }

    // A CR followed by LF counts as one break, and a lone CR also counts as one; each break
    // advances the reported line.
    void skipLineEnd()
    {
        if (m_text[m_at] == QLatin1Char('\r') && m_at + 1 < m_text.size() && m_text[m_at + 1] == QLatin1Char('\n'))
            ++m_at;
        ++m_at;
        ++m_line;
    }

    // The column passed on is the 1-based number of the field being read. A comma at the very end
    // of the text still yields a final empty field: "a," gives "a" and "".
    bool readRecord(QStringList &fields, WeekCsvError *error)
    {
        for (;;) {
            QString field;
            if (!readField(field, int(fields.size()) + 1, error))
                return false;
            fields << field;
            if (m_at >= m_text.size())
                return true;
            if (atLineEnd()) {
                skipLineEnd();
                return true;
            }
            // readField stops only at a comma, a line end or the end of text, and the last two
            // returned above, so this character is the comma.
            ++m_at; // the comma
        }
    }

    // An unquoted field may not contain a quote anywhere, not only at its start.
    bool readField(QString &field, int column, WeekCsvError *error)
    {
        if (m_at < m_text.size() && m_text[m_at] == QLatin1Char('"'))
            return readQuoted(field, column, error);
        while (m_at < m_text.size() && m_text[m_at] != QLatin1Char(',') && !atLineEnd()) {
            if (m_text[m_at] == QLatin1Char('"'))
                return fail(error, column, QStringLiteral("a quote inside a field that does not start with one"));
            field += m_text[m_at++];
        }
        return true;
    }

    bool readQuoted(QString &field, int column, WeekCsvError *error)
    {
        // An unterminated quote is reported at the line where the field opened, not at the end of
        // the file.
        const int startLine = m_line;
        ++m_at;
        for (;;) {
            if (m_at >= m_text.size()) {
                m_line = startLine;
                return fail(error, column, QStringLiteral("a quoted field without its closing quote"));
            }
            const QChar c = m_text[m_at++];
            // Line breaks inside a quoted field still advance m_line, so later records keep
            // correct line numbers.
            if (c == QLatin1Char('\n'))
                ++m_line;
            if (c != QLatin1Char('"')) {
                field += c;
            } else if (m_at < m_text.size() && m_text[m_at] == QLatin1Char('"')) {
                field += c;
                ++m_at;
            } else {
                break;
            }
        }
        // After the closing quote only a comma, a line end or the end of text may follow.
        if (m_at < m_text.size() && m_text[m_at] != QLatin1Char(',') && !atLineEnd())
            return fail(error, column, QStringLiteral("text after a quoted field's closing quote"));
        return true;
    }

    // Held by reference: the text must outlive the reader. readWeekCsv passes a temporary that
    // lives until the end of its full expression.
    const QString &m_text;
    qsizetype m_at = 0;
    int m_line = 1;
};

// A blank or whitespace-only line parses as a single field, which is what this tests.
bool isBlank(const Record &record)
{
    return record.fields.size() == 1 && record.fields.first().trimmed().isEmpty();
}

// Why a cell's text is no time the grid can send, or nothing when it is one: empty, or
// one or two digits, a colon and one or two digits, the hour 0..23 and the minutes
// 0..59. The grid takes such a text into the hour and minute fields unchanged (8:5 goes
// out as " 85 "); any other text would reach the unit cut ("006:30" as 00:30) or as no
// time at all.
std::optional<QString> cellProblem(const QString &text)
{
    // An empty cell is accepted and stays empty.
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString hour = text.left(colon);
    const QString minute = text.mid(colon + 1);
    const auto isNumber = [](const QString &part) {
        return (part.size() == 1 || part.size() == 2) &&
               std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // With no colon the check fails at once. With a second colon the minute part keeps it and
    // fails isNumber: "1:2:3" gives minute "2:3".
    if (colon < 0 || !isNumber(hour) || !isNumber(minute))
        return QStringLiteral("a time is one or two digits, a colon and one or two digits (8:30, 08:30)");
    if (hour.toInt() > 23)
        return QStringLiteral("the hour must be 0 to 23");
    if (minute.toInt() > 59)
        return QStringLiteral("the minutes must be 0 to 59");
    return std::nullopt;
}

// A cell's text for a message: control characters as \xNN, a long text cut.
QString shownCell(const QString &text)
{
    // The first 32 characters are shown, with "..." added when the text is longer.
    constexpr qsizetype kShown = 32;
    QString shown;
    for (const QChar c : text.left(kShown)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return text.size() > kShown ? shown + QStringLiteral("...") : shown;
}

bool checkCells(const Record &record, WeekCsvError *error)
{
    // Relies on checkRecord having confirmed kFields fields. Field 0 is the row title, so a day's
    // column number is day + 1.
    for (int day = 1; day <= kDays; ++day) {
        const QString &text = record.fields[day];
        if (const auto problem = cellProblem(text)) {
            if (error)
                *error = {record.line, day + 1,
                          QStringLiteral("\"%1\" is not a time: %2").arg(shownCell(text), *problem)};
            return false;
        }
    }
    return true;
}

bool checkRecord(const Record &record, int row, WeekCsvError *error)
{
    const auto fail = [&](int column, const QString &reason) {
        if (error)
            *error = {record.line, column, reason};
        return false;
    };
    // The title is checked before the field count; every record has at least one field, so first()
    // is always valid here.
    const QString title = calendargrid::headerText(row, 0);
    if (record.fields.first() != title)
        return fail(1, QStringLiteral("the row must start with \"%1\", not \"%2\"").arg(title, record.fields.first()));
    if (record.fields.size() != kFields)
        return fail(0, QStringLiteral("%1 fields where there must be %2").arg(record.fields.size()).arg(kFields));
    return true;
}

} // namespace

QString WeekCsvError::text() const
{
    // Column 0 means the whole line, and the column is left out of the text.
    if (column > 0)
        return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(reason);
    return QStringLiteral("line %1: %2").arg(line).arg(reason);
}

QString writeWeekCsv(const WeekTexts &week)
{
    QString text = kHeader + QLatin1Char('\n');
    for (int row = 1; row <= kWeekRows; ++row) {
        text += calendargrid::headerText(row, 0);
        for (int day = 1; day <= kDays; ++day)
            text += QLatin1Char(',') + quoted(week.cell(day, row));
        text += QLatin1Char('\n');
    }
    return text;
}

std::optional<WeekTexts> readWeekCsv(const QString &text, WeekCsvError *error)
{
    QList<Record> records;
    const bool bom = text.startsWith(QChar(0xFEFF));
    if (!CsvReader(bom ? text.mid(1) : text).read(records, error))
        return std::nullopt;
    // Only blank lines at the end are dropped. A blank line between rows fails that row's title
    // check.
    while (!records.isEmpty() && isBlank(records.last()))
        records.removeLast();
    // The header is compared as its parsed fields rejoined with commas, so a quoted header field
    // with the same text also passes.
    if (records.isEmpty() || records.first().fields.join(QLatin1Char(',')) != kHeader) {
        if (error)
            *error = {1, 0, QStringLiteral("the first line must be \"%1\"").arg(kHeader)};
        return std::nullopt;
    }
    WeekTexts week;
    for (int row = 1; row <= kWeekRows; ++row) {
        // records[0] is the header, so row r needs at least r + 1 records. With the header and
        // five rows, row 6 fails with "5 rows where there must be 8", reported on the line after
        // the last record.
        if (row >= records.size()) {
            if (error)
                *error = {records.last().line + 1, 0,
                          QStringLiteral("the week ends early: %1 rows where there must be %2").arg(row - 1).arg(kWeekRows)};
            return std::nullopt;
        }
        const Record &record = records[row];
        if (!checkRecord(record, row, error) || !checkCells(record, error))
            return std::nullopt;
        for (int day = 1; day <= kDays; ++day)
            week.cell(day, row) = record.fields[day];
    }
    // Extra rows are reported at the line of the first one beyond the week.
    if (records.size() > kWeekRows + 1) {
        if (error)
            *error = {records[kWeekRows + 1].line, 0, QStringLiteral("more rows than the week's %1").arg(kWeekRows)};
        return std::nullopt;
    }
    return week;
}

WeekTexts weekOfResource(const CalendarModel &model, int index)
{
    WeekTexts week;
    for (int day = 1; day <= kDays; ++day)
        for (int period = 1; period <= kPeriods; ++period) {
            const SchedulePeriod &entry = model.at(index, day, period);
            // The From and To texts go to the grid rows the period maps to, exactly as stored in
            // the model.
            week.cell(day, calendargrid::fromRow(period)) = entry.from.text;
            week.cell(day, calendargrid::toRow(period)) = entry.to.text;
        }
    return week;
}

void storeWeek(CalendarModel &model, int index, const WeekTexts &week, const QString &sysNr)
{
    // One storeEdit per day and period, with both cell texts as given. The time check happens in
    // readWeekCsv, not here.
    for (int day = 1; day <= kDays; ++day)
        for (int period = 1; period <= kPeriods; ++period)
            model.storeEdit(index, day, period, week.cell(day, calendargrid::fromRow(period)),
                            week.cell(day, calendargrid::toRow(period)), sysNr);
}

} // namespace molvex
