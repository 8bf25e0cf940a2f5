/*
 * Builds the "Calendar testing" page. The top bar has the Sys nr box, the action buttons, an
 * editable resource selector and the delay. The left column holds the values grid, the clock
 * pickers and the run bar. The right column holds the week grid, the single-period panel and one
 * setpoint row per resource. The widgets are views only: clicks become the page's signals, and the
 * controller pushes content back through showWeek, showNoWeek, showValue and showRun. Cell edit
 * rights live in the item flags, which showWeek, showNoWeek and setBusy switch with the grid's
 * signals blocked, so that text set by code never looks like an edit.
 */
#include "calendarpage.h"

#include "calendar/calendarmodel.h"
#include "keyboard.h"
#include "look.h"
#include "settingsfile.h"
#include "widgethelpers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace molvex {

namespace {

// Every grid row is this tall, and fitHeight sizes each grid to exactly its rows from this value.
constexpr int kRowHeight = 22;
// Title cells are enabled but neither selectable nor editable. Editable cells take text. Shown
// cells can be selected but not edited.
constexpr Qt::ItemFlags kFixedFlags = Qt::ItemIsEnabled;
constexpr Qt::ItemFlags kEditFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
constexpr Qt::ItemFlags kShownFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;

QLineEdit *boxEdit(const char *name, int width, QWidget *parent)
{
    auto *edit = named(new QLineEdit(parent), name);
    edit->setFixedWidth(width);
    return edit;
}

// A grid with fixed rows of kRowHeight and no headers of its own: the title row and
// column are cells, as the person knows them, with the grid's titles and edit rule.
QTableWidget *titledGrid(int rows, int cols, const char *name, QWidget *parent,
                         QString (*title)(int row, int column), bool (*canEdit)(int row, int column))
{
    auto *grid = named(new QTableWidget(rows, cols, parent), name);
    grid->horizontalHeader()->setVisible(false);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing on a selected cell start editing it at once.
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    leaveGridOnTab(grid);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Title cells take the button brush so they look like headers.
    const QBrush fixedBrush = grid->palette().brush(QPalette::Button);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            auto *item = new QTableWidgetItem(title(row, col));
            // Row 0 and column 0 are titles whatever canEdit says. canEdit decides only for the
            // data cells.
            if (row == 0 || col == 0) {
                item->setFlags(kFixedFlags);
                item->setBackground(fixedBrush);
            } else {
                item->setFlags(canEdit(row, col) ? kEditFlags : kShownFlags);
            }
            grid->setItem(row, col, item);
        }
    }
    return grid;
}

void fitHeight(QTableWidget *grid)
{
    // Height is rows × 22 plus the frame at top and bottom. With scroll bars off, this shows every
    // row with no slack.
    grid->setFixedHeight(grid->rowCount() * kRowHeight + 2 * grid->frameWidth());
}

QLabel *captionAbove(const QString &text, const char *name, QWidget *parent)
{
    auto *label = plainLabel(text, name, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    return label;
}

} // namespace

CalendarPage::CalendarPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CalendarPage"));

    auto *left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(buildValuesGrid());
    left->addLayout(buildClock());
    left->addSpacing(8);
    left->addLayout(buildRunBar());
    left->addStretch();

    auto *right = new QVBoxLayout;
    right->setSpacing(8);
    right->addWidget(buildCalendarGrid());
    right->addWidget(buildSinglePanel());
    right->addWidget(buildSetpointPanel(), 0, Qt::AlignLeft);
    right->addStretch();

    auto *columns = new QHBoxLayout;
    columns->setSpacing(14);
    columns->addLayout(left);
    columns->addLayout(right, 1);

    auto *layout = new QVBoxLayout(scrolledContents(this));
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    layout->addLayout(buildTopBar());
    layout->addLayout(columns, 1);

    // The tab chain follows the list that tabOrder returns.
    chainTabOrder(tabOrder());
    // The run bar starts hidden until a run reports progress.
    showRun(0, 0, QString());
    // Both typing in the selector and picking an item recompute the selection.
    // onResourceTextChanged drops the repeats.
    connect(m_resourceSelector, &QComboBox::editTextChanged, this, &CalendarPage::onResourceTextChanged);
    connect(m_resourceSelector, &QComboBox::currentIndexChanged, this, &CalendarPage::onResourceTextChanged);
    connect(m_calendarGrid, &QTableWidget::cellChanged, this, &CalendarPage::onGridCellChanged);
    bindSignals();
}

