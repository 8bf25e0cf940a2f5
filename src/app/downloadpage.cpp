#include "downloadpage.h"

#include "download/runstate.h"
#include "download/unittypes.h"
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
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->addLayout(buildChoice());
    layout->addLayout(buildSendRow());
    layout->addLayout(buildButtons());
    layout->addStretch();
}

// "Unit type for download" and "Version  number" with the type code beside it.
QLayout *DownloadPage::buildChoice()
{
    unitTypeBox = named(new QComboBox(this), "UnitTypeBox");
    unitTypeBox->setEditable(false);
    unitTypeBox->setMinimumWidth(260);
    unitTypeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    versionBox = named(new QComboBox(this), "FilBox");
    versionBox->setEditable(false);
    versionBox->setMinimumWidth(160);
    typeCodeLabel = plainLabel(QStringLiteral("U?"), "Utypelb", this);
    QFont codeFont = typeCodeLabel->font();
    codeFont.setBold(true);
    typeCodeLabel->setFont(codeFont);
    typeCodeLabel->setMinimumWidth(40);
    fileSummaryLabel = plainLabel(QString(), "FileSummarylb", this);
    // A long reason never widens the page: it is cut at the page's edge and shown whole
    // in the tool tip.
    fileSummaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *choice = new QGridLayout;
    choice->setHorizontalSpacing(12);
    choice->setVerticalSpacing(10);
    choice->addWidget(plainLabel(QStringLiteral("Unit type for download"), "UnitTypeLabel", this), 0, 0);
    choice->addWidget(unitTypeBox, 0, 1, 1, 2);
    choice->addWidget(plainLabel(QStringLiteral("Version  number"), "VersionLabel", this), 1, 0);
    choice->addWidget(versionBox, 1, 1);
    choice->addWidget(typeCodeLabel, 1, 2);
    choice->addWidget(fileSummaryLabel, 2, 1, 1, 3);
    choice->setColumnStretch(3, 1);
    return choice;
}

QWidget *DownloadPage::buildSendTypeGroup()
{
    sendTypeGroup = named(new QGroupBox(QStringLiteral("Com type"), this), "ComTypeGroup");
    bySysNrRadio = named(new QRadioButton(QStringLiteral("RS 485 sys nr."), sendTypeGroup), "Rs485Sys");
    bySetRadio = named(new QRadioButton(QStringLiteral("RS 485 many sys nr."), sendTypeGroup), "Rs485ManySys");
    byRestartRadio = named(new QRadioButton(QStringLiteral("Download by restart"), sendTypeGroup), "Rs485Serie");
    rs232Radio = named(new QRadioButton(QStringLiteral("RS 232 \"cc\""), sendTypeGroup), "Rs232");
    bySysNrRadio->setChecked(true);
    rs232Radio->setVisible(false);
    auto *radios = new QVBoxLayout(sendTypeGroup);
    radios->setSpacing(8);
    for (const SendTypeButton &button : sendTypeButtons())
        radios->addWidget(button.radio);
    radios->addStretch();
    sendTypeGroup->setMinimumWidth(220);
    return sendTypeGroup;
}

