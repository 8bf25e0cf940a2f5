#include "mainwindow.h"

#include "aboutbox.h"
#include "calendar/weekfile.h"
#include "advancedsettingspage.h"
#include "calendarpage.h"
#include "downloadpage.h"
#include "portcombobox.h"
#include "historydialog.h"
#include "ports/comports.h"
#include "ports/serialport.h"
#include "look.h"
#include "session/signalwatcher.h"
#include "settingsfile.h"
#include "newunittypedialog.h"
#include "scandialog.h"
#include "unitinfopage.h"
#include "widgethelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcApp, "molvex.app", QtInfoMsg)

namespace molvex {

namespace {

constexpr int kClientWidth = 1264;
constexpr int kClientHeight = 756;
constexpr QPoint kDesignedPos{137, 231};
constexpr int kLeftPanelWidth = 433;
constexpr int kBottomPanelHeight = 56;
constexpr int kClosePollMs = 50;
// How often the COM box looks for ports that came or went while the window is idle.
constexpr int kPortPollMs = 3000;
const QString kLogDir = QStringLiteral("log");

bool within(const QWidget *area, const QWidget *w)
{
    return w && (w == area || area->isAncestorOf(w));
}

CaptureState captureState(bool on)
{
    return on ? CaptureState::On : CaptureState::Off;
}

// Creates the directory when missing; a failure is not reported.
void ensureDir(const QString &path)
{
    if (!QDir(path).exists())
        QDir().mkpath(path);
}

// "1:05" (minutes and seconds), "1:02:05" from an hour on; "-:--" while unknown.
QString timeLeftText(qint64 ms)
{
    if (ms < 0)
        return QStringLiteral("-:--");
    const qint64 seconds = (ms + 999) / 1000;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    return QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, QLatin1Char('0')));
}

} // namespace

MainWindow::MainWindow(const MachinePaths &paths, QWidget *parent)
    : MainWindow(std::make_unique<SerialPort>(paths), std::make_unique<SystemPortEnumerator>(paths), paths, parent)
{
}

MainWindow::MainWindow(std::unique_ptr<Port> port, QWidget *parent)
    : MainWindow(std::move(port), std::make_unique<SystemPortEnumerator>(MachinePaths{}), MachinePaths{}, parent)
{
}

MainWindow::MainWindow(std::unique_ptr<Port> port, std::unique_ptr<PortEnumerator> ports, const MachinePaths &paths,
                       QWidget *parent)
    : QMainWindow(parent),
      m_clock(std::make_unique<QtClock>()),
      m_port(std::move(port)),
      m_link(std::make_unique<LinkEngine>(*m_port, *m_clock)),
      m_machinePaths(paths),
      m_portEnumerator(std::move(ports))
{
    m_openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    m_chooseFile = [this](bool save, const QString &suggested) {
        const QString filter = QStringLiteral("CSV files (*.csv);;All files (*)");
        return save ? QFileDialog::getSaveFileName(this, QStringLiteral("Export week"), suggested, filter)
                    : QFileDialog::getOpenFileName(this, QStringLiteral("Import week"), QString(), filter);
    };
    buildUi();
    m_surface = std::make_unique<QtSurface>(m_activityLog, m_finalLog, this);
    m_ports = std::make_unique<PortControl>(*m_port, *m_surface, m_machinePaths);
    m_grid = std::make_unique<IdentityGrid>();
    m_unitInfo = std::make_unique<UnitInfo>(*m_link, *m_ports, *m_surface, *m_grid);
    m_unitTypes = std::make_unique<UnitTypeList>();
    m_downloader = std::make_unique<Downloader>(*m_link, *m_ports, *m_surface);
    m_calendar = std::make_unique<CalendarModel>();
    m_calendarOps = std::make_unique<CalendarOperations>(*m_link, *m_ports, *m_surface, *m_calendar);
    m_serviceRecorder = std::make_unique<ServiceRecorder>(*m_downloader, *m_surface);
    m_census = std::make_unique<Census>(*m_link, *m_ports, *m_surface);
    bindPortPanel();
    bindDownloadPage();
    bindUnitInfoPage();
    bindCalendarPage();
    bindSettingsPage();
    bindMenus();
    bindCore();
    startUp();
    ensureDir(kLogDir);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    disconnect(qApp, nullptr, this, nullptr);
    // The grid table outlives the model it writes to.
    disconnect(m_unitInfoPage->identityGrid, nullptr, this, nullptr);
    disconnect(m_calendarPage, nullptr, this, nullptr);
    disconnect(m_calendarPage->calendarGrid, nullptr, this, nullptr);
    // The driver goes before the objects it works on.
    m_downloader.reset();
}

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
    m_splitter = named(new QSplitter(Qt::Horizontal, client), "AdvSplitter2");
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(6);
    m_splitter->setContentsMargins(0, 2, 6, 6);
    m_splitter->addWidget(buildLogPanel());
    m_splitter->addWidget(pager);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kLeftPanelWidth, kClientWidth - kLeftPanelWidth - m_splitter->handleWidth()});

    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(buildPortPanel());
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

