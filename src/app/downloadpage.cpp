/*
 * Builds the "Download to Units" page: the unit type and version boxes, the "Com type" radio
 * group, the system-number panel with "Automatic reset" and its warnings, and the download, stop
 * and log buttons. The constructor builds the rows, then forwards widget signals as the page's own
 * signals for a controller to serve. The show methods fill controls from outside state under
 * QSignalBlocker, so the page's own updates are not reported back as edits. Every loop over send
 * types goes through sendTypeButtons, which pairs each SendType with its radio; settings record
 * the checked radio by its objectName.
 */
#include "downloadpage.h"

#include "download/runstate.h"
#include "download/unittypes.h"
#include "settingsfile.h"
#include "widgethelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace molvex {

DownloadPage::DownloadPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Downloadpage"));
    auto *layout = new QVBoxLayout(scrolledContents(this));
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->addLayout(buildChoice());
    layout->addLayout(buildSendRow());
    layout->addLayout(buildButtons());
    layout->addStretch();
    // The connections need the widgets that the build steps create; run before them, they would
    // connect null pointers.
    bindSignals();
}

void DownloadPage::bindSignals()
{
    // currentIndexChanged also fires when code changes the index, which is why showUnitTypes
    // blocks these boxes and chooseDownloadSet deliberately does not.
    connect(m_unitTypeBox, &QComboBox::currentIndexChanged, this, &DownloadPage::unitTypeChosen);
    connect(m_versionBox, &QComboBox::currentIndexChanged, this, &DownloadPage::versionChosen);
    for (const SendTypeButton &button : sendTypeButtons()) {
        // clicked fires only on a click or click(), never on setChecked, so showSendType and
        // restoreSendType check radios without emitting sendTypeClicked; the type is captured by
        // value per radio.
        connect(button.radio, &QRadioButton::clicked, this, [this, type = button.type] { emit sendTypeClicked(type); });
    }
    // Like the radios, clicked is not emitted by setChecked, so restoring or showing the check
    // state does not reach the controller.
    connect(m_autoResetCheckBox, &QCheckBox::clicked, this, &DownloadPage::autoResetClicked);
    connect(m_downloadButton, &QPushButton::clicked, this, &DownloadPage::downloadRequested);
    connect(m_stopButton, &QPushButton::clicked, this, &DownloadPage::stopRequested);
    connect(m_openLogDirButton, &QPushButton::clicked, this, &DownloadPage::openLogDirRequested);
}

// "Unit type for download" and "Version  number" with the type code beside it.
QLayout *DownloadPage::buildChoice()
{
    m_unitTypeBox = named(new QComboBox(this), "UnitTypeBox");
    m_unitTypeBox->setEditable(false);
    m_unitTypeBox->setMinimumWidth(260);
    m_unitTypeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_versionBox = named(new QComboBox(this), "FilBox");
    m_versionBox->setEditable(false);
    m_versionBox->setMinimumWidth(160);
    // A placeholder until showUnitTypes puts the chosen type's code here.
    m_typeCodeLabel = plainLabel(QStringLiteral("U?"), "Utypelb", this);
    QFont codeFont = m_typeCodeLabel->font();
    codeFont.setBold(true);
    m_typeCodeLabel->setFont(codeFont);
    m_typeCodeLabel->setMinimumWidth(40);
    m_fileSummaryLabel = plainLabel(QString(), "FileSummarylb", this);
    // A long reason never widens the page: it is cut at the page's edge and shown whole
    // in the tool tip.
    m_fileSummaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *choice = new QGridLayout;
    choice->setHorizontalSpacing(12);
    choice->setVerticalSpacing(10);
    choice->addWidget(plainLabel(QStringLiteral("Unit type for download"), "UnitTypeLabel", this), 0, 0);
    choice->addWidget(m_unitTypeBox, 0, 1, 1, 2);
    choice->addWidget(plainLabel(QStringLiteral("Version  number"), "VersionLabel", this), 1, 0);
    choice->addWidget(m_versionBox, 1, 1);
    choice->addWidget(m_typeCodeLabel, 1, 2);
    choice->addWidget(m_fileSummaryLabel, 2, 1, 1, 3);
    // The empty fourth column takes the spare width, so the boxes keep their own size while the
    // summary spans columns 1 to 3.
    choice->setColumnStretch(3, 1);
    return choice;
}

