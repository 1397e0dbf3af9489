// Small services: the last error, MulDiv, the names the host gave a device.
#include <quorvel/core/muldiv.h>
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "objects_private.h"

void EngSetLastError(ULONG error)
{
    quorvel::gdi::detail::EngineCall call("EngSetLastError");
    call.Args().Int("error", error);
    SetLastError(error);
    call.Done();
}

ULONG EngGetLastError() { return GetLastError(); }

INT EngMulDiv(INT a, INT b, INT c)
{
    quorvel::gdi::detail::EngineCall call("EngMulDiv");
    if (call.Logging()) call.Args().Int("a", a).Int("b", b).Int("c", c);
    return call.Return(quorvel::MulDiv(a, b, c));
}

namespace quorvel::gdi::detail {

// The handle is the device's address itself: null or a wrong magic gives null, but any other value
// is dereferenced, so it must point to readable memory.
EngineDevice* DeviceOf(HDEV hdev)
{
    auto* d = reinterpret_cast<EngineDevice*>(hdev);
    return d && d->magic == kDeviceMagic ? d : nullptr;
}

}  // namespace quorvel::gdi::detail

WCHAR* EngGetDriverName(HDEV hdev)
{
    quorvel::gdi::detail::EngineCall call("EngGetDriverName");
    auto* d = quorvel::gdi::detail::DeviceOf(hdev);
    // Points into the device's own storage, so the caller must not free it, and it lasts no longer
    // than the device or the name's next change.
    WCHAR* name = d ? d->driverName.data() : nullptr;
    if (!d) SetLastError(ERROR_INVALID_HANDLE);
    if (call.Logging()) call.Out().Wide("name", name);
    return call.Return(name);
}

WCHAR* EngGetPrinterDataFileName(HDEV hdev)
{
    quorvel::gdi::detail::EngineCall call("EngGetPrinterDataFileName");
    auto* d = quorvel::gdi::detail::DeviceOf(hdev);
    // Borrowed from the device like the driver name; a handle that DeviceOf rejects gives null,
    // with ERROR_INVALID_HANDLE as the last error.
    WCHAR* name = d ? d->dataFile.data() : nullptr;
    if (!d) SetLastError(ERROR_INVALID_HANDLE);
    if (call.Logging()) call.Out().Wide("name", name);
    return call.Return(name);
}
