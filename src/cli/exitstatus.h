#pragma once

namespace molvex {

// molvex-cli's exit statuses.
inline constexpr int kExitDone = 0;       // every unit verified, every exchange answered
inline constexpr int kExitFailed = 1;     // anything else
inline constexpr int kExitUsage = 2;      // a wrong command line
inline constexpr int kExitSignalBase = 128; // + the number of the signal that stopped it

} // namespace molvex
