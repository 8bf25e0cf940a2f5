#include "mainwindow.h"

#include "aboutbox.h"
#include "applogging.h"
#include "advancedsettingspage.h"
#include "calendarpage.h"
#include "downloadcontroller.h"
#include "downloadpage.h"
#include "handlerrunner.h"
#include "historydialog.h"
#include "identitycontroller.h"
#include "keyboard.h"
#include "logpanel.h"
#include "look.h"
#include "portpanel.h"
#include "portpanelcontroller.h"
#include "ports/namedport.h"
#include "runresultpanel.h"
#include "session/signalwatcher.h"
#include "servicechord.h"
#include "settingsmapping.h"
#include "settingspagecontroller.h"
#include "unitinfopage.h"
#include "widgethelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace molvex {

namespace {

constexpr int kClientWidth = 1264;
constexpr int kClientHeight = 756;
constexpr QPoint kDesignedPos{137, 231};
constexpr int kLeftPanelWidth = 433;
// What a window frame (title bar and borders) takes at most, beside the client area.
constexpr QSize kFrameAllowance{8, 32};

bool within(const QWidget *area, const QWidget *w)
{
    return w && (w == area || area->isAncestorOf(w));
}

} // namespace

MainWindow::MainWindow(const MachinePaths &paths, QWidget *parent)
    : MainWindow(std::make_unique<NamedPort>(paths), std::make_unique<SystemPortEnumerator>(paths), paths, parent)
{
}

MainWindow::MainWindow(std::unique_ptr<Port> port, QWidget *parent)
    : MainWindow(std::move(port), std::make_unique<SystemPortEnumerator>(MachinePaths{}), MachinePaths{}, parent)
{
}

MainWindow::MainWindow(std::unique_ptr<Port> port, std::unique_ptr<PortEnumerator> ports, const MachinePaths &paths,
                       QWidget *parent)
    : MainWindow(std::move(port), std::move(ports), paths, nullptr, parent)
{
}

MainWindow::MainWindow(std::unique_ptr<Port> port, Clock &clock, QWidget *parent)
    : MainWindow(std::move(port), std::make_unique<SystemPortEnumerator>(MachinePaths{}), MachinePaths{}, &clock, parent)
{
}

MainWindow::MainWindow(std::unique_ptr<Port> port, std::unique_ptr<PortEnumerator> ports, const MachinePaths &paths,
                       Clock *clock, QWidget *parent)
    : QMainWindow(parent)
{
    EnterClicksButtons::install(*qApp);
    buildUi();
    auto surface = std::make_unique<QtSurface>(m_logPanel->activityLog(), m_logPanel->finalLog(), this);
    m_core = std::make_unique<AppCore>(std::move(port), std::move(surface), paths, clock);
    buildControllers(std::move(ports));
    bindMenus();
    bindCore();
    startUp();
    // The download logs and the port captures go there; a failure is not reported.
    QDir().mkpath(kLogFolder);
}

// The controllers go before the core they serve, the core before the widgets.
MainWindow::~MainWindow() { disconnect(qApp, nullptr, this, nullptr); }

// ---------------------------------------------------------------- building

void MainWindow::buildUi()
{
    setObjectName(QStringLiteral("HovedForm"));
    setWindowTitle(kMainCaption);
    setWindowIcon(programIcon());
    setFont(windowFont());

    buildMenus();

    auto *client = named(new QWidget(this), "HovedFormClient");
    setCentralWidget(client);

    QWidget *pager = buildPager();
    m_logPanel = new LogPanel;
    m_splitter = named(new QSplitter(Qt::Horizontal, client), "AdvSplitter2");
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(6);
    m_splitter->setContentsMargins(0, 2, 6, 6);
    m_splitter->addWidget(m_logPanel);
    m_splitter->addWidget(pager);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    m_portPanel = new PortPanel;
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_portPanel);
    placeWindow();
}

