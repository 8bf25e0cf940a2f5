#include "keyboard.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace molvex {

namespace {

bool isEnter(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

// The grid's own delegate, except that Tab in an open editor commits the cell and moves
// the focus out of the grid instead of into the next cell's editor.
class TabLeavingDelegate : public QStyledItemDelegate {
public:
    explicit TabLeavingDelegate(QAbstractItemView *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(watched);
        if (editor && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                // The grid has the focus again; without tab navigation it hands it on.
                QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers());
                QCoreApplication::sendEvent(m_grid, &again);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    QAbstractItemView *m_grid;
};

} // namespace

void EnterClicksButtons::install(QCoreApplication &app)
{
    if (app.findChild<EnterClicksButtons *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new EnterClicksButtons(&app));
}

bool EnterClicksButtons::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *button = qobject_cast<QPushButton *>(watched);
    if (!button || !button->hasFocus() || button->autoDefault() || button->isDefault())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isEnter(key))
        return false;
    if (!key->isAutoRepeat() && button->isEnabled() && button->isVisible())
        button->click();
    return true;
}

void leaveGridOnTab(QAbstractItemView *grid)
{
    grid->setTabKeyNavigation(false);
    grid->setItemDelegate(new TabLeavingDelegate(grid));
}

} // namespace molvex
