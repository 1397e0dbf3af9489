// Any bytes as a description file: parse, pack, check, and read every part.
#include <quorvel/driver/description/cache.h>
#include <quorvel/driver/description/devmode.h>
#include <quorvel/driver/description/dump.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/driver/description/reader.h>

using namespace quorvel::driver::description;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PrinterDescription* image = BuildPrinterDescription(ParsePrinterDescriptionBytes(u"FUZZ.PPD", data, size));
    if (!image) return 0;
    if (!FixupDescriptionImage(image, DescView(image).size)) __builtin_trap();  // packing must give a sound image
    DumpDescription(image);
    DriverDevmode dm;
    SetDefaultDevmode(&dm, u"fuzz", image, size & 1, nullptr);
    BYTE installable[64];
    ResolveInstallableDefaults(image, installable);
    FormRecord form;
    GetPaperFromDevmode(&dm, &form, image);
    FreePrinterDescription(image);
    return 0;
}
