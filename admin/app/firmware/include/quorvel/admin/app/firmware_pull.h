// The two SET requests a firmware pull sends each device: the password, then
// where to fetch the file and the order to reload (and reset).
#pragma once

#include "quorvel/admin/firmware_params.h"
#include "quorvel/snmp/snmp.h"

#include <memory>
#include <string>

namespace quorvel::admin::app {

// This node type resets itself after the reload: no reset binding for it.
inline constexpr int kSelfResettingHardware = 2184;

struct PullMessages {
    std::unique_ptr<snmp::SnmpMessage> password;
    std::unique_ptr<snmp::SnmpMessage> command;
};

// SNMPv1 messages with the community; either is null when it cannot be encoded.
PullMessages BuildPullMessages(const FirmwareParams& params, int firstHardwareType, const std::string& community);

}  // namespace quorvel::admin::app