QWidget *MainWindow::buildLogPanel()
{
    m_logPanel = named(new QFrame, "AdvPanel1");
    m_logPanel->setFrameShape(QFrame::NoFrame);
    m_logPanel->setFont(finalLogFont());
    m_logPanel->setMinimumWidth(220);

    QFont captionFont = windowFont();
    captionFont.setBold(true);
    auto *activityCaption = plainLabel(QStringLiteral("Unit download information log"), "TerminalLabel", m_logPanel);
    activityCaption->setFont(captionFont);
    m_activityLog = named(new QListWidget(m_logPanel), "Terminal");
    m_activityLog->setFont(activityLogFont());
    m_activityLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_activityLog->setUniformItemSizes(true);
    m_activityLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *finalCaption = plainLabel(QStringLiteral("Unit download finale log "), "FinaleTerminalLabel", m_logPanel);
    finalCaption->setFont(captionFont);
    m_finalLog = named(new QListWidget(m_logPanel), "FinaleTerminal");
    m_finalLog->setFont(finalLogFont());
    m_finalLog->setSelectionMode(QAbstractItemView::SingleSelection);
    m_finalLog->setUniformItemSizes(true);

    auto *layout = new QVBoxLayout(m_logPanel);
    layout->setContentsMargins(8, 8, 2, 8);
    layout->setSpacing(4);
    layout->addWidget(activityCaption);
    layout->addWidget(m_activityLog, 3);
    layout->addSpacing(6);
    layout->addWidget(finalCaption);
    layout->addWidget(m_finalLog, 2);
    return m_logPanel;
}

QWidget *MainWindow::buildPortPanel()
{
    m_portPanel = named(new QFrame, "AdvPanel2");
    m_portPanel->setFrameShape(QFrame::StyledPanel);
    m_portPanel->setFixedHeight(kBottomPanelHeight);
    m_portPanel->setAutoFillBackground(true);
    QPalette pal = m_portPanel->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Window).darker(104));
    m_portPanel->setPalette(pal);

    m_comPortBox = named(new PortComboBox(m_portPanel), "ComBx");
    m_comPortBox->setEditable(true);
    m_comPortBox->setInsertPolicy(QComboBox::NoInsert);
    // Wide enough for an adapter's stable name (usb-<maker>_<product>_<serial>-if00-port0).
    m_comPortBox->setMinimumWidth(300);
    m_baudBox = named(new QComboBox(m_portPanel), "BaudBox");
    m_baudBox->setEditable(true);
    m_baudBox->setInsertPolicy(QComboBox::NoInsert);
    m_baudBox->setMinimumWidth(100);
    m_bootUpCaption = plainLabel(QStringLiteral("Bootup  time"), "Bootuplb", m_portPanel);
    m_bootUpTimeLabel = plainLabel(QString(), "Bootuptimelb", m_portPanel);
    // The boot-up time comes and goes; the panel keeps its place so nothing beside it moves.
    for (QLabel *label : {m_bootUpCaption, m_bootUpTimeLabel}) {
        QSizePolicy policy = label->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
    }
    m_bootUpTimeLabel->setMinimumWidth(50);
    m_elapsedLabel = plainLabel(QStringLiteral("0sek"), "Tidlabel", m_portPanel);
    m_elapsedLabel->setMinimumWidth(60);
    m_progressBar = named(new QProgressBar(m_portPanel), "Progress");
    m_progressBar->setRange(0, RunView().lineCount);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setMinimumWidth(200);

    auto *layout = new QHBoxLayout(m_portPanel);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("Com no"), "ComNoLabel", m_portPanel));
    layout->addWidget(m_comPortBox);
    layout->addSpacing(16);
    layout->addWidget(plainLabel(QStringLiteral("Baud rate"), "BaudRateLabel", m_portPanel));
    layout->addWidget(m_baudBox);
    layout->addSpacing(16);
    layout->addWidget(m_bootUpCaption);
    layout->addWidget(m_bootUpTimeLabel);
    layout->addSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("Progress time"), "ProgressTimeLabel", m_portPanel));
    layout->addWidget(m_elapsedLabel);
    layout->addWidget(m_progressBar, 1);
    return m_portPanel;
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
// screen is too small to hold it there.
void MainWindow::placeWindow()
{
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    QPoint pos = kDesignedPos;
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        pos.setX(std::max(avail.left(), std::min(pos.x(), avail.right() + 1 - width())));
        pos.setY(std::max(avail.top(), std::min(pos.y(), avail.bottom() + 1 - height())));
    }
    move(pos);
}

// ---------------------------------------------------------------- binding

void MainWindow::bindPortPanel()
{
    connect(m_comPortBox, &QComboBox::editTextChanged, this, &MainWindow::onComTextEdited);
    connect(m_comPortBox, &PortComboBox::popupAboutToShow, this, [this] { refreshPorts(true); });
    m_portPoll.setInterval(kPortPollMs);
    connect(&m_portPoll, &QTimer::timeout, this, [this] { refreshPorts(false); });
    // Nothing else reacts to the baud box: the run applies it when it sets the line's speed.
    connect(m_baudBox, &QComboBox::editTextChanged, this, [this](const QString &text) { m_ports->setBaudText(text); });
}

void MainWindow::bindDownloadPage()
{
    const DownloadPage *page = m_downloadPage;
    connect(page->unitTypeBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { runHandler([this, index] { m_unitTypes->chooseType(index); }); });
    connect(page->versionBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_unitTypes->chooseFile(index); });
    for (const DownloadPage::SendTypeButton &button : page->sendTypeButtons()) {
        connect(button.radio, &QRadioButton::clicked, this,
                [this, type = button.type] { onSendTypeClicked(type); });
    }
    connect(page->autoResetCheckBox, &QCheckBox::clicked, this,
            [this](bool checked) { m_ports->setAutoReset(checked); });
    connect(page->downloadButton, &QPushButton::clicked, this, &MainWindow::onDownloadClicked);
    connect(page->stopButton, &QPushButton::clicked, this, &MainWindow::onStopClicked);
    connect(page->openLogDirButton, &QPushButton::clicked, this, &MainWindow::onOpenLogDirClicked);
}

