/*
 * Builds the bottom panel's widgets in two rows and shows the port and run state its callers hand
 * it. showPort fills the COM list and the baud box with their signals blocked, so a refresh from
 * PortControl never comes back as an edit; only the person's typing reaches comTextEdited and
 * baudTextEdited. showRun moves the progress bar and the time labels. isListOpen lets the
 * controller leave an open COM list alone while it polls.
 */
#include "portpanel.h"

#include "download/runstate.h"
#include "portcombobox.h"
#include "runresultpanel.h"
#include "session/portcontrol.h"
#include "widgethelpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace molvex {

PortPanel::PortPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("AdvPanel2"));
    setFrameShape(QFrame::StyledPanel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // darker(104) divides the colour's value by 1.04, so the panel is only a shade darker than the
    // window around it.
    pal.setColor(QPalette::Window, pal.color(QPalette::Window).darker(104));
    setPalette(pal);

    m_comPortBox = named(new PortComboBox(this), "ComBx");
    m_comPortBox->setEditable(true);
    // Typing never adds an item: the list comes only from showEntries, and typed text stays in the
    // edit field.
    m_comPortBox->setInsertPolicy(QComboBox::NoInsert);
    // Wide enough for an adapter's stable name (usb-<maker>_<product>_<serial>-if00-port0)
    // where there is room; a COM number where there is not.
    m_comPortBox->setMinimumWidth(160);
    m_comPortBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With this size policy the box's width hint comes from 36 characters rather than from its
    // longest entry, so a long port name cannot widen the panel.
    m_comPortBox->setMinimumContentsLength(36);
    m_comPortBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_baudBox = named(new QComboBox(this), "BaudBox");
    m_baudBox->setEditable(true);
    m_baudBox->setInsertPolicy(QComboBox::NoInsert);
    m_baudBox->setMinimumWidth(100);
    m_bootUpCaption = plainLabel(QStringLiteral("Bootup  time"), "Bootuplb", this);
    m_bootUpTimeLabel = plainLabel(QString(), "Bootuptimelb", this);
    // The boot-up time comes and goes; the panel keeps its place so nothing beside it moves.
    for (QLabel *label : {m_bootUpCaption, m_bootUpTimeLabel}) {
        QSizePolicy policy = label->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
    }
    m_bootUpTimeLabel->setMinimumWidth(50);
    m_elapsedLabel = plainLabel(QStringLiteral("0sek"), "Tidlabel", this);
    m_elapsedLabel->setMinimumWidth(60);
    m_progressBar = named(new QProgressBar(this), "Progress");
    // A starting range only: showRun sets the maximum on each call.
    m_progressBar->setRange(0, RunView().lineCount);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setMinimumWidth(120);

    // Two rows, so that the panel fits a small screen: the port, the boot-up and the
    // elapsed time above; the run's progress below, with room beside it.
    auto *portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    portRow->addWidget(plainLabel(QStringLiteral("Com no"), "ComNoLabel", this));
    portRow->addWidget(m_comPortBox, 1);
    portRow->addSpacing(16);
    portRow->addWidget(plainLabel(QStringLiteral("Baud rate"), "BaudRateLabel", this));
    portRow->addWidget(m_baudBox);
    portRow->addSpacing(16);
    portRow->addStretch();
    portRow->addWidget(m_bootUpCaption);
    portRow->addWidget(m_bootUpTimeLabel);
    portRow->addSpacing(8);
    portRow->addWidget(plainLabel(QStringLiteral("Progress time"), "ProgressTimeLabel", this));
    portRow->addWidget(m_elapsedLabel);

    m_runRow = new QHBoxLayout;
    m_runRow->setSpacing(8);
    m_runRow->addWidget(m_progressBar, 1);
    m_resultPanel = new RunResultPanel(this);
    m_runRow->addWidget(m_resultPanel, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 5, 12, 6);
    layout->setSpacing(5);
    layout->addLayout(portRow);
    layout->addLayout(m_runRow);

    // editTextChanged also fires when code sets the text, which is why showPort blocks these
    // signals.
    connect(m_comPortBox, &QComboBox::editTextChanged, this, &PortPanel::comTextEdited);
    connect(m_comPortBox, &PortComboBox::popupAboutToShow, this, &PortPanel::listOpening);
    connect(m_baudBox, &QComboBox::editTextChanged, this, &PortPanel::baudTextEdited);
}

void PortPanel::showPort(const PortControl &ports)
{
    {
        // The blockers last only for this inner block, so the two boxes are silent while they are
        // filled but not for setEnabled.
        const QSignalBlocker blockCom(m_comPortBox);
        const QSignalBlocker blockBaud(m_baudBox);
        m_comPortBox->showEntries(ports.comEntries(), ports.comText());
        setComboItemsAndText(m_baudBox, ports.baudItems(), ports.baudText());
    }
    m_baudBox->setEnabled(ports.baudEnabled());
}

void PortPanel::showRun(const RunView &view, int value, int maximum)
{
    m_progressBar->setMaximum(maximum);
    // Keeps the bar inside its range: with a maximum of 120, a value of 130 shows as 120 and a
    // value of -5 as 0.
    m_progressBar->setValue(std::clamp(value, 0, maximum));
    setTextIfChanged(m_elapsedLabel, view.elapsedText);
    // Both labels keep their size when hidden, so toggling them does not shift the other widgets
    // in the row.
    m_bootUpCaption->setVisible(view.bootUpVisible);
    m_bootUpTimeLabel->setVisible(view.bootUpVisible);
    setTextIfChanged(m_bootUpTimeLabel, view.bootUpText);
}

// The popup's view is visible only while the list is open.
bool PortPanel::isListOpen() const { return m_comPortBox->view()->isVisible(); }

} // namespace molvex
