/*
 * Builds and runs the main window: a menu bar, a left panel with the two log lists, a tab pager
 * with four pages, and a bottom panel with the COM and baud boxes, boot-up time, elapsed time and
 * progress. The shared FormState m_form carries the visible state: widgets write their values into
 * it, handlers run through runHandler against the Downloader and PortControl, and
 * FormState::changed redraws all widgets from it in refreshFromForm. Closing waits while a handler
 * or run is under way: the stop is requested and a 50 ms poll closes the window once both have
 * ended.
 */
#include "hovedform.h"

#include "aboutform.h"
#include "link/comports.h"
#include "link/serialport.h"
#include "look.h"
#include "newunitform.h"
#include "pages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

// Info is the lowest level on by default, so the qCDebug lines here stay silent unless logging
// rules enable debug.
Q_LOGGING_CATEGORY(lcApp, "molvex.app", QtInfoMsg)

namespace molvex {

namespace {

// The designed client size; placeWindow adds the menu bar's height, and the splitter gives the
// pager what the left panel and handle leave.
constexpr int kClientWidth = 1264;
constexpr int kClientHeight = 756;
// The designed top-left corner, moved by placeWindow when the screen cannot hold the window there.
constexpr QPoint kDesignedPos{137, 231};
constexpr int kLeftPanelWidth = 433;
constexpr int kBottomPanelHeight = 56;

// A label whose text is shown exactly as given (double blanks included).
QLabel *plainLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Each menu entry gets an objectName so it can be found by name.
QAction *action(const QString &text, const char *name, QMenu *menu)
{
    auto *a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
}

// Items are replaced only when setComboItems returns true, then text's index is chosen (-1 when
// absent); if the shown text still differs, e.g. a COM number typed by hand that is not in the
// list, it is put back as edit text so the entry survives the refresh.
void setItemsKeepingText(QComboBox *box, const QStringList &items, const QString &text)
{
    if (setComboItems(box, items))
        box->setCurrentIndex(int(items.indexOf(text)));
    if (box->currentText() != text)
        box->setEditText(text);
}

// True for area itself or any widget inside it; a null w is false.
bool within(const QWidget *area, const QWidget *w)
{
    return w && (w == area || area->isAncestorOf(w));
}

} // namespace

THovedForm::THovedForm(QWidget *parent) : THovedForm(std::make_unique<SerialPort>(), parent) {}

// Komm is made from *m_port and *m_clock, so both must already be set when it is built.
THovedForm::THovedForm(std::unique_ptr<Port> port, QWidget *parent)
    : QMainWindow(parent),
      m_clock(std::make_unique<QtClock>()),
      m_port(std::move(port)),
      m_komm(std::make_unique<Komm>(*m_port, *m_clock))
{
    // URLs open through a replaceable function; AdvGlassButton1Click does nothing with it when it
    // is empty.
    m_openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    buildUi();
    // The surface writes into the two log lists, so buildUi must run before it; port control and
    // downloader need the surface and form, and bindUi needs all of them.
    m_surface = std::make_unique<QtSurface>(Terminal, FinaleTerminal, this);
    m_ports = std::make_unique<PortControl>(*m_port, m_form, *m_surface);
    m_downloader = std::make_unique<Downloader>(*m_komm, *m_ports, m_form, *m_surface);
    bindUi();
    // When start-up throws, the delays are still copied into the link engine before the exception
    // leaves the constructor, and FormCreate is not reached.
    try {
        startUp();
    } catch (...) {
        copyDelays();
        throw;
    }
    copyDelays();
    FormCreate();
}

THovedForm::~THovedForm()
{
    // The application-wide filter and focus connection go first, so no app event reaches a window
    // being torn down.
    qApp->removeEventFilter(this);
    disconnect(qApp, nullptr, this, nullptr);
    // The driver goes before the objects it works on.
    m_downloader.reset();
}

// ---------------------------------------------------------------- building

void THovedForm::buildUi()
{
    setObjectName(QStringLiteral("HovedForm"));
    setWindowTitle(kMainCaption);
    setWindowIcon(programIcon());
    setFont(windowFont());

    buildMenus();

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("HovedFormClient"));
    setCentralWidget(client);

