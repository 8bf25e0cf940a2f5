#pragma once

#include <QFont>
#include <QIcon>
#include <QStringList>

class QApplication;
class QComboBox;

namespace molvex {

// The program's look: Fusion with a calm light palette, the program icon.
void applyLook(QApplication &app);

// The program icon, drawn in code (a unit with a download arrow).
QIcon programIcon();

// The window's text font (13 px sans), the activity log's monospace font and the
// final log's sans font (11 px each).
QFont windowFont();
QFont activityLogFont();
QFont finalLogFont();

// Gives a combo box these items unless it holds them already; true when it changed them.
bool setComboItems(QComboBox *box, const QStringList &items);

} // namespace molvex
