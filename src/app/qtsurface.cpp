/*
 * Carries the session's output to the window: log lines go into two list widgets, and errors,
 * warnings and questions become modal message boxes over the main window. Every box method checks
 * the quiet flag first, so after setQuiet(true) no box appears and every question returns false.
 * activityLines reads the activity list back row by row, in display order.
 */
#include "qtsurface.h"

#include <QListWidget>
#include <QMessageBox>

namespace molvex {

QtSurface::QtSurface(QListWidget *activityLog, QListWidget *finalLog, QWidget *boxParent)
    : m_activityLog(activityLog), m_finalLog(finalLog), m_boxParent(boxParent)
{
}

void QtSurface::logLine(const QString &text)
{
    m_activityLog->addItem(text);
    // Scrolling after each append keeps the newest line in view, even when the person had scrolled
    // up to read older lines.
    m_activityLog->scrollToBottom();
}

void QtSurface::finalLine(const QString &text) { m_finalLog->addItem(text); }

void QtSurface::clearActivity() { m_activityLog->clear(); }

void QtSurface::clearFinal() { m_finalLog->clear(); }

QStringList QtSurface::activityLines() const
{
    QStringList lines;
    lines.reserve(m_activityLog->count());
    for (int i = 0; i < m_activityLog->count(); ++i)
        lines << m_activityLog->item(i)->text();
    return lines;
}

bool QtSurface::hasOkCancel(const QString &errorText)
{
    // The error text is matched whole and case-sensitively, so a message with any added text gets
    // only an OK button.
    static const QStringList okCancel{
        QStringLiteral("Baud rate is wrong format"),
        QStringLiteral("Com nr is wrong format"),
        QStringLiteral("Need sysnr to write serienr"),
        QStringLiteral("Choose Serienr"),
    };
    return okCancel.contains(errorText);
}

void QtSurface::showError(const QString &text)
{
    if (m_quiet)
        return;
    // OK is the default button in both forms, and the button pressed is not returned, so the
    // caller carries on the same way either way.
    const auto buttons = hasOkCancel(text) ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
    QMessageBox::critical(m_boxParent, QStringLiteral("Error"), text, buttons, QMessageBox::Ok);
}

void QtSurface::showWarning(const QString &text)
{
    if (m_quiet)
        return;
    QMessageBox::warning(m_boxParent, QStringLiteral("Warning"), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtSurface::askYesNo(const QString &text)
{
    if (m_quiet)
        return false;
    // Yes is the default button; No or any other way of closing the box returns false.
    return QMessageBox::warning(m_boxParent, QStringLiteral("Warning"), text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtSurface::confirmYesCancel(const QString &text)
{
    if (m_quiet)
        return false;
    return QMessageBox::question(m_boxParent, QStringLiteral("Confirm"), text,
                                 QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtSurface::confirmOkCancel(const QString &text)
{
    if (m_quiet)
        return false;
    return QMessageBox::question(m_boxParent, QStringLiteral("Confirm"), text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

} // namespace molvex