    AdvOfficePager1 = new QTabWidget(client);
    AdvOfficePager1->setObjectName(QStringLiteral("AdvOfficePager1"));
    AdvOfficePager1->setDocumentMode(false);
    // Tab order matters: startUp selects index 0, the download page.
    Downloadpage = new TDownloadPage(AdvOfficePager1);
    ResusPage = new TResusPage(AdvOfficePager1);
    AdvanceSettingsPage = new TAdvanceSettingsPage(AdvOfficePager1);
    CalendarPage = new TCalendarPage(AdvOfficePager1);
    AdvOfficePager1->addTab(Downloadpage, QStringLiteral("Download to Units"));
    AdvOfficePager1->addTab(ResusPage, QStringLiteral("Get/set information from Unit"));
    AdvOfficePager1->addTab(AdvanceSettingsPage, QStringLiteral("Advanced settings"));
    AdvOfficePager1->addTab(CalendarPage, QStringLiteral("Calendar testing"));

    AdvSplitter2 = new QSplitter(Qt::Horizontal, client);
    AdvSplitter2->setObjectName(QStringLiteral("AdvSplitter2"));
    // Neither side can be squeezed to nothing; the left panel also keeps its 220-pixel minimum.
    AdvSplitter2->setChildrenCollapsible(false);
    AdvSplitter2->setHandleWidth(6);
    AdvSplitter2->setContentsMargins(0, 2, 6, 6);
    AdvSplitter2->addWidget(buildLeftPanel());
    AdvSplitter2->addWidget(AdvOfficePager1);
    // Extra width when the window grows goes to the pager, not the log panel.
    AdvSplitter2->setStretchFactor(0, 0);
    AdvSplitter2->setStretchFactor(1, 1);
    // With a 6-pixel handle the pager starts at 1264 - 433 - 6 = 825 pixels.
    AdvSplitter2->setSizes({kLeftPanelWidth, kClientWidth - kLeftPanelWidth - AdvSplitter2->handleWidth()});

    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(AdvSplitter2, 1);
    layout->addWidget(buildBottomPanel());

    // The form's COM items; the port list replaces them at start-up.
    m_form.comBxItems = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                         QStringLiteral("5")};
    // placeWindow reads the menu bar's height, so it runs after buildMenus.
    placeWindow();
}

QWidget *THovedForm::buildLeftPanel()
{
    // Made without a parent; the splitter takes it over when it is added.
    AdvPanel1 = new QFrame;
    AdvPanel1->setObjectName(QStringLiteral("AdvPanel1"));
    AdvPanel1->setFrameShape(QFrame::NoFrame);
    AdvPanel1->setFont(finalLogFont());
    AdvPanel1->setMinimumWidth(220);

    QFont captionFont = windowFont();
    captionFont.setBold(true);
    auto *terminalLabel = plainLabel(QStringLiteral("Unit download information log"), "TerminalLabel", AdvPanel1);
    terminalLabel->setFont(captionFont);
    Terminal = new QListWidget(AdvPanel1);
    Terminal->setObjectName(QStringLiteral("Terminal"));
    Terminal->setFont(activityLogFont());
    // Several activity lines can be selected at once; the finale list allows only one.
    Terminal->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Uniform item sizes spare the list measuring each line, which counts for long logs.
    Terminal->setUniformItemSizes(true);
    Terminal->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *finaleLabel = plainLabel(QStringLiteral("Unit download finale log "), "FinaleTerminalLabel", AdvPanel1);
    finaleLabel->setFont(captionFont);
    FinaleTerminal = new QListWidget(AdvPanel1);
    FinaleTerminal->setObjectName(QStringLiteral("FinaleTerminal"));
    FinaleTerminal->setFont(finalLogFont());
    FinaleTerminal->setSelectionMode(QAbstractItemView::SingleSelection);
    FinaleTerminal->setUniformItemSizes(true);

    auto *layout = new QVBoxLayout(AdvPanel1);
    layout->setContentsMargins(8, 8, 2, 8);
    layout->setSpacing(4);
    layout->addWidget(terminalLabel);
    // The two lists share the height 3 to 2.
    layout->addWidget(Terminal, 3);
    layout->addSpacing(6);
    layout->addWidget(finaleLabel);
    layout->addWidget(FinaleTerminal, 2);
    return AdvPanel1;
}

