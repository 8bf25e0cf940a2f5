/*
 * Starts from the default folders and replaces the port and by-id folders with the environment's
 * values where those variables are set.
 */
#include "machinepaths.h"

#include <QtGlobal>

namespace molvex {

MachinePaths MachinePaths::fromEnvironment()
{
    MachinePaths paths;
    paths.portDir = qEnvironmentVariable("MOLVEX_PORT_DIR", paths.portDir);
    paths.byIdDir = qEnvironmentVariable("MOLVEX_BY_ID_DIR", paths.byIdDir);
    return paths;
}

} // namespace molvex
