/*
 * Builds the unit information page: a grid of identity values with Read and Write buttons kept
 * level with grid rows 1 to 5, plus the read-all controls and an information label. Clicks become
 * operationRequested with the button's Operation, or the read-all signals, and user edits of a
 * cell become cellEdited; the page itself talks to no unit. Model data comes in through showGrid
 * for the whole grid and showGridCell for one cell, both with the grid's signals blocked so that
 * they do not come back as edits. setBusy and setWriteUnlocked share m_busy and m_writeUnlocked,
 * and the two Write buttons are enabled only when unlocked and not busy.
 */
#include "unitinfopage.h"

#include "keyboard.h"
#include "unitinfo/identitygrid.h"
#include "widgethelpers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <initializer_list>

namespace molvex {

UnitInfoPage::UnitInfoPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ResusPage"));
    buildGrid();
    buildRowButtons();

    auto *layout = new QHBoxLayout(scrolledContents(this));
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(m_identityGrid, 1);
    layout->addLayout(buildSide());

    // The row buttons are placed by hand, not by a layout. So every change that can shift a grid
    // row against them re-runs alignRowButtons: the viewport or the button panel resized, moved or
    // shown, the grid scrolled, or a row's height changed.
    m_identityGrid->viewport()->installEventFilter(this);
    m_rowButtons->installEventFilter(this);
    connect(m_identityGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, &UnitInfoPage::alignRowButtons);
    connect(m_identityGrid->verticalHeader(), &QHeaderView::sectionResized, this, &UnitInfoPage::alignRowButtons);
    bindSignals();
}

void UnitInfoPage::bindSignals()
{
    const std::pair<QPushButton *, Operation> operations[] = {
        {m_readSerialButton, Operation::ReadSerial},         {m_writeSerialButton, Operation::WriteSerial},
        {m_readSysNrButton, Operation::ReadSysNr},           {m_writeSysNrButton, Operation::WriteSysNr},
        {m_readVersionButton, Operation::ReadVersion},       {m_readChecksum1Button, Operation::ReadChecksum1},
        {m_readChecksum2Button, Operation::ReadChecksum2},   {m_readEnteredResButton, Operation::ReadEnteredRes},
        {m_writeEnteredResButton, Operation::WriteEnteredRes},
    };
    for (const auto &[button, operation] : operations)
        connect(button, &QPushButton::clicked, this, [this, op = operation] { emit operationRequested(op); });
    connect(m_readAllButton, &QPushButton::clicked, this, &UnitInfoPage::readAllRequested);
    connect(m_stopReadAllButton, &QPushButton::clicked, this, &UnitInfoPage::stopReadAllRequested);
    connect(m_identityGrid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        // item() is not null here because buildGrid gives every cell an item, and texts set by
        // showGrid or showGridCell do not reach this, since both block the grid's signals.
        emit cellEdited(row, column, m_identityGrid->item(row, column)->text());
    });
    connect(m_identityGrid, &QTableWidget::currentCellChanged, this, &UnitInfoPage::cellSelected);
}

void UnitInfoPage::buildGrid()
{
    m_identityGrid = named(new QTableWidget(kGridRows, kGridCols, this), "UnitStringGrid");
    m_identityGrid->verticalHeader()->setVisible(false);
    // Fixed 26-pixel rows are what buildRowButtons sizes its panel by and what alignRowButtons
    // centres each button in.
    m_identityGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_identityGrid->verticalHeader()->setDefaultSectionSize(26);
    m_identityGrid->horizontalHeader()->setHighlightSections(false);
    m_identityGrid->horizontalHeader()->setStretchLastSection(true);
    m_identityGrid->setColumnWidth(0, 110);
    m_identityGrid->setColumnWidth(1, 150);
    m_identityGrid->setColumnWidth(2, 150);
    m_identityGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed starts an edit on typing, but only cells that showGrid flags as editable
    // accept it.
    m_identityGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_identityGrid->setMinimumWidth(400);
    leaveGridOnTab(m_identityGrid);
    // Texts and flags come from the grid model (showGrid).
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 0; col < kGridCols; ++col)
            m_identityGrid->setItem(row, col, new QTableWidgetItem);
    }
    // Row 0 holds the column titles; the frozen header row shows them.
    m_identityGrid->setRowHidden(0, true);
}

void UnitInfoPage::showGrid(const IdentityGrid &grid)
{
    // Blocks cellChanged while the model's texts are written, so no cellEdited is emitted for
    // them.
    const QSignalBlocker block(m_identityGrid);
    QStringList headers;
    for (int col = 0; col < kGridCols; ++col)
        headers << grid.text(0, col);
    m_identityGrid->setHorizontalHeaderLabels(headers);
    const QBrush fixedBrush = palette().brush(QPalette::Button);
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 0; col < kGridCols; ++col) {
            QTableWidgetItem *item = m_identityGrid->item(row, col);
            // Row 0 and column 0 are captions: enabled but neither selectable nor editable, and
            // painted with the button colour to look fixed.
            if (row == 0 || col == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(fixedBrush);
            } else {
                // IdentityGrid::canEdit decides, cell by cell, whether a value cell takes typing;
                // the others can still be selected.
                item->setFlags(IdentityGrid::canEdit(row, col)
                                   ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                   : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            item->setText(grid.text(row, col));
        }
    }
}

