#include "multisend.h"

#include "quorvel/console/app/holder.h"

#include <memory>

namespace quorvel::console {

std::uint8_t MultiSendTarget(CPrinterSettings& settings, const std::string& address, int mode)
{
    const int model = settings.GetModelCode();
    auto busy = std::make_unique<VarHolder>(CPrinterSettings::BusyObject(model), BerTag::Integer);
    auto disable = std::make_unique<VarHolder>(kPrtConsoleDisable1, BerTag::Integer);
    auto req = std::make_unique<SnmpRequest>();
    const SnmpResult got = settings.Engine().SnmpGetAt(*req, busy->var, disable->var, address);
    // Unanswered or cancelled: nothing was learnt, so nothing is sent (and nothing prepared).
    if (got == SnmpResult::Cancelled || got == SnmpResult::CancelledBeforeSuccess || got == SnmpResult::NoAnswer)
        return kSendNoAnswer;
    // A value the GET did not deliver counts as 0.
    const std::int32_t disabled = got == SnmpResult::Ok ? disable->var.integer : 0;
    const std::int32_t busyValue = got == SnmpResult::Ok ? busy->var.integer : 0;
    if (disabled == kConsoleDisabled) return kSendLocked;
    if (CPrinterSettings::IsBusyValue(model, busyValue)) return kSendBusy;
    return settings.SendToPrinter(address, mode) == SnmpResult::Ok ? kSendOk : kSendFailed;
}

}  // namespace quorvel::console
