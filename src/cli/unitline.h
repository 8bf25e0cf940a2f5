#pragma once

#include "clisurface.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/serialport.h"
#include "session/portcontrol.h"
#include "unitinfo/unitinfo.h"

#include <cstdio>

namespace molvex {

// What a command that reads and writes units on one serial port is built on: the real
// clock and port, the surface printing the activity log (on standard error with --json,
// else on standard output), the link, the port control, and the identity operations with
// their own grid. The port is looked for in the machine's folders that paths names.
class UnitLine {
protected:
    UnitLine(bool json, const MachinePaths &paths)
        : m_port(paths), m_surface(json ? stderr : stdout, stderr), m_link(m_port, m_clock),
          m_ports(m_port, m_surface, paths),
          m_unitInfo(m_link, m_ports, m_surface, m_grid)
    {
    }

    QtClock m_clock;
    SerialPort m_port;
    CliSurface m_surface;
    LinkEngine m_link;
    PortControl m_ports;
    IdentityGrid m_grid;
    UnitInfo m_unitInfo;
};

} // namespace molvex
