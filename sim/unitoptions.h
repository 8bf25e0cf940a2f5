#pragma once

#include "unitmodel.h"

#include <QString>

namespace molvex::sim {

// Reads a unit description of comma-separated keys, such as
//   sys=5,serial=123456,type=U4,version=0305,noreset,noack=12
// into config (starting from its current values). False, with a message in error,
// when a key is unknown or a value does not fit. unitSpecHelp() lists the keys.
bool parseUnitSpec(const QString &spec, UnitConfig &config, QString *error);

// The keys of parseUnitSpec, one per line, for --help.
QString unitSpecHelp();

} // namespace molvex::sim
