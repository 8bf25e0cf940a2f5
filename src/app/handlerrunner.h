#pragma once

#include <QObject>
#include <functional>

namespace molvex {

class UserSurface;

// Runs the window's handlers. An error raised inside one ends it in an error box,
// never in the event loop. An exchange handler (one that talks to a unit) is not
// entered while another runs: the click that would start it does nothing.
class HandlerRunner : public QObject {
    Q_OBJECT
public:
    explicit HandlerRunner(UserSurface &surface, QObject *parent = nullptr);

    void run(const std::function<void()> &handler);
    void runExchange(const std::function<void()> &handler);

    // An exchange handler is under way (the exchange-starting buttons are locked).
    bool exchangeRunning() const { return m_exchangeDepth > 0; }
    // Any handler is under way, an exchange or one that waits on a box.
    bool handlerRunning() const { return m_handlerDepth > 0; }

signals:
    // An exchange handler began or ended.
    void exchangeChanged();
    // A handler returned (the window may close now).
    void handlerReturned();

private:
    void runGuarded(const std::function<void()> &handler, bool exchange);

    UserSurface &m_surface;
    int m_handlerDepth = 0;
    int m_exchangeDepth = 0;
};

} // namespace molvex