QWidget *DownloadPage::buildSendTypeGroup()
{
    m_sendTypeGroup = named(new QGroupBox(QStringLiteral("Com type"), this), "ComTypeGroup");
    m_bySysNrRadio = named(new QRadioButton(QStringLiteral("RS 485 sys nr."), m_sendTypeGroup), "Rs485Sys");
    m_bySetRadio = named(new QRadioButton(QStringLiteral("RS 485 many sys nr."), m_sendTypeGroup), "Rs485ManySys");
    m_byRestartRadio = named(new QRadioButton(QStringLiteral("Download by restart"), m_sendTypeGroup), "Rs485Serie");
    m_rs232Radio = named(new QRadioButton(QStringLiteral("RS 232 \"cc\""), m_sendTypeGroup), "Rs232");
    // Sending by system number is the starting choice; the exclusive group keeps one radio checked
    // from here on.
    m_bySysNrRadio->setChecked(true);
    // The RS 232 radio stays in the group and in sendTypeButtons, so it can still be checked by
    // showSendType or a restored setting while hidden.
    m_rs232Radio->setVisible(false);
    auto *radios = new QVBoxLayout(m_sendTypeGroup);
    radios->setSpacing(8);
    // The radios appear in sendTypeButtons order.
    for (const SendTypeButton &button : sendTypeButtons())
        radios->addWidget(button.radio);
    radios->addStretch();
    m_sendTypeGroup->setMinimumWidth(220);
    return m_sendTypeGroup;
}

// The panel with the system number or the set.
QWidget *DownloadPage::buildSysPanel()
{
    m_sysPanel = named(new QFrame(this), "Psysnr");
    m_sysPanel->setFrameShape(QFrame::StyledPanel);
    m_sysPanel->setFrameShadow(QFrame::Plain);
    m_sysLabel = plainLabel(QStringLiteral("Download sett"), "SysLabel", m_sysPanel);
    QFont captionFont = m_sysLabel->font();
    captionFont.setBold(true);
    m_sysLabel->setFont(captionFont);
    m_sysNrSpinBox = named(new QSpinBox(m_sysPanel), "SysNum1");
    m_sysNrSpinBox->setRange(1, 359); // the system-number code runs out of letters above 359 ("Z9")
    m_sysNrSpinBox->setSingleStep(1);
    m_sysNrSpinBox->setValue(1);
    m_sysNrSpinBox->setMinimumWidth(90);
    // The starting text is an example of the set syntax the info label explains: single numbers
    // and ranges such as 55-68, comma separated, within the 20-character limit set next.
    m_sysNrSetEdit = named(new QLineEdit(QStringLiteral("1,2,55-68,8,10"), m_sysPanel), "SysnrSetEdit");
    m_sysNrSetEdit->setMaxLength(20);
    m_sysNrSetEdit->setMinimumWidth(200);
    m_setInfoLabel = plainLabel(QStringLiteral("Info: Comma separate  sysnr. Send to a set use -  Ex 1,3,4-7,10"),
                              "Infolb", m_sysPanel);
    m_setInfoLabel->setWordWrap(true);

    auto *layout = new QVBoxLayout(m_sysPanel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(m_sysLabel);
    auto *numbers = new QHBoxLayout;
    numbers->addWidget(m_sysNrSpinBox);
    numbers->addWidget(m_sysNrSetEdit);
    numbers->addStretch();
    layout->addLayout(numbers);
    layout->addWidget(m_setInfoLabel);
    m_sysPanel->setMinimumWidth(300);
    return m_sysPanel;
}

// "Com type" on the left; the system numbers, "Automatic reset" and its warnings on the right.
// Built in Tab order: the buttons, the panel, the check box.
QLayout *DownloadPage::buildSendRow()
{
    QWidget *group = buildSendTypeGroup();
    QWidget *panel = buildSysPanel();
    m_autoResetCheckBox = named(new QCheckBox(QStringLiteral("Automatic reset"), this), "AutoReset");
    m_warningLabel = plainLabel(QStringLiteral("Warning!"), "Warninglb", this);
    m_warningTextLabel =
        plainLabel(QStringLiteral("Will reset and download to all units on the line"), "Warning2lb", this);
    // Both warnings are dark red and bold, and hidden until showSendType gets a panel with
    // warningsVisible.
    for (QLabel *warning : {m_warningLabel, m_warningTextLabel}) {
        QPalette pal = warning->palette();
        pal.setColor(QPalette::WindowText, QColor(0xb0, 0x1c, 0x1c));
        warning->setPalette(pal);
        QFont font = warning->font();
        font.setBold(true);
        warning->setFont(font);
        warning->setVisible(false);
    }

    auto *sendSide = new QVBoxLayout;
    sendSide->setSpacing(8);
    sendSide->addWidget(panel);
    sendSide->addWidget(m_autoResetCheckBox, 0, Qt::AlignLeft);
    sendSide->addWidget(m_warningLabel);
    sendSide->addWidget(m_warningTextLabel);

    auto *sendRow = new QHBoxLayout;
    sendRow->setSpacing(16);
    sendRow->addWidget(group, 0, Qt::AlignTop);
    sendRow->addLayout(sendSide);
    sendRow->setAlignment(sendSide, Qt::AlignTop);
    sendRow->addStretch();
    return sendRow;
}

QLayout *DownloadPage::buildButtons()
{
    m_downloadButton = plainButton(QStringLiteral("Download to Unit"), "LastBtn", this);
    QFont strong = m_downloadButton->font();
    strong.setBold(true);
    m_downloadButton->setFont(strong);
    m_downloadButton->setMinimumSize(170, 36);
    m_stopButton = plainButton(QStringLiteral("Stop Sending"), "StoppBt", this);
    m_stopButton->setMinimumSize(130, 36);
    // Hidden until showRun gets a view with stopVisible.
    m_stopButton->setVisible(false);
    m_openLogDirButton = plainButton(QStringLiteral("Open log dir"), "AdvGlassButton1", this);
    m_openLogDirButton->setMinimumSize(120, 36);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_downloadButton);
    buttons->addWidget(m_stopButton);
    buttons->addStretch();
    buttons->addWidget(m_openLogDirButton);
    return buttons;
}

