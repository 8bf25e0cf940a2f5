#pragma once

#include <QCoreApplication>
#include <QLineEdit>
#include <QString>
#include <QTableWidget>
#include <QTest>

namespace molvex::test {

// Types into a cell of a grid as a person does: the cell's editor opens, takes the keys
// and commits on Return. False when the cell opened no editor (a read-only cell, or a
// grid that is not shown).
inline bool typeIntoCell(QTableWidget *grid, int row, int column, const QString &text)
{
    grid->setCurrentCell(row, column);
    grid->editItem(grid->item(row, column));
    // Editors closed before are deleted later; the open one is the visible one.
    QLineEdit *editor = nullptr;
    for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>()) {
        if (e->isVisible())
            editor = e;
    }
    if (!editor)
        return false;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes the editor from the event loop.
    QCoreApplication::processEvents();
    return true;
}

} // namespace molvex::test
