/*
 * Builds the advanced settings page inside a scrolled area: a grid of three delay spin boxes, each
 * with a caption and a help text, followed by three log and RS-485 check boxes. delays() and the
 * checked accessors read the widgets live. saveSettings and restoreSettings copy the same six
 * values to and from WindowSettings. Each click on a check box is forwarded to the page's own
 * matching member.
 */
#include "advancedsettingspage.h"

#include "settingsfile.h"
#include "widgethelpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>

namespace molvex {

AdvancedSettingsPage::AdvancedSettingsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AdvanceSettingsPage"));
    // Called first so the spin boxes exist before anything reads them, and so their grid sits at
    // the top of the layout.
    QLayout *delayRows = buildDelays();

    m_comportLogCheckBox = named(new QCheckBox(QStringLiteral("Comport log"), this), "LogCheckBox");
    m_advancedComportLogCheckBox = named(new QCheckBox(QStringLiteral("Advance Comport log"), this), "AdvanceCheckBox");
    m_rs485CheckBox = named(new QCheckBox(QStringLiteral("RS-485 mode (native UART)"), this), "Rs485CheckBox");
    m_rs485CheckBox->setToolTip(QStringLiteral(
        "The kernel drives the RS-485 transceiver with RTS while sending, for the serial ports of a gateway. "
        "A USB adapter does that itself; a port without this mode says so in the activity log."));
    m_hiddenList = named(new QListWidget(this), "ListBox1");
    m_hiddenList->setVisible(false);

    auto *captures = new QVBoxLayout;
    captures->setSpacing(8);
    captures->addWidget(m_comportLogCheckBox, 0, Qt::AlignLeft);
    captures->addWidget(m_advancedComportLogCheckBox, 0, Qt::AlignLeft);
    captures->addWidget(m_rs485CheckBox, 0, Qt::AlignLeft);

    // The layout is placed on the page's scrolled contents rather than on the page itself.
    auto *layout = new QVBoxLayout(scrolledContents(this));
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(24);
    layout->addLayout(delayRows);
    layout->addLayout(captures);
    layout->addWidget(m_hiddenList);
    layout->addStretch();
    // A clicked connection fires only on user clicks, so setChecked in restoreSettings does not
    // trigger traceClicked, logClicked or rs485Clicked.
    connect(m_comportLogCheckBox, &QCheckBox::clicked, this, &AdvancedSettingsPage::traceClicked);
    connect(m_advancedComportLogCheckBox, &QCheckBox::clicked, this, &AdvancedSettingsPage::logClicked);
    connect(m_rs485CheckBox, &QCheckBox::clicked, this, &AdvancedSettingsPage::rs485Clicked);
}

// One row per delay: caption, spin box, help text.
QLayout *AdvancedSettingsPage::buildDelays()
{
    auto delayEdit = [this](const char *name, int value) {
        auto *edit = named(new QSpinBox(this), name);
        // All three delays share the range 0 to 999999. QSpinBox clamps any value set outside it,
        // including values restored from settings.
        edit->setRange(0, 999999);
        edit->setValue(value);
        edit->setAlignment(Qt::AlignRight);
        edit->setMinimumWidth(100);
        return edit;
    };
    // A default-constructed LinkDelays supplies the starting values, so the boxes show the link's
    // defaults until restoreSettings runs.
    const LinkDelays defaults;
    m_repeatDelaySpinBox = delayEdit("Repittid", defaults.repeatDelayMs);
    m_sendDelaySpinBox = delayEdit("SendTid", defaults.sendDelayMs);
    m_returnDelaySpinBox = delayEdit("RetDelayEd", defaults.returnDelay);

    // Each row pairs a spin box with its caption and help text, and with the object names those
    // labels receive.
    struct Row {
        QSpinBox *edit;
        QString caption;
        const char *captionName;
        QString help;
        const char *helpName;
    };
    const Row rows[] = {
        {m_repeatDelaySpinBox, QStringLiteral("Repeat delay (ms)"), "RepittidLabel",
         QStringLiteral("For how long we wait for answer from Unit when we have sent a message(string) on the port. "
                        "The message wil be repeated 6 times if no answer from unit."),
         "RepittidHelp"},
        {m_sendDelaySpinBox, QStringLiteral("Send delay (ms)"), "SendTidLabel",
         QStringLiteral("Delay before we send next message."), "SendTidHelp"},
        {m_returnDelaySpinBox, QStringLiteral("Return delay (ms)"), "RetDelayEdLabel",
         QStringLiteral("We set a return delay in the unit(Min/Max 1-10). Its how long the unit waits before "
                        "responding to a received message."),
         "RetDelayEdHelp"},
    };
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(16);
    int r = 0;
    for (const Row &row : rows) {
        auto *caption = plainLabel(row.caption, row.captionName, this);
        // The buddy moves focus to the spin box when the caption's shortcut is used.
        caption->setBuddy(row.edit);
        auto *help = plainLabel(row.help, row.helpName, this);
        help->setWordWrap(true);
        QPalette pal = help->palette();
        pal.setColor(QPalette::WindowText, QColor(0x4a, 0x55, 0x60));
        help->setPalette(pal);
        grid->addWidget(caption, r, 0, Qt::AlignVCenter);
        grid->addWidget(row.edit, r, 1, Qt::AlignVCenter);
        grid->addWidget(help, r, 2, Qt::AlignVCenter);
        ++r;
    }
    // Only the help column stretches, so help texts take the spare width and wrap, while captions
    // and spin boxes keep their natural size.
    grid->setColumnStretch(2, 1);
    return grid;
}

LinkDelays AdvancedSettingsPage::delays() const
{
    LinkDelays d;
    d.sendDelayMs = m_sendDelaySpinBox->value();
    d.repeatDelayMs = m_repeatDelaySpinBox->value();
    d.returnDelay = m_returnDelaySpinBox->value();
    return d;
}

bool AdvancedSettingsPage::traceChecked() const { return m_comportLogCheckBox->isChecked(); }

bool AdvancedSettingsPage::logChecked() const { return m_advancedComportLogCheckBox->isChecked(); }

bool AdvancedSettingsPage::rs485Checked() const { return m_rs485CheckBox->isChecked(); }

void AdvancedSettingsPage::saveSettings(WindowSettings &settings) const
{
    settings.sendDelay = m_sendDelaySpinBox->value();
    settings.repeatDelay = m_repeatDelaySpinBox->value();
    settings.returnDelay = m_returnDelaySpinBox->value();
    settings.comportLog = m_comportLogCheckBox->isChecked();
    settings.advancedLog = m_advancedComportLogCheckBox->isChecked();
    settings.rs485 = m_rs485CheckBox->isChecked();
}

void AdvancedSettingsPage::restoreSettings(const WindowSettings &settings)
{
    m_sendDelaySpinBox->setValue(settings.sendDelay);
    m_repeatDelaySpinBox->setValue(settings.repeatDelay);
    m_returnDelaySpinBox->setValue(settings.returnDelay);
    m_comportLogCheckBox->setChecked(settings.comportLog);
    m_advancedComportLogCheckBox->setChecked(settings.advancedLog);
    m_rs485CheckBox->setChecked(settings.rs485);
}

// Because every delay box shares one range, the send box's maximum, 999999, stands for all three.
void AdvancedSettingsPage::addSettingsRules(SettingsRules &rules) const { rules.delayMax = m_sendDelaySpinBox->maximum(); }

} // namespace molvex