void CalendarPage::bindSignals()
{
    connect(m_sysNrEdit, &QLineEdit::textChanged, this, &CalendarPage::sysNrEdited);
    connect(m_delayEdit, &QLineEdit::textChanged, this, &CalendarPage::delayEdited);
    // Each button's click is forwarded to a page signal. The clicked flag is dropped, since the
    // signals take no arguments.
    const std::pair<QPushButton *, void (CalendarPage::*)()> buttons[] = {
        {m_readAllValuesButton, &CalendarPage::readAllValuesRequested},
        {m_writeCalendarButton, &CalendarPage::writeCalendarRequested},
        {m_sendEverythingButton, &CalendarPage::sendEverythingRequested},
        {m_exportWeekButton, &CalendarPage::exportWeekRequested},
        {m_importWeekButton, &CalendarPage::importWeekRequested},
        {m_stopButton, &CalendarPage::stopRequested},
        {m_setTimeButton, &CalendarPage::setTimeRequested},
        {m_sendSingleButton, &CalendarPage::sendSingleRequested},
        {m_sendAllSetpointsButton, &CalendarPage::sendAllSetpointsRequested},
        {m_resetAllSetpointsButton, &CalendarPage::resetAllSetpointsRequested},
    };
    for (const auto &[button, signal] : buttons)
        connect(button, &QPushButton::clicked, this, signal);
    // Each setpoint row's buttons emit with that row's resource number, not its index.
    for (const SetpointRow &row : m_setpointRows) {
        connect(row.sendButton, &QPushButton::clicked, this,
                [this, resource = row.resource] { emit sendSetpointRequested(resource); });
        connect(row.resetButton, &QPushButton::clicked, this,
                [this, resource = row.resource] { emit resetSetpointRequested(resource); });
    }
}

QLayout *CalendarPage::buildTopBar()
{
    m_sysNrEdit = boxEdit("edtCalendarSysNr", 48, this);
    m_readAllValuesButton = plainButton(QStringLiteral("Read all values"), "btnCalendarReadAllValues", this);
    m_writeCalendarButton = plainButton(QStringLiteral("Write calendar"), "btnCalendarWriteToUnit", this);
    m_resourceSelector = named(new QComboBox(this), "cmbCalendarSelectResource");
    m_resourceSelector->setEditable(true);
    // NoInsert keeps typed text out of the list, so a text that names no resource makes
    // selectedResource return -1.
    m_resourceSelector->setInsertPolicy(QComboBox::NoInsert);
    for (int index = 0; index < kResourceCount; ++index)
        m_resourceSelector->addItem(calendarResourceCaption(index));
    m_resourceSelector->setCurrentIndex(0);
    m_resourceSelector->setMinimumWidth(110);
    m_delayEdit = boxEdit("edtCalendarDelay", 60, this);
    m_delayEdit->setText(QStringLiteral("0"));
    m_delayEdit->setAlignment(Qt::AlignRight);
    // The delay accepts up to six digits, and an empty box is also accepted.
    const QRegularExpression digits(QStringLiteral("[0-9]{0,6}"));
    m_delayEdit->setValidator(new QRegularExpressionValidator(digits, m_delayEdit));
    m_sendEverythingButton = plainButton(QStringLiteral("Send Everything"), "btnCalendarSendEverything", this);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    bar->addWidget(plainLabel(QStringLiteral("Sys nr:"), "lblCalendarSysNr", this));
    bar->addWidget(m_sysNrEdit);
    bar->addSpacing(6);
    bar->addWidget(m_readAllValuesButton);
    bar->addWidget(m_writeCalendarButton);
    bar->addWidget(m_resourceSelector);
    bar->addSpacing(6);
    bar->addWidget(plainLabel(QStringLiteral("Delay:"), "lblCalendarDelay", this));
    bar->addWidget(m_delayEdit);
    bar->addSpacing(6);
    bar->addWidget(m_sendEverythingButton);
    bar->addStretch();
    return bar;
}