QWidget *THovedForm::buildBottomPanel()
{
    AdvPanel2 = new QFrame;
    AdvPanel2->setObjectName(QStringLiteral("AdvPanel2"));
    AdvPanel2->setFrameShape(QFrame::StyledPanel);
    AdvPanel2->setFixedHeight(kBottomPanelHeight);
    AdvPanel2->setAutoFillBackground(true);
    QPalette pal = AdvPanel2->palette();
    // The bottom panel's background is a shade darker than the window's.
    pal.setColor(QPalette::Window, pal.color(QPalette::Window).darker(104));
    AdvPanel2->setPalette(pal);

    ComBx = new QComboBox(AdvPanel2);
    ComBx->setObjectName(QStringLiteral("ComBx"));
    // Editable with NoInsert: typed text is never added as an item, it only reaches
    // editTextChanged.
    ComBx->setEditable(true);
    ComBx->setInsertPolicy(QComboBox::NoInsert);
    ComBx->setMinimumWidth(130);
    BaudBox = new QComboBox(AdvPanel2);
    BaudBox->setObjectName(QStringLiteral("BaudBox"));
    BaudBox->setEditable(true);
    BaudBox->setInsertPolicy(QComboBox::NoInsert);
    BaudBox->setMinimumWidth(100);
    Bootuplb = plainLabel(QStringLiteral("Bootup  time"), "Bootuplb", AdvPanel2);
    Bootuptimelb = plainLabel(QString(), "Bootuptimelb", AdvPanel2);
    Bootuptimelb->setMinimumWidth(50);
    Tidlabel = plainLabel(QStringLiteral("0sek"), "Tidlabel", AdvPanel2);
    Tidlabel->setMinimumWidth(60);
    Progress = new QProgressBar(AdvPanel2);
    Progress->setObjectName(QStringLiteral("Progress"));
    // The 3000 maximum holds until the first refresh sets progressMax.
    Progress->setRange(0, 3000);
    Progress->setValue(0);
    Progress->setTextVisible(false);
    Progress->setMinimumWidth(200);

    auto *layout = new QHBoxLayout(AdvPanel2);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("Com no"), "ComNoLabel", AdvPanel2));
    layout->addWidget(ComBx);
    layout->addSpacing(16);
    layout->addWidget(plainLabel(QStringLiteral("Baud rate"), "BaudRateLabel", AdvPanel2));
    layout->addWidget(BaudBox);
    layout->addSpacing(16);
    layout->addWidget(Bootuplb);
    layout->addWidget(Bootuptimelb);
    layout->addSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("Progress time"), "ProgressTimeLabel", AdvPanel2));
    layout->addWidget(Tidlabel);
    layout->addWidget(Progress, 1);
    return AdvPanel2;
}

void THovedForm::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    Fil1 = bar->addMenu(QStringLiteral("File"));
    Fil1->setObjectName(QStringLiteral("Fil1"));
    LagNyUnittype1 = action(QStringLiteral("New unit type"), "LagNyUnittype1", Fil1);
    SlettUnitType1 = action(QStringLiteral("Delete unit type"), "SlettUnitType1", Fil1);
    SetDelays1 = action(QStringLiteral("Set delay"), "SetDelays1", Fil1);
    Fil1->addSeparator();
    Avslutt1 = action(QStringLiteral("Close"), "Avslutt1", Fil1);

    erminal1 = bar->addMenu(QStringLiteral("Terminal"));
    erminal1->setObjectName(QStringLiteral("erminal1"));
    Seterminal1 = action(QStringLiteral("Terminal window"), "Seterminal1", erminal1);
    Seterminal1->setCheckable(true);
    // Starts checked to match the visible activity list.
    Seterminal1->setChecked(true);
    Skrivtiltilfil1 = action(QStringLiteral("Write to file (Trace.txt)"), "Skrivtiltilfil1", erminal1);
    Skrivtiltilfil1->setCheckable(true);
    Skrivtiltilfil1->setChecked(false);

    Om1 = bar->addMenu(QStringLiteral("&Help"));
    Om1->setObjectName(QStringLiteral("Om1"));
    Om2 = action(QStringLiteral("About"), "Om2", Om1);
}

// Client area 1264 x 756 at the designed position, moved inside the screen when the
// screen is too small to hold it there.
void THovedForm::placeWindow()
{
    // The menu bar's height is added so the client area stays 756 high.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    QPoint pos = kDesignedPos;
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        // Each axis is clamped into the available area, e.g. a 1280-wide screen at x 0: min(137,
        // 1280 - 1264 = 16) = 16, so x is 16; a screen narrower than the window puts it at the
        // left edge.
        pos.setX(std::max(avail.left(), std::min(pos.x(), avail.right() + 1 - width())));
        pos.setY(std::max(avail.top(), std::min(pos.y(), avail.bottom() + 1 - height())));
    }
    move(pos);
}

