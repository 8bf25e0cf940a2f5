#pragma once

#include "download/downloader.h"
#include "link/formstate.h"
#include "link/komm.h"
#include "link/portcontrol.h"
#include "link/qtclock.h"
#include "qtsurface.h"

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

class TAdvanceSettingsPage;
class TCalendarPage;
class TDownloadPage;
class TResusPage;

inline const QString kMainCaption = QStringLiteral("Downloading system for Molvex  V2.6");

// The main window. A thin shell: it builds the controls, binds them to FormState (the
// model the operations read and write), forwards clicks to the operations and shows
// their logs and questions through QtSurface. It owns the clock, the port, the link
// engine, the model, the port control, the surface and the download driver.
class THovedForm : public QMainWindow {
    Q_OBJECT
public:
    // On the serial port named by the COM box.
    explicit THovedForm(QWidget *parent = nullptr);
    // On the given port (a simulated line, or a test's fake).
    explicit THovedForm(std::unique_ptr<Port> port, QWidget *parent = nullptr);
    ~THovedForm() override;

    // Adds " (simulated line)" to the caption while the line is simulated.
    void setSimulatedLine(bool simulated);
    // Sets the caption's simulated-line mark from the port's device.
    void refreshLineKind();

    // LogLine and LogTo (the activity and the final log).
    void LogLine(const QString &text) { m_surface->logLine(text); }
    void LogTo(const QString &text, TLogTargets targets) { m_surface->logTo(text, targets); }

    // Creates the directory when missing; a failure is not reported.
    static void EnsureDir(const QString &path);

    // How "Open log dir" shows the folder (the desktop's file manager by default).
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_openUrl = std::move(opener); }

    FormState &form() { return m_form; }
    Komm &komm() { return *m_komm; }
    Port &port() { return *m_port; }
    PortControl &portControl() { return *m_ports; }
    Downloader &downloader() { return *m_downloader; }
    QtSurface &surface() { return *m_surface; }
    QtClock &clock() { return *m_clock; }
    int UnitInd() const { return m_UnitInd; }
    int FilInd() const { return m_FilInd; }
    // A close was asked for while a run or a handler was under way; it follows when they end.
    bool closePending() const { return m_closePending; }

    // Left panel and splitter.
    QFrame *AdvPanel1 = nullptr;
    QListWidget *Terminal = nullptr;
    QListWidget *FinaleTerminal = nullptr;
    QSplitter *AdvSplitter2 = nullptr;
    // Bottom panel.
    QFrame *AdvPanel2 = nullptr;
    QComboBox *ComBx = nullptr;
    QComboBox *BaudBox = nullptr;
    QLabel *Bootuplb = nullptr;
    QLabel *Bootuptimelb = nullptr;
    QLabel *Tidlabel = nullptr;
    QProgressBar *Progress = nullptr;
    // Pager and pages.
    QTabWidget *AdvOfficePager1 = nullptr;
    TDownloadPage *Downloadpage = nullptr;
    TResusPage *ResusPage = nullptr;
    TAdvanceSettingsPage *AdvanceSettingsPage = nullptr;
    TCalendarPage *CalendarPage = nullptr;
    // Menus.
    QMenu *Fil1 = nullptr;
    QAction *LagNyUnittype1 = nullptr;
    QAction *SlettUnitType1 = nullptr;
    QAction *SetDelays1 = nullptr;
    QAction *Avslutt1 = nullptr;
    QMenu *erminal1 = nullptr;
    QAction *Seterminal1 = nullptr;
    QAction *Skrivtiltilfil1 = nullptr;
    QMenu *Om1 = nullptr;
    QAction *Om2 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    QWidget *buildLeftPanel();
    QWidget *buildBottomPanel();
    void buildMenus();
    void placeWindow();
    void bindUi();
    void startUp();
    void copyDelays();
    void refreshFromForm();

    // Runs a handler: errors end it in an error box, never in the event loop. An
    // exchange handler locks the exchange-starting buttons while it runs and is not
    // entered twice.
    void runHandler(const std::function<void()> &handler, bool exchange = false);
    bool busy() const { return m_exchangeDepth > 0; }
    void finishPendingClose();

    // Handlers.
    void FormCreate();
    void FormClose();
    void FormKeyUp(int key, Qt::KeyboardModifiers shift);
    void AdvOfficePager1Exit();
    void focusChanged(QWidget *old, QWidget *now);
    void Avslutt1Click();
    void Om2Click();
    void LagNyUnittype1Click();
    void SlettUnitType1Click();
    void SetDelays1Click();
    void Seterminal1Click();
    void Skrivtiltilfil1Click();
    void LogCheckBoxClick();
    void AdvanceCheckBoxClick();
    void AdvGlassButton1Click();
    void ComBxChange(const QString &text);
    void sendTypeClick(TSendType type);
    void dumpCheckedCaptures();

    // Owned in this order; destroyed in reverse, the driver first.
    std::unique_ptr<QtClock> m_clock;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<Komm> m_komm;
    FormState m_form;
    std::unique_ptr<QtSurface> m_surface;
    std::unique_ptr<PortControl> m_ports;
    std::unique_ptr<Downloader> m_downloader;

    int m_UnitInd = -1;
    int m_FilInd = -1;
    bool m_simulated = false;
    int m_handlerDepth = 0;
    int m_exchangeDepth = 0;
    bool m_closePending = false;
    QTimer m_closePoll;
    std::function<bool(const QUrl &)> m_openUrl;
};

} // namespace molvex
