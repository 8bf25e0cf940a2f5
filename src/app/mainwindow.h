#pragma once

#include "calendar/calendarmodel.h"
#include "calendar/calendaroperations.h"
#include "census/census.h"
#include "download/downloader.h"
#include "download/unittypes.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/machinepaths.h"
#include "ports/portenumerator.h"
#include "records/servicerecord.h"
#include "qtsurface.h"
#include "settingsfile.h"
#include "session/portcontrol.h"
#include "unitinfo/identitygrid.h"
#include "unitinfo/unitinfo.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QUrl;

namespace molvex {

class AdvancedSettingsPage;
class CalendarPage;
class SignalWatcher;
class DownloadPage;
class UnitInfoPage;
class PortComboBox;

inline const QString kMainCaption = QStringLiteral("Downloading system for Molvex  V2.6");

// The main window (objectName HovedForm). A thin shell: it builds the controls, shows
// the port control, the unit types and the download's run view on refresh(), passes
// the person's edits to them through their setters, starts a download with a request
// built from the controls, and shows logs and questions through QtSurface.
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
    ~MainWindow() override;

    // Lists the ports in the COM box again. With probe, each port's state is looked up
    // (when the list is opened); without, the list changes only when a port came or went.
    // Nothing is done while an exchange, a download or any other handler runs.
    void refreshPorts(bool probe);

    // Adds " (simulated line)" to the caption while the line is simulated.
    void setSimulatedLine(bool simulated);
    // Sets the caption's simulated-line mark from the port's device.
    void refreshLineKind();