// ---------------------------------------------------------------- binding

void THovedForm::bindUi()
{
    connect(&m_form, &FormState::changed, this, &THovedForm::refreshFromForm);
    Downloadpage->bind(m_form);
    ResusPage->bind(m_form);
    AdvanceSettingsPage->bind(m_form);

    // Bottom panel. Nothing reacts to the baud box: ApplyBaud reads it when it runs.
    connect(ComBx, &QComboBox::editTextChanged, this, &THovedForm::ComBxChange);
    // The baud text is only stored; nothing runs on it.
    connect(BaudBox, &QComboBox::editTextChanged, this, [this](const QString &t) { m_form.baudBoxText = t; });

    // Download page.
    TDownloadPage *p = Downloadpage;
    connect(p->UnitTypeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // UnitTypeBoxChange takes no argument, so the new index goes into the form before it runs.
        m_form.unitTypeIndex = index;
        runHandler([this] { m_downloader->UnitTypeBoxChange(); });
    });
    // The version index is only stored for later use.
    connect(p->FilBox, &QComboBox::currentIndexChanged, this, [this](int index) { m_form.filIndex = index; });
    // clicked, not toggled, so radio states set in a refresh start no handler.
    connect(p->Rs485Sys, &QRadioButton::clicked, this, [this] { sendTypeClick(st_sys485); });
    connect(p->Rs485ManySys, &QRadioButton::clicked, this, [this] { sendTypeClick(st_manySys485); });
    connect(p->Rs485Serie, &QRadioButton::clicked, this, [this] { sendTypeClick(st_Serie485); });
    connect(p->Rs232, &QRadioButton::clicked, this, [this] { sendTypeClick(st_232); });
    connect(p->AutoReset, &QCheckBox::clicked, this, [this](bool checked) {
        m_form.autoReset = checked;
        runHandler([this] { m_downloader->AutoResetClick(); });
    });
    // Passed as an exchange: the click is dropped while busy() reports true.
    connect(p->LastBtn, &QPushButton::clicked, this,
            [this] { runHandler([this] { m_downloader->LastBtnClick(); }, true); });
    // "Stop Sending" stays live while a run or an exchange is under way.
    connect(p->StoppBt, &QPushButton::clicked, this, [this] { runHandler([this] { m_downloader->StoppBtClick(); }); });
    // Runs directly, not inside runHandler.
    connect(p->AdvGlassButton1, &QPushButton::clicked, this, &THovedForm::AdvGlassButton1Click);

    // Advanced settings: the capture switches.
    connect(AdvanceSettingsPage->LogCheckBox, &QCheckBox::clicked, this, &THovedForm::LogCheckBoxClick);
    connect(AdvanceSettingsPage->AdvanceCheckBox, &QCheckBox::clicked, this, &THovedForm::AdvanceCheckBoxClick);

    // Menus.
    connect(LagNyUnittype1, &QAction::triggered, this, &THovedForm::LagNyUnittype1Click);
    connect(SlettUnitType1, &QAction::triggered, this, &THovedForm::SlettUnitType1Click);
    connect(SetDelays1, &QAction::triggered, this, &THovedForm::SetDelays1Click);
    connect(Avslutt1, &QAction::triggered, this, &THovedForm::Avslutt1Click);
    connect(Seterminal1, &QAction::triggered, this, &THovedForm::Seterminal1Click);
    connect(Skrivtiltilfil1, &QAction::triggered, this, &THovedForm::Skrivtiltilfil1Click);
    connect(Om2, &QAction::triggered, this, &THovedForm::Om2Click);

    // The port's line, status and modem events beep; a lost device is noted for developers.
    connect(m_port.get(), &Port::beepRequested, this, [] { QApplication::beep(); });
    connect(m_port.get(), &Port::lost, this,
            [](const QString &reason) { qCWarning(lcApp) << "port lost:" << reason; });

    // The send-type group is enabled by isRunning, so the end of a run needs a refresh, and a
    // deferred close may now go ahead.
    connect(m_downloader.get(), &Downloader::runEnded, this, [this] {
        refreshFromForm();
        finishPendingClose();
    });

    // The service chord works whichever control has the focus; leaving the pager
    // commits the delays.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &THovedForm::focusChanged);

    // How often a deferred close checks whether the handler or run has ended.
    m_closePoll.setInterval(50);
    connect(&m_closePoll, &QTimer::timeout, this, &THovedForm::finishPendingClose);
}

