// Fuzzes the oid.dat and Resource.dat readers and the setting-file reader.
#include "quorvel/console/services.h"
#include "quorvel/console/settings.h"

#include <string>

using namespace quorvel::console;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static bool quiet = [] {
        SetMessageHandler([](const std::string&, unsigned) { return static_cast<int>(kIdYes); });
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CPrinterSettings ps;
    CPrinterSettings::ResetModel();
    switch (data[0] % 3) {
        case 0:
            CPrinterSettings::ReadOidDat(text);
            for (int i = 0; i <= ps.GetLastItemIndex(); ++i) {
                ps.GetItem(i).GetChoiceLabel(2);
                ps.GetValueText(i, 0);
            }
            break;
        case 1:
            for (int w = 0; w < 3; ++w) CPrinterSettings::ReadResourceText(text, data[0] / 3 % 8, w);
            for (int p = 0; p < kPageCount; ++p) ps.GetPageItem(p, ps.GetPageLength(p) - 1);
            break;
        default:
            for (int i = 0; i < kItemTableSize; ++i) ps.GetItem(i).writable = i % 2;
            ps.GetItem(20).var.type = 4;
            ps.LoadSettingFile(text.substr(0, 1000));
            break;
    }
    return 0;
}
