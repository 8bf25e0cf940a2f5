#include "widgethelpers.h"

#include "applogging.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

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
    button->setAutoDefault(false);
    return button;
}

QAction *menuAction(const QString &text, const char *name, QMenu *menu)
{
    return named(menu->addAction(text), name);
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
    if (box->currentIndex() != index)
        box->setCurrentIndex(index < box->count() ? index : -1);
}

void setComboItemsAndText(QComboBox *box, const QStringList &items, const QString &text)
{
    if (setComboItems(box, items))
        box->setCurrentIndex(int(items.indexOf(text)));
    if (box->currentText() != text)
        box->setEditText(text);
}

void rejectModalBoxes(const QWidget *except)
{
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