QWidget *CalendarPage::buildCalendarGrid()
{
    // Editable once a week is shown (showWeek).
    m_calendarGrid = titledGrid(kGridRows, kGridCols, "griCalendar", this, calendargrid::headerText,
                              [](int, int) { return false; });
    m_calendarGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_calendarGrid->horizontalHeader()->setDefaultSectionSize(62);
    // Width is 62 per column plus the frame on both sides, so with scroll bars off all columns fit
    // exactly.
    m_calendarGrid->setFixedWidth(kGridCols * 62 + 2 * m_calendarGrid->frameWidth());
    fitHeight(m_calendarGrid);
    return m_calendarGrid;
}

QWidget *CalendarPage::buildValuesGrid()
{
    // Only the Write String of the resources takes text; nothing reads it.
    m_valuesGrid = titledGrid(kValuesRows, kValuesCols, "griUnitResources", this, valuesgrid::headerText,
                            valuesgrid::canEdit);
    m_valuesGrid->setColumnWidth(0, 84);
    m_valuesGrid->setColumnWidth(1, 92);
    m_valuesGrid->setColumnWidth(2, 92);
    // The grid is exactly as wide as its three fixed columns plus the frame.
    m_valuesGrid->setFixedWidth(84 + 92 + 92 + 2 * m_valuesGrid->frameWidth());
    fitHeight(m_valuesGrid);
    return m_valuesGrid;
}

QLayout *CalendarPage::buildClock()
{
    m_datePicker = named(new QDateEdit(this), "datCalendarSetDatePicker");
    m_datePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_datePicker->setCalendarPopup(true);
    m_timePicker = named(new QTimeEdit(this), "datCalendarSetTimePicker");
    m_timePicker->setDisplayFormat(QStringLiteral("HH:mm"));
    m_setTimeButton = plainButton(QStringLiteral("Set time"), "btnCalendarSetTime", this);
    // The pickers start at the present time.
    showPresentTime();
    // Only the person's changes reach these: showPresentTime blocks the signals.
    connect(m_datePicker, &QDateEdit::dateChanged, this, [this] { m_clockPicked = true; });
    connect(m_timePicker, &QTimeEdit::timeChanged, this, [this] { m_clockPicked = true; });

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_datePicker);
    row->addWidget(m_timePicker);
    row->addWidget(m_setTimeButton);
    row->addStretch();
    return row;
}

// Replaces the time source. The pickers are refreshed only while the person has not set a date or
// time.
void CalendarPage::setPresentClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    if (!m_clockPicked)
        showPresentTime();
}

void CalendarPage::showPresentTime()
{
    // The blockers stop these changes from firing dateChanged and timeChanged, which would set
    // m_clockPicked.
    const QSignalBlocker dateBlocker(m_datePicker);
    const QSignalBlocker timeBlocker(m_timePicker);
    const QDateTime now = m_now();
    m_datePicker->setDate(now.date());
    m_timePicker->setTime(now.time());
}

// Each time the page is shown, the pickers move to the present until the person changes one. From
// then on, the person's choice stays.
void CalendarPage::showEvent(QShowEvent *event)
{
    if (!m_clockPicked)
        showPresentTime();
    QWidget::showEvent(event);
}