QWidget *MainWindow::buildPager()
{
    m_pager = named(new QTabWidget(centralWidget()), "AdvOfficePager1");
    m_pager->setDocumentMode(false);
    m_downloadPage = new DownloadPage(m_pager);
    m_unitInfoPage = new UnitInfoPage(m_pager);
    m_settingsPage = new AdvancedSettingsPage(m_pager);
    m_calendarPage = new CalendarPage(m_pager);
    m_pager->addTab(m_downloadPage, QStringLiteral("Download to Units"));
    m_pager->addTab(m_unitInfoPage, QStringLiteral("Get/set information from Unit"));
    m_pager->addTab(m_settingsPage, QStringLiteral("Advanced settings"));
    m_pager->addTab(m_calendarPage, QStringLiteral("Calendar testing"));
    return m_pager;
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    m_fileMenu = named(bar->addMenu(QStringLiteral("File")), "Fil1");
    m_newUnitTypeAction = menuAction(QStringLiteral("New unit type"), "LagNyUnittype1", m_fileMenu);
    m_deleteUnitTypeAction = menuAction(QStringLiteral("Delete unit type"), "SlettUnitType1", m_fileMenu);
    m_setDelayAction = menuAction(QStringLiteral("Set delay"), "SetDelays1", m_fileMenu);
    m_fileMenu->addSeparator();
    m_scanLineAction = menuAction(QStringLiteral("Scan line"), "ScanLine1", m_fileMenu);
    m_serviceHistoryAction = menuAction(QStringLiteral("Service history"), "ServiceHistory1", m_fileMenu);
    m_fileMenu->addSeparator();
    m_closeAction = menuAction(QStringLiteral("Close"), "Avslutt1", m_fileMenu);

    m_terminalMenu = named(bar->addMenu(QStringLiteral("Terminal")), "erminal1");
    m_terminalWindowAction = menuAction(QStringLiteral("Terminal window"), "Seterminal1", m_terminalMenu);
    m_terminalWindowAction->setCheckable(true);
    m_terminalWindowAction->setChecked(true);
    m_writeToFileAction = menuAction(QStringLiteral("Write to file (Trace.txt)"), "Skrivtiltilfil1", m_terminalMenu);
    m_writeToFileAction->setCheckable(true);
    m_writeToFileAction->setChecked(false);

    m_helpMenu = named(bar->addMenu(QStringLiteral("&Help")), "Om1");
    m_aboutAction = menuAction(QStringLiteral("About"), "Om2", m_helpMenu);
}

// Client area 1264 x 756 at the designed position, moved inside the screen when the
// screen is too small to hold it there, and made smaller (down to the window's minimum)
// when the screen is smaller than the window: then the log panel gives up its share.
void MainWindow::placeWindow()
{
    QSize size(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    QPoint pos = kDesignedPos;
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        size = size.boundedTo(avail.size() - kFrameAllowance).expandedTo(minimumSizeHint());
        pos.setX(std::max(avail.left(), std::min(pos.x(), avail.right() + 1 - size.width() - kFrameAllowance.width())));
        pos.setY(std::max(avail.top(), std::min(pos.y(), avail.bottom() + 1 - size.height() - kFrameAllowance.height())));
    }
    resize(size);
    const int logWidth = std::max(m_logPanel->minimumSizeHint().width(), kLeftPanelWidth * size.width() / kClientWidth);
    m_splitter->setSizes({logWidth, size.width() - logWidth - m_splitter->handleWidth()});
    move(pos);
}

void MainWindow::buildControllers(std::unique_ptr<PortEnumerator> ports)
{
    AppCore &core = *m_core;
    m_runner = std::make_unique<HandlerRunner>(core.surface());
    m_settingsController = std::make_unique<SettingsPageController>(core, *m_settingsPage, *m_writeToFileAction);
    m_portController = std::make_unique<PortPanelController>(core, *m_runner, *m_portPanel, std::move(ports));
    m_downloadController = std::make_unique<DownloadController>(core, *m_runner, *m_downloadPage, *m_unitInfoPage,
                                                                *m_settingsController);
    m_identityController = std::make_unique<IdentityController>(core, *m_runner, *m_unitInfoPage);
    m_calendarController = std::make_unique<CalendarController>(core, *m_runner, *m_calendarPage, this);
    m_settings = std::make_unique<SettingsMapping>(
        core, *m_runner,
        SettingsViews{this, m_downloadPage, m_unitInfoPage, m_settingsPage, m_calendarPage, m_terminalWindowAction,
                      m_writeToFileAction, m_logPanel});
}

// ---------------------------------------------------------------- binding

void MainWindow::bindMenus()
{
    DownloadController *download = m_downloadController.get();
    connect(m_newUnitTypeAction, &QAction::triggered, download, [this, download] { download->addUnitType(this); });
    connect(m_deleteUnitTypeAction, &QAction::triggered, download, &DownloadController::deleteUnitType);
    connect(m_setDelayAction, &QAction::triggered, this, &MainWindow::showDelays);
    connect(m_closeAction, &QAction::triggered, this, &QWidget::close);
    connect(m_terminalWindowAction, &QAction::triggered, this, &MainWindow::onTerminalWindowToggled);
    connect(m_aboutAction, &QAction::triggered, this, [this] { (new AboutBox(this))->show(); });
    connect(m_scanLineAction, &QAction::triggered, download, [this, download] { download->scanLine(this); });
    connect(m_serviceHistoryAction, &QAction::triggered, this, &MainWindow::onServiceHistory);
}

