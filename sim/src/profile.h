// Reading psim's JSON profiles into devices, and fault switches from JSON.
#pragma once

#include "device.h"

#include <string>
#include <vector>

namespace psim {

// False with a reason when the file cannot be read or says something psim cannot do.
bool LoadProfile(const std::string& path, std::vector<Device>& devices, std::string& error);

// Merges the switches of a JSON object text ({"silent": true, ...}) into the device.
bool ApplyFaultsJson(Device& device, const std::string& json, bool tftp, std::string& error);

} // namespace psim
