// The NetWare page's drop-down lists through the client.

#include "quorvel/admin/model/netware_lists.h"

#include "quorvel/admin/model/netware/nw_server_handle.h"
#include "quorvel/netware/client.h"

#include <cstring>

namespace quorvel::admin {

// Gathers names from the NetWare client into string lists, by two functions that share no state.
// Print servers come from a bindery scan of each connection that opens, so a name listed by
// several servers appears several times, and errors merely end a scan. Tree names come from a
// two-step query that returns false on failure.
std::vector<std::string> ScanAdvertisingPrintServers()
{
    std::vector<std::string> names;
    DWORD iterator = 0;
    DWORD reference = 0;
    while (netware::ScanConnectionReferences(&iterator, &reference) == 0) {
        NwServerHandle server(reference);
        if (!server.IsOpen()) continue;
        DWORD objectId = netware::kScanFromStart;
        char name[netware::kBinderyNameSize];
        WORD type = 0;
        BYTE properties = 0;
        while (netware::ScanBinderyObjects(server.GetHandle(), "*", netware::kObjectTypeAdvertisingPrintServer,
                                           &objectId, name, &type, &properties) == 0) {
            names.emplace_back(name, strnlen(name, sizeof name));
        }
    }
    return names;
}

bool ScanNdsTrees(std::vector<std::string>& names)
{
    names.clear();
    DWORD context = 0;
    if (netware::CreateContext(&context) != 0) return false;
    DWORD count = 0;
    // The first call, without a list, only asks for the number of names; the second fills buffers
    // of that number.
    bool ok = netware::ScanTreeNames(context, &count, nullptr) == 0;
    if (ok && count > 0) {
        std::vector<std::vector<char>> buffers(count, std::vector<char>(netware::kTreeNameSize, 0));
        std::vector<char*> list;
        for (auto& b : buffers) list.push_back(b.data());
        DWORD filled = count;
        ok = netware::ScanTreeNames(context, &filled, list.data()) == 0;
        if (ok) {
            // The second call may report a different number than the first; the limit keeps the
            // loop inside the allocated buffers.
            if (filled > count) filled = count;
            for (DWORD i = 0; i < filled; ++i)
                names.emplace_back(buffers[i].data(), strnlen(buffers[i].data(), netware::kTreeNameSize));
        }
    }
    // Reached on success and on a failed scan alike, so the context is released either way.
    netware::FreeContext(context);
    return ok;
}

}  // namespace quorvel::admin
