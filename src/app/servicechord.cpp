/*
 * Watches every event of the application for a key release in one window that matches
 * Ctrl+Alt+Insert with no mouse button held, and emits released for it. The key test is a static
 * function, so it can be checked without any window.
 */
#include "servicechord.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace molvex {

// A filter on the whole application sees the release whichever child widget has the focus; the
// destructor removes it again.
ServiceChord::ServiceChord(QWidget *window) : QObject(window), m_window(window) { qApp->installEventFilter(this); }

ServiceChord::~ServiceChord() { qApp->removeEventFilter(this); }

bool ServiceChord::isChord(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    // The keypad flag is dropped first, so Insert on the numeric pad counts as well.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    return key == Qt::Key_Insert && held == (Qt::ControlModifier | Qt::AltModifier) && buttons == Qt::NoButton;
}

bool ServiceChord::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == m_window) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (isChord(key->key(), key->modifiers(), QGuiApplication::mouseButtons()))
            emit released();
    }
    // The event is never consumed and still reaches its widget as usual.
    return QObject::eventFilter(watched, event);
}

} // namespace molvex
