/*
 * Gives the application the Fusion style when it exists, a fixed light palette with grey disabled
 * text, and a window icon painted in code. The icon is drawn on a 64-unit canvas that is scaled to
 * each of six pixel sizes. The font helpers return pixel-sized fonts with family fallback lists.
 */
#include "look.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>

namespace molvex {

namespace {

QFont sansFont(int pixelSize)
{
    QFont font;
    // The families are tried in order and the first installed one is used; the style hint is the
    // last fallback.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling puts all drawing on a 64×64 grid. At 16 px, one unit is a quarter pixel.
    p.scale(size / 64.0, size / 64.0);

    // The controller: a rounded box with two terminal rows.
    p.setPen(QPen(QColor(0x2f, 0x4f, 0x6f), 2.5));
    p.setBrush(QColor(0xdd, 0xe8, 0xf2));
    p.drawRoundedRect(QRectF(8, 22, 48, 34), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x4f, 0x6f));
    for (int i = 0; i < 5; ++i) {
        // The rows start at x 13, 21.5, 30, 38.5 and 47, so the last one ends at 51.5, inside the
        // box's right edge at 56.
        p.drawRect(QRectF(13 + i * 8.5, 48, 4.5, 4));
    }
    p.setBrush(QColor(0x3c, 0xa0, 0x5a));
    p.drawEllipse(QPointF(47, 29), 3, 3);

    // The download arrow coming down into it.
    QPainterPath arrow;
    arrow.moveTo(26, 4);
    arrow.lineTo(38, 4);
    arrow.lineTo(38, 20);
    arrow.lineTo(46, 20);
    // The head spans x 18 to 46 at y 20, and its tip at y 38 lies below the box's top at y 22, so
    // the arrow reaches into the box.
    arrow.lineTo(32, 38);
    arrow.lineTo(18, 20);
    arrow.lineTo(26, 20);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(0x1f, 0x6f, 0xc0));
    p.drawPath(arrow);
    return pixmap;
}

} // namespace

void applyLook(QApplication &app)
{
    // QStyleFactory::create returns null for an unknown style; the current style then stays.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);

    QPalette pal;
    const QColor window(0xee, 0xf1, 0xf4);
    const QColor base(0xff, 0xff, 0xff);
    const QColor text(0x1d, 0x25, 0x2c);
    const QColor highlight(0x3d, 0x7e, 0xc4);
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf7, 0xf9));
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Button, QColor(0xf6, 0xf7, 0xf9));
    pal.setColor(QPalette::ButtonText, text);
    pal.setColor(QPalette::Highlight, highlight);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, base);
    pal.setColor(QPalette::ToolTipText, text);
    pal.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x93, 0x9c));
    // The two-argument setColor calls above set every colour group, so these three override only
    // the Disabled group's text colours.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9a, 0xa2, 0xaa));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9a, 0xa2, 0xaa));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9a, 0xa2, 0xaa));
    app.setPalette(pal);
    // Set for the whole application, so a window without an icon of its own uses it.
    app.setWindowIcon(programIcon());
}

QIcon programIcon()
{
    QIcon icon;
    // QIcon picks the closest of these pixmaps for each size it is asked for.
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(drawIcon(size));
    return icon;
}

QFont windowFont() { return sansFont(13); }

QFont activityLogFont()
{
    QFont font;
    // Courier New's metrics; Liberation Mono (fonts-liberation) shares them on Linux.
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(11);
    return font;
}

QFont finalLogFont() { return sansFont(11); }

} // namespace molvex
