// Values the print servers' firmware and the administration program agree on.
// The simulator includes this header too, so both sides check the same numbers.
#pragma once

#include <cstdint>

namespace quorvel::admin::device {

// psSetDefault.0 must carry this integer before the server restores its factory settings.
inline constexpr std::int32_t kSetDefaultGuard = 0x5344;  // 21316
// psReset.0 must carry this integer before the server restarts.
inline constexpr std::int32_t kResetGuard = 0x5253;       // 21075

}  // namespace quorvel::admin::device
