// Reading psim's JSON profiles into devices, and fault switches from JSON.
#pragma once

#include "device.h"

#include <QJsonObject>

#include <string>
#include <vector>

namespace quorvel::sim {

// The profile's JSON object; false with "PATH: why" when the file cannot be read, is empty,
// is no JSON or no object.
bool ReadProfile(const std::string& path, QJsonObject& root, std::string& error);
bool ParseProfile(const std::string& path, const std::string& bytes, QJsonObject& root, std::string& error);

// Its devices; false with "PATH: device N (NAME): why" when it says something psim cannot do.
bool LoadProfile(const std::string& path, const QJsonObject& root, std::vector<Device>& devices, std::string& error);
// ReadProfile, then the above.
bool LoadProfile(const std::string& path, std::vector<Device>& devices, std::string& error);

struct TftpServer;
// The profile's `tftp_servers` ([{"ip", "root"}], root relative to the profile).
bool LoadTftpServers(const std::string& profile, const QJsonObject& root, std::vector<TftpServer>& servers,
                     std::string& error);

// Merges the switches of a JSON object text ({"silent": true, ...}) into the device.
bool ApplyFaultsJson(Device& device, const std::string& json, bool tftp, std::string& error);

// Sets objects from a JSON object text ({"OID": {"type": ..., "value": ...}, ...}).
bool SetObjectsJson(Device& device, const std::string& json, std::string& error);

// The same objects as bindings, for a printer.
bool ParseObjectsJson(const std::string& json, std::vector<Binding>& out, std::string& error);

}  // namespace quorvel::sim
