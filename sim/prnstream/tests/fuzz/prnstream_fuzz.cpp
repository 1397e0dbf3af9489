// The decoder over any bytes: the first byte picks the starting state (language, whole job or
// fragment, 1200-dpi blocks, orientation, presentation); then every text and page it makes. The
// same bytes decoded page by page (pages handed on, no listing kept) give the same pages and faults.
#include <quorvel/sim/prnstream/decode.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

namespace prn = quorvel::sim::prnstream;

bool SamePage(const prn::Page& a, const prn::Page& b)
{
    return a.number == b.number && a.language == b.language && a.resolution == b.resolution && a.offset == b.offset &&
           a.end == b.end && a.paperKnown == b.paperKnown && a.ended == b.ended && a.width == b.width &&
           a.height == b.height && a.cut == b.cut && a.rows == b.rows;
}

// Pages kept and pages handed on differ only where the memory of all pages kept ran out.
void CheckStreamed(std::string_view bytes, prn::Options o, const prn::Decoded& kept)
{
    for (const prn::Fault& f : kept.faults)
        if (f.reason.starts_with("page memory limit")) return;
    std::vector<prn::Page> pages;
    o.pageSink = [&](prn::Page&& p) { pages.push_back(std::move(p)); };
    o.keepListing = false;
    const prn::Decoded d = prn::Decode(bytes, o);
    bool same = d.pages.empty() && d.commands.empty() && d.segments.empty() && pages.size() == kept.pages.size() &&
                d.pageCount == kept.pages.size() && d.commandCount == kept.commands.size() &&
                d.segmentCount == kept.segments.size() && d.faults.size() == kept.faults.size();
    for (std::size_t i = 0; same && i < pages.size(); ++i) same = SamePage(pages[i], kept.pages[i]);
    for (std::size_t i = 0; same && i < d.faults.size(); ++i)
        same = d.faults[i].offset == kept.faults[i].offset && d.faults[i].reason == kept.faults[i].reason;
    if (!same) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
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
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const prn::Decoded d = prn::Decode(bytes, o);
    CheckStreamed(bytes, o, d);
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
