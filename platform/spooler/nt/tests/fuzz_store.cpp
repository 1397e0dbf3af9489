// The readers of outside input in the spooler: its store files and devmode
// files. The first byte picks the reader; what a reader accepts must be
// written back to a text it reads the same way.
#include "quorvel/spooler/nt/spoolnt.h"
#include "nt_store.h"

#include <cstdlib>
#include <string_view>

using namespace quorvel::spooler::nt::store;

namespace {

template <class Record>
void RoundTrip(std::string_view text, bool (*parse)(std::string_view, Record*), std::string (*format)(const Record&))
{
    Record r;
    if (!parse(text, &r)) return;
    std::string again = format(r);
    Record r2;
    if (!parse(again, &r2) || format(r2) != again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0: RoundTrip<PrinterRecord>(text, ParsePrinter, FormatPrinter); break;
        case 1: RoundTrip<DriverRecord>(text, ParseDriver, FormatDriver); break;
        case 2: RoundTrip<std::vector<FormRecord>>(text, ParseForms, FormatForms); break;
        case 3: RoundTrip<std::vector<ProcessorRecord>>(text, ParseProcessors, FormatProcessors); break;
        case 4: RoundTrip<JobRecord>(text, ParseJob, FormatJob); break;
        default: {
            DWORD n = quorvel::spooler::nt::DevmodeBytes(data + 1, size - 1);
            if (n > size - 1) std::abort();
            DWORD next;
            ParseCounter(text, &next);
            break;
        }
    }
    return 0;
}
