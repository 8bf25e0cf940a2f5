/*
 * Connects the "Calendar testing" page to the calendar operations and calendar model held by
 * AppCore. Text boxes push their text straight to the operations. Buttons run their operation
 * through HandlerRunner::runExchange, wrapped so that the page's run bar is hidden once the
 * operation ends. The operations' valueRead and progress signals flow back to the page. The week
 * grid is drawn cell by cell from the model; an edit is stored and then the grid is drawn again.
 * Export and import go through a replaceable file chooser and the week CSV helpers.
 */
#include "calendarcontroller.h"

#include "appcore.h"
#include "calendar/weekfile.h"
#include "calendarpage.h"
#include "handlerrunner.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QScopeGuard>

namespace molvex {

namespace {

// "1:05" (minutes and seconds), "1:02:05" from an hour on; "-:--" while unknown.
QString timeLeftText(qint64 ms)
{
    // A negative time means the remaining time is not yet known.
    if (ms < 0)
        return QStringLiteral("-:--");
    // Rounds up to whole seconds, so 1 ms shows as "0:01" and 61000 ms as "1:01".
    const qint64 seconds = (ms + 999) / 1000;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    // Example: 3725000 ms gives 3725 s, and minutesAndSeconds is "2:05" (62 % 60 minutes, 5
    // seconds). It is padded to "02:05", giving "1:02:05".
    return QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, QLatin1Char('0')));
}

} // namespace

CalendarController::CalendarController(AppCore &core, HandlerRunner &runner, CalendarPage &page,
                                       QWidget *dialogParent, QObject *parent)
    : QObject(parent), m_core(core), m_runner(runner), m_page(page)
{
    // Default chooser: a save dialog offering the suggested name, or an open dialog. A cancelled
    // dialog returns an empty string, which the callers take as no file.
    m_chooseFile = [dialogParent](bool save, const QString &suggested) {
        const QString filter = QStringLiteral("CSV files (*.csv);;All files (*)");
        return save ? QFileDialog::getSaveFileName(dialogParent, QStringLiteral("Export week"), suggested, filter)
                    : QFileDialog::getOpenFileName(dialogParent, QStringLiteral("Import week"), QString(), filter);
    };
    CalendarOperations &operations = core.calendarOperations();
    connect(&page, &CalendarPage::sysNrEdited, this, [&operations](const QString &text) { operations.setSysNrText(text); });
    connect(&page, &CalendarPage::delayEdited, this, [&operations](const QString &text) { operations.setDelayText(text); });
    // Hands the boxes' present texts to the operations once, so the operations start from what is
    // shown before any edit arrives.
    operations.setSysNrText(page.sysNrText());
    operations.setDelayText(page.delayText());
    connect(&page, &CalendarPage::resourceSelected, this, &CalendarController::showWeek);
    connect(&page, &CalendarPage::weekCellEdited, this, [this](int day, int row) { onCellEdited(day, row); });
    // Fills the grid for the resource selected at construction. Later changes arrive through
    // resourceSelected.
    showWeek(page.selectedResource());
    connect(&operations, &CalendarOperations::valueRead, this,
            [this](int row, const QString &text) { m_page.showValue(row, text); });
    connect(&operations, &CalendarOperations::progress, this, [this](int done, int total, qint64 msLeft) {
        m_page.showRun(done, total, timeLeftText(msLeft));
    });
    // Not an exchange: it must reach the run under way.
    connect(&page, &CalendarPage::stopRequested, this, [&operations] { operations.stop(); });
    bindOperations();
    bindSetpoints();
}

void CalendarController::bindOperations()
{
    CalendarOperations &ops = m_core.calendarOperations();
    // Each handler reads the page's inputs inside the exchange, so it uses the values present when
    // the operation runs, not when the button was connected.
    connect(&m_page, &CalendarPage::writeCalendarRequested, this,
            [this, &ops] { runExchange([this, &ops] { ops.writeCalendar(m_page.selectedResource()); }); });
    connect(&m_page, &CalendarPage::readAllValuesRequested, this,
            [this, &ops] { runExchange([&ops] { ops.readAllValues(); }); });
    connect(&m_page, &CalendarPage::setTimeRequested, this, [this, &ops] {
        runExchange([this, &ops] { ops.setUnitTime(m_page.pickedDate(), m_page.pickedTime()); });
    });
    connect(&m_page, &CalendarPage::sendSingleRequested, this,
            [this, &ops] { runExchange([this, &ops] { ops.sendSingle(m_page.singlePeriodInput()); }); });
    connect(&m_page, &CalendarPage::sendEverythingRequested, this, &CalendarController::onSendEverything);
    connect(&m_page, &CalendarPage::exportWeekRequested, this, &CalendarController::onExportWeek);
    connect(&m_page, &CalendarPage::importWeekRequested, this, &CalendarController::onImportWeek);
}