void MainWindow::bindUnitInfoPage()
{
    UnitInfoPage *page = m_unitInfoPage;
    page->showGrid(*m_grid);
    connect(m_grid.get(), &IdentityGrid::cellChanged, this,
            [this](int row, int column) { m_unitInfoPage->showGridCell(*m_grid, row, column); });
    connect(m_grid.get(), &IdentityGrid::informationChanged, this,
            [this] { setTextIfChanged(m_unitInfoPage->readWriteInfoLabel, m_grid->information()); });
    // The person's edits go into the model; a cell it does not let edit shows its text again.
    connect(page->identityGrid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (IdentityGrid::canEdit(row, column))
            m_grid->setText(row, column, m_unitInfoPage->identityGrid->item(row, column)->text());
        else
            m_unitInfoPage->showGridCell(*m_grid, row, column);
    });
    connect(page->identityGrid, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (row >= 0)
            m_grid->selectCell(row, column);
    });

    struct Operation {
        QPushButton *button;
        std::function<void()> run;
    };
    const Operation operations[] = {
        {page->readSerialButton, [this] { m_unitInfo->readSerialRow(); }},
        {page->writeSerialButton, [this] { m_unitInfo->writeSerialRow(); }},
        {page->readSysNrButton, [this] { m_unitInfo->readSysNrRow(); }},
        {page->writeSysNrButton,
         [this] { m_unitInfo->writeSysNrRow(m_unitTypes->codes().value(m_unitTypes->typeIndex())); }},
        {page->readVersionButton, [this] { m_unitInfo->readVersionRow(); }},
        {page->readChecksum1Button, [this] { m_unitInfo->readStoredChecksumRow(); }},
        {page->readChecksum2Button, [this] { m_unitInfo->readCalculatedChecksumRow(); }},
        {page->readEnteredResButton, [this] { m_unitInfo->readResourceRow(m_grid->selectedResource()); }},
        // "Write entered resurs" reads the serial number, as it always has.
        {page->writeEnteredResButton, [this] { m_unitInfo->readSerialRow(); }},
    };
    for (const Operation &op : operations)
        connect(op.button, &QPushButton::clicked, this, [this, run = op.run] { runUnitInfo(run); });
    connect(page->readAllButton, &QPushButton::clicked, this, &MainWindow::onReadAllClicked);
    // Not an exchange: it must reach a run under way.
    connect(page->stopReadAllButton, &QPushButton::clicked, this, [this] { m_unitInfo->stop(); });
    connect(m_unitInfo.get(), &UnitInfo::progress, this, [this](int resource, int of) {
        m_readAllAt = resource;
        m_readAllOf = of;
        refresh();
    });
}

void MainWindow::bindSettingsPage()
{
    connect(m_settingsPage->comportLogCheckBox, &QCheckBox::clicked, this, &MainWindow::onComportLogClicked);
    connect(m_settingsPage->advancedComportLogCheckBox, &QCheckBox::clicked, this,
            &MainWindow::onAdvancedComportLogClicked);
}

void MainWindow::bindCalendarPage()
{
    CalendarPage *page = m_calendarPage;
    connect(page->sysNrEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_calendarOps->setSysNrText(text); });
    connect(page->delayEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_calendarOps->setDelayText(text); });
    m_calendarOps->setSysNrText(page->sysNrEdit->text());
    m_calendarOps->setDelayText(page->delayEdit->text());
    connect(page, &CalendarPage::resourceSelected, this, &MainWindow::showCalendarWeek);
    connect(page, &CalendarPage::weekCellEdited, this, [this](int day, int row) { onCalendarCellEdited(day, row); });
    showCalendarWeek(page->selectedResource());
    connect(m_calendarOps.get(), &CalendarOperations::valueRead, this, [this](int row, const QString &text) {
        if (QTableWidgetItem *item = m_calendarPage->valuesGrid->item(row, 1))
            item->setText(text);
    });
    connect(m_calendarOps.get(), &CalendarOperations::progress, this, [this](int done, int total, qint64 msLeft) {
        m_calendarPage->showRun(done, total, timeLeftText(msLeft));
    });
    // Not an exchange: it must reach the run under way.
    connect(page->stopButton, &QPushButton::clicked, this, [this] { m_calendarOps->stop(); });
    bindCalendarButtons();
}

void MainWindow::bindCalendarButtons()
{
    CalendarPage *page = m_calendarPage;
    struct Operation {
        QPushButton *button;
        std::function<void()> run;
    };
    QList<Operation> operations{
        {page->writeCalendarButton, [this] { m_calendarOps->writeCalendar(m_calendarPage->selectedResource()); }},
        {page->readAllValuesButton, [this] { m_calendarOps->readAllValues(); }},
        {page->sendAllSetpointsButton, [this] { m_calendarOps->sendAllSetpoints(calendarSetpointTexts()); }},
        {page->resetAllSetpointsButton, [this] { m_calendarOps->resetAllSetpoints(); }},
        {page->setTimeButton,
         [this] {
             m_calendarOps->setUnitTime(m_calendarPage->datePicker->date(), m_calendarPage->timePicker->time());
         }},
        {page->sendSingleButton,
         [this] {
             const CalendarPage &p = *m_calendarPage;
             m_calendarOps->sendSingle({p.singleSysNrEdit->text(), p.singleResEdit->text(), p.singleDayEdit->text(),
                                        p.singlePeriodEdit->text(), p.singleFromHourEdit->text(),
                                        p.singleFromMinuteEdit->text(), p.singleToHourEdit->text(),
                                        p.singleToMinuteEdit->text()});
         }},
    };
    for (const CalendarPage::SetpointRow &row : page->setpointRows) {
        operations.append({row.sendButton, [this, row] {
                               m_calendarOps->sendSetpoint(row.resource, row.dayEdit->text(), row.nightEdit->text());
                           }});
        operations.append({row.resetButton, [this, row] { m_calendarOps->resetSetpoint(row.resource); }});
    }
    for (const Operation &op : operations)
        connect(op.button, &QPushButton::clicked, this, [this, run = op.run] { runCalendar(run); });
    connect(page->sendEverythingButton, &QPushButton::clicked, this, &MainWindow::onSendEverythingClicked);
    connect(page->exportWeekButton, &QPushButton::clicked, this, &MainWindow::onExportWeekClicked);
    connect(page->importWeekButton, &QPushButton::clicked, this, &MainWindow::onImportWeekClicked);
}

