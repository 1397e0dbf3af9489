// The decoder over any bytes: the first byte picks the starting state (language, whole job or
// fragment, 1200-dpi blocks, orientation, presentation); then every text and page it makes.
#include <quorvel/sim/prnstream/decode.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    namespace prn = quorvel::sim::prnstream;
    const std::uint8_t pick = data[0];
    prn::Options o;
    constexpr prn::Language kLanguages[] = {prn::Language::Pjl, prn::Language::Pcl, prn::Language::Hpgl,
                                            prn::Language::Host};
    o.start.language = kLanguages[pick & 3];
    o.wholeJob = pick & 4;
    o.start.ras1200 = pick & 8;
    o.start.presentation = pick & 16 ? 0 : 3;
    o.start.orientation = (pick >> 5) & 3;
    o.start.rasterMode = pick & 0x80;
    o.start.seed = {0x5A, 0xA5, 0xFF, 0x00};
    o.hostRecords = {{"IS", 1}, {"PS", 2}};
    o.maxPageBytes = std::size_t{16} << 20;
    o.maxMacroBytes = std::size_t{1} << 20;
    o.maxDrawWork = std::size_t{1} << 24;
    const prn::Decoded d = prn::Decode(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), o);
    std::size_t n = prn::ListText(d).size() + prn::FontsText(d).size();
    // A PBM of a 1200-dpi page is megabytes; small pages exercise the writer as well.
    constexpr long long kMaxPbmPixels = 1 << 20;
    for (const prn::Page& p : d.pages) {
        n += static_cast<std::size_t>(p.Count());
        if (static_cast<long long>(p.width) * p.height <= kMaxPbmPixels) n += p.Pbm().size();
    }
    for (const prn::Fault& f : d.faults) n += prn::FaultText(f).size();
    return n == 0 ? 0 : 0;
}
