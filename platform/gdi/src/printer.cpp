// EngWritePrinter: into the sink the host bound to the printer handle.
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/host.h>

#include "context_private.h"

#include <map>
#include <mutex>

namespace {

std::mutex gLock;
// The sinks are not owned: the host must unbind one before it destroys it.
std::map<HANDLE, quorvel::gdi::Sink*> gSinks;

}  // namespace

namespace quorvel::gdi {

// A null sink unbinds the printer; a second sink replaces the first.
void BindSink(HANDLE printer, Sink* sink)
{
    std::lock_guard<std::mutex> g(gLock);
    if (sink)
        gSinks[printer] = sink;
    else
        gSinks.erase(printer);
}

}  // namespace quorvel::gdi

BOOL EngWritePrinter(HANDLE printer, void* data, DWORD size, DWORD* written)
{
    quorvel::gdi::detail::EngineCall call("EngWritePrinter");
    if (call.Logging()) call.Args().Int("size", size);
    quorvel::gdi::Sink* sink = nullptr;
    {
        // The lock covers the lookup only, so a slow Write holds up no other printer. The sink
        // must therefore outlive a write in progress.
        std::lock_guard<std::mutex> g(gLock);
        auto it = gSinks.find(printer);
        if (it != gSinks.end()) sink = it->second;
    }
    // Stays 0 when the call is refused, so written is set on failure too. A write of no bytes may
    // pass null data and still reaches the sink.
    DWORD done = 0;
    BOOL ok = FALSE;
    if (!sink) {
        SetLastError(ERROR_INVALID_HANDLE);
    } else if (size && !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        ok = sink->Write(static_cast<const BYTE*>(data), size, &done);
    }
    if (written) *written = done;
    if (call.Logging()) call.Out().Int("written", done);
    return call.Return(ok);
}
