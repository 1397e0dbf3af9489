// The soft-font download of a fresh device per iteration (its making not
// timed), the printer a counting sink: (a) one string of the 191 printable
// Latin-1 characters, the font header and 191 glyphs; (b) a 2000-character
// page of running text in those glyphs as 350 word runs; in DejaVu Sans and
// Liberation Serif at 12 points, 600 dpi. Beside each: fontTools subsetting
// the same glyphs (load, populate, subset, save to memory; Debian's python3
// started once before the runs, its start not counted), with the bytes sent
// against the subset font's size and the ratio of the times.
//   font_download [--anchor-rounds N] [benchmark options]
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/host.h>

#include "download.h"
#include "output.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel::driver::render;

namespace {

const char* const kFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"};
constexpr int kPageCharacters = 2000;
constexpr int kPageRuns = 350;

std::u16string Latin1()
{
    std::u16string s;
    for (char16_t c = 0x20; c <= 0x7E; ++c) s += c;
    for (char16_t c = 0xA0; c <= 0xFF; ++c) s += c;
    return s;  // 191 characters
}

// A device state with what the download reads: resolution, caps, the table,
// font memory and an output stream into a counting sink.
class Device {
public:
    explicit Device(quorvel::gdi::CountingSink* sink)
    {
        blocks_ = quorvel::driver::description::CreateBlockList();
        s = static_cast<DeviceState*>(quorvel::driver::description::BlockListAlloc(blocks_, sizeof(DeviceState)));
        std::memset(s, 0, sizeof *s);
        s->blocks = blocks_;
        s->printer = &token_;
        quorvel::gdi::BindSink(s->printer, sink);
        s->devmode.SetWord(quorvel::driver::description::kDmPrintQuality, 600);
        s->devmode.SetWord(quorvel::driver::description::kDmOrientation, 1);
        s->devmode.SetPrivWord(quorvel::driver::description::kPrivCaps, kCapsPcl);
        s->DownloadCapacity = kDownloadEntries;
        s->DownloadTable = static_cast<DownloadEntry*>(DeviceAlloc(s, kDownloadEntries * kDownloadEntrySize));
        std::memset(s->DownloadTable, 0, kDownloadEntries * kDownloadEntrySize);
        s->SoftFontMemory = 8 << 20;
        s->SelectedSoftFontId = -1;
        s->pageCount = 1;
        s->vector.CurrentHeight = 12 * 256;
        ResetOutputBuffer(s);
        BeginEmit(s);
    }
    ~Device()
    {
        EndEmit(s);
        quorvel::gdi::BindSink(s->printer, nullptr);
        quorvel::driver::description::FreeBlockList(blocks_);
    }
    DeviceState* s;

private:
    int token_ = 0;
    BlockList* blocks_;
};

struct Font {
    quorvel::gdi::FontPtr font;
    std::vector<GLYPHPOS> all;                // the 191 characters
    std::vector<std::vector<GLYPHPOS>> runs;  // the page's words
    double anchorMicros = 0;
    long subsetBytes = 0;
};

std::map<int, Font> gFonts;

std::vector<GLYPHPOS> Positions(FONTOBJ* f, const std::u16string& text)
{
    std::vector<GLYPHPOS> out;
    for (HGLYPH h : quorvel::gdi::GlyphHandles(f, text)) out.push_back(GLYPHPOS{h, nullptr, {0, 0}});
    return out;
}

Font& FontOf(int which)
{
    Font& f = gFonts[which];
    if (f.font) return f;
    std::ifstream in(kFonts[which], std::ios::binary);
    quorvel::gdi::FontSetup setup;
    setup.file =
        std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    setup.points = 12;
    setup.dpiX = setup.dpiY = 600;
    setup.handles = quorvel::gdi::HandleKind::kCode1252;
    std::string why;
    f.font = quorvel::gdi::MakeFont(setup, nullptr, &why);
    if (!f.font) {
        std::fprintf(stderr, "font_download: %s: %s\n", kFonts[which], why.c_str());
        std::exit(1);
    }
    const std::u16string latin = Latin1();
    f.all = Positions(f.font.get(), latin);
    // Words of 4 to 7 characters through the 191, until the page is full.
    size_t at = 0;
    int chars = 0;
    for (int r = 0; r < kPageRuns; ++r) {
        const int length = r + 1 == kPageRuns ? kPageCharacters - chars : 4 + r % 4;
        std::u16string word;
        for (int i = 0; i < length; ++i) word += latin[at++ % latin.size()];
        chars += length;
        f.runs.push_back(Positions(f.font.get(), word));
    }
    return f;
}

void Download(benchmark::State& state, int which, bool page)
{
    Font& f = FontOf(which);
    quorvel::gdi::CountingSink sink;
    double spent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Device d(&sink);
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            if (page) {
                for (auto& run : f.runs)
                    EnsureSoftFontGlyphs(d.s, f.font.get(), nullptr, true, ULONG(run.size()), run.data());
            } else {
                EnsureSoftFontGlyphs(d.s, f.font.get(), nullptr, true, ULONG(f.all.size()), f.all.data());
            }
            FlushOutput(d.s);
            spent += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    const double micros = spent / double(state.iterations());
    state.counters["bytes_sent"] = double(sink.Bytes()) / double(state.iterations());
    state.counters["subset_bytes"] = double(f.subsetBytes);
    state.counters["fonttools_us"] = f.anchorMicros;
    state.counters["speedup"] = f.anchorMicros > 0 ? f.anchorMicros / micros : 0;
}

// fontTools' figures, one run of Debian's python3 before the benchmarks.
void Anchor(int rounds)
{
    const std::string dir = (std::filesystem::temp_directory_path() / "font_download_XXXXXX").string();
    std::string tmpl = dir;
    if (!::mkdtemp(tmpl.data())) return;
    const std::string text = tmpl + "/text.txt", out = tmpl + "/anchor.txt";
    std::u16string latin = Latin1();
    std::string utf8;
    for (char16_t c : latin) {
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    std::ofstream(text) << utf8;
    const std::string py = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string cmd = py + " '" + FONT_DOWNLOAD_DIR + "/fonttools_subset.py' " + std::to_string(rounds) + " '" +
                            text + "' '" + kFonts[0] + "' '" + kFonts[1] + "' > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "font_download: the fontTools anchor did not run\n");
    std::ifstream in(out);
    std::string path;
    double micros;
    long bytes;
    while (in >> path >> micros >> bytes)
        for (int i = 0; i < 2; ++i)
            if (path == kFonts[i]) {
                FontOf(i).anchorMicros = micros;
                FontOf(i).subsetBytes = bytes;
            }
    std::filesystem::remove_all(tmpl);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--anchor-rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    Anchor(rounds > 0 ? rounds : 1);
    for (int i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "DejaVuSans" : "LiberationSerif";
        benchmark::RegisterBenchmark((name + "/string191").c_str(), [i](benchmark::State& s) {
            Download(s, i, false);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/page2000").c_str(), [i](benchmark::State& s) {
            Download(s, i, true);
        })->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
