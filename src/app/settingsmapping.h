#pragma once

#include "settingsfile.h"

class QAction;
class QWidget;

namespace molvex {

class AdvancedSettingsPage;
class AppCore;
class CalendarPage;
class DownloadPage;
class HandlerRunner;
class LogPanel;
class UnitInfoPage;

// The widgets whose state the settings file keeps, besides the core's.
struct SettingsViews {
    QWidget *window;
    DownloadPage *downloadPage;
    UnitInfoPage *unitInfoPage;
    AdvancedSettingsPage *settingsPage;
    CalendarPage *calendarPage;
    QAction *terminalWindowAction; // Seterminal1
    QAction *writeToFileAction;    // Skrivtiltilfil1
    LogPanel *logPanel;            // AdvPanel1: Terminal and its caption
};

// Maps the window onto the settings file and back: the unit types and the chosen
// firmware, the port and the send type from the core; each page's own part from the
// page; the menus' marks and the window's place from the window.
class SettingsMapping {
public:
    SettingsMapping(AppCore &core, HandlerRunner &runner, const SettingsViews &views);

    // At start-up: the file when it is newer than the program (else it is deleted). An
    // item that cannot be used keeps the window's value and is named in the activity log.
    void load();
    // At close, with the unit type and firmware rows noted when the close began. A file
    // that cannot be written is shown in an error box, or only logged when quiet.
    void save(int typeIndex, int fileIndex, bool quiet);

private:
    // The window as it stands: what an item of the file that cannot be used falls back to.
    WindowSettings current() const;
    // What the controls take, for the file's values to be checked against.
    SettingsRules rules() const;
    void applyChoices(const WindowSettings &w, const WindowSettings &defaults);
    void applyControls(const WindowSettings &w);

    AppCore &m_core;
    HandlerRunner &m_runner;
    SettingsViews m_views;
};

} // namespace molvex
