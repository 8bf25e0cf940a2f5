#include "unitinfopage.h"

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

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(identityGrid, 1);
    layout->addLayout(buildSide());

    identityGrid->viewport()->installEventFilter(this);
    m_rowButtons->installEventFilter(this);
    connect(identityGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, &UnitInfoPage::alignRowButtons);
    connect(identityGrid->verticalHeader(), &QHeaderView::sectionResized, this, &UnitInfoPage::alignRowButtons);
}

void UnitInfoPage::buildGrid()
{
    identityGrid = named(new QTableWidget(kGridRows, kGridCols, this), "UnitStringGrid");
    identityGrid->verticalHeader()->setVisible(false);
    identityGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    identityGrid->verticalHeader()->setDefaultSectionSize(26);
    identityGrid->horizontalHeader()->setHighlightSections(false);
    identityGrid->horizontalHeader()->setStretchLastSection(true);
    identityGrid->setColumnWidth(0, 110);
    identityGrid->setColumnWidth(1, 150);
    identityGrid->setColumnWidth(2, 150);
    identityGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    identityGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    identityGrid->setMinimumWidth(470);
    // Texts and flags come from the grid model (showGrid).
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 0; col < kGridCols; ++col)
            identityGrid->setItem(row, col, new QTableWidgetItem);
    }
    // Row 0 holds the column titles; the frozen header row shows them.
    identityGrid->setRowHidden(0, true);
}

