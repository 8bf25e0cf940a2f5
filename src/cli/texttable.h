#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace molvex {

// A plain-text table: the header line, then one line per row, columns padded to their
// widest cell and two blanks apart; trailing blanks trimmed. Each line ends in "\n".
QString formatTextTable(const QStringList &headers, const QList<QStringList> &rows);

} // namespace molvex
