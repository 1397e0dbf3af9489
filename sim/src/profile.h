// Reading psim's JSON profiles into devices, and fault switches from JSON.
#pragma once

#include "device.h"

#include <string>
#include <vector>

namespace quorvel::sim {

// False with a reason when the file cannot be read or says something psim cannot do.
bool LoadProfile(const std::string& path, std::vector<Device>& devices, std::string& error);

struct TftpServer;
// The profile's `tftp_servers` ([{"ip", "root"}], root relative to the profile).
bool LoadTftpServers(const std::string& profile, std::vector<TftpServer>& servers, std::string& error);

// Merges the switches of a JSON object text ({"silent": true, ...}) into the device.
bool ApplyFaultsJson(Device& device, const std::string& json, bool tftp, std::string& error);

// Sets objects from a JSON object text ({"OID": {"type": ..., "value": ...}, ...}).
bool SetObjectsJson(Device& device, const std::string& json, std::string& error);

// The same objects as bindings, for a printer.
bool ParseObjectsJson(const std::string& json, std::vector<Binding>& out, std::string& error);

}  // namespace quorvel::sim