void THovedForm::refreshFromForm()
{
    // The blockers keep the refill from firing editTextChanged, which would store texts and run
    // ComBxChange during a redraw.
    const QSignalBlocker blockCom(ComBx);
    const QSignalBlocker blockBaud(BaudBox);
    setItemsKeepingText(ComBx, m_form.comBxItems, m_form.comBxText);
    setItemsKeepingText(BaudBox, m_form.baudBoxItems, m_form.baudBoxText);
    BaudBox->setEnabled(m_form.baudBoxEnabled);
    Bootuplb->setVisible(m_form.bootupVisible);
    Bootuptimelb->setVisible(m_form.bootupVisible);
    // Labels are set only when their text differs.
    if (Bootuptimelb->text() != m_form.bootuptimelb)
        Bootuptimelb->setText(m_form.bootuptimelb);
    if (Tidlabel->text() != m_form.tidlabel)
        Tidlabel->setText(m_form.tidlabel);
    Progress->setMaximum(m_form.progressMax);
    // The value stays within 0 to progressMax, e.g. 3500 with a maximum of 3000 shows full.
    Progress->setValue(std::clamp(m_form.progressValue, 0, m_form.progressMax));

    Downloadpage->refresh(m_form, busy());
    // The run reads the send type as it goes: it stays as chosen until the run is over.
    Downloadpage->ComTypeGroup->setEnabled(!m_downloader->isRunning());
    ResusPage->refresh(m_form, busy());
    AdvanceSettingsPage->refresh(m_form);
    // The two tabs follow the form's tabsEnabled together.
    AdvOfficePager1->setTabEnabled(AdvOfficePager1->indexOf(ResusPage), m_form.tabsEnabled);
    AdvOfficePager1->setTabEnabled(AdvOfficePager1->indexOf(AdvanceSettingsPage), m_form.tabsEnabled);
}

// ---------------------------------------------------------------- start and close

void THovedForm::startUp()
{
    // The calendar starts blank with its page.
    m_komm->NextSendTime = m_clock->monoMs();
    // The calendar's date and time pickers start at now with its page.
    m_form.autoReset = false;
    m_form.filliste.clear();
    m_form.filBoxItems.clear();
    m_form.filIndex = -1;
    m_form.unitTypeIndex = -1;
    // value() gives an empty string when the list holds too few items.
    m_form.comBxText = m_form.comBxItems.value(0);
    m_form.baudBoxText = m_form.baudBoxItems.value(3);
    m_form.unitTypeNames.clear();
    m_form.uStreng.clear();
    // The driver starts idle, its wait at now and no repeats counted.
    m_form.comBxItems = ListComPorts();
    m_form.comBxText.clear();
    m_FilInd = -1;
    m_UnitInd = -1;
    // Fills unitTypeNames, which the index check below depends on.
    m_downloader->buildUnitTypes();
    // The settings file restores the window here.
    if (AdvanceSettingsPage->AdvanceCheckBox->isChecked())
        m_port->setLogState(CaptureState::On);
    if (AdvanceSettingsPage->LogCheckBox->isChecked())
        m_port->setTraceState(CaptureState::On);
    // A stored index is kept only inside the list, else -1, e.g. 5 with three names gives -1.
    m_form.unitTypeIndex = m_UnitInd < int(m_form.unitTypeNames.size()) ? m_UnitInd : -1;
    m_downloader->UnitTypeBoxChange();
    // The version index is checked only after UnitTypeBoxChange has run for the chosen type.
    m_form.filIndex = m_FilInd < int(m_form.filBoxItems.size()) ? m_FilInd : -1;
    m_form.progressValue = 0;
    m_komm->StopRequested = false;
    // The link engine has held the port since it was made.
    AdvOfficePager1->setCurrentIndex(0);
    // The send type is derived from the four button flags before it is applied.
    m_form.sendtype = PortControl::sendTypeFromButtons(m_form);
    m_ports->ApplySendType();
    refreshLineKind();
    // One notify at the end redraws the window from the finished state.
    m_form.notify();
}

