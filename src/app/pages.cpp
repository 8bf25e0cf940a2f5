/*
 * Builds the download, unit information, advanced settings and calendar pages, giving each widget
 * it creates an object name. The first three pages work with a FormState. bind() connects a few
 * controls so the user's edits are written into the form, which is held by reference. refresh()
 * copies a form back into the controls with their signals blocked, so the copy does not return
 * through those connections. Most values and texts are written only when they differ from what is
 * shown. The information page places its Read and Write buttons by hand beside the grid rows and
 * realigns them whenever the grid scrolls, resizes or moves.
 */
#include "pages.h"

#include "look.h"

#include "link/formstate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <initializer_list>
#include <utility>

namespace molvex {

namespace {

// Sets the Qt object name and hands the same widget back, so a widget can be created, named and
// stored in one expression. The name goes through QLatin1String, so it must be Latin-1 text.
template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel *label(const QString &text, const char *name, QWidget *parent)
{
    auto *l = named(new QLabel(text, parent), name);
    // Plain-text format keeps a caption holding markup-like characters from being read as rich
    // text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = named(new QPushButton(text, parent), name);
    // With auto-default off, the button does not take the default role when it gets the focus
    // inside a dialog, so Enter does not press it.
    b->setAutoDefault(false);
    return b;
}

// Writes only when the text differs, so a refresh that finds nothing new leaves the label
// untouched.
void setText(QLabel *l, const QString &text)
{
    if (l->text() != text)
        l->setText(text);
}

// Same check for line edits, so a refresh does not rewrite an edit that already shows the form's
// text.
void setText(QLineEdit *e, const QString &text)
{
    if (e->text() != text)
        e->setText(text);
}

} // namespace

// ---------------------------------------------------------------- Download to Units

TDownloadPage::TDownloadPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Downloadpage"));

    UnitTypeBox = named(new QComboBox(this), "UnitTypeBox");
    UnitTypeBox->setEditable(false);
    UnitTypeBox->setMinimumWidth(260);
    UnitTypeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FilBox = named(new QComboBox(this), "FilBox");
    FilBox->setEditable(false);
    FilBox->setMinimumWidth(160);
    // Utypelb shows a short code beside the version box; it reads "U?" until refresh gives it
    // form.utypelb.
    Utypelb = label(QStringLiteral("U?"), "Utypelb", this);
    QFont codeFont = Utypelb->font();
    codeFont.setBold(true);
    Utypelb->setFont(codeFont);
    Utypelb->setMinimumWidth(40);

    // Row 0 holds the unit type box across columns 1 and 2, and row 1 puts the version box and the
    // code label in those columns. The stretch in empty column 3 keeps them packed to the left.
    auto *choice = new QGridLayout;
    choice->setHorizontalSpacing(12);
    choice->setVerticalSpacing(10);
    choice->addWidget(label(QStringLiteral("Unit type for download"), "UnitTypeLabel", this), 0, 0);
    choice->addWidget(UnitTypeBox, 0, 1, 1, 2);
    choice->addWidget(label(QStringLiteral("Version  number"), "VersionLabel", this), 1, 0);
    choice->addWidget(FilBox, 1, 1);
    choice->addWidget(Utypelb, 1, 2);
    choice->setColumnStretch(3, 1);

    // The four send modes share ComTypeGroup as parent, so Qt's auto-exclusive radio buttons let
    // only one be checked at a time. Rs232 is built but hidden, and Rs485Sys is the starting
    // choice.
    ComTypeGroup = named(new QGroupBox(QStringLiteral("Com type"), this), "ComTypeGroup");
    Rs485Sys = named(new QRadioButton(QStringLiteral("RS 485 sys nr."), ComTypeGroup), "Rs485Sys");
    Rs485ManySys = named(new QRadioButton(QStringLiteral("RS 485 many sys nr."), ComTypeGroup), "Rs485ManySys");
    Rs485Serie = named(new QRadioButton(QStringLiteral("Download by restart"), ComTypeGroup), "Rs485Serie");
    Rs232 = named(new QRadioButton(QStringLiteral("RS 232 \"cc\""), ComTypeGroup), "Rs232");
    Rs485Sys->setChecked(true);
    Rs232->setVisible(false);
    auto *radios = new QVBoxLayout(ComTypeGroup);
    radios->setSpacing(8);
    radios->addWidget(Rs485Sys);
    radios->addWidget(Rs485ManySys);
    radios->addWidget(Rs485Serie);
    radios->addWidget(Rs232);
    radios->addStretch();
    ComTypeGroup->setMinimumWidth(220);

