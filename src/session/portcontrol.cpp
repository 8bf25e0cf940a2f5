/*
 * Holds the state behind the port controls: the COM box entries and text, the baud text and
 * whether it can be edited, the send type panel, and the Port it drives. Setters store a value and
 * emit changed, so views redraw on that one signal. applyComNumber and applyBaud push the box
 * texts to the Port, with applyBaudRule forcing the RS 232 speed first. A PortError from the Port
 * is shown through showPortRefused with PortDoctor's explanation, and a refused open also emits
 * openRefused.
 */
#include "portcontrol.h"

#include "ports/comports.h"
#include "ports/networkaddress.h"
#include "ports/portdoctor.h"

namespace molvex {

namespace {

const QString kRs232Baud = QStringLiteral("9600");

} // namespace

SendTypePanel sendTypePanel(SendType type, bool autoReset, const QString &sysLabel)
{
    SendTypePanel panel;
    // ByRestart and Rs232 keep the label passed in; the two RS 485 types replace it.
    panel.sysLabel = sysLabel;
    if (type == SendType::BySysNr)
        panel.sysLabel = QStringLiteral("Sys nr");
    else if (type == SendType::BySet)
        panel.sysLabel = QStringLiteral("Download sett");
    // The warnings show only for a download by restart with auto reset on.
    panel.warningsVisible = type == SendType::ByRestart && autoReset;
    panel.sysPanelVisible = type != SendType::ByRestart;
    panel.sysNrVisible = type == SendType::BySysNr;
    panel.setEditVisible = type == SendType::BySet;
    panel.setInfoVisible = type == SendType::BySet;
    panel.autoResetVisible = type == SendType::ByRestart;
    return panel;
}

PortControl::PortControl(Port &port, UserSurface &surface, const MachinePaths &paths, QObject *parent)
    : QObject(parent), m_port(port), m_surface(surface), m_paths(paths)
{
    // Builds a PortDoctor for the machine as it is at the moment of failure; an empty device gives
    // no explanation.
    m_explain = [this](const QString &device) {
        if (device.isEmpty())
            return QString();
        return PortDoctor(DoctorEnvironment::current(m_paths)).explainOpenFailure(device);
    };
}

void PortControl::setComItems(const QStringList &items)
{
    QList<ComBoxEntry> entries;
    // Plain items get the same value and label, and no tooltip.
    for (const QString &item : items)
        entries << ComBoxEntry{item, item, {}};
    setComEntries(entries);
}

void PortControl::setComEntries(const QList<ComBoxEntry> &entries)
{
    // Equal entries emit nothing, so a repeated probe with the same result does not redraw the
    // box.
    if (m_comEntries == entries)
        return;
    m_comEntries = entries;
    m_comItems.clear();
    // m_comItems mirrors the entries' values, in the same order.
    for (const ComBoxEntry &entry : entries)
        m_comItems << entry.value;
    emit changed();
}

void PortControl::setComText(const QString &text)
{
    if (m_comText == text)
        return;
    m_comText = text;
    emit changed();
}

void PortControl::setBaudText(const QString &text)
{
    if (m_baudText == text)
        return;
    m_baudText = text;
    emit changed();
}

void PortControl::setSendType(SendType type)
{
    // No equality check here, so changed is emitted even when the type is the same.
    m_sendType = type;
    updatePanel();
}

void PortControl::setAutoReset(bool on)
{
    m_autoReset = on;
    updatePanel();
}

void PortControl::updatePanel()
{
    // The current label is passed back in, so it persists for send types that do not set their
    // own.
    m_panel = sendTypePanel(m_sendType, m_autoReset, m_panel.sysLabel);
    emit changed();
}

void PortControl::showPortRefused(const PortError &error)
{
    // The system's own message, then what a look at the machine found, with its fix.
    const QString found = m_explain ? m_explain(error.device()) : QString();
    // The explanation goes on its own line after the message and is left out when PortDoctor found
    // nothing.
    const QString finding = found.isEmpty() ? QString() : QLatin1Char('\n') + found;
    // A port held by another program gets its own message, without the system's text.
    if (error.inUse()) {
        m_surface.showError(QStringLiteral("Com nr ") + m_comText +
                            QStringLiteral(" is open .Stopp other programs that use this port") + finding);
        return;
    }
    m_surface.showError(QStringLiteral("Com nr %1 cannot be opened: %2").arg(m_comText, QString::fromLocal8Bit(error.what()))
                        + finding);
}

bool PortControl::setPortOpen(bool open)
{
    try {
        if (open) {
            m_port.open();
            logOpenNotes();
        } else {
            m_port.close();
        }
    } catch (const PortError &error) {
        // Only a PortError is caught here. openRefused follows a failed open, not a failed close.
        showPortRefused(error);
        if (open)
            emit openRefused();
        return false;
    }
    return true;
}

// Said once for as long as the opens say the same: a run opens the port many times.
void PortControl::logOpenNotes()
{
    const QStringList notes = m_port.takeOpenNotes();
    // The same notes as at the last open are not logged again. Any different list, even an empty
    // one, replaces the remembered one.
    if (notes == m_lastOpenNotes)
        return;
    m_lastOpenNotes = notes;
    for (const QString &note : notes)
        m_surface.logLine(note);
}

QString PortControl::ruledBaud(SendType type, const QString &baudText) const
{
    // RS 232 always uses the first baud item, or 9600 when there are none; other types use the
    // text as typed.
    return type == SendType::Rs232 ? m_baudItems.value(0, kRs232Baud) : baudText;
}

QString PortControl::speedsRefused(const QList<int> &speeds) const
{
    // Returns the first refusal; an empty list, or speeds all accepted, give an empty string.
    for (const int baud : speeds)
        if (QString why = m_port.refusesBaud(baud); !why.isEmpty())
            return why;
    return {};
}

bool PortControl::checkSpeeds(const QList<int> &speeds)
{
    const QString why = speedsRefused(speeds);
    if (why.isEmpty())
        return true;
    m_surface.showError(why);
    emit openRefused();
    return false;
}

QString PortControl::applyBaudRule(SendType type, const QString &baudText)
{
    const bool rs232 = type == SendType::Rs232;
    if (!rs232) {
        // Leaving RS 232 re-enables the baud box.
        if (!m_baudEnabled) {
            m_baudEnabled = true;
            emit changed();
        }
        return baudText;
    }
    const QString held = m_baudItems.value(0, kRs232Baud);
    // Emits only when the text or the enabled state actually changes, so repeated calls stay
    // quiet.
    if (m_baudText != held || m_baudEnabled) {
        m_baudText = held;
        m_baudEnabled = false;
        emit changed();
    }
    return held;
}

std::optional<int> baudOfText(const QString &text)
{
    bool ok = false;
    // Surrounding spaces are allowed: "9600 " gives 9600, while "96k" gives nothing.
    const int baud = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(baud) : std::nullopt;
}

void PortControl::setLineBaud(const QString &baudText)
{
    const std::optional<int> speed = baudOfText(baudText);
    if (!speed) {
        m_surface.showError(QStringLiteral("Baud rate is wrong format"));
        return;
    }
    const int baud = *speed;
    // At the same speed, the Port is not called and nothing is logged.
    if (m_port.baud() == baud)
        return;
    m_port.setBaud(baud);
    m_surface.logLine(QStringLiteral("Set baud to  ") + QString::number(baud));
}

void PortControl::applyBaud()
{
    // Output is flushed before the speed changes.
    m_port.flushOut();
    setLineBaud(applyBaudRule(m_sendType, m_baudText));
}

void PortControl::applyComNumber()
{
    const QString text = m_comText.trimmed();
    bool ok = false;
    // " 03 " becomes "3", the form passed to the Port as its device.
    const int number = text.toInt(&ok);
    QString device;
    if (ok)
        device = QString::number(number);
    else if (text.startsWith(QLatin1Char('/')) || isByIdName(m_paths, text))
        device = text; // a device path such as /dev/ttyUSB0, or the adapter's stable name
    else if (isNetworkPortName(text))
        device = text; // a line behind the network; a wrong URL says why when it opens
    else if (isNetworkSchemePrefix(text))
        return; // a URL being typed
    // A bare scheme prefix has already returned without an error. Any other text that matched
    // nothing ends here with one.
    if (device.isEmpty()) {
        m_surface.showError(QStringLiteral("Com nr is wrong format"));
        return;
    }
    try {
        m_port.setDevice(device);
    } catch (const PortError &error) {
        // Moving an open port to a device that cannot be opened: the port is closed now.
        showPortRefused(error);
    }
}

} // namespace molvex