void CalendarController::bindSetpoints()
{
    CalendarOperations &ops = m_core.calendarOperations();
    // The resource here is the row's resource number as the page emits it, and it also picks that
    // row's day and night texts.
    connect(&m_page, &CalendarPage::sendSetpointRequested, this, [this, &ops](int resource) {
        runExchange([this, &ops, resource] {
            const SetpointTexts texts = m_page.setpointTexts(resource);
            ops.sendSetpoint(resource, texts.day, texts.night);
        });
    });
    connect(&m_page, &CalendarPage::resetSetpointRequested, this,
            [this, &ops](int resource) { runExchange([&ops, resource] { ops.resetSetpoint(resource); }); });
    connect(&m_page, &CalendarPage::sendAllSetpointsRequested, this,
            [this, &ops] { runExchange([this, &ops] { ops.sendAllSetpoints(m_page.setpointTexts()); }); });
    connect(&m_page, &CalendarPage::resetAllSetpointsRequested, this,
            [this, &ops] { runExchange([&ops] { ops.resetAllSetpoints(); }); });
}

void CalendarController::runExchange(const std::function<void()> &operation)
{
    m_runner.runExchange([this, &operation] {
        // The guard hides the progress bar, label and Stop button both when the operation returns
        // and when it leaves by an exception.
        const auto done = qScopeGuard([this] { m_page.showRun(0, 0, QString()); });
        operation();
    });
}

// The grid shows the week of the selector's resource, or nothing when its text names none.
void CalendarController::showWeek(int index)
{
    if (index < 0) {
        m_page.showNoWeek();
        return;
    }
    const CalendarModel &calendar = m_core.calendarModel();
    // Odd grid rows show a period's from time and even rows its to time. Row 0 and column 0 are
    // titles and are never asked for.
    m_page.showWeek([&calendar, index](int day, int row) {
        const SchedulePeriod &period = calendar.at(index, day, calendargrid::periodOfRow(row));
        return row % 2 ? period.from.text : period.to.text;
    });
}

// An edit of either cell of a period stores the whole period; the grid then shows the
// model again (an edit the operations refused disappears).
void CalendarController::onCellEdited(int day, int row)
{
    const int index = m_page.selectedResource();
    // A selector text that names no resource gives -1, and then there is nowhere to store the
    // edit.
    if (index < 0)
        return;
    const int period = calendargrid::periodOfRow(row);
    // Both cells of the edited period are read, because storeCellEdit takes the from and to texts
    // together.
    const QString fromText = m_page.weekCellText(day, calendargrid::fromRow(period));
    const QString toText = m_page.weekCellText(day, calendargrid::toRow(period));
    m_runner.runExchange([this, index, day, period, &fromText, &toText] {
        m_core.calendarOperations().storeCellEdit(index, day, period, fromText, toText);
    });
    // Redraws from the model, so a text the operations did not store is replaced by the stored
    // value.
    showWeek(m_page.selectedResource());
}

// "Send Everything" asks first; Cancel sends nothing and logs nothing.
void CalendarController::onSendEverything()
{
    runExchange([this] {
        const QString question = QStringLiteral("This might take a while, sending > 300 requests to the Unit");
        if (m_core.surface().confirmOkCancel(question))
            m_core.calendarOperations().sendEverything(m_page.setpointTexts());
    });
}

void CalendarController::onExportWeek()
{
    const int index = m_page.selectedResource();
    if (index < 0)
        return;
    // Suggests a name built from the resource number, "week_res" followed by the number and
    // ".csv".
    const QString path = m_chooseFile(true, QStringLiteral("week_res%1.csv").arg(calendarResourceNumber(index)));
    if (path.isEmpty())
        return;
    // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
    // commit leaves any existing file as it was.
    QSaveFile file(path);
    const QByteArray bytes = writeWeekCsv(weekOfResource(m_core.calendarModel(), index)).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_core.surface().showError(QStringLiteral("The week could not be saved in %1: %2")
                                       .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// A week from a file goes into the grid and the model as if typed, with the system
// number of the Sys nr box when it names one, else none: the unit is not asked, as
// nothing is sent.
void CalendarController::onImportWeek()
{
    const int index = m_page.selectedResource();
    // No import while an exchange runs. setBusy also disables the Import button during a run.
    if (index < 0 || m_runner.exchangeRunning())
        return;
    const QString path = m_chooseFile(false, QString());
    if (path.isEmpty())
        return;
    QString reason;
    // On failure, reason holds the text shown to the person and the model stays untouched.
    const std::optional<QString> text = readWeekFileText(path, &reason);
    if (!text) {
        m_core.surface().showError(
            QStringLiteral("The file %1 could not be read: %2").arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    WeekCsvError error;
    // A file that does not parse as a week stores nothing. The error's text goes into the message.
    const std::optional<WeekTexts> week = readWeekCsv(*text, &error);
    if (!week) {
        m_core.surface().showError(QStringLiteral("The file %1 holds no week of the calendar (%2); nothing was changed.")
                                       .arg(QDir::toNativeSeparators(path), error.text()));
        return;
    }
    const std::optional<QByteArray> boxCode = calendarBoxCode(m_page.sysNrText());
    // A Sys nr that yields no box code, or yields "00", counts as naming no unit, so the week is
    // stored with an empty system number.
    const bool named = boxCode && *boxCode != "00";
    storeWeek(m_core.calendarModel(), index, *week, named ? QString::fromLatin1(*boxCode) : QString());
    showWeek(index);
}

} // namespace molvex
