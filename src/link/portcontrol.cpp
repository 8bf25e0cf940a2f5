/*
 * Carries the front end's port actions out on the Port and mirrors them in the form state; every
 * form change ends in notify() so the window sees it, and failures end in an error box on the user
 * surface instead of an exception.
 */
#include "portcontrol.h"

#include <QLoggingCategory>

namespace molvex {

PortControl::PortControl(Port &port, FormState &form, UserSurface &surface)
    : m_port(port), m_form(form), m_surface(surface)
{
}

void PortControl::showPortRefused()
{
    m_surface.showError(QStringLiteral("Com nr ") + m_form.comBxText +
                        QStringLiteral(" is open .Stopp other programs that use this port"));
}

bool PortControl::SetPortOpen(bool value)
{
    // Every PortError, whether the device is busy, missing or refused, ends in the same busy-port
    // message; the exception's own text is not shown.
    try {
        if (value)
            m_port.open();
        else
            m_port.close();
    } catch (const PortError &) {
        showPortRefused();
        return false;
    }
    return true;
}

void PortControl::ApplyBaud()
{
    m_port.flushOut();
    // RS-232 pins the box to its first item, or "9600" when the list is empty, and disables it
    // before the text is parsed.
    if (m_form.rs232) {
        m_form.baudBoxText = m_form.baudBoxItems.value(0, QStringLiteral("9600"));
        m_form.baudBoxEnabled = false;
    } else {
        m_form.baudBoxEnabled = true;
    }
    m_form.notify();
    bool ok = false;
    const int baud = m_form.baudBoxText.trimmed().toInt(&ok);
    if (!ok) {
        m_surface.showError(QStringLiteral("Baud rate is wrong format"));
        return;
    }
    // Nothing is set or logged when the port already runs at the parsed speed.
    if (m_port.baud() == baud)
        return;
    m_port.setBaud(baud);
    m_surface.logLine(QStringLiteral("Set baud to  ") + QString::number(baud));
}

void PortControl::ApplyComNumber()
{
    const QString text = m_form.comBxText.trimmed();
    bool ok = false;
    const int number = text.toInt(&ok);
    QString device;
    // A number such as " 3 " becomes "3", a text starting with '/' is used as a path, and anything
    // else, such as "COM3", leaves device empty and is refused.
    if (ok)
        device = QString::number(number);
    else if (text.startsWith(QLatin1Char('/')))
        device = text; // a device path such as /dev/ttyUSB0
    if (device.isEmpty()) {
        m_surface.showError(QStringLiteral("Com nr is wrong format"));
        return;
    }
    try {
        m_port.setDevice(device);
    } catch (const PortError &) {
        // Moving an open port to a device that cannot be opened: the port is closed now.
        showPortRefused();
    }
}

TSendType PortControl::sendTypeFromButtons(const FormState &form)
{
    if (form.rs485Sys)
        return st_sys485;
    if (form.rs485Serie)
        return st_Serie485;
    if (form.rs485ManySys)
        return st_manySys485;
    return st_232;
}

void PortControl::ApplySendType()
{
    const TSendType t = m_form.sendtype;
    // Only the two system modes change the label; the others keep whatever it last showed.
    if (t == st_sys485)
        m_form.sysLabel = QStringLiteral("Sys nr");
    else if (t == st_manySys485)
        m_form.sysLabel = QStringLiteral("Download sett");
    m_form.bootupVisible = false;
    m_form.warningsVisible = t == st_Serie485 && m_form.autoReset;
    m_form.psysnrVisible = t != st_Serie485;
    m_form.sysNum1Visible = t == st_sys485;
    m_form.sysnrSetEditVisible = t == st_manySys485;
    m_form.infolbVisible = t == st_manySys485;
    m_form.autoResetVisible = t == st_Serie485;
    m_form.lastBtnEnabled = true;
    m_form.stoppBtVisible = false;
    m_form.notify();
}

} // namespace molvex