void MainWindow::bindMenus()
{
    connect(m_newUnitTypeAction, &QAction::triggered, this, &MainWindow::onNewUnitType);
    connect(m_deleteUnitTypeAction, &QAction::triggered, this, &MainWindow::onDeleteUnitType);
    connect(m_setDelayAction, &QAction::triggered, this, &MainWindow::showDelays);
    connect(m_closeAction, &QAction::triggered, this, &QWidget::close);
    connect(m_terminalWindowAction, &QAction::triggered, this, &MainWindow::onTerminalWindowToggled);
    connect(m_writeToFileAction, &QAction::triggered, this, &MainWindow::onWriteToFileToggled);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(m_scanLineAction, &QAction::triggered, this, &MainWindow::onScanLine);
    connect(m_serviceHistoryAction, &QAction::triggered, this, &MainWindow::onServiceHistory);
}

void MainWindow::bindCore()
{
    connect(m_ports.get(), &PortControl::changed, this, &MainWindow::refresh);
    connect(m_unitTypes.get(), &UnitTypeList::changed, this, &MainWindow::refresh);
    connect(m_downloader.get(), &Downloader::viewChanged, this, &MainWindow::refresh);
    connect(m_downloader.get(), &Downloader::runEnded, this, &MainWindow::finishPendingClose);
    connect(m_downloader.get(), &Downloader::runEnded, this, &MainWindow::refresh); // the port poll resumes

    // The port's line, status and modem events beep; a lost device is noted for developers.
    connect(m_port.get(), &Port::beepRequested, this, [] { QApplication::beep(); });
    connect(m_port.get(), &Port::lost, this,
            [](const QString &reason) { qCWarning(lcApp) << "port lost:" << reason; });

    // The service chord works whichever control has the focus; leaving the pager
    // applies the delays.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::onFocusChanged);

    m_closePoll.setInterval(kClosePollMs);
    connect(&m_closePoll, &QTimer::timeout, this, &MainWindow::finishPendingClose);
}

void MainWindow::refresh()
{
    {
        const QSignalBlocker blockCom(m_comPortBox);
        const QSignalBlocker blockBaud(m_baudBox);
        m_comPortBox->showEntries(m_ports->comEntries(), m_ports->comText());
        setComboItemsAndText(m_baudBox, m_ports->baudItems(), m_ports->baudText());
    }
    m_baudBox->setEnabled(m_ports->baudEnabled());
    // The port list is polled only while no download or exchange runs.
    const bool idle = !busy() && !m_downloader->isRunning();
    if (idle != m_portPoll.isActive())
        idle ? m_portPoll.start() : m_portPoll.stop();
    m_downloadPage->showSendType(m_ports->sendType(), m_ports->autoReset(), m_ports->panel());
    m_downloadPage->showUnitTypes(*m_unitTypes);

    const RunView &view = m_downloader->view();
    // The bar shows a run of "Read all resurses" while there is one, else the download's.
    const int maximum = m_readAllOf > 0 ? m_readAllOf : view.lineCount;
    m_progressBar->setMaximum(maximum);
    m_progressBar->setValue(std::clamp(m_readAllOf > 0 ? m_readAllAt : view.linesSent, 0, maximum));
    setTextIfChanged(m_elapsedLabel, view.elapsedText);
    m_bootUpCaption->setVisible(view.bootUpVisible);
    m_bootUpTimeLabel->setVisible(view.bootUpVisible);
    setTextIfChanged(m_bootUpTimeLabel, view.bootUpText);
    m_downloadPage->showRun(view, m_downloader->isRunning(), busy());
    m_unitInfoPage->setBusy(busy());
    // A download holds the port for its whole run: the calendar's exchanges wait for its end.
    m_calendarPage->setBusy(busy() || m_downloader->isRunning());
    // The tab bar repaints on every call, changed or not: only changes are passed on.
    for (QWidget *page : {static_cast<QWidget *>(m_unitInfoPage), static_cast<QWidget *>(m_settingsPage)}) {
        const int index = m_pager->indexOf(page);
        if (m_pager->isTabEnabled(index) != view.pagesEnabled)
            m_pager->setTabEnabled(index, view.pagesEnabled);
    }
}

// ---------------------------------------------------------------- start and close

void MainWindow::startUp()
{
    m_ports->setComText(QString());
    refreshPorts(true);
    m_ports->setBaudText(m_ports->baudItems().value(3));
    m_unitTypes->buildBuiltIns();
    loadSettings();
    if (m_settingsPage->advancedComportLogCheckBox->isChecked())
        m_port->setLogState(CaptureState::On);
    if (m_settingsPage->comportLogCheckBox->isChecked())
        m_port->setTraceState(CaptureState::On);
    m_pager->setCurrentIndex(0);
    m_ports->setSendType(sendTypeFromButtons());
    refreshLineKind();
    applyDelays();
    refreshPorts(false); // a restored choice that is not plugged in shows as missing
    refresh();
}