// The order here fixes the layout order and the order of settings rules; the pointers are null
// until buildSendTypeGroup has run.
std::array<DownloadPage::SendTypeButton, 4> DownloadPage::sendTypeButtons() const
{
    return {{{SendType::BySysNr, m_bySysNrRadio},
             {SendType::BySet, m_bySetRadio},
             {SendType::ByRestart, m_byRestartRadio},
             {SendType::Rs232, m_rs232Radio}}};
}

void DownloadPage::showUnitTypes(const UnitTypeList &types)
{
    // Without these blockers, filling the boxes would emit unitTypeChosen and versionChosen and
    // the controller would choose the type again; they last until the method returns.
    const QSignalBlocker blockTypes(m_unitTypeBox);
    const QSignalBlocker blockVersions(m_versionBox);
    setComboItemsAndIndex(m_unitTypeBox, types.names(), types.typeIndex());
    setTextIfChanged(m_typeCodeLabel, types.typeCode());
    setComboItemsAndIndex(m_versionBox, types.versions(), types.fileIndex());
    setTextIfChanged(m_fileSummaryLabel, types.fileSummary());
    m_fileSummaryLabel->setToolTip(types.fileSummary());
    // An empty style sheet restores the default colour; the summary turns red only while
    // types.fileChecked() is false.
    m_fileSummaryLabel->setStyleSheet(types.fileChecked() ? QString() : QStringLiteral("color: #b00000"));
}

