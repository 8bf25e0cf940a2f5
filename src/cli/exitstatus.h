#pragma once

#include "clisurface.h"
#include "link/port.h"
#include "session/signalwatcher.h"

#include <cstdio>
#include <cstdlib>

namespace molvex {

// molvex-cli's exit statuses.
inline constexpr int kExitDone = 0;       // every unit verified, every exchange answered
inline constexpr int kExitFailed = 1;     // anything else
inline constexpr int kExitUsage = 2;      // a wrong command line
inline constexpr int kExitSignalBase = 128; // + the number of the signal that stopped it

// A second signal: the port (and its lock) released, then gone at once.
[[noreturn]] inline void quitOnSecondSignal(CliSurface &surface, Port &port, int signo)
{
    surface.note(QStringLiteral("%1 again: quitting at once").arg(SignalWatcher::signalName(signo)));
    port.close();
    std::fflush(stdout);
    std::_Exit(kExitSignalBase + signo);
}

} // namespace molvex