void MainWindow::refreshPorts(bool probe)
{
    // Not inside a handler either (a box it shows runs a nested event loop): the list
    // changes only between the person's actions.
    if (busy() || m_handlerDepth > 0 || m_downloader->isRunning())
        return;
    QStringList seen;
    for (const PortFacts &facts : m_portEnumerator->ports(false))
        seen << facts.device + QLatin1Char(' ') + facts.byIdName;
    if (probe || seen != m_portsSeen) {
        m_portsFound = m_portEnumerator->ports(true);
        m_portsSeen = seen;
    } else if (m_comPortBox->view()->isVisible()) {
        return; // the open list stays as it is
    }
    m_ports->setComEntries(comBoxEntries(m_portsFound, m_ports->comText()));
}

namespace {

// The controls' part of the settings.
WindowSettings windowSettings(const DownloadPage &download, const UnitInfoPage &unitInfo,
                              const AdvancedSettingsPage &settings)
{
    WindowSettings w;
    for (const DownloadPage::SendTypeButton &button : download.sendTypeButtons()) {
        if (button.radio->isChecked())
            w.sendType = button.radio->objectName();
    }
    w.autoReset = download.autoResetCheckBox->isChecked();
    w.sysNr = download.sysNrSpinBox->value();
    w.setText = download.sysNrSetEdit->text();
    w.serialText = unitInfo.serialEdit->text();
    w.sendDelay = settings.sendDelaySpinBox->value();
    w.repeatDelay = settings.repeatDelaySpinBox->value();
    w.returnDelay = settings.returnDelaySpinBox->value();
    w.comportLog = settings.comportLogCheckBox->isChecked();
    w.advancedLog = settings.advancedComportLogCheckBox->isChecked();
    return w;
}

} // namespace

void MainWindow::loadSettings()
{
    const QString path = settingsFilePath();
    const SettingsFileCheck found = checkSettingsFile(path);
    if (found.kind == SettingsFileCheck::Missing)
        return;
    if (found.kind == SettingsFileCheck::Ours && !settingsNewerThanProgram(path, programFilePath())) {
        // A newer program: its window starts afresh. A failed delete is ignored.
        QFile::remove(path);
        return;
    }
    // What is not a settings file of ours is left where it is, and not written over at
    // close either.
    const WindowSettings defaults = currentSettings();
    QStringList problems;
    WindowSettings w = defaults;
    if (found.kind == SettingsFileCheck::Ours)
        w = parseWindowSettings(found.bytes, defaults, settingsRules(), &problems);
    else
        problems << found.reason;
    applyChoices(w, defaults);
    applyControls(w);
    if (!problems.isEmpty()) {
        m_surface->logLine(QStringLiteral("Settings file %1 was not usable (%2); defaults used instead")
                               .arg(QDir::toNativeSeparators(path), problems.join(QStringLiteral("; "))));
    }
}

// The window as it stands: what an item of the file that cannot be used falls back to.
WindowSettings MainWindow::currentSettings() const
{
    WindowSettings w = windowSettings(*m_downloadPage, *m_unitInfoPage, *m_settingsPage);
    w.typeNames = m_unitTypes->names();
    w.typeCodes = m_unitTypes->codes();
    w.typeIndex = m_unitTypes->typeIndex();
    w.fileIndex = m_unitTypes->fileIndex();
    w.comText = m_ports->comText();
    w.baudText = m_ports->baudText();
    w.terminalWindow = m_terminalWindowAction->isChecked();
    w.writeToFile = m_writeToFileAction->isChecked();
    w.terminalVisible = !m_activityLog->isHidden();
    for (const QLineEdit *edit : m_calendarPage->edits())
        w.calendarEdits.insert(edit->objectName(), edit->text());
    w.calendarResource = m_calendarPage->resourceSelector->currentText();
    w.pos = pos();
    w.size = size();
    return w;
}

// What the controls take, for the file's values to be checked against.
SettingsRules MainWindow::settingsRules() const
{
    SettingsRules rules;
    rules.baudItems = m_ports->baudItems();
    for (const DownloadPage::SendTypeButton &button : m_downloadPage->sendTypeButtons())
        rules.sendTypes << button.radio->objectName();
    rules.sysNrMin = m_downloadPage->sysNrSpinBox->minimum();
    rules.sysNrMax = m_downloadPage->sysNrSpinBox->maximum();
    rules.delayMax = m_settingsPage->sendDelaySpinBox->maximum();
    for (const QScreen *screen : QGuiApplication::screens())
        rules.screens << screen->availableGeometry();
    return rules;
}

// The unit types, the firmware, the port and the send type.
void MainWindow::applyChoices(const WindowSettings &w, const WindowSettings &defaults)
{
    if (w.typeNames != defaults.typeNames || w.typeCodes != defaults.typeCodes)
        setUnitTypes(*m_unitTypes, w.typeNames, w.typeCodes);
    if (w.typeIndex >= 0) {
        m_unitTypes->chooseType(w.typeIndex);
        // The folder's files may have changed since: an unknown row keeps the first file.
        if (w.fileIndex >= 0 && w.fileIndex < m_unitTypes->files().size())
            m_unitTypes->chooseFile(w.fileIndex);
    }
    m_ports->setComText(w.comText);
    if (!w.comText.isEmpty())
        runHandler([this] { m_ports->applyComNumber(); });
    m_ports->setBaudText(w.baudText);
    for (const DownloadPage::SendTypeButton &button : m_downloadPage->sendTypeButtons()) {
        // The port control too: a refresh shows its send type on the buttons.
        if (button.radio->objectName() == w.sendType) {
            button.radio->setChecked(true);
            m_ports->setSendType(button.type);
        }
    }
    m_downloadPage->autoResetCheckBox->setChecked(w.autoReset);
    m_ports->setAutoReset(w.autoReset);
}

