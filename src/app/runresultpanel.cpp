#include "runresultpanel.h"

#include "widgethelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace molvex {

namespace {

constexpr int kIconSize = 16;

struct Tone {
    QColor text;
    QColor background;
};
const Tone kGood{QColor(0x1b, 0x6e, 0x2e), QColor(0xe2, 0xf3, 0xe5)};
const Tone kBad{QColor(0xa8, 0x1f, 0x16), QColor(0xfb, 0xe3, 0xe0)};

QStyle::StandardPixmap iconOf(RunResult::Kind kind)
{
    switch (kind) {
    case RunResult::Kind::Updated: return QStyle::SP_DialogApplyButton;
    case RunResult::Kind::Failed: return QStyle::SP_MessageBoxCritical;
    case RunResult::Kind::Stopped:
    case RunResult::Kind::Refused: return QStyle::SP_MessageBoxWarning;
    }
    return QStyle::SP_MessageBoxCritical;
}

} // namespace

RunResultPanel::RunResultPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ResultPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // It asks for the width of its text in two lines, and gives way below that on a
    // narrow window, down to its icon (the tool tip keeps the whole text): shown, it
    // widens the window's least width by no more than its icon.
    setMinimumWidth(kIconSize + 12);
    m_icon = named(new QLabel(this), "ResultIcon");
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_text = plainLabel(QString(), "ResultText", this);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(4);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    hide();
}

void RunResultPanel::showResult(const RunResult &result)
{
    const bool good = result.kind == RunResult::Kind::Updated;
    const Tone &tone = good ? kGood : kBad;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, tone.background);
    pal.setColor(QPalette::WindowText, tone.text);
    setPalette(pal);
    m_icon->setPixmap(style()->standardIcon(iconOf(result.kind), nullptr, this).pixmap(kIconSize, kIconSize));
    m_text->setText(result.text);
    // The whole text, also when the panel is too narrow for it.
    setToolTip(result.text);
    setAccessibleName(result.text);
    m_shown = good ? Shown::AllUpdated : Shown::NotAllUpdated;
    show();
}

void RunResultPanel::clear()
{
    m_icon->clear();
    m_text->clear();
    setToolTip(QString());
    setAccessibleName(QString());
    m_shown = Shown::Nothing;
    hide();
}

QString RunResultPanel::text() const { return m_text->text(); }

} // namespace molvex
