/*
 * Builds the left panel: the activity log over the final log, each under a bold caption. Both
 * lists go through showWholeLines and makeCopyable. The panel filters both lists' key events, so
 * Ctrl+C copies every selected line in row order, and a context-menu Copy action does the same
 * through copySelection.
 */
#include "logpanel.h"

#include "look.h"
#include "widgethelpers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace molvex {

namespace {

// A log shows each line whole: no "...", no wrapping, a horizontal scroll bar when a
// line is wider than the view. Lines are one row high, so item sizes stay uniform and a
// long log lays out quickly.
void showWholeLines(QListWidget *log)
{
    log->setTextElideMode(Qt::ElideNone);
    log->setWordWrap(false);
    // Uniform sizes hold only because word wrap is off and each line stays one row high.
    log->setUniformItemSizes(true);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    log->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

} // namespace

LogPanel::LogPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("AdvPanel1"));
    setFrameShape(QFrame::NoFrame);
    setFont(finalLogFont());
    setMinimumWidth(220);

    QFont captionFont = windowFont();
    captionFont.setBold(true);
    m_activityCaption = plainLabel(QStringLiteral("Unit download information log"), "TerminalLabel", this);
    m_activityCaption->setFont(captionFont);
    m_activityLog = named(new QListWidget(this), "Terminal");
    m_activityLog->setFont(activityLogFont());
    // The activity log allows several lines to be selected. The final log allows one, so a copy
    // from it gives at most one line.
    m_activityLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
    showWholeLines(m_activityLog);
    makeCopyable(m_activityLog);

    auto *finalCaption = plainLabel(QStringLiteral("Unit download finale log "), "FinaleTerminalLabel", this);
    finalCaption->setFont(captionFont);
    m_finalLog = named(new QListWidget(this), "FinaleTerminal");
    m_finalLog->setFont(finalLogFont());
    m_finalLog->setSelectionMode(QAbstractItemView::SingleSelection);
    showWholeLines(m_finalLog);
    makeCopyable(m_finalLog);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 2, 8);
    layout->setSpacing(4);
    layout->addWidget(m_activityCaption);
    // The stretch factors split the extra height 3:2 between the activity and final logs.
    layout->addWidget(m_activityLog, 3);
    layout->addSpacing(6);
    layout->addWidget(finalCaption);
    layout->addWidget(m_finalLog, 2);
}

void LogPanel::setActivityLogShown(bool shown)
{
    m_activityCaption->setVisible(shown);
    m_activityLog->setVisible(shown);
}

// isHidden reports the state setActivityLogShown set, even while the panel itself is not on
// screen; isVisible would report false then.
bool LogPanel::isActivityLogShown() const { return !m_activityLog->isHidden(); }

QString LogPanel::selectedLines(const QListWidget *log)
{
    QList<QListWidgetItem *> items = log->selectedItems();
    // Items are sorted by row, because selectedItems is not guaranteed to be in row order. For
    // example, rows picked as 5 then 2 copy as 2 then 5.
    std::sort(items.begin(), items.end(),
              [log](const QListWidgetItem *a, const QListWidgetItem *b) { return log->row(a) < log->row(b); });
    QStringList lines;
    lines.reserve(items.size());
    for (const QListWidgetItem *item : items)
        lines << item->text();
    return lines.join(QLatin1Char('\n'));
}

void LogPanel::copySelection(const QListWidget *log)
{
    const QString text = selectedLines(log);
    // An empty selection, or one whose lines are all empty, leaves the clipboard as it was.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Ctrl+C is taken before the view's own copy, which copies the current line only.
void LogPanel::makeCopyable(QListWidget *log)
{
    log->installEventFilter(this);
    auto *copy = new QAction(QStringLiteral("Copy"), log);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    // The connection's context is the log, so it is dropped together with the log.
    connect(copy, &QAction::triggered, log, [log] { copySelection(log); });
    log->addAction(copy);
    // A right-click shows the log's own actions, which here is only Copy.
    log->setContextMenuPolicy(Qt::ActionsContextMenu);
}

bool LogPanel::eventFilter(QObject *watched, QEvent *event)
{
    auto *log = qobject_cast<QListWidget *>(watched);
    // ShortcutOverride is accepted as well, so Qt delivers Ctrl+C as a KeyPress to the log instead
    // of firing a shortcut. The copy then happens once, on the KeyPress.
    if (log && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        if (event->type() == QEvent::KeyPress)
            copySelection(log);
        event->accept();
        return true;
    }
    // Every other event goes on unchanged.
    return QFrame::eventFilter(watched, event);
}

} // namespace molvex