// The link engine uses copies of the three delays, taken at start and when the focus
// leaves the pager.
void THovedForm::copyDelays()
{
    m_komm->SendDelayMs = m_form.sendTid;
    m_komm->RepeatDelayMs = m_form.repittid;
    m_komm->ReturnDelaySetting = m_form.retDelayEd;
}

void THovedForm::FormCreate() { EnsureDir(QStringLiteral("log")); }

void THovedForm::EnsureDir(const QString &path)
{
    // mkpath also makes missing parents; the path is relative to the current directory.
    if (!QDir(path).exists())
        QDir().mkpath(path);
}

void THovedForm::closeEvent(QCloseEvent *event)
{
    // A handler waiting for a unit, or a run, is still using the port and the model:
    // stop it, keep the window until it has returned, then close.
    if (m_handlerDepth > 0 || m_downloader->isRunning()) {
        event->ignore();
        // Only the first refused close sets up the stop; later ones just wait.
        if (!m_closePending) {
            qCDebug(lcApp) << "close deferred until the run has ended";
            m_closePending = true;
            m_surface->setQuiet(true);
            m_komm->StopRequested = true;
            if (m_downloader->isRunning())
                m_downloader->StoppBtClick();
            m_clock->setQuitting(true);
            m_closePoll.start();
        }
        return;
    }
    // Stops the poll so a deferred close does not run twice.
    m_closePoll.stop();
    FormClose();
    event->accept();
}

void THovedForm::finishPendingClose()
{
    // Returns while any of the three conditions still holds.
    if (!m_closePending || m_handlerDepth > 0 || m_downloader->isRunning())
        return;
    m_closePoll.stop();
    // Queued with a zero-delay timer so the close runs after the current handler or signal has
    // unwound.
    QTimer::singleShot(0, this, [this] { close(); });
}

void THovedForm::FormClose()
{
    ResusPage->setWriteUnlocked(false);
    dumpCheckedCaptures();
    m_surface->clearActivity();
    m_surface->clearFinal();
    // The current indices are kept as the values to store.
    m_UnitInd = m_form.unitTypeIndex;
    m_FilInd = m_form.filIndex;
    // The settings file is written here.
    // The About windows end with the main window.
    for (TOMBox *box : findChildren<TOMBox *>(Qt::FindDirectChildrenOnly))
        box->close();
}

void THovedForm::Avslutt1Click() { close(); }

void THovedForm::setSimulatedLine(bool simulated)
{
    m_simulated = simulated;
    // The title shows whether the line is simulated.
    setWindowTitle(simulated ? kMainCaption + QStringLiteral(" (simulated line)") : kMainCaption);
}

// ---------------------------------------------------------------- handlers

void THovedForm::runHandler(const std::function<void()> &handler, bool exchange)
{
    // Exchanges are dropped when busy() reports true; other handlers always run.
    if (exchange && busy())
        return;
    // Counts nested handlers, e.g. one waiting in a modal dialog, which closeEvent checks.
    ++m_handlerDepth;
    if (exchange) {
        ++m_exchangeDepth;
        // Refreshes around an exchange so locked controls show its start and end.
        refreshFromForm();
    }
    try {
        handler();
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "handler failed:" << e.what();
        m_surface->showError(QString::fromLocal8Bit(e.what()));
    }
    if (exchange) {
        --m_exchangeDepth;
        refreshFromForm();
    }
    --m_handlerDepth;
    // Each handler's return gives a deferred close its chance.
    finishPendingClose();
}

bool THovedForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only key releases from widgets of this window go to FormKeyUp; the event still passes on.
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const auto *key = static_cast<QKeyEvent *>(event);
        FormKeyUp(key->key(), key->modifiers());
    }
    return QMainWindow::eventFilter(watched, event);
}

// The service chord Ctrl+Alt+Insert, exactly: no other modifier, no mouse button.
void THovedForm::FormKeyUp(int key, Qt::KeyboardModifiers shift)
{
    // The keypad flag is removed so Insert on the keypad also counts, e.g. Ctrl+Alt+keypad Insert
    // matches.
    const Qt::KeyboardModifiers held = shift & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (key == Qt::Key_Insert && held == (Qt::ControlModifier | Qt::AltModifier) &&
        QGuiApplication::mouseButtons() == Qt::NoButton)
        ResusPage->setWriteUnlocked(true);
}