// The progress of "Write calendar" and "Send Everything", with the way out of them;
// then the week's file.
QLayout *CalendarPage::buildRunBar()
{
    m_runProgress = named(new QProgressBar(this), "prgCalendarRun");
    m_runProgress->setTextVisible(false);
    m_runProgressLabel = plainLabel(QString(), "lblCalendarRun", this);
    m_stopButton = plainButton(QStringLiteral("Stop"), "btnCalendarStop", this);
    m_exportWeekButton = plainButton(QStringLiteral("Export week..."), "btnCalendarExportWeek", this);
    m_exportWeekButton->setToolTip(QStringLiteral("Save the selected resource's week as a CSV file"));
    m_importWeekButton = plainButton(QStringLiteral("Import week..."), "btnCalendarImportWeek", this);
    m_importWeekButton->setToolTip(QStringLiteral("Fill the selected resource's week from a CSV file (nothing is sent)"));
    // These three widgets keep their space when hidden, so the layout does not shift when a run
    // starts or ends.
    for (QWidget *w : {static_cast<QWidget *>(m_runProgress), static_cast<QWidget *>(m_runProgressLabel),
                       static_cast<QWidget *>(m_stopButton)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    auto *files = new QHBoxLayout;
    files->setSpacing(8);
    files->addWidget(m_exportWeekButton);
    files->addWidget(m_importWeekButton);
    files->addStretch();
    auto *run = new QHBoxLayout;
    run->setSpacing(8);
    run->addWidget(m_runProgress, 1);
    run->addWidget(m_stopButton);

    auto *box = new QVBoxLayout;
    box->setSpacing(6);
    box->addLayout(files);
    box->addSpacing(6);
    box->addWidget(m_runProgressLabel);
    box->addLayout(run);
    return box;
}

QWidget *CalendarPage::buildSinglePanel()
{
    auto *panel = named(new QWidget(this), "pnlCalendarSingle");
    m_singleSysNrEdit = boxEdit("edtCalendarSingleSysNr", 44, panel);
    m_singleResEdit = boxEdit("edtCalendarSingleRnr", 44, panel);
    m_singleDayEdit = boxEdit("edtCalendarSingleDay", 44, panel);
    m_singlePeriodEdit = boxEdit("edtCalendarSingleSchedule", 56, panel);
    m_singleFromHourEdit = boxEdit("edtCalendarSingleFromHoure", 36, panel);
    m_singleFromMinuteEdit = boxEdit("edtCalendarSingleFromMinute", 36, panel);
    m_singleToHourEdit = boxEdit("edtCalendarSingleToHoure", 36, panel);
    m_singleToMinuteEdit = boxEdit("edtCalendarSingleToMinute", 36, panel);
    m_sendSingleButton = plainButton(QStringLiteral("Send single"), "BitBtn2", panel);

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    // A caption spans the columns of its box's edits, and the edits sit in the row below it.
    struct Box {
        const char *caption;
        const char *captionName;
        QList<QLineEdit *> edits;
    };
    const Box boxes[] = {{"Sys nr", "lblCalendarSingleSysNr", {m_singleSysNrEdit}},
                         {"Res Nr", "lblCalendarSingleRnr", {m_singleResEdit}},
                         {"Day", "lblCalendarSingleDay", {m_singleDayEdit}},
                         {"Schedule", "lblCalendarSingleSchedule", {m_singlePeriodEdit}},
                         {"From", "lblCalendarSingleFrom", {m_singleFromHourEdit, m_singleFromMinuteEdit}},
                         {"From", "lblCalendarSingleTo", {m_singleToHourEdit, m_singleToMinuteEdit}}};
    int col = 0;
    // col advances once per edit. The four single boxes take columns 0 to 3, the two paired boxes
    // take 4 to 7, the button takes column 8, and column 9 stretches.
    for (const Box &box : boxes) {
        grid->addWidget(captionAbove(QLatin1String(box.caption), box.captionName, panel), 0, col,
                        1, int(box.edits.size()));
        for (QLineEdit *edit : box.edits)
            grid->addWidget(edit, 1, col++);
    }
    grid->addWidget(m_sendSingleButton, 1, col);
    grid->setColumnStretch(col + 1, 1);
    return panel;
}

QWidget *CalendarPage::buildSetpointPanel()
{
    m_setpointPanel = named(new QWidget(this), "pnlCalendarSetpoints");
    QFont fixed = activityLogFont();
    fixed.setPixelSize(13);
    auto *grid = new QGridLayout(m_setpointPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < kResourceCount; ++i) {
        // The resource number feeds row.resource and also suffixes each widget's name. For
        // example, number n gives "edtCalendarSetPointDayRes" followed by n.
        const int n = calendarResourceNumber(i).toInt();
        const QByteArray suffix = QByteArray::number(n);
        auto name = [&suffix](const char *stem) { return QByteArray(stem + suffix); };
        SetpointRow &row = m_setpointRows[size_t(i)];
        row.resource = n;
        row.label = plainLabel(QStringLiteral("Res nr %1").arg(n), name("lblCalendarSetpointRes"), m_setpointPanel);
        row.dayEdit = boxEdit(name("edtCalendarSetPointDayRes"), 76, m_setpointPanel);
        row.nightEdit = boxEdit(name("edtCalendarSetPointNightRes"), 76, m_setpointPanel);
        for (QLineEdit *edit : {row.dayEdit, row.nightEdit}) {
            edit->setAlignment(Qt::AlignRight);
            edit->setFont(fixed);
        }
        row.sendButton = plainButton(QStringLiteral("Send"), name("btnCalendarSetPointSendRes"), m_setpointPanel);
        row.resetButton = plainButton(QStringLiteral("Reset"), name("btnCalendarSetPointResetRes"), m_setpointPanel);
        grid->addWidget(row.label, i, 0);
        grid->addWidget(row.dayEdit, i, 1);
        grid->addWidget(row.nightEdit, i, 2);
        grid->addWidget(row.sendButton, i, 3);
        grid->addWidget(row.resetButton, i, 4);
    }
    m_sendAllSetpointsButton = plainButton(QStringLiteral("Send all"), "btnCalendarSetPointSendAll", m_setpointPanel);
    m_resetAllSetpointsButton = plainButton(QStringLiteral("Reset all"), "btnCalendarSetPointResetAll", m_setpointPanel);
    // "Send all" and "Reset all" sit one row below the last resource, under the per-row Send and
    // Reset columns.
    grid->addWidget(m_sendAllSetpointsButton, kResourceCount, 3);
    grid->addWidget(m_resetAllSetpointsButton, kResourceCount, 4);
    grid->setColumnMinimumWidth(0, 74);
    return m_setpointPanel;
}

// Tab follows the layout: the top bar, the left column (values, clock, the week's file,
// the run), then the right one (the week, one period, the setpoints row by row).
QList<QWidget *> CalendarPage::tabOrder() const
{
    QList<QWidget *> order{m_sysNrEdit,         m_readAllValuesButton, m_writeCalendarButton, m_resourceSelector,
                           m_delayEdit,         m_sendEverythingButton, m_valuesGrid,         m_datePicker,
                           m_timePicker,        m_setTimeButton,       m_exportWeekButton,    m_importWeekButton,
                           m_stopButton,        m_calendarGrid,        m_singleSysNrEdit,     m_singleResEdit,
                           m_singleDayEdit,     m_singlePeriodEdit,    m_singleFromHourEdit,  m_singleFromMinuteEdit,
                           m_singleToHourEdit,  m_singleToMinuteEdit,  m_sendSingleButton};
    // The setpoint widgets follow in row order, each row's day, night, Send and Reset in turn.
    for (const SetpointRow &row : m_setpointRows)
        order << row.dayEdit << row.nightEdit << row.sendButton << row.resetButton;
    order << m_sendAllSetpointsButton << m_resetAllSetpointsButton;
    return order;
}

QList<QLineEdit *> CalendarPage::edits() const
{
    QList<QLineEdit *> out;
    // Only edits whose names start with "edtCalendar" are kept. That prefix is what saveSettings
    // and restoreSettings key on.
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        // Not the inner editors of the selector and the pickers.
        if (edit->objectName().startsWith(QLatin1String("edtCalendar")))
            out << edit;
    }
    return out;
}

int CalendarPage::selectedResource() const
{
    // Matches the typed text exactly and case-sensitively against the list items. Any other text,
    // for example one with a trailing space, gives -1.
    return m_resourceSelector->findText(m_resourceSelector->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void CalendarPage::selectResource(int index)
{
    // An index outside the list is ignored and the selection stays as it was.
    if (index >= 0 && index < m_resourceSelector->count())
        m_resourceSelector->setCurrentIndex(index);
}

void CalendarPage::onResourceTextChanged()
{
    const int index = selectedResource();
    // One change can fire both editTextChanged and currentIndexChanged. Only the first call, the
    // one that finds a new index, emits resourceSelected.
    if (index == m_shownResource)
        return;
    m_shownResource = index;
    // Export needs a resource. Import also needs no run under way.
    m_exportWeekButton->setEnabled(index >= 0);
    m_importWeekButton->setEnabled(index >= 0 && !m_busy);
    emit resourceSelected(index);
}

void CalendarPage::showWeek(const std::function<QString(int day, int row)> &cellText)
{
    // Blocked so that filling the cells does not fire cellChanged and with it weekCellEdited.
    const QSignalBlocker block(m_calendarGrid);
    m_weekShown = true;
    for (int row = 1; row < kGridRows; ++row) {
        for (int day = 1; day <= kDays; ++day) {
            QTableWidgetItem *item = m_calendarGrid->item(row, day);
            item->setText(cellText(day, row));
            // During a run, cells show the week but stay read-only until setBusy(false) opens
            // them.
            item->setFlags(m_busy ? kShownFlags : kEditFlags);
        }
    }
}

void CalendarPage::showNoWeek()
{
    const QSignalBlocker block(m_calendarGrid);
    m_weekShown = false;
    // The current cell is cleared while the grid is emptied.
    m_calendarGrid->setCurrentCell(-1, -1);
    for (int row = 1; row < kGridRows; ++row) {
        for (int day = 1; day <= kDays; ++day) {
            QTableWidgetItem *item = m_calendarGrid->item(row, day);
            item->setText(QString());
            item->setFlags(kShownFlags);
        }
    }
}

void CalendarPage::onGridCellChanged(int row, int column)
{
    // Changes to title cells, or while no week is shown, are not edits. The column is passed as
    // the day.
    if (row < 1 || column < 1 || !m_weekShown)
        return;
    emit weekCellEdited(column, row, m_calendarGrid->item(row, column)->text());
}

// An empty box gives 0.
int CalendarPage::delayMs() const { return m_delayEdit->text().toInt(); }

QString CalendarPage::sysNrText() const { return m_sysNrEdit->text(); }

QString CalendarPage::delayText() const { return m_delayEdit->text(); }

QString CalendarPage::weekCellText(int day, int row) const
{
    const QTableWidgetItem *item = m_calendarGrid->item(row, day);
    // A cell outside the grid gives an empty text.
    return item ? item->text() : QString();
}

void CalendarPage::showValue(int row, const QString &text)
{
    // A value is shown in column 1 of the given row. A row the grid does not have is ignored.
    if (QTableWidgetItem *item = m_valuesGrid->item(row, 1))
        item->setText(text);
}

SetpointRows CalendarPage::setpointTexts() const
{
    SetpointRows rows;
    // Entry i of the result holds the day and night texts of setpoint row i.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = {m_setpointRows[i].dayEdit->text(), m_setpointRows[i].nightEdit->text()};
    return rows;
}

SetpointTexts CalendarPage::setpointTexts(int resource) const
{
    // Looks a row up by resource number. A number no row holds gives empty texts.
    for (const SetpointRow &row : m_setpointRows) {
        if (row.resource == resource)
            return {row.dayEdit->text(), row.nightEdit->text()};
    }
    return {};
}

SinglePeriodInput CalendarPage::singlePeriodInput() const
{
    return {m_singleSysNrEdit->text(),    m_singleResEdit->text(),        m_singleDayEdit->text(),
            m_singlePeriodEdit->text(),   m_singleFromHourEdit->text(),   m_singleFromMinuteEdit->text(),
            m_singleToHourEdit->text(),   m_singleToMinuteEdit->text()};
}

QDate CalendarPage::pickedDate() const { return m_datePicker->date(); }

QTime CalendarPage::pickedTime() const { return m_timePicker->time(); }

void CalendarPage::saveSettings(WindowSettings &settings) const
{
    // Texts are stored under each edit's objectName, so an entry left from an earlier save is
    // overwritten.
    for (const QLineEdit *edit : edits())
        settings.calendarEdits.insert(edit->objectName(), edit->text());
    settings.calendarResource = m_resourceSelector->currentText();
}

void CalendarPage::restoreSettings(const WindowSettings &settings)
{
    for (QLineEdit *edit : edits())
        edit->setText(settings.calendarEdits.value(edit->objectName(), edit->text()));
    const int item =
        m_resourceSelector->findText(settings.calendarResource, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A saved text that names a resource selects that item. Any other text is put back as typed,
    // so selectedResource again gives -1.
    if (item >= 0)
        m_resourceSelector->setCurrentIndex(item);
    else
        m_resourceSelector->setEditText(settings.calendarResource);
}

void CalendarPage::setBusy(bool busy)
{
    // Repeated calls with the same state do nothing.
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The delay box stays open: a run reads it afresh at every pause, so a long run can
    // be slowed down or sped up. The Sys nr box is locked: a run keeps its unit.
    QList<QWidget *> locked{m_readAllValuesButton, m_writeCalendarButton,    m_sendEverythingButton,
                            m_resourceSelector,    m_sysNrEdit,              m_sendSingleButton,
                            m_setTimeButton,       m_sendAllSetpointsButton, m_resetAllSetpointsButton};
    for (const SetpointRow &row : m_setpointRows)
        locked << row.sendButton << row.resetButton;
    for (QWidget *w : locked) {
        // A widget about to be disabled that holds the focus first passes it to the grid, so the
        // focus stays on the page.
        if (busy && w->hasFocus())
            m_calendarGrid->setFocus(Qt::OtherFocusReason);
        w->setEnabled(!busy);
    }
    // Import is allowed again only when the run is over and a resource is selected.
    m_importWeekButton->setEnabled(!busy && selectedResource() >= 0);
    // Grid flags change only while a week is shown. Otherwise showNoWeek's read-only flags stay.
    if (m_weekShown) {
        const QSignalBlocker block(m_calendarGrid);
        for (int row = 1; row < kGridRows; ++row) {
            for (int day = 1; day <= kDays; ++day)
                m_calendarGrid->item(row, day)->setFlags(busy ? kShownFlags : kEditFlags);
        }
    }
}

void CalendarPage::showRun(int sent, int of, const QString &timeLeft)
{
    // A total of zero or less means no run. This hides the bar, the label and Stop, and then
    // returns.
    const bool running = of > 0;
    // A hidden "Stop" hands its focus to the grid, so that the focus stays on the page.
    if (!running && m_stopButton->hasFocus())
        m_calendarGrid->setFocus(Qt::OtherFocusReason);
    m_runProgress->setVisible(running);
    m_runProgressLabel->setVisible(running);
    m_stopButton->setVisible(running);
    if (!running)
        return;
    m_runProgress->setRange(0, of);
    // Sent is clamped into the range, so 305 of 300 shows a full bar.
    m_runProgress->setValue(std::clamp(sent, 0, of));
    // Reads, for example, "12 of 300 frames sent, 1:05 left".
    setTextIfChanged(m_runProgressLabel, QStringLiteral("%1 of %2 frames sent, %3 left").arg(sent).arg(of).arg(timeLeft));
}

} // namespace molvex