    // Psysnr frames the system-number inputs: one number in SysNum1 and a set, such as
    // "1,3,4-7,10", in SysnrSetEdit. refresh decides which of them show.
    Psysnr = named(new QFrame(this), "Psysnr");
    Psysnr->setFrameShape(QFrame::StyledPanel);
    Psysnr->setFrameShadow(QFrame::Plain);
    SysLabel = label(QStringLiteral("Download sett"), "SysLabel", Psysnr);
    QFont captionFont = SysLabel->font();
    captionFont.setBold(true);
    SysLabel->setFont(captionFont);
    SysNum1 = named(new QSpinBox(Psysnr), "SysNum1");
    SysNum1->setRange(1, 359); // SysNrCode runs out of letters above 359 ("Z9")
    SysNum1->setSingleStep(1);
    SysNum1->setValue(1);
    SysNum1->setMinimumWidth(90);
    SysnrSetEdit = named(new QLineEdit(QStringLiteral("1,2,55-68,8,10"), Psysnr), "SysnrSetEdit");
    // The set text is capped at 20 characters, so typing stops there and a longer text set from
    // code is cut to that length.
    SysnrSetEdit->setMaxLength(20);
    SysnrSetEdit->setMinimumWidth(200);
    Infolb = label(QStringLiteral("Info: Comma separate  sysnr. Send to a set use -  Ex 1,3,4-7,10"), "Infolb", Psysnr);
    Infolb->setWordWrap(true);
    auto *psysnrLayout = new QVBoxLayout(Psysnr);
    psysnrLayout->setContentsMargins(12, 10, 12, 10);
    psysnrLayout->setSpacing(8);
    psysnrLayout->addWidget(SysLabel);
    auto *numbers = new QHBoxLayout;
    numbers->addWidget(SysNum1);
    numbers->addWidget(SysnrSetEdit);
    numbers->addStretch();
    psysnrLayout->addLayout(numbers);
    psysnrLayout->addWidget(Infolb);
    Psysnr->setMinimumWidth(300);

    // The reset box is followed by two red, bold warnings that start hidden; refresh shows them
    // from form.warningsVisible.
    AutoReset = named(new QCheckBox(QStringLiteral("Automatic reset"), this), "AutoReset");
    Warninglb = label(QStringLiteral("Warning!"), "Warninglb", this);
    Warning2lb = label(QStringLiteral("Will reset and download to all units on the line"), "Warning2lb", this);
    for (QLabel *w : {Warninglb, Warning2lb}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, QColor(0xb0, 0x1c, 0x1c));
        w->setPalette(pal);
        QFont f = w->font();
        f.setBold(true);
        w->setFont(f);
        w->setVisible(false);
    }

    auto *sendSide = new QVBoxLayout;
    sendSide->setSpacing(8);
    sendSide->addWidget(Psysnr);
    sendSide->addWidget(AutoReset, 0, Qt::AlignLeft);
    sendSide->addWidget(Warninglb);
    sendSide->addWidget(Warning2lb);

    auto *sendRow = new QHBoxLayout;
    sendRow->setSpacing(16);
    sendRow->addWidget(ComTypeGroup, 0, Qt::AlignTop);
    sendRow->addLayout(sendSide);
    sendRow->setAlignment(sendSide, Qt::AlignTop);
    sendRow->addStretch();

    // StoppBt starts hidden and is shown by refresh through form.stoppBtVisible. The stretch
    // pushes "Open log dir" to the far right.
    LastBtn = button(QStringLiteral("Download to Unit"), "LastBtn", this);
    QFont strong = LastBtn->font();
    strong.setBold(true);
    LastBtn->setFont(strong);
    LastBtn->setMinimumSize(170, 36);
    StoppBt = button(QStringLiteral("Stop Sending"), "StoppBt", this);
    StoppBt->setMinimumSize(130, 36);
    StoppBt->setVisible(false);
    AdvGlassButton1 = button(QStringLiteral("Open log dir"), "AdvGlassButton1", this);
    AdvGlassButton1->setMinimumSize(120, 36);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(LastBtn);
    buttons->addWidget(StoppBt);
    buttons->addStretch();
    buttons->addWidget(AdvGlassButton1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->addLayout(choice);
    layout->addLayout(sendRow);
    layout->addLayout(buttons);
    layout->addStretch();
}