// The panel with the system number or the set.
QWidget *DownloadPage::buildSysPanel()
{
    sysPanel = named(new QFrame(this), "Psysnr");
    sysPanel->setFrameShape(QFrame::StyledPanel);
    sysPanel->setFrameShadow(QFrame::Plain);
    sysLabel = plainLabel(QStringLiteral("Download sett"), "SysLabel", sysPanel);
    QFont captionFont = sysLabel->font();
    captionFont.setBold(true);
    sysLabel->setFont(captionFont);
    sysNrSpinBox = named(new QSpinBox(sysPanel), "SysNum1");
    sysNrSpinBox->setRange(1, 359); // the system-number code runs out of letters above 359 ("Z9")
    sysNrSpinBox->setSingleStep(1);
    sysNrSpinBox->setValue(1);
    sysNrSpinBox->setMinimumWidth(90);
    sysNrSetEdit = named(new QLineEdit(QStringLiteral("1,2,55-68,8,10"), sysPanel), "SysnrSetEdit");
    sysNrSetEdit->setMaxLength(20);
    sysNrSetEdit->setMinimumWidth(200);
    setInfoLabel = plainLabel(QStringLiteral("Info: Comma separate  sysnr. Send to a set use -  Ex 1,3,4-7,10"),
                              "Infolb", sysPanel);
    setInfoLabel->setWordWrap(true);

    auto *layout = new QVBoxLayout(sysPanel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(sysLabel);
    auto *numbers = new QHBoxLayout;
    numbers->addWidget(sysNrSpinBox);
    numbers->addWidget(sysNrSetEdit);
    numbers->addStretch();
    layout->addLayout(numbers);
    layout->addWidget(setInfoLabel);
    sysPanel->setMinimumWidth(300);
    return sysPanel;
}

// "Com type" on the left; the system numbers, "Automatic reset" and its warnings on the right.
// Built in Tab order: the buttons, the panel, the check box.
QLayout *DownloadPage::buildSendRow()
{
    QWidget *group = buildSendTypeGroup();
    QWidget *panel = buildSysPanel();
    autoResetCheckBox = named(new QCheckBox(QStringLiteral("Automatic reset"), this), "AutoReset");
    warningLabel = plainLabel(QStringLiteral("Warning!"), "Warninglb", this);
    warningTextLabel =
        plainLabel(QStringLiteral("Will reset and download to all units on the line"), "Warning2lb", this);
    for (QLabel *warning : {warningLabel, warningTextLabel}) {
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
    sendSide->addWidget(autoResetCheckBox, 0, Qt::AlignLeft);
    sendSide->addWidget(warningLabel);
    sendSide->addWidget(warningTextLabel);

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
    downloadButton = plainButton(QStringLiteral("Download to Unit"), "LastBtn", this);
    QFont strong = downloadButton->font();
    strong.setBold(true);
    downloadButton->setFont(strong);
    downloadButton->setMinimumSize(170, 36);
    stopButton = plainButton(QStringLiteral("Stop Sending"), "StoppBt", this);
    stopButton->setMinimumSize(130, 36);
    stopButton->setVisible(false);
    openLogDirButton = plainButton(QStringLiteral("Open log dir"), "AdvGlassButton1", this);
    openLogDirButton->setMinimumSize(120, 36);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(downloadButton);
    buttons->addWidget(stopButton);
    buttons->addStretch();
    buttons->addWidget(openLogDirButton);
    return buttons;
}

std::array<DownloadPage::SendTypeButton, 4> DownloadPage::sendTypeButtons() const
{
    return {{{SendType::BySysNr, bySysNrRadio},
             {SendType::BySet, bySetRadio},
             {SendType::ByRestart, byRestartRadio},
             {SendType::Rs232, rs232Radio}}};
}

void DownloadPage::showUnitTypes(const UnitTypeList &types)
{
    const QSignalBlocker blockTypes(unitTypeBox);
    const QSignalBlocker blockVersions(versionBox);
    setComboItemsAndIndex(unitTypeBox, types.names(), types.typeIndex());
    setTextIfChanged(typeCodeLabel, types.typeCode());
    setComboItemsAndIndex(versionBox, types.versions(), types.fileIndex());
    setTextIfChanged(fileSummaryLabel, types.fileSummary());
    fileSummaryLabel->setToolTip(types.fileSummary());
    fileSummaryLabel->setStyleSheet(types.fileChecked() ? QString() : QStringLiteral("color: #b00000"));
}

void DownloadPage::showSendType(SendType type, bool autoReset, const SendTypePanel &panel)
{
    for (const SendTypeButton &button : sendTypeButtons()) {
        // An exclusive group cannot be unchecked directly: check the one that is on.
        const QSignalBlocker block(button.radio);
        if (button.type == type && !button.radio->isChecked())
            button.radio->setChecked(true);
    }
    setTextIfChanged(sysLabel, panel.sysLabel);
    sysPanel->setVisible(panel.sysPanelVisible);
    sysNrSpinBox->setVisible(panel.sysNrVisible);
    sysNrSetEdit->setVisible(panel.setEditVisible);
    setInfoLabel->setVisible(panel.setInfoVisible);
    autoResetCheckBox->setVisible(panel.autoResetVisible);
    {
        const QSignalBlocker block(autoResetCheckBox);
        autoResetCheckBox->setChecked(autoReset);
    }
    warningLabel->setVisible(panel.warningsVisible);
    warningTextLabel->setVisible(panel.warningsVisible);
}

void DownloadPage::showRun(const RunView &view, bool running, bool busy)
{
    downloadButton->setEnabled(view.downloadEnabled && !busy);
    stopButton->setVisible(view.stopVisible);
    sendTypeGroup->setEnabled(!running);
}

} // namespace molvex