void UnitInfoPage::showGridCell(const IdentityGrid &grid, int row, int column)
{
    QTableWidgetItem *item = m_identityGrid->item(row, column);
    // A row or column outside the grid has no item, and the call then does nothing.
    if (!item)
        return;
    const QString text = grid.text(row, column);
    // An unchanged text returns before the signal blocker, so a refresh of the same value costs
    // nothing.
    if (item->text() == text)
        return;
    const QSignalBlocker block(m_identityGrid);
    item->setText(text);
}

// The Read and Write buttons beside grid rows 1 to 5.
void UnitInfoPage::buildRowButtons()
{
    m_rowButtons = new QWidget(this);
    m_rowButtons->setObjectName(QStringLiteral("RowButtons"));
    m_readSerialButton = plainButton(QStringLiteral("Read"), "BitBtn1", m_rowButtons);
    m_writeSerialButton = plainButton(QStringLiteral("Write"), "writeSeriebtn", m_rowButtons);
    m_readSysNrButton = plainButton(QStringLiteral("Read"), "BitBtn6", m_rowButtons);
    m_writeSysNrButton = plainButton(QStringLiteral("Write"), "writeSysbtn", m_rowButtons);
    m_readVersionButton = plainButton(QStringLiteral("Read"), "BitBtn8", m_rowButtons);
    m_readChecksum1Button = plainButton(QStringLiteral("Read"), "BitBtn3", m_rowButtons);
    m_readChecksum2Button = plainButton(QStringLiteral("Read"), "BitBtn4", m_rowButtons);
    // The Write buttons stay disabled until setWriteUnlocked(true) is called while the page is not
    // busy.
    m_writeSerialButton->setEnabled(false);
    m_writeSysNrButton->setEnabled(false);
    const int rowsShown = 6; // header and rows 1 to 5
    // Two 88-pixel buttons at x 0 and x 96 end at 184, which fits in this 190-pixel panel.
    m_rowButtons->setFixedWidth(190);
    // For example, with a 30-pixel header this gives 30 + 6 × 26 = 186 pixels.
    m_rowButtons->setMinimumHeight(m_identityGrid->horizontalHeader()->sizeHint().height() +
                                   rowsShown * m_identityGrid->verticalHeader()->defaultSectionSize());
}

QLayout *UnitInfoPage::buildSide()
{
    m_readEnteredResButton = plainButton(QStringLiteral("Read entered resurs"), "ReadresBtn", this);
    // Hidden, yet still connected in bindSignals and locked by setBusy.
    m_readEnteredResButton->setVisible(false);
    m_writeEnteredResButton = plainButton(QStringLiteral("Write entered resurs"), "BitBtn11", this);
    m_writeEnteredResButton->setVisible(false);
    m_readAllButton = plainButton(QStringLiteral("Read all resurses"), "ReadAllbtn", this);
    m_readAllButton->setMinimumHeight(30);
    // Not locked by setBusy: it is the way out of a run of "Read all resurses".
    m_stopReadAllButton = plainButton(QStringLiteral("Stop reading"), "StopReadAllBtn", this);
    // Shown only while setReadingAll(true) holds.
    m_stopReadAllButton->setVisible(false);
    m_readWriteCaption = plainLabel(QStringLiteral("Read/write information:"), "Label9", this);
    m_readWriteInfoLabel = plainLabel(QString(), "Read_write_Informationlb", this);
    m_readWriteInfoLabel->setWordWrap(true);
    QFont infoFont = m_readWriteInfoLabel->font();
    infoFont.setBold(true);
    m_readWriteInfoLabel->setFont(infoFont);
    m_serialCaption = plainLabel(QStringLiteral("Serienr"), "Label3", this);
    m_noteLabel = plainLabel(QStringLiteral("NB!"), "Label6", this);
    QPalette notePalette = m_noteLabel->palette();
    notePalette.setColor(QPalette::WindowText, Qt::red);
    m_noteLabel->setPalette(notePalette);
    m_severalUnitsNote = plainLabel(QStringLiteral("If more then one unit on the line, change Sysnr/serienr from cc to "
                                                 "the sysnr/serienr you want to get information from"),
                                  "Label10", this);
    m_severalUnitsNote->setWordWrap(true);
    // Though hidden, its text is what SettingsMapping saves as serialText and restores at load.
    m_serialEdit = named(new QLineEdit(QStringLiteral("cccccc"), this), "SerieEdit");
    m_serialEdit->setMaxLength(8);
    for (QWidget *w : std::initializer_list<QWidget *>{m_serialCaption, m_noteLabel, m_severalUnitsNote, m_serialEdit})
        w->setVisible(false);

    auto *side = new QVBoxLayout;
    side->setSpacing(10);
    side->addWidget(m_rowButtons);
    side->addWidget(m_readAllButton);
    side->addWidget(m_stopReadAllButton);
    side->addWidget(m_readEnteredResButton);
    side->addWidget(m_writeEnteredResButton);
    side->addSpacing(12);
    side->addWidget(m_readWriteCaption);
    side->addWidget(m_readWriteInfoLabel);
    side->addWidget(m_serialCaption);
    side->addWidget(m_serialEdit);
    side->addWidget(m_noteLabel);
    side->addWidget(m_severalUnitsNote);
    side->addStretch();
    return side;
}