// The edits, the delays, the capture switches and the window's place.
void MainWindow::applyControls(const WindowSettings &w)
{
    m_downloadPage->sysNrSpinBox->setValue(w.sysNr);
    m_downloadPage->sysNrSetEdit->setText(w.setText);
    m_unitInfoPage->serialEdit->setText(w.serialText);
    m_settingsPage->sendDelaySpinBox->setValue(w.sendDelay);
    m_settingsPage->repeatDelaySpinBox->setValue(w.repeatDelay);
    m_settingsPage->returnDelaySpinBox->setValue(w.returnDelay);
    m_settingsPage->comportLogCheckBox->setChecked(w.comportLog);
    m_settingsPage->advancedComportLogCheckBox->setChecked(w.advancedLog);
    m_terminalWindowAction->setChecked(w.terminalWindow);
    m_writeToFileAction->setChecked(w.writeToFile);
    if (w.writeToFile)
        onWriteToFileToggled();
    m_activityLog->setVisible(w.terminalVisible);
    applyCalendarPage(w);
    resize(w.size);
    move(w.pos);
}

void MainWindow::applyCalendarPage(const WindowSettings &w)
{
    for (QLineEdit *edit : m_calendarPage->edits())
        edit->setText(w.calendarEdits.value(edit->objectName(), edit->text()));
    QComboBox *selector = m_calendarPage->resourceSelector;
    const int item = selector->findText(w.calendarResource, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0)
        selector->setCurrentIndex(item);
    else
        selector->setEditText(w.calendarResource);
}

void MainWindow::saveSettings()
{
    // The choices as noted when the close began (the boxes may be emptied since).
    WindowSettings w = currentSettings();
    w.typeIndex = m_savedUnitTypeIndex;
    w.fileIndex = m_savedFileIndex;
    const QString path = settingsFilePath();
    QString error;
    if (!writeWindowSettings(path, w, &error)) {
        qCWarning(lcApp) << "settings not saved:" << path << error;
        const QString text = QStringLiteral("The settings file %1 could not be written: %2")
                                 .arg(QDir::toNativeSeparators(path), error);
        // Nobody may be there to answer a box when a signal closes the window.
        if (m_closeSignal != 0)
            m_surface->logLine(text);
        else
            m_surface->showError(text);
    }
}

SendType MainWindow::sendTypeFromButtons() const
{
    for (const DownloadPage::SendTypeButton &button : m_downloadPage->sendTypeButtons()) {
        if (button.radio->isChecked())
            return button.type;
    }
    return SendType::Rs232;
}

void MainWindow::applyDelays() { m_link->setDelays(m_settingsPage->delays()); }

DownloadRequest MainWindow::downloadRequest() const
{
    DownloadRequest request;
    // request.port stays empty: each edit of the COM box has moved the port already.
    request.baud = m_ports->baudText();
    request.setFirmware(*m_unitTypes);
    request.sendType = m_ports->sendType();
    request.sysNr = m_downloadPage->sysNrSpinBox->value();
    request.setText = m_downloadPage->sysNrSetEdit->text();
    request.serialField = m_unitInfoPage->serialEdit->text();
    request.autoReset = m_downloadPage->autoResetCheckBox->isChecked();
    request.delays = m_settingsPage->delays();
    request.sameVersionAnswer = PresetAnswer::Ask;
    return request;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A handler waiting for a unit, or a run, is still using the port: stop it, keep
    // the window until it has returned, then close.
    if (m_handlerDepth > 0 || m_downloader->isRunning()) {
        event->ignore();
        if (!m_closePending) {
            qCDebug(lcApp) << "close deferred until the run has ended";
            m_closePending = true;
            m_surface->setQuiet(true);
            if (m_downloader->isRunning())
                m_downloader->stop();
            m_unitInfo->stop();
            m_calendarOps->stop();
            m_clock->setQuitting(true);
            m_closePoll.start();
        }
        return;
    }
    m_closePoll.stop();
    onClosing();
    event->accept();
}

void MainWindow::closeOnSignals(SignalWatcher &watcher)
{
    connect(&watcher, &SignalWatcher::signalReceived, this, [this](int signo) {
        if (m_closeSignal != 0) {
            m_port->close();
            std::_Exit(128 + signo);
        }
        qCInfo(lcApp) << "closing on" << SignalWatcher::signalName(signo);
        m_closeSignal = signo;
        // No box from here on, and the ones open now are answered as their Cancel or
        // No would be, so the handlers that wait on them return and the close goes on.
        m_surface->setQuiet(true);
        closeModalBoxes();
        close();
    });
}

void MainWindow::closeModalBoxes()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget == this || !widget->isVisible() || !widget->isModal())
            continue;
        qCInfo(lcApp) << "closing the open box" << widget->objectName() << widget->windowTitle();
        if (auto *dialog = qobject_cast<QDialog *>(widget))
            dialog->reject();
        else
            widget->close();
    }
}

