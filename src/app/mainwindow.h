#pragma once

#include "appcore.h"
#include "calendarcontroller.h"
#include "ports/machinepaths.h"
#include "ports/portenumerator.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSplitter;
class QTabWidget;
class QUrl;

namespace molvex {

class AdvancedSettingsPage;
class CalendarPage;
class DownloadController;
class DownloadPage;
class HandlerRunner;
class IdentityController;
class LogPanel;
class PortPanel;
class PortPanelController;
class SettingsMapping;
class SettingsPageController;
class SignalWatcher;
class UnitInfoPage;

inline const QString kMainCaption = QStringLiteral("Downloading system for Molvex  V2.6");

// The main window (objectName HovedForm). A thin shell: it lays out the log panel, the
// pager with its four pages and the port panel, owns the menus, shows the core's state
// on refresh() and closes. The engines come from the application core; each page is
// served by a controller of its own; the settings file is mapped by SettingsMapping.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // On the serial port named by the COM box, in the machine's folders that paths names.
    explicit MainWindow(const MachinePaths &paths, QWidget *parent = nullptr);
    // On the given port (a simulated line, or a test's fake), with the COM box listing
    // the ports that enumerator finds (the machine's, in its own folders, when none is
    // given).
    explicit MainWindow(std::unique_ptr<Port> port, QWidget *parent = nullptr);
    MainWindow(std::unique_ptr<Port> port, std::unique_ptr<PortEnumerator> ports, const MachinePaths &paths,
               QWidget *parent = nullptr);
    // On the given port in the given clock's time (a simulated line in virtual time);
    // the clock outlives the window.
    MainWindow(std::unique_ptr<Port> port, Clock &clock, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The engines the window works on.
    AppCore &core() { return *m_core; }

    // Lists the ports in the COM box again (see PortPanelController::refreshPorts).
    void refreshPorts(bool probe);

    // Adds " (simulated line)" to the caption while the line is simulated.
    void setSimulatedLine(bool simulated);
    // Sets the caption's simulated-line mark from the port's device.
    void refreshLineKind();

    // How "Open log dir" shows the folder (the desktop's file manager by default).
    void setUrlOpener(std::function<bool(const QUrl &)> opener);
    // How the calendar page asks for a week's file: the path chosen, empty for none
    // (a file dialog by default).
    void setFileChooser(CalendarController::FileChooser chooser);

    // Each signal the watcher catches closes the window as its own close does (a run
    // is stopped first, the window goes once it has ended). A second one ends the
    // program at once, the port released first.
    void closeOnSignals(SignalWatcher &watcher);
    // The signal that closed the window; 0: none.
    int closeSignal() const { return m_closeSignal; }

    // What "Download to Unit" asks of the download, read from the controls.
    DownloadRequest downloadRequest() const;
    // The unit type row chosen when the window closed (-1: none).
    int savedUnitTypeIndex() const { return m_savedUnitTypeIndex; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    MainWindow(std::unique_ptr<Port> port, std::unique_ptr<PortEnumerator> ports, const MachinePaths &paths,
               Clock *clock, QWidget *parent);
    void buildUi();
    QWidget *buildPager();
    void buildMenus();
    void placeWindow();
    void buildControllers(std::unique_ptr<PortEnumerator> ports);
    void bindMenus();
    void bindCore();
    void startUp();
    // Shows the port control, the unit types and the run view; never feeds back.
    void refresh();
    void showPagesEnabled(bool enabled);

    // A handler waiting for a unit, or a run, is still using the port.
    bool closeMustWait() const;
    // A deferred close goes on as soon as nothing uses the port any more: every handler
    // that returns and every run that ends asks for it.
    void finishPendingClose();
    void onClosing();

    // Leaving the pager locks the Write buttons again and applies the delays.
    void onFocusChanged(QWidget *old, QWidget *now);
    void showDelays();
    void onServiceHistory();
    void onTerminalWindowToggled();

    // Left: the two logs; bottom: the port and the run's progress; between: the pager.
    LogPanel *m_logPanel = nullptr;                 // AdvPanel1
    QSplitter *m_splitter = nullptr;                // AdvSplitter2
    PortPanel *m_portPanel = nullptr;               // AdvPanel2
    QTabWidget *m_pager = nullptr;                  // AdvOfficePager1
    DownloadPage *m_downloadPage = nullptr;         // Downloadpage
    UnitInfoPage *m_unitInfoPage = nullptr;         // ResusPage
    AdvancedSettingsPage *m_settingsPage = nullptr; // AdvanceSettingsPage
    CalendarPage *m_calendarPage = nullptr;         // CalendarPage
    // Menus.
    QMenu *m_fileMenu = nullptr;                    // Fil1
    QAction *m_newUnitTypeAction = nullptr;         // LagNyUnittype1
    QAction *m_deleteUnitTypeAction = nullptr;      // SlettUnitType1
    QAction *m_setDelayAction = nullptr;            // SetDelays1
    QAction *m_closeAction = nullptr;               // Avslutt1
    QAction *m_scanLineAction = nullptr;            // ScanLine1
    QAction *m_serviceHistoryAction = nullptr;      // ServiceHistory1
    QMenu *m_terminalMenu = nullptr;                // erminal1
    QAction *m_terminalWindowAction = nullptr;      // Seterminal1
    QAction *m_writeToFileAction = nullptr;         // Skrivtiltilfil1
    QMenu *m_helpMenu = nullptr;                    // Om1
    QAction *m_aboutAction = nullptr;               // Om2

    // Built after the widgets; destroyed before them, the controllers first.
    std::unique_ptr<AppCore> m_core;
    std::unique_ptr<HandlerRunner> m_runner;
    std::unique_ptr<SettingsMapping> m_settings;
    std::unique_ptr<SettingsPageController> m_settingsController;
    std::unique_ptr<PortPanelController> m_portController;
    std::unique_ptr<DownloadController> m_downloadController;
    std::unique_ptr<IdentityController> m_identityController;
    std::unique_ptr<CalendarController> m_calendarController;

    int m_savedUnitTypeIndex = -1;
    bool m_closePending = false;
    int m_closeSignal = 0;
};

} // namespace molvex
