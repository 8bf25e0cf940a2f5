#include "calendarpage.h"

#include "calendar/calendarmodel.h"
#include "look.h"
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

constexpr int kRowHeight = 22;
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
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QBrush fixedBrush = grid->palette().brush(QPalette::Button);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            auto *item = new QTableWidgetItem(title(row, col));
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

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    layout->addLayout(buildTopBar());
    layout->addLayout(columns, 1);

    showRun(0, 0, QString());
    connect(resourceSelector, &QComboBox::editTextChanged, this, &CalendarPage::onResourceTextChanged);
    connect(resourceSelector, &QComboBox::currentIndexChanged, this, &CalendarPage::onResourceTextChanged);
    connect(calendarGrid, &QTableWidget::cellChanged, this, &CalendarPage::onGridCellChanged);
}

QLayout *CalendarPage::buildTopBar()
{
    sysNrEdit = boxEdit("edtCalendarSysNr", 48, this);
    readAllValuesButton = plainButton(QStringLiteral("Read all values"), "btnCalendarReadAllValues", this);
    writeCalendarButton = plainButton(QStringLiteral("Write calendar"), "btnCalendarWriteToUnit", this);
    resourceSelector = named(new QComboBox(this), "cmbCalendarSelectResource");
    resourceSelector->setEditable(true);
    resourceSelector->setInsertPolicy(QComboBox::NoInsert);
    for (int index = 0; index < kResourceCount; ++index)
        resourceSelector->addItem(calendarResourceCaption(index));
    resourceSelector->setCurrentIndex(0);
    resourceSelector->setMinimumWidth(110);
    delayEdit = boxEdit("edtCalendarDelay", 60, this);
    delayEdit->setText(QStringLiteral("0"));
    delayEdit->setAlignment(Qt::AlignRight);
    const QRegularExpression digits(QStringLiteral("[0-9]{0,6}"));
    delayEdit->setValidator(new QRegularExpressionValidator(digits, delayEdit));
    sendEverythingButton = plainButton(QStringLiteral("Send Everything"), "btnCalendarSendEverything", this);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    bar->addWidget(plainLabel(QStringLiteral("Sys nr:"), "lblCalendarSysNr", this));
    bar->addWidget(sysNrEdit);
    bar->addSpacing(6);
    bar->addWidget(readAllValuesButton);
    bar->addWidget(writeCalendarButton);
    bar->addWidget(resourceSelector);
    bar->addSpacing(6);
    bar->addWidget(plainLabel(QStringLiteral("Delay:"), "lblCalendarDelay", this));
    bar->addWidget(delayEdit);
    bar->addSpacing(6);
    bar->addWidget(sendEverythingButton);
    bar->addStretch();
    return bar;
}

QWidget *CalendarPage::buildCalendarGrid()
{
    // Editable once a week is shown (showWeek).
    calendarGrid = titledGrid(kGridRows, kGridCols, "griCalendar", this, calendargrid::headerText,
                              [](int, int) { return false; });
    calendarGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    calendarGrid->horizontalHeader()->setDefaultSectionSize(62);
    calendarGrid->setFixedWidth(kGridCols * 62 + 2 * calendarGrid->frameWidth());
    fitHeight(calendarGrid);
    return calendarGrid;
}

QWidget *CalendarPage::buildValuesGrid()
{
    // Only the Write String of the resources takes text; nothing reads it.
    valuesGrid = titledGrid(kValuesRows, kValuesCols, "griUnitResources", this, valuesgrid::headerText,
                            valuesgrid::canEdit);
    valuesGrid->setColumnWidth(0, 84);
    valuesGrid->setColumnWidth(1, 92);
    valuesGrid->setColumnWidth(2, 92);
    valuesGrid->setFixedWidth(84 + 92 + 92 + 2 * valuesGrid->frameWidth());
    fitHeight(valuesGrid);
    return valuesGrid;
}

QLayout *CalendarPage::buildClock()
{
    datePicker = named(new QDateEdit(this), "datCalendarSetDatePicker");
    datePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    datePicker->setCalendarPopup(true);
    timePicker = named(new QTimeEdit(this), "datCalendarSetTimePicker");
    timePicker->setDisplayFormat(QStringLiteral("HH:mm"));
    setTimeButton = plainButton(QStringLiteral("Set time"), "btnCalendarSetTime", this);
    showPresentTime();
    // Only the person's changes reach these: showPresentTime blocks the signals.
    connect(datePicker, &QDateEdit::dateChanged, this, [this] { m_clockPicked = true; });
    connect(timePicker, &QTimeEdit::timeChanged, this, [this] { m_clockPicked = true; });

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(datePicker);
    row->addWidget(timePicker);
    row->addWidget(setTimeButton);
    row->addStretch();
    return row;
}

void CalendarPage::setPresentClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    if (!m_clockPicked)
        showPresentTime();
}

