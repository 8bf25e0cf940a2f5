/*
 * Builds the window's engines member by member, in declaration order, with each one taking
 * references to engines built before it. On destruction the downloader is released first, then the
 * rest go in reverse order.
 */
#include "appcore.h"

namespace molvex {

// When no clock is passed in, m_ownClock creates a QtClock and m_clock points at it. This works
// only because m_ownClock is declared before m_clock, since members are initialised in declaration
// order.
AppCore::AppCore(std::unique_ptr<Port> port, std::unique_ptr<QtSurface> surface, const MachinePaths &paths,
                 Clock *clock)
    : m_machinePaths(paths),
      m_ownClock(clock ? nullptr : std::make_unique<QtClock>()),
      m_clock(clock ? clock : m_ownClock.get()),
      m_port(std::move(port)),
      m_link(std::make_unique<LinkEngine>(*m_port, *m_clock)),
      m_surface(std::move(surface)),
      m_ports(std::make_unique<PortControl>(*m_port, *m_surface, m_machinePaths)),
      m_grid(std::make_unique<IdentityGrid>()),
      m_unitInfo(std::make_unique<UnitInfo>(*m_link, *m_ports, *m_surface, *m_grid)),
      m_unitTypes(std::make_unique<UnitTypeList>()),
      m_downloader(std::make_unique<Downloader>(*m_link, *m_ports, *m_surface)),
      m_calendar(std::make_unique<CalendarModel>()),
      m_calendarOps(std::make_unique<CalendarOperations>(*m_link, *m_ports, *m_surface, *m_calendar)),
      m_serviceRecorder(std::make_unique<ServiceRecorder>(*m_downloader, *m_surface)),
      m_census(std::make_unique<Census>(*m_link, *m_ports, *m_surface))
{
}

AppCore::~AppCore()
{
    // The driver goes before the objects it works on.
    m_downloader.reset();
}

} // namespace molvex
