#pragma once

#include "calendar/calendarmodel.h"
#include "calendar/calendaroperations.h"
#include "census/census.h"
#include "download/downloader.h"
#include "records/servicerecord.h"
#include "download/unittypes.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/machinepaths.h"
#include "qtsurface.h"
#include "session/portcontrol.h"
#include "unitinfo/identitygrid.h"
#include "unitinfo/unitinfo.h"

#include <memory>

namespace molvex {

// The window's engines, built once and in one place: the clock, the port and its link
// engine, the user surface, the port control, and the operations with their models.
// The window and its controllers reach them through the accessors.
class AppCore {
public:
    // clock: the time the engines run in; none: the real clock, which the core owns.
    AppCore(std::unique_ptr<Port> port, std::unique_ptr<QtSurface> surface, const MachinePaths &paths,
            Clock *clock = nullptr);
    ~AppCore();
    AppCore(const AppCore &) = delete;
    AppCore &operator=(const AppCore &) = delete;

    Clock &clock() { return *m_clock; }
    Port &port() { return *m_port; }
    LinkEngine &link() { return *m_link; }
    QtSurface &surface() { return *m_surface; }
    PortControl &portControl() { return *m_ports; }
    IdentityGrid &identityGrid() { return *m_grid; }
    UnitInfo &unitInfo() { return *m_unitInfo; }
    UnitTypeList &unitTypes() { return *m_unitTypes; }
    Downloader &downloader() { return *m_downloader; }
    CalendarModel &calendarModel() { return *m_calendar; }
    CalendarOperations &calendarOperations() { return *m_calendarOps; }
    Census &census() { return *m_census; }
    const MachinePaths &machinePaths() const { return m_machinePaths; }

private:
    // Built in this order; destroyed in reverse, the driver first.
    MachinePaths m_machinePaths;
    std::unique_ptr<QtClock> m_ownClock;
    Clock *m_clock;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<LinkEngine> m_link;
    std::unique_ptr<QtSurface> m_surface;
    std::unique_ptr<PortControl> m_ports;
    std::unique_ptr<IdentityGrid> m_grid;
    std::unique_ptr<UnitInfo> m_unitInfo;
    std::unique_ptr<UnitTypeList> m_unitTypes;
    std::unique_ptr<Downloader> m_downloader;
    std::unique_ptr<CalendarModel> m_calendar;
    std::unique_ptr<CalendarOperations> m_calendarOps;
    std::unique_ptr<ServiceRecorder> m_serviceRecorder;
    std::unique_ptr<Census> m_census;
};

} // namespace molvex
