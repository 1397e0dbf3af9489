// The SNMP agent of one device: what it answers to a request, and what the request did.
#pragma once

#include "quorvel/core/json.h"

#include "device.h"

#include <string>
#include <vector>

namespace quorvel::sim {

// The guard values the device checks before it acts.
struct Guards {
    long setDefault;
    long reset;
    long firmwareReload;
};
const Guards& DeviceGuards();

struct Outcome {
    bool answer = false;  // false: the device stays silent
    Message reply;
    std::vector<std::string> actions;  // what the request made the device do, for the event log
    bool moved = false;                // a factory device took a new address
    std::uint32_t newIp = 0;
};

// `source` is the requester's host (no port): verification is per host.
Outcome Handle(Device& device, const Message& request, const std::string& source);

// The same binding as the event log shows it, a secret's value as "***".
std::string BindingJson(const Binding& binding, bool secret);
// A text as the inside of a JSON string, every byte outside ASCII escaped.
inline std::string JsonEscape(const std::string& text) { return quorvel::JsonEscape(text, quorvel::JsonBytes::Ascii); }
// Whether the binding names one of the print servers' password objects.
bool SecretBinding(const Arcs& name);

}  // namespace quorvel::sim