// Only the system number and the set text write back into form as the user edits them. The form is
// captured by reference, so it must outlive this page's connections.
void TDownloadPage::bind(FormState &form)
{
    connect(SysNum1, &QSpinBox::valueChanged, this, [&form](int v) { form.sysNum1 = v; });
    connect(SysnrSetEdit, &QLineEdit::textChanged, this, [&form](const QString &t) { form.sysnrSetEdit = t; });
}

void TDownloadPage::refresh(const FormState &form, bool busy)
{
    // Blocks the signals of every control refresh touches until the function returns, so setting
    // SysNum1 or SysnrSetEdit here does not run the bind() handlers and write the same values back
    // into form.
    const QSignalBlocker blockers[] = {QSignalBlocker(UnitTypeBox), QSignalBlocker(FilBox),
                                       QSignalBlocker(Rs485Sys),    QSignalBlocker(Rs485ManySys),
                                       QSignalBlocker(Rs485Serie),  QSignalBlocker(Rs232),
                                       QSignalBlocker(SysNum1),     QSignalBlocker(SysnrSetEdit),
                                       QSignalBlocker(AutoReset)};
    setComboItems(UnitTypeBox, form.unitTypeNames);
    // An index past the end of the list, such as 5 with three names, selects nothing (-1) rather
    // than a missing row. The index is set only when it differs, so an unchanged selection is not
    // reset.
    if (UnitTypeBox->currentIndex() != form.unitTypeIndex)
        UnitTypeBox->setCurrentIndex(form.unitTypeIndex < UnitTypeBox->count() ? form.unitTypeIndex : -1);
    setText(Utypelb, form.utypelb);
    setComboItems(FilBox, form.filBoxItems);
    if (FilBox->currentIndex() != form.filIndex)
        FilBox->setCurrentIndex(form.filIndex < FilBox->count() ? form.filIndex : -1);

    // An exclusive group cannot be unchecked directly: check the one that is on.
    const std::pair<QRadioButton *, bool> radios[] = {
        {Rs485Sys, form.rs485Sys}, {Rs485ManySys, form.rs485ManySys},
        {Rs485Serie, form.rs485Serie}, {Rs232, form.rs232}};
    // A false flag does nothing, so if all four are false the checked button stays as it was. If
    // several are true, the last one in the array ends checked, since each check clears the
    // others.
    for (const auto &[radio, on] : radios) {
        if (on && !radio->isChecked())
            radio->setChecked(true);
    }

    setText(SysLabel, form.sysLabel);
    Psysnr->setVisible(form.psysnrVisible);
    SysNum1->setVisible(form.sysNum1Visible);
    // The spin box clamps to 1..359, so a form.sysNum1 of 0 shows as 1 while the form keeps 0, its
    // signals being blocked.
    if (SysNum1->value() != form.sysNum1)
        SysNum1->setValue(form.sysNum1);
    SysnrSetEdit->setVisible(form.sysnrSetEditVisible);
    setText(SysnrSetEdit, form.sysnrSetEdit);
    Infolb->setVisible(form.infolbVisible);
    AutoReset->setVisible(form.autoResetVisible);
    AutoReset->setChecked(form.autoReset);
    Warninglb->setVisible(form.warningsVisible);
    Warning2lb->setVisible(form.warningsVisible);
    // The download button is enabled only when the form allows it and no exchange is busy; either
    // one disables it.
    LastBtn->setEnabled(form.lastBtnEnabled && !busy);
    StoppBt->setVisible(form.stoppBtVisible);
}