void CalendarPage::showPresentTime()
{
    const QSignalBlocker dateBlocker(datePicker);
    const QSignalBlocker timeBlocker(timePicker);
    const QDateTime now = m_now();
    datePicker->setDate(now.date());
    timePicker->setTime(now.time());
}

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
    runProgress = named(new QProgressBar(this), "prgCalendarRun");
    runProgress->setTextVisible(false);
    runProgressLabel = plainLabel(QString(), "lblCalendarRun", this);
    stopButton = plainButton(QStringLiteral("Stop"), "btnCalendarStop", this);
    exportWeekButton = plainButton(QStringLiteral("Export week..."), "btnCalendarExportWeek", this);
    exportWeekButton->setToolTip(QStringLiteral("Save the selected resource's week as a CSV file"));
    importWeekButton = plainButton(QStringLiteral("Import week..."), "btnCalendarImportWeek", this);
    importWeekButton->setToolTip(QStringLiteral("Fill the selected resource's week from a CSV file (nothing is sent)"));
    for (QWidget *w : {static_cast<QWidget *>(runProgress), static_cast<QWidget *>(runProgressLabel),
                       static_cast<QWidget *>(stopButton)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    auto *files = new QHBoxLayout;
    files->setSpacing(8);
    files->addWidget(exportWeekButton);
    files->addWidget(importWeekButton);
    files->addStretch();
    auto *run = new QHBoxLayout;
    run->setSpacing(8);
    run->addWidget(runProgress, 1);
    run->addWidget(stopButton);

    auto *box = new QVBoxLayout;
    box->setSpacing(6);
    box->addLayout(files);
    box->addSpacing(6);
    box->addWidget(runProgressLabel);
    box->addLayout(run);
    return box;
}

QWidget *CalendarPage::buildSinglePanel()
{
    auto *panel = named(new QWidget(this), "pnlCalendarSingle");
    singleSysNrEdit = boxEdit("edtCalendarSingleSysNr", 44, panel);
    singleResEdit = boxEdit("edtCalendarSingleRnr", 44, panel);
    singleDayEdit = boxEdit("edtCalendarSingleDay", 44, panel);
    singlePeriodEdit = boxEdit("edtCalendarSingleSchedule", 56, panel);
    singleFromHourEdit = boxEdit("edtCalendarSingleFromHoure", 36, panel);
    singleFromMinuteEdit = boxEdit("edtCalendarSingleFromMinute", 36, panel);
    singleToHourEdit = boxEdit("edtCalendarSingleToHoure", 36, panel);
    singleToMinuteEdit = boxEdit("edtCalendarSingleToMinute", 36, panel);
    sendSingleButton = plainButton(QStringLiteral("Send single"), "BitBtn2", panel);

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    struct Box {
        const char *caption;
        const char *captionName;
        QList<QLineEdit *> edits;
    };
    const Box boxes[] = {{"Sys nr", "lblCalendarSingleSysNr", {singleSysNrEdit}},
                         {"Res Nr", "lblCalendarSingleRnr", {singleResEdit}},
                         {"Day", "lblCalendarSingleDay", {singleDayEdit}},
                         {"Schedule", "lblCalendarSingleSchedule", {singlePeriodEdit}},
                         {"From", "lblCalendarSingleFrom", {singleFromHourEdit, singleFromMinuteEdit}},
                         {"From", "lblCalendarSingleTo", {singleToHourEdit, singleToMinuteEdit}}};
    int col = 0;
    for (const Box &box : boxes) {
        grid->addWidget(captionAbove(QLatin1String(box.caption), box.captionName, panel), 0, col,
                        1, int(box.edits.size()));
        for (QLineEdit *edit : box.edits)
            grid->addWidget(edit, 1, col++);
    }
    grid->addWidget(sendSingleButton, 1, col);
    grid->setColumnStretch(col + 1, 1);
    return panel;
}

QWidget *CalendarPage::buildSetpointPanel()
{
    setpointPanel = named(new QWidget(this), "pnlCalendarSetpoints");
    QFont fixed = activityLogFont();
    fixed.setPixelSize(13);
    auto *grid = new QGridLayout(setpointPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < kResourceCount; ++i) {
        const int n = calendarResourceNumber(i).toInt();
        const QByteArray suffix = QByteArray::number(n);
        auto name = [&suffix](const char *stem) { return QByteArray(stem + suffix); };
        SetpointRow &row = setpointRows[size_t(i)];
        row.resource = n;
        row.label = plainLabel(QStringLiteral("Res nr %1").arg(n), name("lblCalendarSetpointRes"), setpointPanel);
        row.dayEdit = boxEdit(name("edtCalendarSetPointDayRes"), 76, setpointPanel);
        row.nightEdit = boxEdit(name("edtCalendarSetPointNightRes"), 76, setpointPanel);
        for (QLineEdit *edit : {row.dayEdit, row.nightEdit}) {
            edit->setAlignment(Qt::AlignRight);
            edit->setFont(fixed);
        }
        row.sendButton = plainButton(QStringLiteral("Send"), name("btnCalendarSetPointSendRes"), setpointPanel);
        row.resetButton = plainButton(QStringLiteral("Reset"), name("btnCalendarSetPointResetRes"), setpointPanel);
        grid->addWidget(row.label, i, 0);
        grid->addWidget(row.dayEdit, i, 1);
        grid->addWidget(row.nightEdit, i, 2);
        grid->addWidget(row.sendButton, i, 3);
        grid->addWidget(row.resetButton, i, 4);
    }
    sendAllSetpointsButton = plainButton(QStringLiteral("Send all"), "btnCalendarSetPointSendAll", setpointPanel);
    resetAllSetpointsButton = plainButton(QStringLiteral("Reset all"), "btnCalendarSetPointResetAll", setpointPanel);
    grid->addWidget(sendAllSetpointsButton, kResourceCount, 3);
    grid->addWidget(resetAllSetpointsButton, kResourceCount, 4);
    grid->setColumnMinimumWidth(0, 74);
    return setpointPanel;
}

QList<QLineEdit *> CalendarPage::edits() const
{
    QList<QLineEdit *> out;
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        // Not the inner editors of the selector and the pickers.
        if (edit->objectName().startsWith(QLatin1String("edtCalendar")))
            out << edit;
    }
    return out;
}

