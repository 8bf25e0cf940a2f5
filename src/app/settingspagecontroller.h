#pragma once

#include "link/linkengine.h"

#include <QObject>

class QAction;

namespace molvex {

class AdvancedSettingsPage;
class AppCore;

// Serves "Advanced settings" and the menu entry "Write to file (Trace.txt)": the
// capture switches reach the port as they are clicked; the delays reach the link
// engine only when applyDelays is called (at start-up and when the focus leaves the
// pager).
class SettingsPageController : public QObject {
    Q_OBJECT
public:
    SettingsPageController(AppCore &core, AdvancedSettingsPage &page, QAction &writeToFileAction,
                           QObject *parent = nullptr);

    void applyDelays();
    // The delays as the page holds them now.
    LinkDelays delays() const;
    // Switches on the captures whose boxes are checked, and the RS-485 mode when its box
    // is (at start-up, after the settings).
    void applyCheckedCaptures();
    // Writes what the checked captures hold to their files.
    void dumpCheckedCaptures();

private:
    void onWriteToFileToggled();

    AppCore &m_core;
    AdvancedSettingsPage &m_page;
    QAction &m_writeToFileAction;
};

} // namespace molvex