// ---------------------------------------------------------------- Get/set information from Unit

TResusPage::TResusPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ResusPage"));

    // The grid's size comes from kGridRows and kGridCols. The loop below fills every cell, taking
    // row 0's titles from headers and column 0's from rowTitles, so those lists must hold at least
    // that many entries.
    UnitStringGrid = named(new QTableWidget(kGridRows, kGridCols, this), "UnitStringGrid");
    const QStringList headers{QStringLiteral("Unit:"), QStringLiteral("Read String"), QStringLiteral("Write String"),
                              QStringLiteral("Status")};
    UnitStringGrid->setHorizontalHeaderLabels(headers);
    UnitStringGrid->verticalHeader()->setVisible(false);
    UnitStringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    UnitStringGrid->verticalHeader()->setDefaultSectionSize(26);
    UnitStringGrid->horizontalHeader()->setHighlightSections(false);
    UnitStringGrid->horizontalHeader()->setStretchLastSection(true);
    UnitStringGrid->setColumnWidth(0, 110);
    UnitStringGrid->setColumnWidth(1, 150);
    UnitStringGrid->setColumnWidth(2, 150);
    UnitStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    UnitStringGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    UnitStringGrid->setMinimumWidth(470);

    // Index 0 repeats the header, rows 1 to 5 are the unit fields and index 6 is a blank separator
    // row. Res nr n then sits at row n + 6, from Res nr 1 at row 7 to Res nr 34 at row 40.
    QStringList rowTitles{QStringLiteral("Unit:"), QStringLiteral("Serial nr"), QStringLiteral("Sys nr"),
                          QStringLiteral("Versjon nr"), QStringLiteral("Checksum 1"), QStringLiteral("Checksum 2"),
                          QString()};
    for (int n = 1; n <= 34; ++n)
        rowTitles << QStringLiteral("Res nr %1").arg(n);
    // Title cells get the palette's button brush, so they look like headers while staying inside
    // the grid.
    const QBrush fixedBrush = palette().brush(QPalette::Button);
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 0; col < kGridCols; ++col) {
            auto *item = new QTableWidgetItem;
            const bool fixed = row == 0 || col == 0;
            if (row == 0)
                item->setText(headers[col]);
            else if (col == 0)
                item->setText(rowTitles[row]);
            if (fixed) {
                // Title cells are enabled only, so they can be neither selected nor edited.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(fixedBrush);
            } else {
                // UnitStringGridCanEditCell: the Write String column, and the Read
                // String of "Serial nr" and "Sys nr" (the address of the next exchange).
                const bool editable = col == 2 || (col == 1 && (row == 1 || row == 2));
                // For example, row 3 column 1, the version read back, can be selected but not
                // typed into, and the Status column is never editable.
                item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                        : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            UnitStringGrid->setItem(row, col, item);
        }
    }
    // Row 0 holds the column titles; the frozen header row shows them.
    UnitStringGrid->setRowHidden(0, true);

    // The row buttons sit in their own container with no layout, and alignRowButtons sets each
    // button's geometry by hand to line it up with its grid row. Read buttons fill x 0..88 and
    // Write buttons 96..184, inside the fixed 190 pixel width.
    m_rowButtons = new QWidget(this);
    m_rowButtons->setObjectName(QStringLiteral("RowButtons"));
    BitBtn1 = button(QStringLiteral("Read"), "BitBtn1", m_rowButtons);
    writeSeriebtn = button(QStringLiteral("Write"), "writeSeriebtn", m_rowButtons);
    BitBtn6 = button(QStringLiteral("Read"), "BitBtn6", m_rowButtons);
    writeSysbtn = button(QStringLiteral("Write"), "writeSysbtn", m_rowButtons);
    BitBtn8 = button(QStringLiteral("Read"), "BitBtn8", m_rowButtons);
    BitBtn3 = button(QStringLiteral("Read"), "BitBtn3", m_rowButtons);
    BitBtn4 = button(QStringLiteral("Read"), "BitBtn4", m_rowButtons);
    // Both Write buttons start disabled; only setWriteUnlocked(true) on a page that is not busy
    // enables them.
    writeSeriebtn->setEnabled(false);
    writeSysbtn->setEnabled(false);
    const int rowsShown = 6; // header and rows 1 to 5
    m_rowButtons->setFixedWidth(190);
    // The height is the header's plus six default rows, 6 x 26 = 156 pixels.
    m_rowButtons->setMinimumHeight(UnitStringGrid->horizontalHeader()->sizeHint().height() +
                                   rowsShown * UnitStringGrid->verticalHeader()->defaultSectionSize());

    // Reading and writing an entered resource start hidden, as do the serial-number caption, its
    // 8-character edit and the NB notice below.
    ReadresBtn = button(QStringLiteral("Read entered resurs"), "ReadresBtn", this);
    ReadresBtn->setVisible(false);
    BitBtn11 = button(QStringLiteral("Write entered resurs"), "BitBtn11", this);
    BitBtn11->setVisible(false);
    ReadAllbtn = button(QStringLiteral("Read all resurses"), "ReadAllbtn", this);
    ReadAllbtn->setMinimumHeight(30);
    Label9 = label(QStringLiteral("Read/write information:"), "Label9", this);
    Read_write_Informationlb = label(QString(), "Read_write_Informationlb", this);
    Read_write_Informationlb->setWordWrap(true);
    QFont infoFont = Read_write_Informationlb->font();
    infoFont.setBold(true);
    Read_write_Informationlb->setFont(infoFont);
    Label3 = label(QStringLiteral("Serienr"), "Label3", this);
    Label6 = label(QStringLiteral("NB!"), "Label6", this);
    {
        QPalette pal = Label6->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        Label6->setPalette(pal);
    }
    Label10 = label(QStringLiteral("If more then one unit on the line, change Sysnr/serienr from cc to the sysnr/serienr "
                                   "you want to get information from"),
                    "Label10", this);
    Label10->setWordWrap(true);
    SerieEdit = named(new QLineEdit(QStringLiteral("cccccc"), this), "SerieEdit");
    SerieEdit->setMaxLength(8);
    for (QWidget *w : std::initializer_list<QWidget *>{Label3, Label6, Label10, SerieEdit})
        w->setVisible(false);

    auto *side = new QVBoxLayout;
    side->setSpacing(10);
    side->addWidget(m_rowButtons);
    side->addWidget(ReadAllbtn);
    side->addWidget(ReadresBtn);
    side->addWidget(BitBtn11);
    side->addSpacing(12);
    side->addWidget(Label9);
    side->addWidget(Read_write_Informationlb);
    side->addWidget(Label3);
    side->addWidget(SerieEdit);
    side->addWidget(Label6);
    side->addWidget(Label10);
    side->addStretch();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(UnitStringGrid, 1);
    layout->addLayout(side);

    // Resizes, moves and shows of the viewport or the button container, a scroll of the grid and a
    // change of row height each rerun alignRowButtons, since any of them shifts where rows sit
    // next to the buttons.
    UnitStringGrid->viewport()->installEventFilter(this);
    m_rowButtons->installEventFilter(this);
    connect(UnitStringGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, &TResusPage::alignRowButtons);
    connect(UnitStringGrid->verticalHeader(), &QHeaderView::sectionResized, this, &TResusPage::alignRowButtons);
}

