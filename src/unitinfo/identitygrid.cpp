/*
 * Holds the identity page's 41 by 4 text cells and its information label, with the header row and
 * column filled once here. Reads outside the grid give an empty string and writes there are
 * dropped. setText and setInformation signal only when the text actually changes. selectCell
 * stores row minus 6, the inverse of rowOfResource.
 */
#include "identitygrid.h"

namespace molvex {

namespace {

bool inGrid(int row, int column)
{
    // Both bounds are checked, so a negative row or column can never index the arrays.
    return row >= 0 && row < IdentityGrid::kRows && column >= 0 && column < IdentityGrid::kColumns;
}

} // namespace

IdentityGrid::IdentityGrid(QObject *parent) : QObject(parent)
{
    // Assigning the whole inner array fills all four header columns of row 0 at once.
    m_cells[0] = {QStringLiteral("Unit:"), QStringLiteral("Read String"), QStringLiteral("Write String"),
                  QStringLiteral("Status")};
    m_cells[SerialRow][Header] = QStringLiteral("Serial nr");
    m_cells[SysNrRow][Header] = QStringLiteral("Sys nr");
    m_cells[VersionRow][Header] = QStringLiteral("Versjon nr");
    m_cells[Checksum1Row][Header] = QStringLiteral("Checksum 1");
    m_cells[Checksum2Row][Header] = QStringLiteral("Checksum 2");
    // Resource n lands in row n + 6, so resource 1 goes to row 7, just below the checksum rows and
    // the empty row 6.
    for (int n = 1; n <= kResources; ++n)
        m_cells[rowOfResource(n)][Header] = QStringLiteral("Res nr %1").arg(n);
}

QString IdentityGrid::text(int row, int column) const
{
    return inGrid(row, column) ? m_cells[row][column] : QString();
}

void IdentityGrid::setText(int row, int column, const QString &text)
{
    // Skipping an unchanged text keeps cellChanged from firing on writes that alter nothing.
    if (!inGrid(row, column) || m_cells[row][column] == text)
        return;
    m_cells[row][column] = text;
    emit cellChanged(row, column);
}

bool IdentityGrid::canEdit(int row, int column)
{
    if (!inGrid(row, column) || row == 0)
        return false;
    return column == WriteString || (column == ReadString && (row == SerialRow || row == SysNrRow));
}

void IdentityGrid::selectCell(int row, int column)
{
    Q_UNUSED(column);
    m_selectedResource = row - 6;
}

void IdentityGrid::setInformation(const QString &text)
{
    if (m_information == text)
        return;
    m_information = text;
    emit informationChanged();
}

} // namespace molvex
