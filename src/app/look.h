#pragma once

#include <QFont>
#include <QIcon>

class QApplication;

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

} // namespace molvex