void THovedForm::focusChanged(QWidget *old, QWidget *now)
{
    // Focus moves to or from nothing, or into another window, are ignored.
    if (!old || !now || now->window() != this)
        return;
    // Only leaving the pager for a widget outside it counts.
    if (within(AdvOfficePager1, old) && !within(AdvOfficePager1, now))
        AdvOfficePager1Exit();
}

void THovedForm::AdvOfficePager1Exit()
{
    ResusPage->setWriteUnlocked(false);
    copyDelays();
}

void THovedForm::Om2Click()
{
    // A modeless box owned by the window; FormClose closes it.
    auto *box = new TOMBox(this);
    box->show();
}

void THovedForm::LagNyUnittype1Click()
{
    runHandler([this] {
        // The modal dialog runs inside a handler, so a close waits while it is open.
        TNewUnitForm dialog(this);
        // The unit code is trimmed before it is added.
        if (dialog.exec() == QDialog::Accepted)
            m_downloader->addUnitType(dialog.unitCode().trimmed(), dialog.unitName());
    });
}

void THovedForm::SlettUnitType1Click()
{
    runHandler([this] { m_downloader->deleteUnitType(); });
}

// "Set delay" shows the page that holds the delays.
void THovedForm::SetDelays1Click()
{
    const int index = AdvOfficePager1->indexOf(AdvanceSettingsPage);
    // A disabled tab is not selected.
    if (AdvOfficePager1->isTabEnabled(index))
        AdvOfficePager1->setCurrentIndex(index);
}

void THovedForm::Seterminal1Click()
{
    Terminal->setVisible(Seterminal1->isChecked());
    // Scrolls only when the list is shown.
    if (Terminal->isVisibleTo(this))
        Terminal->scrollToBottom();
}

void THovedForm::Skrivtiltilfil1Click()
{
    // The menu switches trace and log together.
    const CaptureState state = Skrivtiltilfil1->isChecked() ? CaptureState::On : CaptureState::Off;
    m_port->setTraceState(state);
    m_port->setLogState(state);
}

void THovedForm::LogCheckBoxClick()
{
    m_port->setTraceState(AdvanceSettingsPage->LogCheckBox->isChecked() ? CaptureState::On : CaptureState::Off);
}

void THovedForm::AdvanceCheckBoxClick()
{
    m_port->setLogState(AdvanceSettingsPage->AdvanceCheckBox->isChecked() ? CaptureState::On : CaptureState::Off);
}

void THovedForm::dumpCheckedCaptures()
{
    // Dumps only the captures whose boxes are checked.
    if (AdvanceSettingsPage->AdvanceCheckBox->isChecked())
        m_port->setLogState(CaptureState::Dump);
    if (AdvanceSettingsPage->LogCheckBox->isChecked())
        m_port->setTraceState(CaptureState::Dump);
}

// "Open log dir": writes what the checked captures hold, then shows the folder with the
// desktop's file manager (through Qt, no shell).
void THovedForm::AdvGlassButton1Click()
{
    dumpCheckedCaptures();
    // The same relative log folder FormCreate makes, under the current directory.
    const QUrl url = QUrl::fromLocalFile(QDir::currentPath() + QStringLiteral("/log"));
    if (m_openUrl && !m_openUrl(url))
        qCDebug(lcApp) << "could not open" << url;
}

void THovedForm::ComBxChange(const QString &text)
{
    // The text is stored before the handler reads it; the line kind is checked afterwards, also
    // after a caught failure.
    m_form.comBxText = text;
    runHandler([this] { m_ports->ApplyComNumber(); });
    refreshLineKind();
}

void THovedForm::refreshLineKind()
{
    // A COM number that leads to a pseudo-terminal is a simulated line (molvex-unitsim).
    const QString path = canonicalDevice(devicePathFor(m_port->device()));
    // The device path after canonicalDevice decides the simulated title.
    setSimulatedLine(path.startsWith(QLatin1String("/dev/pts/")));
}

void THovedForm::sendTypeClick(TSendType type)
{
    // Exactly one flag is set, matching the clicked radio button.
    m_form.rs485Sys = type == st_sys485;
    m_form.rs485ManySys = type == st_manySys485;
    m_form.rs485Serie = type == st_Serie485;
    m_form.rs232 = type == st_232;
    m_form.sendtype = type;
    runHandler([this] { m_ports->ApplySendType(); });
}

} // namespace molvex
