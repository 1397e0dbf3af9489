// Fuzzes the oid.dat and Resource.dat readers and checks, and the setting-file reader.
#include "../src/model_data.h"
#include "quorvel/console/settings.h"
#include "quorvel/ui/services.h"

#include <memory>
#include <string>

using namespace quorvel::console;

// Feeds fuzzer bytes to the data-file parsers. The first byte picks the parser by its remainder
// modulo 3, and the bytes after it are the text. Each input gets a new CPrinterSettings, so no
// item carries over, while the engine is made once and shared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // Boxes take their first button (Yes to a model that differs); the record is dropped each time.
    static SnmpEngine* engine = [] {
        quorvel::ui::UseScript({});
        return new SnmpEngine;
    }();
    quorvel::ui::ClearRecord();
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto ps = std::make_unique<CPrinterSettings>(*engine);
    switch (data[0] % 3) {
        case 0:
            detail::DataFileProblem(text, detail::DataFile::Oid);
            ps->ReadOidDat(text);
            for (int i = 0; i <= ps->GetLastItemIndex(); ++i) {
                ps->GetItem(i).GetChoiceLabel(2);
                ps->GetValueText(i, 0);
            }
            break;
        case 1:
            detail::DataFileProblem(text, detail::DataFile::Resource);
            // The section code comes from the same byte without disturbing the choice of case:
            // byte 10 is case 1 with code 10 / 3 % 8 = 3.
            for (ResourceSection w :
                 {ResourceSection::Pages, ResourceSection::ExcludedChoices, ResourceSection::ReadOnlyItems})
                ps->ReadResourceText(text, data[0] / 3 % 8, w);
            for (int p = 0; p < kPageCount; ++p) ps->GetPageItem(p, ps->GetPageLength(p) - 1);
            break;
        default:
            for (int i = 0; i < kItemTableSize; ++i) ps->GetItem(i).writable = i % 2;
            ps->GetItem(20).var.type = BerTag::OctetString;
            // The last argument is true only when the cut to 1000 bytes dropped nothing.
            ps->LoadSettingFile(text.substr(0, 1000), "fuzz.quo", text.size() <= 1000);
            break;
    }
    return 0;
}
