#pragma once

#include <QObject>

class QWidget;

namespace molvex {

// The service chord Ctrl+Alt+Insert, released in any widget of one window whichever
// control has the focus: exactly these modifiers (no other, the keypad's aside) and
// no mouse button held.
class ServiceChord : public QObject {
    Q_OBJECT
public:
    explicit ServiceChord(QWidget *window);
    ~ServiceChord() override;

    static bool isChord(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

signals:
    void released();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};

} // namespace molvex