void MainWindow::finishPendingClose()
{
    if (!m_closePending || m_handlerDepth > 0 || m_downloader->isRunning())
        return;
    m_closePoll.stop();
    QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::onClosing()
{
    m_unitInfoPage->setWriteUnlocked(false);
    dumpCheckedCaptures();
    m_surface->clearActivity();
    m_surface->clearFinal();
    m_savedUnitTypeIndex = m_unitTypes->typeIndex();
    m_savedFileIndex = m_unitTypes->fileIndex();
    saveSettings();
    // The About windows end with the main window.
    for (AboutBox *box : findChildren<AboutBox *>(Qt::FindDirectChildrenOnly))
        box->close();
}

void MainWindow::setSimulatedLine(bool simulated)
{
    setWindowTitle(simulated ? kMainCaption + QStringLiteral(" (simulated line)") : kMainCaption);
}

// A COM number that leads to a pseudo-terminal is a simulated line (molvex-unitsim).
void MainWindow::refreshLineKind()
{
    const QString path = canonicalDevice(devicePathFor(m_machinePaths, m_port->device()));
    setSimulatedLine(path.startsWith(QLatin1String("/dev/pts/")));
}

// ---------------------------------------------------------------- handlers

void MainWindow::runHandler(const std::function<void()> &handler, bool exchange)
{
    if (exchange && busy())
        return;
    ++m_handlerDepth;
    if (exchange) {
        ++m_exchangeDepth;
        refresh();
    }
    try {
        handler();
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "handler failed:" << e.what();
        m_surface->showError(QString::fromLocal8Bit(e.what()));
    }
    if (exchange) {
        --m_exchangeDepth;
        refresh();
    }
    --m_handlerDepth;
    finishPendingClose();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const auto *key = static_cast<QKeyEvent *>(event);
        keyReleased(key->key(), key->modifiers());
    }
    return QMainWindow::eventFilter(watched, event);
}

// The service chord Ctrl+Alt+Insert, exactly: no other modifier, no mouse button.
void MainWindow::keyReleased(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (key == Qt::Key_Insert && held == (Qt::ControlModifier | Qt::AltModifier) &&
        QGuiApplication::mouseButtons() == Qt::NoButton)
        m_unitInfoPage->setWriteUnlocked(true);
}

void MainWindow::onFocusChanged(QWidget *old, QWidget *now)
{
    if (!old || !now || now->window() != this)
        return;
    if (within(m_pager, old) && !within(m_pager, now))
        onPagerExit();
}

void MainWindow::onPagerExit()
{
    m_unitInfoPage->setWriteUnlocked(false);
    applyDelays();
}

void MainWindow::onComTextEdited(const QString &text)
{
    m_ports->setComText(text);
    runHandler([this] { m_ports->applyComNumber(); });
    refreshLineKind();
}

void MainWindow::onSendTypeClicked(SendType type)
{
    runHandler([this, type] {
        m_ports->setSendType(type);
        m_downloader->hideBootUpTime();
    });
}

void MainWindow::onDownloadClicked()
{
    runHandler([this] { m_downloader->start(downloadRequest()); }, true);
}

// "Stop Sending" stays live while a run or an exchange is under way.
void MainWindow::onStopClicked()
{
    runHandler([this] { m_downloader->stop(); });
}

// "Open log dir": writes what the checked captures hold, then shows the folder with the
// desktop's file manager (through Qt, no shell).
void MainWindow::onOpenLogDirClicked()
{
    dumpCheckedCaptures();
    const QUrl url = QUrl::fromLocalFile(QDir::currentPath() + QLatin1Char('/') + kLogDir);
    if (m_openUrl && !m_openUrl(url)) {
        // No file manager to show it: the person is told where the folder is.
        qCDebug(lcApp) << "could not open" << url;
        m_surface->showWarning(QStringLiteral("The log folder is %1").arg(url.toLocalFile()));
    }
}

void MainWindow::runUnitInfo(const std::function<void()> &operation)
{
    runHandler(operation, true);
}

// "Read all resurses": the page offers "Stop reading" while it runs.
void MainWindow::onReadAllClicked()
{
    runUnitInfo([this] {
        m_unitInfoPage->setReadingAll(true);
        const auto done = qScopeGuard([this] {
            m_unitInfoPage->setReadingAll(false);
            m_readAllAt = 0;
            m_readAllOf = 0;
        });
        m_unitInfo->readAllResources();
    });
}

// A button of "Calendar testing": its operation as an exchange handler; a long run's
// progress is hidden again when it is over.
void MainWindow::runCalendar(const std::function<void()> &operation)
{
    runHandler(
        [this, &operation] {
            const auto done = qScopeGuard([this] { m_calendarPage->showRun(0, 0, QString()); });
            operation();
        },
        true);
}

// The grid shows the week of the selector's resource, or nothing when its text names none.
void MainWindow::showCalendarWeek(int index)
{
    if (index < 0) {
        m_calendarPage->showNoWeek();
        return;
    }
    m_calendarPage->showWeek([this, index](int day, int row) {
        const SchedulePeriod &period = m_calendar->at(index, day, calendargrid::periodOfRow(row));
        return row % 2 ? period.from.text : period.to.text;
    });
}

// An edit of either cell of a period stores the whole period; the grid then shows the
// model again (an edit the operations refused disappears).
void MainWindow::onCalendarCellEdited(int day, int row)
{
    const int index = m_calendarPage->selectedResource();
    if (index < 0)
        return;
    const int period = calendargrid::periodOfRow(row);
    const QTableWidget *grid = m_calendarPage->calendarGrid;
    const QString fromText = grid->item(calendargrid::fromRow(period), day)->text();
    const QString toText = grid->item(calendargrid::toRow(period), day)->text();
    runHandler([this, index, day, period, &fromText, &toText] {
        m_calendarOps->storeCellEdit(index, day, period, fromText, toText);
    }, true);
    showCalendarWeek(m_calendarPage->selectedResource());
}

