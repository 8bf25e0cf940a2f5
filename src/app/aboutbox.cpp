/*
 * Builds a fixed-size, non-modal About dialog: a raised panel showing the program icon next to the
 * product name and version, with an OK button below that closes the dialog. The dialog deletes
 * itself on close and centres itself on the parent's screen, or on the primary screen when there
 * is no parent.
 */
#include "aboutbox.h"

#include "look.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace molvex {

AboutBox::AboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OMBox"));
    setWindowTitle(QStringLiteral("About"));
    // Closing by any route, including OK, deletes the dialog, so callers must not keep a pointer
    // to it after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // Fixed before centring, so size() below is already 298 x 213.
    setFixedSize(298, 213);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(2);

    auto *programIconLabel = new QLabel(panel);
    programIconLabel->setObjectName(QStringLiteral("ProgramIcon"));
    programIconLabel->setFixedSize(64, 64);
    programIconLabel->setPixmap(programIcon().pixmap(64, 64));
    // Scales the pixmap to the 64 x 64 label, whatever size the icon delivers.
    programIconLabel->setScaledContents(true);

    auto *productName = new QLabel(QStringLiteral("Download Molvex"), panel);
    productName->setObjectName(QStringLiteral("ProductName"));
    QFont big = font();
    big.setPixelSize(15);
    big.setBold(true);
    productName->setFont(big);
    auto *version = new QLabel(QStringLiteral("Version 2.4"), panel);
    version->setObjectName(QStringLiteral("Version"));

    auto *texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(productName);
    texts->addWidget(version);
    texts->addStretch();
    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(14, 12, 10, 12);
    panelLayout->setSpacing(14);
    panelLayout->addWidget(programIconLabel, 0, Qt::AlignVCenter);
    panelLayout->addLayout(texts, 1);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("OKButton"));
    // As the default button, Enter triggers OK.
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 10);
    layout->setSpacing(10);
    // The panel takes all spare height, while OK keeps its own size, centred.
    layout->addWidget(panel, 1);
    layout->addWidget(okButton, 0, Qt::AlignHCenter);

    // With no screen available, the dialog keeps the default position the window system gives it.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace molvex