void DownloadPage::showSendType(SendType type, bool autoReset, const SendTypePanel &panel)
{
    // Only the matching radio is checked; the exclusive group then clears the others, and a radio
    // that already matches is left alone.
    for (const SendTypeButton &button : sendTypeButtons()) {
        // An exclusive group cannot be unchecked directly: check the one that is on.
        const QSignalBlocker block(button.radio);
        if (button.type == type && !button.radio->isChecked())
            button.radio->setChecked(true);
    }
    setTextIfChanged(m_sysLabel, panel.sysLabel);
    m_sysPanel->setVisible(panel.sysPanelVisible);
    m_sysNrSpinBox->setVisible(panel.sysNrVisible);
    m_sysNrSetEdit->setVisible(panel.setEditVisible);
    m_setInfoLabel->setVisible(panel.setInfoVisible);
    m_autoResetCheckBox->setVisible(panel.autoResetVisible);
    {
        // The check box mirrors the given state without signalling a change of its own.
        const QSignalBlocker block(m_autoResetCheckBox);
        m_autoResetCheckBox->setChecked(autoReset);
    }
    m_warningLabel->setVisible(panel.warningsVisible);
    m_warningTextLabel->setVisible(panel.warningsVisible);
}

void DownloadPage::showRun(const RunView &view, bool running, bool busy)
{
    // "Download to Unit" needs both the run view's permission and no exchange under way; the send
    // type cannot change while a run is going.
    m_downloadButton->setEnabled(view.downloadEnabled && !busy);
    m_stopButton->setVisible(view.stopVisible);
    m_sendTypeGroup->setEnabled(!running);
}

SendType DownloadPage::checkedSendType() const
{
    for (const SendTypeButton &button : sendTypeButtons()) {
        if (button.radio->isChecked())
            return button.type;
    }
    // Rs232 is returned only if no radio is checked.
    return SendType::Rs232;
}

int DownloadPage::sysNr() const { return m_sysNrSpinBox->value(); }

QString DownloadPage::setText() const { return m_sysNrSetEdit->text(); }

bool DownloadPage::autoReset() const { return m_autoResetCheckBox->isChecked(); }

void DownloadPage::chooseDownloadSet(const QString &setText, int typeIndex)
{
    m_sysNrSetEdit->setText(setText);
    // click() rather than setChecked, so sendTypeClicked(BySet) is emitted and the controller
    // moves the port to sending by set, as if the person had clicked.
    m_bySetRadio->click();
    // A type code missing from the list arrives as -1 and leaves the type unchanged; otherwise the
    // unblocked setCurrentIndex emits unitTypeChosen, e.g. index 3 makes the controller choose
    // type 3.
    if (typeIndex >= 0)
        m_unitTypeBox->setCurrentIndex(typeIndex);
}

void DownloadPage::saveSettings(WindowSettings &settings) const
{
    // The checked radio's objectName is saved, e.g. "Rs485ManySys" for sending by set; if none is
    // checked, settings.sendType keeps its earlier value.
    for (const SendTypeButton &button : sendTypeButtons()) {
        if (button.radio->isChecked())
            settings.sendType = button.radio->objectName();
    }
    settings.autoReset = m_autoResetCheckBox->isChecked();
    settings.sysNr = m_sysNrSpinBox->value();
    settings.setText = m_sysNrSetEdit->text();
}

// Checks the radio whose objectName matches without telling the controller; an unknown name
// changes nothing and returns false.
bool DownloadPage::restoreSendType(const QString &buttonName)
{
    for (const SendTypeButton &button : sendTypeButtons()) {
        if (button.radio->objectName() == buttonName) {
            button.radio->setChecked(true);
            return true;
        }
    }
    return false;
}

// The send type is restored by restoreSendType, not here; the spin box clamps a stored number
// outside 1..359 to its range.
void DownloadPage::restoreSettings(const WindowSettings &settings)
{
    m_autoResetCheckBox->setChecked(settings.autoReset);
    m_sysNrSpinBox->setValue(settings.sysNr);
    m_sysNrSetEdit->setText(settings.setText);
}

// Hands the settings file the names a saved send type may take, in sendTypeButtons order, and the
// spin box's range for the system number.
void DownloadPage::addSettingsRules(SettingsRules &rules) const
{
    for (const SendTypeButton &button : sendTypeButtons())
        rules.sendTypes << button.radio->objectName();
    rules.sysNrMin = m_sysNrSpinBox->minimum();
    rules.sysNrMax = m_sysNrSpinBox->maximum();
}

} // namespace molvex
