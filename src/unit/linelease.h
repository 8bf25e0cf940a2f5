#pragma once

#include "link/linkengine.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"

#include <QLoggingCategory>
#include <QObject>
#include <exception>

namespace molvex {

// Runs work, an operation or one step of one that a button, a timer or a reply
// started. An exception that leaves it never reaches Qt's event loop: the cause is
// logged under category, giveUp() lets the operation give itself up (its port closed),
// and "A unexpected failure." is shown in an error box. True when work returned.
template <typename Work, typename GiveUp>
bool runAbandoning(UserSurface &surface, const QLoggingCategory &category, Work &&work, GiveUp &&giveUp)
{
    const auto abandon = [&](const char *cause) {
        qCWarning(category) << "operation abandoned:" << cause;
        try {
            giveUp();
        } catch (...) {
        }
        surface.showError(QString::fromLatin1(LinkFailure().what()));
    };
    try {
        work();
        return true;
    } catch (const std::exception &e) {
        abandon(e.what());
    } catch (...) {
        abandon("unknown exception");
    }
    return false;
}

// Who holds a line: one owner per port control (its child, made on first use), held
// by at most one operation at a time.
class LineOwner : public QObject {
    Q_OBJECT
public:
    static LineOwner &of(PortControl &ports);

    // The operation that holds the line (a LineUser), nullptr when none does.
    const void *holder() const { return m_holder; }
    // False when another claim is held.
    bool claim(const void *holder);
    void release(const void *holder);

private:
    explicit LineOwner(PortControl &ports);

    const void *m_holder = nullptr;
};

// One operation's hold on the line, from its claim to its end. held() is false when
// another operation held the line at the claim; such a lease does nothing.
//
// The exchange bracket: open() opens the port (on failure the port control has said
// why) and sets the exchange speed directly on the port; restoreBaud() sets the baud
// box's speed again where the operation says so; close() closes the port. The port is
// closed when the lease ends if the lease opened it and it is still open.
// keepWholeReplies() has the engine keep whole text replies until close().
class LineLease {
public:
    LineLease(LinkEngine &link, PortControl &ports, UserSurface &surface, const void *holder,
              const QLoggingCategory &category);
    ~LineLease();
    LineLease(const LineLease &) = delete;
    LineLease &operator=(const LineLease &) = delete;

    bool held() const { return m_held; }
    LinkEngine &link() { return m_link; }
    PortControl &ports() { return m_ports; }
    UserSurface &surface() { return m_surface; }

    bool open();
    // Opens the port and leaves its speed alone: the download sets its speeds itself.
    // A port that cannot run at the exchange speed (a raw network port fixed at another)
    // is refused with its reason and not opened.
    bool openPort();
    void setExchangeSpeed();
    void restoreBaud();
    void keepWholeReplies();
    void close();

    // work() under the lease, refused when the lease is not held; an exception out of
    // it closes the port and shows "A unexpected failure." (runAbandoning), and the
    // result is refused then too.
    template <typename T, typename Work>
    T run(const T &refused, Work &&work)
    {
        if (!m_held)
            return refused;
        T result = refused;
        runAbandoning(m_surface, m_category, [&] { result = work(); }, [this] { close(); });
        return result;
    }

private:
    LinkEngine &m_link;
    PortControl &m_ports;
    UserSurface &m_surface;
    const QLoggingCategory &m_category;
    LineOwner &m_owner;
    const void *m_holder;
    bool m_held = false;
    bool m_opened = false;
    bool m_wholeBefore = false;
};

// What an operation object keeps to claim its line: each hold() is one lease, and
// holding() tells whether one of this object's leases is held now.
class LineUser {
public:
    LineUser(LinkEngine &link, PortControl &ports, UserSurface &surface, const QLoggingCategory &category)
        : m_link(link), m_ports(ports), m_surface(surface), m_category(category)
    {
    }

    // work(LineLease &) under a new lease; refused when the line is held already (by
    // this object or another operation) or when work failed with an exception.
    template <typename T, typename Work>
    T hold(const T &refused, Work &&work)
    {
        LineLease lease(m_link, m_ports, m_surface, this, m_category);
        return lease.run(refused, [&] { return work(lease); });
    }
    bool holding() const { return LineOwner::of(m_ports).holder() == this; }

    LinkEngine &link() { return m_link; }
    PortControl &ports() { return m_ports; }
    UserSurface &surface() { return m_surface; }
    const QLoggingCategory &category() const { return m_category; }

private:
    LinkEngine &m_link;
    PortControl &m_ports;
    UserSurface &m_surface;
    const QLoggingCategory &m_category;
};

} // namespace molvex
