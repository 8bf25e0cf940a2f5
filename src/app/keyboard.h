#pragma once

#include <QObject>

class QAbstractItemView;
class QCoreApplication;

namespace molvex {

// Enter or Return on a focused push button clicks it, in every window of the program,
// as on the platform the technicians come from. Buttons that Qt already clicks on Enter
// (the auto-default buttons of dialogs and message boxes) are left to Qt; a held key
// clicks once. Enter in a line edit, a spin box or a grid goes where it went before.
class EnterClicksButtons : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the application once; later calls do nothing.
    static void install(QCoreApplication &app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

// Tab and Shift+Tab leave the grid for the next or previous control, also from an open
// cell editor (which commits first); the arrow keys move from cell to cell.
void leaveGridOnTab(QAbstractItemView *grid);

} // namespace molvex
