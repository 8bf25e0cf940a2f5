#pragma once

#include "ports/portenumerator.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace molvex {

class AppCore;
class HandlerRunner;
class PortPanel;

// Serves the bottom panel: the person's COM and baud edits go to the port control, and
// the COM box's list of the machine's ports is kept up to date (looked up afresh when
// the list opens, polled for ports that came or went while the window is idle).
class PortPanelController : public QObject {
    Q_OBJECT
public:
    PortPanelController(AppCore &core, HandlerRunner &runner, PortPanel &panel,
                        std::unique_ptr<PortEnumerator> enumerator, QObject *parent = nullptr);

    // Lists the ports in the COM box again. With probe, each port's state is looked up
    // (when the list is opened); without, the list changes only when a port came or went.
    // Nothing is done while an exchange, a download or any other handler runs.
    void refreshPorts(bool probe);
    // The port's device is a pseudo-terminal (molvex-unitsim).
    bool simulatedLine() const;
    // The poll runs only while the window is idle.
    void setPolling(bool on);

signals:
    // An edit of the COM box moved the port to another line.
    void lineChanged();

private:
    void onComTextEdited(const QString &text);

    AppCore &m_core;
    HandlerRunner &m_runner;
    PortPanel &m_panel;
    std::unique_ptr<PortEnumerator> m_enumerator;
    QList<PortFacts> m_portsFound;
    QStringList m_portsSeen; // device and stable name of each, to notice a change
    QTimer m_poll;
};

} // namespace molvex
