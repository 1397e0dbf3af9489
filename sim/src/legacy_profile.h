// The profile keys of a legacy device ("legacy", "command", "status") and the switches of
// its command server and status responder.
#pragma once

#include "device.h"

#include <QJsonObject>

#include <string>

namespace quorvel::sim {

struct LegacyDefaults {
    std::string firmwareVersion;
    long hardwareType = 0;
    std::string serial;
    std::string frontPanel;
    long ports = 1;
    long services = 2;
    long serviceStrings = 0;
};

// Fills device.legacy from the device's profile entry; false with a reason on a bad value.
bool LoadLegacy(const QJsonObject& entry, const LegacyDefaults& defaults, Device& device, std::string& error);

// Merges switches given as JSON into the device (command server or status responder).
bool ApplyCommandFaults(Device& device, const QJsonObject& faults, std::string& error);
bool ApplyStatusFaults(Device& device, const QJsonObject& faults, std::string& error);

}  // namespace quorvel::sim
