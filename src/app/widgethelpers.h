#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

namespace molvex {

// Gives a widget its objectName (the name the tests and the glossary know it by).
template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A label whose text is shown exactly as given (double blanks included).
QLabel *plainLabel(const QString &text, const char *name, QWidget *parent);
// A push button that never becomes a dialog's default button; Enter on it while it has
// the focus clicks it (EnterClicksButtons).
QPushButton *plainButton(const QString &text, const char *name, QWidget *parent);
QAction *menuAction(const QString &text, const char *name, QMenu *menu);

// Gives a page a scroll area that fills it and returns the widget inside, on which the
// page lays out its contents: a page with less room than its layout needs scrolls, and
// a control that takes the focus is scrolled into view. The scroll area is named after
// the page ("<page>Scroll") and takes no focus itself.
QWidget *scrolledContents(QWidget *page);

// Tab goes through these widgets in this order (where they take the focus).
void chainTabOrder(const QList<QWidget *> &widgets);

// Set a text only when it differs, so an unchanged view causes no repaint or cursor jump.
void setTextIfChanged(QLabel *label, const QString &text);
void setTextIfChanged(QLineEdit *edit, const QString &text);

// Gives a combo box these items unless it holds them already; true when it changed them.
bool setComboItems(QComboBox *box, const QStringList &items);
// Items, then the current row: index, or -1 when index is out of range.
void setComboItemsAndIndex(QComboBox *box, const QStringList &items, int index);
// Items, then the text of an editable box (its row when the text is one of the items).
void setComboItemsAndText(QComboBox *box, const QStringList &items, const QString &text);

// Rejects every modal box and dialog that is open but except, as their Cancel would.
void rejectModalBoxes(const QWidget *except);

} // namespace molvex
