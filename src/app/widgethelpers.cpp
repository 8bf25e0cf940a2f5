/*
 * Small builders and setters shared by the pages. Widgets are created already named. A page can be
 * wrapped in a scroll area that follows the focus. View setters touch a widget only when its
 * content differs. Because the setters compare first and write only on change, calling them on
 * every refresh leaves the cursor, the current row and any edit text alone. The combo setters
 * rebuild the items before choosing a row, because clear() empties the box and drops its current
 * row.
 */
#include "widgethelpers.h"

#include "applogging.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace molvex {

QLabel *plainLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *label = named(new QLabel(text, parent), name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton *plainButton(const QString &text, const char *name, QWidget *parent)
{
    auto *button = named(new QPushButton(text, parent), name);
    // Without autoDefault the button does not turn into a dialog's default when it takes the
    // focus, so Enter pressed in another control of the dialog does not click it.
    button->setAutoDefault(false);
    return button;
}

QAction *menuAction(const QString &text, const char *name, QMenu *menu)
{
    return named(menu->addAction(text), name);
}

namespace {

// Follows the focus: a control of the page that takes it, by Tab, a click or the
// program, is scrolled into view, the whole of it where it fits (a grid with all its
// columns, not only its current cell).
class PageScrollArea : public QScrollArea {
public:
    explicit PageScrollArea(QWidget *parent) : QScrollArea(parent)
    {
        // Every focus change in the application reaches this lambda. Only a widget inside this
        // area's contents is scrolled to, and only while the area is visible. The connection ends
        // with the area, since the area is the context object.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now && widget() && widget()->isAncestorOf(now) && isVisible())
                showWhole(now);
        });
    }

private:
    void showWhole(QWidget *control)
    {
        constexpr int kMargin = 8;
        // The control's rectangle in the coordinates of the scrolled contents widget, which are
        // the coordinates ensureVisible works in.
        const QRect r(control->mapTo(widget(), QPoint(0, 0)), control->size());
        // Its top left first, so that a control larger than the view shows its beginning.
        ensureVisible(r.right(), r.bottom(), kMargin, kMargin);
        ensureVisible(r.left(), r.top(), kMargin, kMargin);
    }
};

} // namespace

QWidget *scrolledContents(QWidget *page)
{
    auto *area = new PageScrollArea(page);
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    // The contents widget follows the viewport's size, so the area scrolls only when the layout's
    // minimum size is larger than the viewport.
    area->setWidgetResizable(true);
    auto *contents = new QWidget;
    contents->setObjectName(page->objectName() + QStringLiteral("Contents"));
    area->setWidget(contents);
    // This layout fills the page with the area and no margin, so the page must not already have a
    // layout.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    return contents;
}

void chainTabOrder(const QList<QWidget *> &widgets)
{
    // Each pair links the previous widget to the next one. A list of fewer than two widgets sets
    // nothing.
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

void setTextIfChanged(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

bool setComboItems(QComboBox *box, const QStringList &items)
{
    // The current items are gathered first, so an unchanged list returns false without clearing.
    // That keeps the current row and any edit text as they were.
    QStringList now;
    now.reserve(box->count());
    for (int i = 0; i < box->count(); ++i)
        now << box->itemText(i);
    if (now == items)
        return false;
    box->clear();
    box->addItems(items);
    return true;
}

void setComboItemsAndIndex(QComboBox *box, const QStringList &items, int index)
{
    setComboItems(box, items);
    // The index is compared after the items are set, because a rebuilt box may have moved its row.
    // An index past the end gives -1 (no row): index 5 on three items selects nothing.
    if (box->currentIndex() != index)
        box->setCurrentIndex(index < box->count() ? index : -1);
}

void setComboItemsAndText(QComboBox *box, const QStringList &items, const QString &text)
{
    // Only a rebuilt box has its row chosen from the text, and indexOf gives -1 when the text is
    // not an item. The edit text is then written only if it still differs, so a text that is not
    // among the items is kept in the box.
    if (setComboItems(box, items))
        box->setCurrentIndex(int(items.indexOf(text)));
    if (box->currentText() != text)
        box->setEditText(text);
}

void rejectModalBoxes(const QWidget *except)
{
    // Visible modal top-level widgets other than except are closed. Dialogs go through reject(),
    // which ends their exec() with Rejected; other widgets go through close().
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget == except || !widget->isVisible() || !widget->isModal())
            continue;
        qCInfo(lcApp) << "closing the open box" << widget->objectName() << widget->windowTitle();
        if (auto *dialog = qobject_cast<QDialog *>(widget))
            dialog->reject();
        else
            widget->close();
    }
}

} // namespace molvex
