/*
 * Wraps each window handler so a std::exception it throws is logged and shown through the surface
 * as an error instead of leaving the call. Two depth counters track handlers under way; the
 * exchange counter rises and falls around exchange handlers with exchangeChanged emitted both
 * times, and handlerReturned follows each guarded call.
 */
#include "handlerrunner.h"

#include "applogging.h"
#include "session/usersurface.h"

#include <exception>

namespace molvex {

HandlerRunner::HandlerRunner(UserSurface &surface, QObject *parent) : QObject(parent), m_surface(surface) {}

void HandlerRunner::run(const std::function<void()> &handler) { runGuarded(handler, false); }

void HandlerRunner::runExchange(const std::function<void()> &handler)
{
    // A second exchange is dropped, not queued, while the first is still on the stack.
    if (exchangeRunning())
        return;
    runGuarded(handler, true);
}

void HandlerRunner::runGuarded(const std::function<void()> &handler, bool exchange)
{
    ++m_handlerDepth;
    if (exchange) {
        ++m_exchangeDepth;
        emit exchangeChanged();
    }
    try {
        handler();
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "handler failed:" << e.what();
        m_surface.showError(QString::fromLocal8Bit(e.what()));
    }
    if (exchange) {
        --m_exchangeDepth;
        emit exchangeChanged();
    }
    --m_handlerDepth;
    emit handlerReturned();
}

} // namespace molvex
