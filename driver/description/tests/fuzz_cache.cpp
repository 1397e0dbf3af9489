// Any bytes as a cache file: an image that passes the check must be safe for
// every reader; the tail of the input is merged as a caller's devmode.
#include <quorvel/driver/description/cache.h>
#include <quorvel/driver/description/devmode.h>
#include <quorvel/driver/description/dump.h>
#include <quorvel/driver/description/queries.h>

#include <cstdlib>
#include <cstring>

using namespace quorvel::driver::description;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    // The image claims its own size; what follows it is the devmode.
    DWORD bytes = LoadDword(data);
    if (bytes > size || bytes < 4) bytes = DWORD(size);
    auto* copy = static_cast<BYTE*>(std::malloc(bytes));
    std::memcpy(copy, data, bytes);
    auto* image = reinterpret_cast<PrinterDescription*>(copy);
    if (FixupDescriptionImage(image, bytes)) {
        DumpDescription(image);
        DriverDevmode dm;
        SetDefaultDevmode(&dm, nullptr, image, false, nullptr);
        MergeDevmode(&dm, data + bytes, size - bytes, image, nullptr);
        BYTE installable[64], ui[64];
        ResolveInstallableDefaults(image, installable);
        DWORD n = GetDefaultSelections(image, ui);
        for (DWORD f = 0; f < n; ++f) FindConflict(image, installable, ui, WORD(f), ui[f]);
        FormRecord form;
        GetPaperFromDevmode(&dm, &form, image);
        PaperRecord paper;
        GetPaperFromForm(image, &form, &paper);
        AcceptCacheImage(copy, bytes, u"X.PPD", 0);
    }
    std::free(copy);
    return 0;
}