SetpointRows MainWindow::calendarSetpointTexts() const
{
    SetpointRows rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        const CalendarPage::SetpointRow &row = m_calendarPage->setpointRows[i];
        rows[i] = {row.dayEdit->text(), row.nightEdit->text()};
    }
    return rows;
}

// "Send Everything" asks first; Cancel sends nothing and logs nothing.
void MainWindow::onSendEverythingClicked()
{
    runCalendar([this] {
        const QString question = QStringLiteral("This might take a while, sending > 300 requests to the Unit");
        if (m_surface->confirmErrorOkCancel(question))
            m_calendarOps->sendEverything(calendarSetpointTexts());
    });
}

void MainWindow::onExportWeekClicked()
{
    const int index = m_calendarPage->selectedResource();
    if (index < 0)
        return;
    const QString path =
        m_chooseFile(true, QStringLiteral("week_res%1.csv").arg(calendarResourceNumber(index)));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const QByteArray bytes = writeWeekCsv(weekOfResource(*m_calendar, index)).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_surface->showError(QStringLiteral("The week could not be saved in %1: %2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// A week from a file goes into the grid and the model as if typed, with the system
// number of the Sys nr box when it names one, else none: the unit is not asked, as
// nothing is sent.
void MainWindow::onImportWeekClicked()
{
    const int index = m_calendarPage->selectedResource();
    if (index < 0 || busy())
        return;
    const QString path = m_chooseFile(false, QString());
    if (path.isEmpty())
        return;
    QString reason;
    const std::optional<QString> text = readWeekFileText(path, &reason);
    if (!text) {
        m_surface->showError(
            QStringLiteral("The file %1 could not be read: %2").arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    WeekCsvError error;
    const std::optional<WeekTexts> week = readWeekCsv(*text, &error);
    if (!week) {
        m_surface->showError(QStringLiteral("The file %1 holds no week of the calendar (%2); nothing was changed.")
                                 .arg(QDir::toNativeSeparators(path), error.text()));
        return;
    }
    const std::optional<QByteArray> boxCode = calendarBoxCode(m_calendarPage->sysNrEdit->text());
    const bool named = boxCode && *boxCode != "00";
    storeWeek(*m_calendar, index, *week, named ? QString::fromLatin1(*boxCode) : QString());
    showCalendarWeek(index);
}

void MainWindow::onNewUnitType()
{
    runHandler([this] {
        NewUnitTypeDialog dialog(this);
        if (dialog.exec() == QDialog::Accepted)
            m_unitTypes->addType(dialog.unitCode().trimmed(), dialog.unitName());
    });
}

void MainWindow::onDeleteUnitType()
{
    runHandler([this] { m_unitTypes->deleteChosenType(*m_surface); });
}

// "Set delay" shows the page that holds the delays.
void MainWindow::showDelays()
{
    const int index = m_pager->indexOf(m_settingsPage);
    if (m_pager->isTabEnabled(index))
        m_pager->setCurrentIndex(index);
}

void MainWindow::showAbout()
{
    auto *box = new AboutBox(this);
    box->show();
}

// "Scan line": the census in its own dialog; the line is the census's alone while it
// runs, so it does not start during a download or another exchange.
void MainWindow::onScanLine()
{
    if (m_downloader->isRunning() || busy()) {
        QApplication::beep();
        return;
    }
    m_census->setKnownTypes(m_unitTypes->codes());
    ScanDialog dialog(*m_census, *m_unitTypes, this);
    connect(&dialog, &ScanDialog::downloadSetChosen, this, &MainWindow::useDownloadSet);
    dialog.exec();
}

// The units found become the download set: the set text, its send type and the unit type.
void MainWindow::useDownloadSet(const QString &setText, const QString &typeCode)
{
    m_downloadPage->sysNrSetEdit->setText(setText);
    m_downloadPage->bySetRadio->click();
    const int typeIndex = int(m_unitTypes->codes().indexOf(typeCode));
    if (typeIndex >= 0)
        m_downloadPage->unitTypeBox->setCurrentIndex(typeIndex);
}

void MainWindow::onServiceHistory()
{
    HistoryDialog dialog(QDir::current().filePath(kServiceRecordFile), this);
    dialog.exec();
}

void MainWindow::onTerminalWindowToggled()
{
    m_activityLog->setVisible(m_terminalWindowAction->isChecked());
    if (m_activityLog->isVisibleTo(this))
        m_activityLog->scrollToBottom();
}

// "Write to file (Trace.txt)" switches both captures.
void MainWindow::onWriteToFileToggled()
{
    const CaptureState state = captureState(m_writeToFileAction->isChecked());
    m_port->setTraceState(state);
    m_port->setLogState(state);
}

void MainWindow::onComportLogClicked()
{
    m_port->setTraceState(captureState(m_settingsPage->comportLogCheckBox->isChecked()));
}

void MainWindow::onAdvancedComportLogClicked()
{
    m_port->setLogState(captureState(m_settingsPage->advancedComportLogCheckBox->isChecked()));
}

void MainWindow::dumpCheckedCaptures()
{
    if (m_settingsPage->advancedComportLogCheckBox->isChecked())
        m_port->setLogState(CaptureState::Dump);
    if (m_settingsPage->comportLogCheckBox->isChecked())
        m_port->setTraceState(CaptureState::Dump);
}

} // namespace molvex
