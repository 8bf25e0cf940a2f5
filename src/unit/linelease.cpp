/*
 * Keeps at most one operation at a time on a port control's line and brackets its exchanges.
 * LineOwner is a child of the PortControl, found or made by of(), and keeps a pointer to the
 * current holder; LineLease claims it when built and releases it when destroyed. The lease records
 * the engine's whole-replies setting at the claim and puts it back on close() and at its end.
 */
#include "linelease.h"

#include "unitprotocol.h"

namespace molvex {

LineOwner::LineOwner(PortControl &ports) : QObject(&ports) {}

LineOwner &LineOwner::of(PortControl &ports)
{
    // Only a direct child counts; one made below has ports as its parent, so Qt deletes it with
    // the port control.
    if (auto *owner = ports.findChild<LineOwner *>(QString(), Qt::FindDirectChildrenOnly))
        return *owner;
    return *new LineOwner(ports);
}

bool LineOwner::claim(const void *holder)
{
    // A second claim by the same holder is refused too, so a nested hold by one object does
    // nothing.
    if (m_holder)
        return false;
    m_holder = holder;
    return true;
}

void LineOwner::release(const void *holder)
{
    // A release by anyone but the holder is ignored, so a lease that lost its claim cannot free
    // another's.
    if (m_holder == holder)
        m_holder = nullptr;
}

LineLease::LineLease(LinkEngine &link, PortControl &ports, UserSurface &surface, const void *holder,
                     const QLoggingCategory &category)
    : m_link(link),
      m_ports(ports),
      m_surface(surface),
      m_category(category),
      m_owner(LineOwner::of(ports)),
      m_holder(holder),
      m_held(m_owner.claim(holder)),
      m_wholeBefore(link.wholeReplies())
{
}

LineLease::~LineLease()
{
    if (!m_held)
        return;
    // A destructor must not throw; the port is closed only when this lease opened it and it is
    // still open.
    try {
        if (m_opened && m_link.port().isOpen())
            close();
        m_link.setWholeReplies(m_wholeBefore);
    } catch (...) {
        qCWarning(m_category) << "the port did not close at the end of an operation";
    }
    m_owner.release(m_holder);
}

bool LineLease::openPort()
{
    // Every operation addresses units at the exchange speed first.
    if (!m_ports.checkSpeeds({kExchangeBaud}))
        return false;
    // Set before the open is tried, so the lease's end closes a port that opened even if the open
    // reported failure.
    m_opened = true;
    return m_ports.setPortOpen(true);
}

bool LineLease::open()
{
    if (!openPort())
        return false;
    setExchangeSpeed();
    return true;
}

void LineLease::setExchangeSpeed()
{
    m_link.port().setBaud(kExchangeBaud);
}

void LineLease::restoreBaud()
{
    m_ports.applyBaud();
}

void LineLease::keepWholeReplies()
{
    m_link.setWholeReplies(true);
}

void LineLease::close()
{
    m_opened = false;
    m_link.setWholeReplies(m_wholeBefore);
    m_ports.setPortOpen(false);
}

} // namespace molvex
