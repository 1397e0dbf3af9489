// One target of a multi-printer send, without a window: the pre-check of its
// busy object and panel lock, then the settings through the model's send.
#pragma once

#include "quorvel/console/app/send/targets.h"

#include "quorvel/console/settings.h"

#include <cstdint>
#include <string>

namespace quorvel::console {

// prtConsoleDisable.1 of the Printer MIB; kConsoleDisabled means the panel is locked.
inline constexpr const char* kPrtConsoleDisable1 = "1.3.6.1.2.1.43.5.1.1.13.1";
inline constexpr std::int32_t kConsoleDisabled = 4;

// The send of one target with `mode` (0 replays the last prepared requests):
// a SendResult. Runs on a worker; its prompts go to the GUI thread.
std::uint8_t MultiSendTarget(CPrinterSettings& settings, const std::string& address, int mode);

}  // namespace quorvel::console
