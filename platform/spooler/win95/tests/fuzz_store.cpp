// The spooler's table readers: the first byte picks the table; what a reader
// accepts must format to a text it reads back the same.
#include "win95_store.h"

#include <cstdlib>
#include <string_view>

using namespace quorvel::spooler::win95::store;

namespace {

template <class Row>
void RoundTrip(std::string_view text, bool (*parse)(std::string_view, std::vector<Row>&))
{
    std::vector<Row> rows;
    if (!parse(text, rows)) return;
    std::string again = Format(rows);
    std::vector<Row> rows2;
    if (!parse(again, rows2) || rows2.size() != rows.size() || Format(rows2) != again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: RoundTrip<MonitorRow>(text, ParseMonitors); break;
        case 1: RoundTrip<PrinterRow>(text, ParsePrinters); break;
        case 2: RoundTrip<DriverRow>(text, ParseDrivers); break;
        default: RoundTrip<ProcessorRow>(text, ParseProcessors); break;
    }
    return 0;
}