bool UnitInfoPage::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only realigns and never swallows the event; the base class's answer is passed on.
    if ((watched == m_identityGrid->viewport() || watched == m_rowButtons) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        alignRowButtons();
    return QWidget::eventFilter(watched, event);
}

// Puts each row's buttons level with its grid row; a row scrolled out of view hides them.
void UnitInfoPage::alignRowButtons()
{
    struct RowButtons {
        int row;
        QPushButton *read;
        QPushButton *write;
    };
    const RowButtons rows[] = {{1, m_readSerialButton, m_writeSerialButton},
                               {2, m_readSysNrButton, m_writeSysNrButton},
                               {3, m_readVersionButton, nullptr},
                               {4, m_readChecksum1Button, nullptr},
                               {5, m_readChecksum2Button, nullptr}};
    QWidget *viewport = m_identityGrid->viewport();
    for (const RowButtons &r : rows) {
        const int top = m_identityGrid->rowViewportPosition(r.row);
        const int height = m_identityGrid->rowHeight(r.row);
        // A row counts as in view only when it fits wholly in the viewport. For example, with a
        // 150-pixel viewport, a row at top 130 with height 26 ends at 156 and its buttons are
        // hidden.
        const bool inView = top >= 0 && top + height <= viewport->height();
        const int buttonHeight = height - 2;
        // The row's top is taken from viewport coordinates through the page into the button
        // panel's coordinates, so the buttons follow the grid while it scrolls.
        const QPoint at = m_rowButtons->mapFrom(this, viewport->mapTo(this, QPoint(0, top)));
        // The buttons are 2 pixels shorter than the row and centred: with 26-pixel rows, (26 − 24)
        // / 2 puts them 1 pixel below the row's top.
        const int y = at.y() + (height - buttonHeight) / 2;
        r.read->setGeometry(0, y, 88, buttonHeight);
        r.read->setVisible(inView);
        if (r.write) {
            r.write->setGeometry(96, y, 88, buttonHeight);
            r.write->setVisible(inView);
        }
    }
}

void UnitInfoPage::setWriteUnlocked(bool unlocked)
{
    m_writeUnlocked = unlocked;
    m_writeSerialButton->setEnabled(m_writeUnlocked && !m_busy);
    m_writeSysNrButton->setEnabled(m_writeUnlocked && !m_busy);
}

void UnitInfoPage::setReadingAll(bool reading)
{
    // Focus is handed on before the button is hidden or disabled below.
    keepFocusOnPage(m_stopReadAllButton);
    m_stopReadAllButton->setVisible(reading);
    m_stopReadAllButton->setEnabled(reading);
}

void UnitInfoPage::setBusy(bool busy)
{
    m_busy = busy;
    const std::initializer_list<QPushButton *> buttons{m_readSerialButton,    m_readSysNrButton,     m_readVersionButton,
                                                       m_readChecksum1Button, m_readChecksum2Button, m_readEnteredResButton,
                                                       m_writeEnteredResButton, m_readAllButton,     m_writeSerialButton,
                                                       m_writeSysNrButton};
    if (busy) {
        // Focus is moved first, because a disabled button that still held it would pass it out of
        // the pager.
        for (QPushButton *b : buttons)
            keepFocusOnPage(b);
    }
    for (QPushButton *b : buttons) {
        // The Write buttons are skipped here because setWriteUnlocked sets them from both
        // m_writeUnlocked and m_busy. The stop button is not in the list, so it stays usable
        // during a busy run.
        if (b != m_writeSerialButton && b != m_writeSysNrButton)
            b->setEnabled(!busy);
    }
    // Re-applies the stored unlock state against the new m_busy, so the Write buttons come back
    // after busy ends only if they were unlocked.
    setWriteUnlocked(m_writeUnlocked);
}

// A button about to be locked or hidden hands its focus to the grid: Qt would pass it
// on down the focus chain, out of the pager, and that exit locks the Write buttons.
void UnitInfoPage::keepFocusOnPage(QWidget *leaving)
{
    // A button without focus needs nothing, so the grid only takes focus away from a button that
    // holds it.
    if (leaving->hasFocus())
        m_identityGrid->setFocus(Qt::OtherFocusReason);
}

void UnitInfoPage::showInformation(const QString &text) { setTextIfChanged(m_readWriteInfoLabel, text); }

QString UnitInfoPage::serialField() const { return m_serialEdit->text(); }

void UnitInfoPage::setSerialField(const QString &text) { m_serialEdit->setText(text); }

} // namespace molvex
