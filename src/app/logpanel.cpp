#include "logpanel.h"

#include "look.h"
#include "widgethelpers.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace molvex {

LogPanel::LogPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("AdvPanel1"));
    setFrameShape(QFrame::NoFrame);
    setFont(finalLogFont());
    setMinimumWidth(220);

    QFont captionFont = windowFont();
    captionFont.setBold(true);
    auto *activityCaption = plainLabel(QStringLiteral("Unit download information log"), "TerminalLabel", this);
    activityCaption->setFont(captionFont);
    m_activityLog = named(new QListWidget(this), "Terminal");
    m_activityLog->setFont(activityLogFont());
    m_activityLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_activityLog->setUniformItemSizes(true);
    m_activityLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *finalCaption = plainLabel(QStringLiteral("Unit download finale log "), "FinaleTerminalLabel", this);
    finalCaption->setFont(captionFont);
    m_finalLog = named(new QListWidget(this), "FinaleTerminal");
    m_finalLog->setFont(finalLogFont());
    m_finalLog->setSelectionMode(QAbstractItemView::SingleSelection);
    m_finalLog->setUniformItemSizes(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 2, 8);
    layout->setSpacing(4);
    layout->addWidget(activityCaption);
    layout->addWidget(m_activityLog, 3);
    layout->addSpacing(6);
    layout->addWidget(finalCaption);
    layout->addWidget(m_finalLog, 2);
}

} // namespace molvex
