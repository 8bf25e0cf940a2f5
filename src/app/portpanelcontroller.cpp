#include "portpanelcontroller.h"

#include "appcore.h"
#include "handlerrunner.h"
#include "portpanel.h"
#include "ports/comports.h"
#include "session/comboxentries.h"

namespace molvex {

namespace {
// How often the COM box looks for ports that came or went while the window is idle.
constexpr int kPortPollMs = 3000;
} // namespace

PortPanelController::PortPanelController(AppCore &core, HandlerRunner &runner, PortPanel &panel,
                                         std::unique_ptr<PortEnumerator> enumerator, QObject *parent)
    : QObject(parent), m_core(core), m_runner(runner), m_panel(panel), m_enumerator(std::move(enumerator))
{
    connect(&panel, &PortPanel::comTextEdited, this, &PortPanelController::onComTextEdited);
    connect(&panel, &PortPanel::listOpening, this, [this] { refreshPorts(true); });
    // Nothing else reacts to the baud box: the run applies it when it sets the line's speed.
    connect(&panel, &PortPanel::baudTextEdited, this,
            [this](const QString &text) { m_core.portControl().setBaudText(text); });
    m_poll.setInterval(kPortPollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { refreshPorts(false); });
}

void PortPanelController::refreshPorts(bool probe)
{
    // Not inside a handler either (a box it shows runs a nested event loop): the list
    // changes only between the person's actions.
    if (m_runner.handlerRunning() || m_core.downloader().isRunning())
        return;
    QStringList seen;
    for (const PortFacts &facts : m_enumerator->ports(false))
        seen << facts.device + QLatin1Char(' ') + facts.byIdName;
    if (probe || seen != m_portsSeen) {
        m_portsFound = m_enumerator->ports(true);
        m_portsSeen = seen;
    } else if (m_panel.isListOpen()) {
        return; // the open list stays as it is
    }
    PortControl &ports = m_core.portControl();
    ports.setComEntries(comBoxEntries(m_portsFound, ports.comText()));
}

// A COM number that leads to a pseudo-terminal is a simulated line.
bool PortPanelController::simulatedLine() const
{
    const QString path = canonicalDevice(devicePathFor(m_core.machinePaths(), m_core.port().device()));
    return path.startsWith(QLatin1String("/dev/pts/"));
}

void PortPanelController::setPolling(bool on)
{
    if (on != m_poll.isActive())
        on ? m_poll.start() : m_poll.stop();
}

void PortPanelController::onComTextEdited(const QString &text)
{
    m_core.portControl().setComText(text);
    m_runner.run([this] { m_core.portControl().applyComNumber(); });
    emit lineChanged();
}

} // namespace molvex
