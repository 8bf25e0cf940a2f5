#pragma once

#include "link/linkengine.h"
#include "usersurface.h"

#include <QLoggingCategory>
#include <exception>

namespace molvex {

// Runs work, an operation that a button started, and gives its result. An exception that
// leaves it never reaches Qt's event loop: the operation is abandoned (the cause logged
// under category, closePort() called, "A unexpected failure." shown in an error box) and
// the result is failed. The caller keeps its own busy flag around it.
template <typename T, typename Work, typename ClosePort>
T runAbandoningOnFailure(const T &failed, Work &&work, const QLoggingCategory &category, UserSurface &surface,
                         ClosePort &&closePort)
{
    const auto abandon = [&](const char *cause) {
        qCWarning(category) << "operation abandoned:" << cause;
        closePort();
        surface.showError(QString::fromLatin1(LinkFailure().what()));
    };
    try {
        return work();
    } catch (const std::exception &e) {
        abandon(e.what());
    } catch (...) {
        abandon("unknown exception");
    }
    return failed;
}

} // namespace molvex
