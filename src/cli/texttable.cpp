/*
 * Lays out a plain-text table. Every cell first goes through terminalText, column widths are then
 * measured over the headers and shown cells, and each line is built by padding its cells to those
 * widths.
 */
#include "texttable.h"

#include "cliparsing.h"

#include <algorithm>

namespace molvex {

QString formatTextTable(const QStringList &headers, const QList<QStringList> &rows)
{
    // A cell is one line of the terminal: no control character in it is obeyed.
    QList<QStringList> shown;
    for (const QStringList &row : rows) {
        QStringList cells;
        for (const QString &cell : row)
            cells << terminalText(cell, true);
        shown << cells;
    }
    QList<qsizetype> widths;
    for (const QString &header : headers)
        widths << header.size();
    for (const QStringList &row : std::as_const(shown))
        for (qsizetype c = 0; c < std::min(row.size(), widths.size()); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    const auto line = [&widths](const QStringList &cells) {
        QString text;
        for (qsizetype c = 0; c < widths.size(); ++c)
            text += cells.value(c).leftJustified(widths[c]) + QStringLiteral("  ");
        // The padding and two-blank gap leave trailing blanks that are removed here; blanks at the
        // end of the last cell's own text go with them.
        while (text.endsWith(u' '))
            text.chop(1);
        return text + u'\n';
    };
    QString text = line(headers);
    for (const QStringList &row : std::as_const(shown))
        text += line(row);
    return text;
}

} // namespace molvex
