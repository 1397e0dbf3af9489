// Guard values the print servers check before they act on a restore, reset or
// firmware-reload SET. The administration program's header holds the ones it sends;
// psim takes them from there so both sides check the same numbers.
#pragma once

#if __has_include(<quorvel/admin/device_constants.h>)
#include <quorvel/admin/device_constants.h>
#define PSIM_SHARED_GUARDS 1
#endif

namespace psim::constants {

#ifdef PSIM_SHARED_GUARDS
inline constexpr long kSetDefaultGuard = quorvel::admin::device::kSetDefaultGuard;
inline constexpr long kResetGuard = quorvel::admin::device::kResetGuard;
inline constexpr long kFirmwareReloadGuard = quorvel::admin::device::kFirmwareReloadGuard;
#else
inline constexpr long kSetDefaultGuard = 0x5344;      // psSetDefault.0
inline constexpr long kResetGuard = 0x5253;           // psReset.0
inline constexpr long kFirmwareReloadGuard = 0x464C;  // psFirmwareReload.0
#endif

}  // namespace psim::constants