    // How "Open log dir" shows the folder (the desktop's file manager by default).
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_openUrl = std::move(opener); }
    // How the calendar page asks for a week's file: the path chosen, empty for none
    // (a file dialog by default).
    using FileChooser = std::function<QString(bool save, const QString &suggestedName)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // Each signal the watcher catches closes the window as its own close does (a run
    // is stopped first, the window goes once it has ended). A second one ends the
    // program at once, the port released first.
    void closeOnSignals(SignalWatcher &watcher);
    // The signal that closed the window; 0: none.
    int closeSignal() const { return m_closeSignal; }

    // What "Download to Unit" asks of the download, read from the controls.
    DownloadRequest downloadRequest() const;

    QtClock &clock() { return *m_clock; }
    Port &port() { return *m_port; }
    LinkEngine &link() { return *m_link; }
    QtSurface &surface() { return *m_surface; }
    PortControl &portControl() { return *m_ports; }
    IdentityGrid &identityGrid() { return *m_grid; }
    UnitInfo &unitInfo() { return *m_unitInfo; }
    UnitTypeList &unitTypes() { return *m_unitTypes; }
    Downloader &downloader() { return *m_downloader; }
    CalendarModel &calendarModel() { return *m_calendar; }
    CalendarOperations &calendarOperations() { return *m_calendarOps; }
    // The unit type and firmware rows chosen when the window closed (-1: none).
    int savedUnitTypeIndex() const { return m_savedUnitTypeIndex; }
    int savedFileIndex() const { return m_savedFileIndex; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    QWidget *buildPager();
    QWidget *buildLogPanel();
    QWidget *buildPortPanel();
    void buildMenus();
    void placeWindow();
    void bindPortPanel();
    void bindDownloadPage();
    void bindUnitInfoPage();
    void bindSettingsPage();
    void bindCalendarPage();
    void bindCalendarButtons();
    void bindMenus();
    void bindCore();
    void startUp();
    // The settings file: read at start-up when newer than the program (else deleted),
    // written at close.
    void loadSettings();
    WindowSettings currentSettings() const;
    SettingsRules settingsRules() const;
    void applyChoices(const WindowSettings &w, const WindowSettings &defaults);
    void applyControls(const WindowSettings &w);
    void applyCalendarPage(const WindowSettings &w);
    void saveSettings();
    // Shows the port control, the unit types and the run view; never feeds back.
    void refresh();

    // Runs a handler: errors end it in an error box, never in the event loop. An
    // exchange handler locks the exchange-starting buttons while it runs and is not
    // entered twice.
    void runHandler(const std::function<void()> &handler, bool exchange = false);
    bool busy() const { return m_exchangeDepth > 0; }
    void finishPendingClose();
    // Rejects every modal box and dialog that is open (a close on a signal).
    void closeModalBoxes();
    void onClosing();

    // The send type of the checked "Com type" button.
    SendType sendTypeFromButtons() const;
    // The link engine uses the delays given at start-up and when the focus leaves the pager.
    void applyDelays();

    // Handlers.
    void keyReleased(int key, Qt::KeyboardModifiers modifiers);
    void onFocusChanged(QWidget *old, QWidget *now);
    void onPagerExit();
    void onComTextEdited(const QString &text);
    void onSendTypeClicked(SendType type);
    void onDownloadClicked();
    void onStopClicked();
    void onOpenLogDirClicked();
    // A button of "Get/set information from Unit": its operation as an exchange handler.
    void runUnitInfo(const std::function<void()> &operation);
    void onReadAllClicked();
    // The calendar page.
    void runCalendar(const std::function<void()> &operation);
    void showCalendarWeek(int index);
    void onCalendarCellEdited(int day, int row);
    SetpointRows calendarSetpointTexts() const;
    void onSendEverythingClicked();
    void onExportWeekClicked();
    void onImportWeekClicked();
    void onNewUnitType();
    void onDeleteUnitType();
    void showDelays();
    void showAbout();
    void onScanLine();
    void onServiceHistory();
    void useDownloadSet(const QString &setText, const QString &typeCode);
    void onTerminalWindowToggled();
    void onWriteToFileToggled();
    void onComportLogClicked();
    void onAdvancedComportLogClicked();
    void dumpCheckedCaptures();

    // Owned in this order; destroyed in reverse, the driver first.
    std::unique_ptr<QtClock> m_clock;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<LinkEngine> m_link;
    std::unique_ptr<QtSurface> m_surface;
    std::unique_ptr<PortControl> m_ports;
    std::unique_ptr<IdentityGrid> m_grid;
    std::unique_ptr<UnitInfo> m_unitInfo;
    std::unique_ptr<UnitTypeList> m_unitTypes;
    std::unique_ptr<Downloader> m_downloader;
    std::unique_ptr<CalendarModel> m_calendar;
    std::unique_ptr<CalendarOperations> m_calendarOps;
    std::unique_ptr<ServiceRecorder> m_serviceRecorder;
    std::unique_ptr<Census> m_census;

    // Left: the two logs.
    QFrame *m_logPanel = nullptr;                   // AdvPanel1
    QListWidget *m_activityLog = nullptr;           // Terminal
    QListWidget *m_finalLog = nullptr;              // FinaleTerminal
    QSplitter *m_splitter = nullptr;                // AdvSplitter2
    // Bottom: the port and the run's progress.
    QFrame *m_portPanel = nullptr;                  // AdvPanel2
    PortComboBox *m_comPortBox = nullptr;           // ComBx
    QComboBox *m_baudBox = nullptr;                 // BaudBox
    QLabel *m_bootUpCaption = nullptr;              // Bootuplb
    QLabel *m_bootUpTimeLabel = nullptr;            // Bootuptimelb
    QLabel *m_elapsedLabel = nullptr;               // Tidlabel
    QProgressBar *m_progressBar = nullptr;          // Progress
    // The pager and its pages.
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

    // Where "Read all resurses" is (resource, of); of 0: not running.
    int m_readAllAt = 0;
    int m_readAllOf = 0;
    int m_savedUnitTypeIndex = -1;
    int m_savedFileIndex = -1;
    int m_handlerDepth = 0;
    int m_exchangeDepth = 0;
    bool m_closePending = false;
    int m_closeSignal = 0;
    QTimer m_closePoll;
    // The COM box's ports: polled while idle, probed when the list opens.
    MachinePaths m_machinePaths;
    std::unique_ptr<PortEnumerator> m_portEnumerator;
    QList<PortFacts> m_portsFound;
    QStringList m_portsSeen; // device and stable name of each, to notice a change
    QTimer m_portPoll;
    std::function<bool(const QUrl &)> m_openUrl;
    FileChooser m_chooseFile;
};

} // namespace molvex
