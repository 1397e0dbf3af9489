// Values the print servers' firmware and the administration program agree on.
// The simulator includes this header too, so both sides check the same numbers.
#pragma once

#include <cstdint>

namespace quorvel::admin::device {

// psSetDefault.0 must carry this integer before the server restores its factory settings.
inline constexpr std::int32_t kSetDefaultGuard = 0x5344;  // 21316
// psReset.0 must carry this integer before the server restarts.
inline constexpr std::int32_t kResetGuard = 0x5253;  // 21075
// psFirmwareReload.0 must carry this integer before the server pulls new firmware.
inline constexpr std::int32_t kFirmwareReloadGuard = 0x464C;  // 17996

// Command protocol: the reset request is D4 followed by these two bytes.
inline constexpr std::uint8_t kCommandResetGuard[2] = {0x52, 0x53};
// Legacy IPX reload packet: its last byte (offset 64).
inline constexpr std::uint8_t kReloadPacketGuard = 0x4C;

}  // namespace quorvel::admin::device