void MainWindow::bindCore()
{
    connect(&m_core->portControl(), &PortControl::changed, this, &MainWindow::refresh);
    connect(&m_core->unitTypes(), &UnitTypeList::changed, this, &MainWindow::refresh);
    Downloader &downloader = m_core->downloader();
    connect(&downloader, &Downloader::viewChanged, this, &MainWindow::refresh);
    // The bottom panel shows how the last run ended, from its start until the next one starts.
    connect(&downloader, &Downloader::runStarted, m_portPanel->resultPanel(), &RunResultPanel::clear);
    connect(&downloader, &Downloader::runEnded, this,
            [this] { m_portPanel->resultPanel()->showResult(runResult(m_core->downloader().outcome())); });
    // "Read all resurses" shares the bar, and so the result beside it.
    connect(m_identityController.get(), &IdentityController::readAllStarted, m_portPanel->resultPanel(),
            &RunResultPanel::clear);
    connect(m_identityController.get(), &IdentityController::readAllEnded, m_portPanel->resultPanel(),
            &RunResultPanel::showResult);
    connect(&downloader, &Downloader::runEnded, this, [this] {
        if (!m_core->downloader().outcome().refused)
            m_identityController->clearReadAllProgress();
    });
    connect(&downloader, &Downloader::runEnded, this, &MainWindow::finishPendingClose);
    connect(&downloader, &Downloader::runEnded, this, &MainWindow::refresh); // the port poll resumes
    connect(m_runner.get(), &HandlerRunner::exchangeChanged, this, &MainWindow::refresh);
    connect(m_runner.get(), &HandlerRunner::handlerReturned, this, &MainWindow::finishPendingClose);
    connect(m_identityController.get(), &IdentityController::readAllProgressed, this, &MainWindow::refresh);
    connect(m_portController.get(), &PortPanelController::lineChanged, this, &MainWindow::refreshLineKind);

    // The port's line, status and modem events beep; a lost device is noted for developers.
    connect(&m_core->port(), &Port::beepRequested, this, [] { QApplication::beep(); });
    connect(&m_core->port(), &Port::lost, this,
            [](const QString &reason) { qCWarning(lcApp) << "port lost:" << reason; });

    // The service chord unlocks the Write buttons, whichever control has the focus.
    connect(new ServiceChord(this), &ServiceChord::released, this,
            [this] { m_unitInfoPage->setWriteUnlocked(true); });
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::onFocusChanged);
}

void MainWindow::refresh()
{
    const PortControl &ports = m_core->portControl();
    const Downloader &downloader = m_core->downloader();
    const bool busy = m_runner->exchangeRunning();
    m_portPanel->showPort(ports);
    // The port list is polled only while no download or exchange runs.
    m_portController->setPolling(!busy && !downloader.isRunning());
    m_downloadPage->showSendType(ports.sendType(), ports.autoReset(), ports.panel());
    m_downloadPage->showUnitTypes(m_core->unitTypes());

    const RunView &view = downloader.view();
    // The bar shows the last run of "Read all resurses" until a download runs.
    const int readAllOf = m_identityController->readAllOf();
    if (readAllOf > 0 && !downloader.isRunning())
        m_portPanel->showRun(view, m_identityController->readAllAt(), readAllOf);
    else
        m_portPanel->showRun(view, view.linesSent, view.lineCount);
    m_downloadPage->showRun(view, downloader.isRunning(), busy);
    m_unitInfoPage->setBusy(busy);
    // A download holds the port for its whole run: the calendar's exchanges wait for its end.
    m_calendarPage->setBusy(busy || downloader.isRunning());
    showPagesEnabled(view.pagesEnabled);
}

// The tab bar repaints on every call, changed or not: only changes are passed on.
void MainWindow::showPagesEnabled(bool enabled)
{
    for (QWidget *page : {static_cast<QWidget *>(m_unitInfoPage), static_cast<QWidget *>(m_settingsPage)}) {
        const int index = m_pager->indexOf(page);
        if (m_pager->isTabEnabled(index) != enabled)
            m_pager->setTabEnabled(index, enabled);
    }
}

// ---------------------------------------------------------------- start and close

