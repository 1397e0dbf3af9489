// The world file and a directory name from outside: the input is the world's text, a zero
// byte, then a name. Whatever they hold, the client answers and never crashes.

#include "quorvel/netware/call_log.h"
#include "quorvel/netware/client.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quorvel::netware;

namespace {

// Drives the client with one fuzz input: it writes the world file, resets the client, then goes
// through the server connections and after them a directory context. Walk descends the container
// tree by giving a duplicated context each child's full name and listing "" from there. Most
// results are ignored, since a refused call is a fine answer. The loops carry fixed caps, because
// the world's text decides how much there is to list.
void Walk(DWORD ctx, const char* name, int depth)
{
    DWORD buffer = 0;
    // Depth is tested first, so a call past the limit allocates nothing; depths 0 to 4 are listed.
    if (depth > 4 || AllocateResultBuffer(kResultBufferSize, &buffer)) return;
    DWORD iterator = kListFromStart;
    for (int parts = 0; parts < 50; ++parts) {
        if (ListContainers(ctx, name, &iterator, buffer)) break;
        char entry[kFullNameSize];
        while (GetNextEntryName(buffer, entry, sizeof entry) == 0) {
            char full[kFullNameSize];
            if (CanonicalizeName(ctx, entry, full, sizeof full) == 0) {
                DWORD sub = 0;
                if (DuplicateContext(ctx, &sub) == 0) {
                    if (SetContextValue(sub, kContextNameContext, full) == 0) Walk(sub, "", depth + 1);
                    // Freed whether or not the name was taken, once the deeper walk is done with
                    // it.
                    FreeContext(sub);
                }
            }
        }
        // The iterator back at its start value means the last part has been read.
        if (iterator == kListFromStart) break;
    }
    FreeResultBuffer(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Runs once per process, so later inputs share the folder and replace the world file.
    static const fs::path root = [] {
        fs::path r = fs::temp_directory_path() / ("netware_fuzz." + std::to_string(getpid()));
        fs::create_directories(r / "netware");
        setenv("QUORVEL_ROOT", r.c_str(), 1);
        return r;
    }();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string world = input.substr(0, zero);
    // "{}", a zero byte and "ab" give the world "{}" and the name "ab". Without a zero byte the
    // whole input is the world; a zero byte at the end gives an empty name.
    const std::string name = zero == std::string::npos ? "Q" : input.substr(zero + 1);
    // The stream closes here, before ResetClient, so the text is on file for the calls that
    // follow.
    std::ofstream(root / "netware" / "world.json", std::ios::trunc | std::ios::binary) << world;
    ResetClient();

    DWORD iterator = 0, reference = 0;
    for (int n = 0; n < 20 && ScanConnectionReferences(&iterator, &reference) == 0; ++n) {
        char server[kServerNameInfoSize] = {};
        GetConnectionInfo(reference, kConnInfoServerName, sizeof server, server);
        DWORD conn = 0;
        if (OpenConnectionByReference(reference, kOpenPrivate, 0, &conn)) continue;
        DWORD id = kScanFromStart;
        char object[kBinderyNameSize];
        WORD type = 0;
        BYTE props = 0, value[kPropertySegmentSize], more = 0, flags = 0;
        for (int k = 0;
             k < 50 && ScanBinderyObjects(conn, name.c_str(), kObjectTypeAny, &id, object, &type, &props) == 0; ++k)
            for (BYTE seg = 1; seg < 4; ++seg)
                if (ReadBinderyProperty(conn, object, type, "Q_SERVERS", seg, value, &more, &flags)) break;
        KnownNetworks nets;
        for (DWORD start = 0; start < 1000 && GetKnownNetworks(conn, start, &nets) == 0; start += nets.count) {
        }
        CreateQueue(kBindery, conn, name.c_str(), nullptr);
        AttachQueueServer(kBindery, conn, name.c_str(), 31, name.c_str());
        DeleteQueue(kBindery, conn, name.c_str());
        CloseConnection(conn);
    }

    DWORD ctx = 0;
    if (CreateContext(&ctx) == 0) {
        char full[kFullNameSize];
        CanonicalizeName(ctx, name.c_str(), full, sizeof full);
        SetContextValue(ctx, kContextNameContext, name.c_str());
        Walk(ctx, "", 0);
        // Zero flags are set after the walk, so the calls below run with them and the walk with
        // those the context had.
        DWORD noFlags = 0;
        SetContextValue(ctx, kContextFlags, &noFlags);
        CreatePrintServer(kDirectory, ctx, name.c_str());
        CreatePrinter(kDirectory, ctx, name.c_str(), name.c_str(), 0);
        CreateQueue(kDirectory, ctx, name.c_str(), name.c_str());
        PrinterQueue rec{};
        // copy adds no terminator: the zeroed record ends a shorter name, while one that fills the
        // field leaves none.
        name.copy(rec.queue, sizeof rec.queue);
        AddPrinterQueue(kDirectory, ctx, name.c_str(), name.c_str(), kPrinterQueueRecord, &rec);
        DWORD it = 0;
        char queue[kFullNameSize];
        for (int rc = FindFirstQueue(kDirectory, ctx, &it, queue, sizeof queue); rc == 0 && it < 1000;
             rc = FindNextQueue(kDirectory, ctx, &it, queue, sizeof queue)) {
        }
        DeleteQueue(kDirectory, ctx, name.c_str());
        FreeContext(ctx);
    }
    return 0;
}