void UnitInfoPage::showGrid(const IdentityGrid &grid)
{
    const QSignalBlocker block(identityGrid);
    QStringList headers;
    for (int col = 0; col < kGridCols; ++col)
        headers << grid.text(0, col);
    identityGrid->setHorizontalHeaderLabels(headers);
    const QBrush fixedBrush = palette().brush(QPalette::Button);
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 0; col < kGridCols; ++col) {
            QTableWidgetItem *item = identityGrid->item(row, col);
            if (row == 0 || col == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(fixedBrush);
            } else {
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
    QTableWidgetItem *item = identityGrid->item(row, column);
    if (!item)
        return;
    const QString text = grid.text(row, column);
    if (item->text() == text)
        return;
    const QSignalBlocker block(identityGrid);
    item->setText(text);
}

// The Read and Write buttons beside grid rows 1 to 5.
void UnitInfoPage::buildRowButtons()
{
    m_rowButtons = new QWidget(this);
    m_rowButtons->setObjectName(QStringLiteral("RowButtons"));
    readSerialButton = plainButton(QStringLiteral("Read"), "BitBtn1", m_rowButtons);
    writeSerialButton = plainButton(QStringLiteral("Write"), "writeSeriebtn", m_rowButtons);
    readSysNrButton = plainButton(QStringLiteral("Read"), "BitBtn6", m_rowButtons);
    writeSysNrButton = plainButton(QStringLiteral("Write"), "writeSysbtn", m_rowButtons);
    readVersionButton = plainButton(QStringLiteral("Read"), "BitBtn8", m_rowButtons);
    readChecksum1Button = plainButton(QStringLiteral("Read"), "BitBtn3", m_rowButtons);
    readChecksum2Button = plainButton(QStringLiteral("Read"), "BitBtn4", m_rowButtons);
    writeSerialButton->setEnabled(false);
    writeSysNrButton->setEnabled(false);
    const int rowsShown = 6; // header and rows 1 to 5
    m_rowButtons->setFixedWidth(190);
    m_rowButtons->setMinimumHeight(identityGrid->horizontalHeader()->sizeHint().height() +
                                   rowsShown * identityGrid->verticalHeader()->defaultSectionSize());
}

QLayout *UnitInfoPage::buildSide()
{
    readEnteredResButton = plainButton(QStringLiteral("Read entered resurs"), "ReadresBtn", this);
    readEnteredResButton->setVisible(false);
    writeEnteredResButton = plainButton(QStringLiteral("Write entered resurs"), "BitBtn11", this);
    writeEnteredResButton->setVisible(false);
    readAllButton = plainButton(QStringLiteral("Read all resurses"), "ReadAllbtn", this);
    readAllButton->setMinimumHeight(30);
    // Not locked by setBusy: it is the way out of a run of "Read all resurses".
    stopReadAllButton = plainButton(QStringLiteral("Stop reading"), "StopReadAllBtn", this);
    stopReadAllButton->setVisible(false);
    readWriteCaption = plainLabel(QStringLiteral("Read/write information:"), "Label9", this);
    readWriteInfoLabel = plainLabel(QString(), "Read_write_Informationlb", this);
    readWriteInfoLabel->setWordWrap(true);
    QFont infoFont = readWriteInfoLabel->font();
    infoFont.setBold(true);
    readWriteInfoLabel->setFont(infoFont);
    serialCaption = plainLabel(QStringLiteral("Serienr"), "Label3", this);
    noteLabel = plainLabel(QStringLiteral("NB!"), "Label6", this);
    QPalette notePalette = noteLabel->palette();
    notePalette.setColor(QPalette::WindowText, Qt::red);
    noteLabel->setPalette(notePalette);
    severalUnitsNote = plainLabel(QStringLiteral("If more then one unit on the line, change Sysnr/serienr from cc to "
                                                 "the sysnr/serienr you want to get information from"),
                                  "Label10", this);
    severalUnitsNote->setWordWrap(true);
    serialEdit = named(new QLineEdit(QStringLiteral("cccccc"), this), "SerieEdit");
    serialEdit->setMaxLength(8);
    for (QWidget *w : std::initializer_list<QWidget *>{serialCaption, noteLabel, severalUnitsNote, serialEdit})
        w->setVisible(false);

    auto *side = new QVBoxLayout;
    side->setSpacing(10);
    side->addWidget(m_rowButtons);
    side->addWidget(readAllButton);
    side->addWidget(stopReadAllButton);
    side->addWidget(readEnteredResButton);
    side->addWidget(writeEnteredResButton);
    side->addSpacing(12);
    side->addWidget(readWriteCaption);
    side->addWidget(readWriteInfoLabel);
    side->addWidget(serialCaption);
    side->addWidget(serialEdit);
    side->addWidget(noteLabel);
    side->addWidget(severalUnitsNote);
    side->addStretch();
    return side;
}

bool UnitInfoPage::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == identityGrid->viewport() || watched == m_rowButtons) &&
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
    const RowButtons rows[] = {{1, readSerialButton, writeSerialButton},
                               {2, readSysNrButton, writeSysNrButton},
                               {3, readVersionButton, nullptr},
                               {4, readChecksum1Button, nullptr},
                               {5, readChecksum2Button, nullptr}};
    QWidget *viewport = identityGrid->viewport();
    for (const RowButtons &r : rows) {
        const int top = identityGrid->rowViewportPosition(r.row);
        const int height = identityGrid->rowHeight(r.row);
        const bool inView = top >= 0 && top + height <= viewport->height();
        const int buttonHeight = height - 2;
        const QPoint at = m_rowButtons->mapFrom(this, viewport->mapTo(this, QPoint(0, top)));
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
    writeSerialButton->setEnabled(m_writeUnlocked && !m_busy);
    writeSysNrButton->setEnabled(m_writeUnlocked && !m_busy);
}

void UnitInfoPage::setReadingAll(bool reading)
{
    keepFocusOnPage(stopReadAllButton);
    stopReadAllButton->setVisible(reading);
    stopReadAllButton->setEnabled(reading);
}

void UnitInfoPage::setBusy(bool busy)
{
    m_busy = busy;
    const std::initializer_list<QPushButton *> buttons{readSerialButton,    readSysNrButton,     readVersionButton,
                                                       readChecksum1Button, readChecksum2Button, readEnteredResButton,
                                                       writeEnteredResButton, readAllButton,     writeSerialButton,
                                                       writeSysNrButton};
    if (busy) {
        for (QPushButton *b : buttons)
            keepFocusOnPage(b);
    }
    for (QPushButton *b : buttons) {
        if (b != writeSerialButton && b != writeSysNrButton)
            b->setEnabled(!busy);
    }
    setWriteUnlocked(m_writeUnlocked);
}

// A button about to be locked or hidden hands its focus to the grid: Qt would pass it
// on down the focus chain, out of the pager, and that exit locks the Write buttons.
void UnitInfoPage::keepFocusOnPage(QWidget *leaving)
{
    if (leaving->hasFocus())
        identityGrid->setFocus(Qt::OtherFocusReason);
}

} // namespace molvex
