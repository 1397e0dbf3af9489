// What psim reads from the network: the IPX header, the TFTP request and transfer packets, and SNMP
// requests handled by a device; and its profile's text. The first byte picks the reader (0xFF:
// the profile).
#include "agent.h"
#include "packets.h"
#include "profile.h"
#include "quorvel/sim/snmp_codec.h"
#include "simulator.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

quorvel::sim::Device& Fixture()
{
    static quorvel::sim::Device device = [] {
        char path[] = "/tmp/psim-fuzz-XXXXXX";
        const int fd = mkstemp(path);
        const std::string profile = R"({"devices": [{"ip": "127.0.0.2", "mac": "00:80:77:00:00:02",
            "password": "pw", "mib_version": "1.3", "services": 2, "ports": 1},
            {"ip": "192.0.0.192", "mac": "00:80:77:01:02:03"}]})";
        if (fd < 0 || write(fd, profile.data(), profile.size()) != static_cast<ssize_t>(profile.size())) std::abort();
        close(fd);
        std::vector<quorvel::sim::Device> devices;
        std::string error;
        if (!quorvel::sim::LoadProfile(path, devices, error)) std::abort();
        unlink(path);
        return devices[0];
    }();
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    ++data;
    --size;
    if (pick == 0xFF) {
        // A profile is taken whole or refused with a reason.
        QJsonObject root;
        std::string error;
        std::vector<quorvel::sim::Device> devices;
        std::vector<quorvel::sim::TftpServer> servers;
        const std::string bytes(reinterpret_cast<const char*>(data), size);
        const bool taken = quorvel::sim::ParseProfile("fuzz.json", bytes, root, error) &&
                           quorvel::sim::LoadProfile("fuzz.json", root, devices, error) &&
                           quorvel::sim::LoadTftpServers("fuzz.json", root, servers, error);
        if (!taken && error.empty()) std::abort();
        return 0;
    }
    quorvel::sim::Message request;
    if (pick % 3 == 0) {
        quorvel::sim::IpxHeader h;
        if (quorvel::sim::ParseIpxHeader(data, size, h)) quorvel::sim::Decode(data + 30, h.length - 30, request);
        return 0;
    }
    if (pick % 3 == 1) {
        std::string name, mode;
        quorvel::sim::ParseTftpRequest(data, size, name, mode);
        quorvel::sim::TftpPacket packet;
        quorvel::sim::ParseTftpPacket(data, size, packet);
        return 0;
    }
    if (!quorvel::sim::Decode(data, size, request)) return 0;
    // A copy, so every input meets the same device.
    quorvel::sim::Device device = Fixture();
    device.community = request.community;
    quorvel::sim::Outcome out = quorvel::sim::Handle(device, request, "127.0.0.1");
    if (out.answer) quorvel::sim::Encode(out.reply);
    for (const quorvel::sim::Binding& b : request.bindings)
        quorvel::sim::BindingJson(b, quorvel::sim::SecretBinding(b.name));
    return 0;
}