bool TResusPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only realigns: every event is passed on to the base handler, so nothing is consumed.
    if ((watched == UnitStringGrid->viewport() || watched == m_rowButtons) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        alignRowButtons();
    return QWidget::eventFilter(watched, event);
}

// Puts each row's buttons level with its grid row; a row scrolled out of view hides them.
void TResusPage::alignRowButtons()
{
    struct RowButtons {
        int row;
        QPushButton *read;
        QPushButton *write;
    };
    // Rows 1 and 2 get a Read and a Write button; rows 3 to 5 get a Read button only.
    const RowButtons rows[] = {{1, BitBtn1, writeSeriebtn}, {2, BitBtn6, writeSysbtn}, {3, BitBtn8, nullptr},
                               {4, BitBtn3, nullptr},       {5, BitBtn4, nullptr}};
    QWidget *viewport = UnitStringGrid->viewport();
    for (const RowButtons &r : rows) {
        // rowViewportPosition gives the row's top in viewport pixels, negative once it scrolls
        // above. A row counts as in view only when it fits wholly between the viewport's top and
        // bottom.
        const int top = UnitStringGrid->rowViewportPosition(r.row);
        const int height = UnitStringGrid->rowHeight(r.row);
        const bool inView = top >= 0 && top + height <= viewport->height();
        // Buttons are 2 pixels shorter than the row and centred: a 26 pixel row gets 24 pixel
        // buttons placed 1 pixel below the row's top.
        const int buttonHeight = height - 2;
        // The row's top is mapped from the viewport into page coordinates and then into the
        // container's, because the two widgets lie in different parts of the page's layout.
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

void TResusPage::bind(FormState &form)
{
    // Only the serial-number text writes back into form, which is held by reference.
    connect(SerieEdit, &QLineEdit::textChanged, this, [&form](const QString &t) { form.serieEdit = t; });
}

// The unlock flag is kept apart from busy, so a Write button is enabled only while both hold:
// unlocked and no exchange running.
void TResusPage::setWriteUnlocked(bool unlocked)
{
    m_writeUnlocked = unlocked;
    writeSeriebtn->setEnabled(m_writeUnlocked && !m_busy);
    writeSysbtn->setEnabled(m_writeUnlocked && !m_busy);
}

void TResusPage::refresh(const FormState &form, bool busy)
{
    const QSignalBlocker blockSerie(SerieEdit);
    setText(SerieEdit, form.serieEdit);
    // m_busy is stored before setWriteUnlocked runs with the kept flag. When a busy spell ends,
    // the Write buttons come back only if they were unlocked.
    m_busy = busy;
    // Every Read button and ReadAllbtn follow busy directly, the hidden resource buttons included.
    for (QPushButton *b : {BitBtn1, BitBtn6, BitBtn8, BitBtn3, BitBtn4, ReadresBtn, BitBtn11, ReadAllbtn})
        b->setEnabled(!busy);
    setWriteUnlocked(m_writeUnlocked);
}

// ---------------------------------------------------------------- Advanced settings

TAdvanceSettingsPage::TAdvanceSettingsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AdvanceSettingsPage"));

    // Each delay is a right-aligned spin box of 0..999999 milliseconds with its starting value:
    // repeat 100, send 3, return 3.
    auto delayEdit = [this](const char *name, int value) {
        auto *edit = named(new QSpinBox(this), name);
        edit->setRange(0, 999999);
        edit->setValue(value);
        edit->setAlignment(Qt::AlignRight);
        edit->setMinimumWidth(100);
        return edit;
    };
    Repittid = delayEdit("Repittid", 100);
    SendTid = delayEdit("SendTid", 3);
    RetDelayEd = delayEdit("RetDelayEd", 3);

    struct Row {
        QSpinBox *edit;
        QString caption;
        const char *captionName;
        QString help;
        const char *helpName;
    };
    const Row rows[] = {
        {Repittid, QStringLiteral("Repeat delay (ms)"), "RepittidLabel",
         QStringLiteral("For how long we wait for answer from Unit when we have sent a message(string) on the port. "
                        "The message wil be repeated 6 times if no answer from unit."),
         "RepittidHelp"},
        {SendTid, QStringLiteral("Send delay (ms)"), "SendTidLabel", QStringLiteral("Delay before we send next message."),
         "SendTidHelp"},
        {RetDelayEd, QStringLiteral("Return delay (ms)"), "RetDelayEdLabel",
         QStringLiteral("We set a return delay in the unit(Min/Max 1-10). Its how long the unit waits before "
                        "responding to a received message."),
         "RetDelayEdHelp"},
    };
    auto *delays = new QGridLayout;
    delays->setHorizontalSpacing(14);
    delays->setVerticalSpacing(16);
    int r = 0;
    // Each row lays out its caption, edit and grey, wrapped help text across three columns. The
    // caption's buddy is its edit, and column 2 takes the spare width.
    for (const Row &row : rows) {
        auto *caption = label(row.caption, row.captionName, this);
        caption->setBuddy(row.edit);
        auto *help = label(row.help, row.helpName, this);
        help->setWordWrap(true);
        QPalette pal = help->palette();
        pal.setColor(QPalette::WindowText, QColor(0x4a, 0x55, 0x60));
        help->setPalette(pal);
        delays->addWidget(caption, r, 0, Qt::AlignVCenter);
        delays->addWidget(row.edit, r, 1, Qt::AlignVCenter);
        delays->addWidget(help, r, 2, Qt::AlignVCenter);
        ++r;
    }
    delays->setColumnStretch(2, 1);

    // The two log check boxes and the hidden ListBox1 get no handler here; bind() below covers
    // only the three delays.
    LogCheckBox = named(new QCheckBox(QStringLiteral("Comport log"), this), "LogCheckBox");
    AdvanceCheckBox = named(new QCheckBox(QStringLiteral("Advance Comport log"), this), "AdvanceCheckBox");
    ListBox1 = named(new QListWidget(this), "ListBox1");
    ListBox1->setVisible(false);

    auto *captures = new QVBoxLayout;
    captures->setSpacing(8);
    captures->addWidget(LogCheckBox, 0, Qt::AlignLeft);
    captures->addWidget(AdvanceCheckBox, 0, Qt::AlignLeft);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(24);
    layout->addLayout(delays);
    layout->addLayout(captures);
    layout->addWidget(ListBox1);
    layout->addStretch();
}

void TAdvanceSettingsPage::bind(FormState &form)
{
    // Each delay change is written straight into form, which is held by reference.
    connect(Repittid, &QSpinBox::valueChanged, this, [&form](int v) { form.repittid = v; });
    connect(SendTid, &QSpinBox::valueChanged, this, [&form](int v) { form.sendTid = v; });
    connect(RetDelayEd, &QSpinBox::valueChanged, this, [&form](int v) { form.retDelayEd = v; });
}

void TAdvanceSettingsPage::refresh(const FormState &form)
{
    // Signals are blocked while the form's values go in, so they do not echo back through bind().
    // A value outside 0..999999 is clamped by the spin box while the form keeps its own number.
    const QSignalBlocker blockers[] = {QSignalBlocker(Repittid), QSignalBlocker(SendTid), QSignalBlocker(RetDelayEd)};
    const std::pair<QSpinBox *, int> edits[] = {
        {Repittid, form.repittid}, {SendTid, form.sendTid}, {RetDelayEd, form.retDelayEd}};
    for (const auto &[edit, value] : edits) {
        if (edit->value() != value)
            edit->setValue(value);
    }
}

// ---------------------------------------------------------------- Calendar testing

TCalendarPage::TCalendarPage(QWidget *parent) : QWidget(parent)
{
    // The page is only named here; it gets no child widgets or handlers in this file.
    setObjectName(QStringLiteral("CalendarPage"));
}

} // namespace molvex
