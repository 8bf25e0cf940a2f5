#pragma once

#include "link/frames.h"
#include "link/port.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QApplication>
#include <QMessageBox>
#include <QAbstractButton>

#include <algorithm>

namespace molvex::test {

// Where a window test runs: the offscreen platform, a private runtime directory and a
// scratch working directory, made current (the window makes log/ there). With a
// settingsFile (relative to the working directory) the window reads and writes its
// settings there. Made in main() before the QApplication, kept until the tests end.
struct WindowTestPlace {
    QTemporaryDir runtime;
    QTemporaryDir work;

    explicit WindowTestPlace(const QString &settingsFile = {})
    {
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QDir::setCurrent(work.path());
        if (!settingsFile.isEmpty())
            qputenv("MOLVEX_SETTINGS_FILE", work.filePath(settingsFile).toLocal8Bit());
    }
};

// The widget of this type and object name under parent; a test without it cannot go on.
template <class T>
T *namedChild(const QObject *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

// A port for a window under test. It records what it is given (each put as one of
// frames, and all of it in sent) and the trace and log states it is set to (events:
// "trace on", "log off", ...). Nothing answers unless acknowledge is set: then every
// put is answered by a bare ACK a moment later.
class WindowPort : public Port {
public:
    void open() override { m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    QString device() const override { return m_device; }
    void setDevice(const QString &device) override { m_device = device; }
    int baud() const override { return m_baud; }
    void setBaud(int baud) override { m_baud = baud; }
    int outFree() const override { return 4096; }
    void put(const QByteArray &bytes) override
    {
        frames << bytes;
        sent += bytes;
        if (!acknowledge || !m_open)
            return;
        m_in.append(kAck);
        QTimer::singleShot(1, this, [this] {
            if (!m_in.isEmpty())
                emit dataAvailable(int(m_in.size()));
        });
    }
    int bytesAvailable() const override { return int(m_in.size()); }
    char getChar() override
    {
        if (m_in.isEmpty())
            return 0;
        const char c = m_in.front();
        m_in.remove(0, 1);
        return c;
    }
    void flushIn() override { m_in.clear(); }
    void flushOut() override {}
    void setTraceState(CaptureState s) override
    {
        m_trace = s;
        events << QStringLiteral("trace ") + stateName(s);
    }
    void setLogState(CaptureState s) override
    {
        m_log = s;
        events << QStringLiteral("log ") + stateName(s);
    }
    CaptureState traceState() const override { return m_trace; }
    CaptureState logState() const override { return m_log; }
    void setRs485(bool on) override { m_rs485 = on; }
    bool rs485() const override { return m_rs485; }

    // The frames that begin with this command ("sK", "sL", ...).
    int count(const char *command) const
    {
        return int(std::count_if(frames.begin(), frames.end(),
                                 [command](const QByteArray &f) { return f.startsWith(command); }));
    }

    static QString stateName(CaptureState s)
    {
        switch (s) {
        case CaptureState::Off: return QStringLiteral("off");
        case CaptureState::On: return QStringLiteral("on");
        case CaptureState::Dump: return QStringLiteral("dump");
        }
        return {};
    }

    QList<QByteArray> frames;
    QByteArray sent;
    QStringList events;
    bool acknowledge = false;

private:
    bool m_open = false;
    QString m_device = QStringLiteral("1");
    int m_baud = 57600;
    QByteArray m_in;
    CaptureState m_trace = CaptureState::Off;
    CaptureState m_log = CaptureState::Off;
    bool m_rs485 = false;
};

// Answers the next message box with this button, once it shows; records its text,
// title, icon and buttons.
class BoxAnswer : public QObject {
public:
    explicit BoxAnswer(QMessageBox::StandardButton button) : m_button(button)
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                titles << box->windowTitle();
                icons << box->icon();
                buttons << box->standardButtons();
                box->button(m_button)->click();
            }
        });
        m_poll.start(10);
    }
    QStringList texts;
    QStringList titles;
    QList<QMessageBox::Icon> icons;
    QList<QMessageBox::StandardButtons> buttons;

private:
    QMessageBox::StandardButton m_button;
    QTimer m_poll;
};

} // namespace molvex::test