int CalendarPage::selectedResource() const
{
    return resourceSelector->findText(resourceSelector->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void CalendarPage::selectResource(int index)
{
    if (index >= 0 && index < resourceSelector->count())
        resourceSelector->setCurrentIndex(index);
}

void CalendarPage::onResourceTextChanged()
{
    const int index = selectedResource();
    if (index == m_shownResource)
        return;
    m_shownResource = index;
    exportWeekButton->setEnabled(index >= 0);
    importWeekButton->setEnabled(index >= 0 && !m_busy);
    emit resourceSelected(index);
}

void CalendarPage::showWeek(const std::function<QString(int day, int row)> &cellText)
{
    const QSignalBlocker block(calendarGrid);
    m_weekShown = true;
    for (int row = 1; row < kGridRows; ++row) {
        for (int day = 1; day <= kDays; ++day) {
            QTableWidgetItem *item = calendarGrid->item(row, day);
            item->setText(cellText(day, row));
            item->setFlags(m_busy ? kShownFlags : kEditFlags);
        }
    }
}

void CalendarPage::showNoWeek()
{
    const QSignalBlocker block(calendarGrid);
    m_weekShown = false;
    calendarGrid->setCurrentCell(-1, -1);
    for (int row = 1; row < kGridRows; ++row) {
        for (int day = 1; day <= kDays; ++day) {
            QTableWidgetItem *item = calendarGrid->item(row, day);
            item->setText(QString());
            item->setFlags(kShownFlags);
        }
    }
}

void CalendarPage::onGridCellChanged(int row, int column)
{
    if (row < 1 || column < 1 || !m_weekShown)
        return;
    emit weekCellEdited(column, row, calendarGrid->item(row, column)->text());
}

int CalendarPage::delayMs() const { return delayEdit->text().toInt(); }

void CalendarPage::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The delay box stays open: a run reads it afresh at every pause, so a long run can
    // be slowed down or sped up. The Sys nr box is locked: a run keeps its unit.
    QList<QWidget *> locked{readAllValuesButton, writeCalendarButton,    sendEverythingButton,
                            resourceSelector,    sysNrEdit,              sendSingleButton,
                            setTimeButton,       sendAllSetpointsButton, resetAllSetpointsButton};
    for (const SetpointRow &row : setpointRows)
        locked << row.sendButton << row.resetButton;
    for (QWidget *w : locked) {
        if (busy && w->hasFocus())
            calendarGrid->setFocus(Qt::OtherFocusReason);
        w->setEnabled(!busy);
    }
    importWeekButton->setEnabled(!busy && selectedResource() >= 0);
    if (m_weekShown) {
        const QSignalBlocker block(calendarGrid);
        for (int row = 1; row < kGridRows; ++row) {
            for (int day = 1; day <= kDays; ++day)
                calendarGrid->item(row, day)->setFlags(busy ? kShownFlags : kEditFlags);
        }
    }
}

void CalendarPage::showRun(int sent, int of, const QString &timeLeft)
{
    const bool running = of > 0;
    // A hidden "Stop" hands its focus to the grid, so that the focus stays on the page.
    if (!running && stopButton->hasFocus())
        calendarGrid->setFocus(Qt::OtherFocusReason);
    runProgress->setVisible(running);
    runProgressLabel->setVisible(running);
    stopButton->setVisible(running);
    if (!running)
        return;
    runProgress->setRange(0, of);
    runProgress->setValue(std::clamp(sent, 0, of));
    setTextIfChanged(runProgressLabel, QStringLiteral("%1 of %2 frames sent, %3 left").arg(sent).arg(of).arg(timeLeft));
}

} // namespace molvex
