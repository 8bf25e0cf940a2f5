#include "portcombobox.h"

#include <QAbstractItemView>
#include <QFont>
#include <QLineEdit>

namespace molvex {

bool ComBoxModel::setEntries(const QList<ComBoxEntry> &entries)
{
    if (entries == m_entries)
        return false;
    beginResetModel();
    m_entries = entries;
    endResetModel();
    return true;
}

int ComBoxModel::indexOfValue(const QString &value) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].value == value)
            return i;
    return -1;
}

int ComBoxModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ComBoxModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const ComBoxEntry &entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole: return entry.label;
    case Qt::EditRole: return entry.value; // what an editable box takes when it is chosen
    case Qt::ToolTipRole: return entry.toolTip.isEmpty() ? QVariant() : QVariant(entry.toolTip);
    default: return {};
    }
}

PortComboBox::PortComboBox(QWidget *parent) : QComboBox(parent), m_model(new ComBoxModel(this))
{
    setModel(m_model);
}

void PortComboBox::showPopup()
{
    emit popupAboutToShow();
    // The list may be wider than the box: a port's description and stable name.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 24);
    QComboBox::showPopup();
}

void PortComboBox::showEntries(const QList<ComBoxEntry> &entries, const QString &text)
{
    // A list that changes while the person types leaves the text and the cursor alone.
    const QString before = currentText();
    const int cursor = lineEdit() ? lineEdit()->cursorPosition() : 0;
    const bool reset = m_model->setEntries(entries);
    const int row = m_model->indexOfValue(text);
    if (reset || (row >= 0 && row != currentIndex()))
        setCurrentIndex(row);
    if (currentText() != text)
        setEditText(text);
    if (lineEdit() && text == before)
        lineEdit()->setCursorPosition(cursor);
}

} // namespace molvex