void MainWindow::startUp()
{
    PortControl &ports = m_core->portControl();
    ports.setComText(QString());
    refreshPorts(true);
    ports.setBaudText(ports.baudItems().value(3));
    m_core->unitTypes().buildBuiltIns();
    m_settings->load();
    m_settingsController->applyCheckedCaptures();
    m_pager->setCurrentIndex(0);
    ports.setSendType(m_downloadPage->checkedSendType());
    refreshLineKind();
    m_settingsController->applyDelays();
    refreshPorts(false); // a restored choice that is not plugged in shows as missing
    refresh();
}

void MainWindow::refreshPorts(bool probe) { m_portController->refreshPorts(probe); }

// A handler waiting for a unit, or a run, is still using the port.
bool MainWindow::closeMustWait() const { return m_runner->handlerRunning() || m_core->downloader().isRunning(); }

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Stop what uses the port, keep the window until it has returned, then close.
    if (closeMustWait()) {
        event->ignore();
        if (!m_closePending) {
            qCDebug(lcApp) << "close deferred until the run has ended";
            m_closePending = true;
            m_core->surface().setQuiet(true);
            if (m_core->downloader().isRunning())
                m_core->downloader().stop();
            m_core->unitInfo().stop();
            m_core->calendarOperations().stop();
            m_core->clock().setQuitting(true);
        }
        return;
    }
    onClosing();
    event->accept();
}

void MainWindow::closeOnSignals(SignalWatcher &watcher)
{
    connect(&watcher, &SignalWatcher::signalReceived, this, [this](int signo) {
        if (m_closeSignal != 0) {
            m_core->port().close();
            std::_Exit(128 + signo);
        }
        qCInfo(lcApp) << "closing on" << SignalWatcher::signalName(signo);
        m_closeSignal = signo;
        // No box from here on, and the ones open now are answered as their Cancel or
        // No would be, so the handlers that wait on them return and the close goes on.
        m_core->surface().setQuiet(true);
        rejectModalBoxes(this);
        close();
    });
}

void MainWindow::finishPendingClose()
{
    if (!m_closePending || closeMustWait())
        return;
    QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::onClosing()
{
    m_unitInfoPage->setWriteUnlocked(false);
    m_settingsController->dumpCheckedCaptures();
    m_core->surface().clearActivity();
    m_core->surface().clearFinal();
    // The choices as noted when the close began (the boxes may be emptied since).
    m_savedUnitTypeIndex = m_core->unitTypes().typeIndex();
    m_settings->save(m_savedUnitTypeIndex, m_core->unitTypes().fileIndex(), m_closeSignal != 0);
    // The About windows end with the main window.
    for (AboutBox *box : findChildren<AboutBox *>(Qt::FindDirectChildrenOnly))
        box->close();
}

void MainWindow::setSimulatedLine(bool simulated)
{
    setWindowTitle(simulated ? kMainCaption + QStringLiteral(" (simulated line)") : kMainCaption);
}

void MainWindow::refreshLineKind() { setSimulatedLine(m_portController->simulatedLine()); }

void MainWindow::setUrlOpener(std::function<bool(const QUrl &)> opener)
{
    m_downloadController->setUrlOpener(std::move(opener));
}

void MainWindow::setFileChooser(CalendarController::FileChooser chooser)
{
    m_calendarController->setFileChooser(std::move(chooser));
}

DownloadRequest MainWindow::downloadRequest() const { return m_downloadController->downloadRequest(); }

// ---------------------------------------------------------------- handlers

void MainWindow::onFocusChanged(QWidget *old, QWidget *now)
{
    if (!old || !now || now->window() != this)
        return;
    if (within(m_pager, old) && !within(m_pager, now)) {
        m_unitInfoPage->setWriteUnlocked(false);
        m_settingsController->applyDelays();
    }
}

// "Set delay" shows the page that holds the delays.
void MainWindow::showDelays()
{
    const int index = m_pager->indexOf(m_settingsPage);
    if (m_pager->isTabEnabled(index))
        m_pager->setCurrentIndex(index);
}

void MainWindow::onServiceHistory()
{
    HistoryDialog dialog(QDir::current().filePath(kServiceRecordFile), this);
    dialog.exec();
}

void MainWindow::onTerminalWindowToggled()
{
    m_logPanel->setActivityLogShown(m_terminalWindowAction->isChecked());
    if (m_logPanel->activityLog()->isVisibleTo(this))
        m_logPanel->activityLog()->scrollToBottom();
}

} // namespace molvex
