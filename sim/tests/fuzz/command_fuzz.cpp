// What psim's command server reads from an SPX connection of a legacy print server.
// The first byte picks the connection (low two bits: 0 for the device, 1-3 for a
// service port) and whether it has logged in (bit 2); the rest is the packet.
#include "command_server.h"
#include "profile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::vector<quorvel::sim::Device>& Fixture()
{
    static const std::vector<quorvel::sim::Device> devices = [] {
        char path[] = "/tmp/psim-command-fuzz-XXXXXX";
        const int fd = mkstemp(path);
        const std::string profile = R"({"devices": [
    {"family": "ipx", "ipx_network": "00000001", "ipx_node": "00007f000031",
     "mac": "00:80:77:00:00:31", "name": "OLD_31", "legacy": true, "password": "pomelo",
     "firmware_version": "3.50", "hardware_type": 801,
     "command": {
       "tcpip": {"address": "10.1.2.3", "mask": "255.255.0.0", "gateway": "10.1.0.1", "timeout": 9,
                 "boot_tries": 4, "method": 5, "rarp_gateway": true},
       "supported": ["tcpip", "netware", "nds", "email"], "enabled": ["netware", "tcpip"],
       "email": {"pop3": "10.1.0.5", "smtp": "10.1.0.6", "poll": 45, "timeout": 20, "mailbox": "prn"},
       "services": [
         {"name": "OLD_31_P1", "port": 1, "protocols": ["netware"], "remote_printer": 3, "server_mode": 1,
          "servers": ["FS_B", "FS_A"], "nds_tree": "TREE", "nds_context": "OU=Print.O=Q"},
         {"name": "LPT", "port": 2, "protocols": ["tcpip"], "filter": 1, "bot": 2, "eot": 3},
         {"name": "OLD_31_NW", "port": 3, "protocols": ["netware"], "servers": ["FS_C"]}],
       "service_strings": ["\u001bE", "RESET"],
       "ports": ["P1", "P2"]}}]})";
        if (fd < 0 || write(fd, profile.data(), profile.size()) != static_cast<ssize_t>(profile.size())) std::abort();
        close(fd);
        std::vector<quorvel::sim::Device> loaded;
        std::string error;
        if (!quorvel::sim::LoadProfile(path, loaded, error)) {
            std::fprintf(stderr, "fixture: %s\n", error.c_str());
            std::abort();
        }
        unlink(path);
        return loaded;
    }();
    return devices;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A written service entry asks for new listeners: keep them off the network.
    setenv("QUORVEL_NO_IPX", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    std::vector<quorvel::sim::Device> devices = Fixture();
    quorvel::sim::CommandServer server(
        devices, [](const std::string&) {}, [](int, std::function<void()>) {});
    const std::vector<std::uint8_t> packet(data + 1, data + size);
    server.HandleDetached(0, data[0] & 3, (data[0] & 4) != 0, packet);
    return 0;
}
