// Guard values the print servers check before they act on a restore, reset or
// firmware-reload SET. The administration program sends the same numbers.
#pragma once

namespace psim::constants {

inline constexpr long kSetDefaultGuard = 0x5346;     // psSetDefault.0
inline constexpr long kResetGuard = 0x5253;          // psReset.0
inline constexpr long kFirmwareReloadGuard = 0x464C; // psFirmwareReload.0

} // namespace psim::constants
