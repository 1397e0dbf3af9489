// A 600-dpi page of 5000 characters of 12-point text as 900 word strings
// through the renderer's DrvTextOut into a counting sink: in the printer's
// Corvale with default placement and with per-glyph placement, beside the
// same page in Liberation Mono with printer fonts off, which text output
// hands to the engine (EngTextOut into the band). Bytes sent per character.
//   text_out [benchmark options]
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/host.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace gdi = quorvel::gdi;

namespace {

constexpr int kCharacters = 5000;
constexpr int kWords = 900;
constexpr double kPoints = 12;
constexpr LONG kLineHeight = 100;  // 12 points at 600 dpi
constexpr LONG kMargin = 100;

struct Page {
    gdi::CountingSink sink;
    std::unique_ptr<gdi::Driver> driver;
    std::unique_ptr<gdi::Device> device;
    gdi::FontPtr font;
    std::vector<gdi::StringPtr> strings;
    gdi::BrushPtr black;
    std::string error;
};

std::string Root()
{
    static const std::string root = [] {
        std::string r = (std::filesystem::temp_directory_path() / "text_out_XXXXXX").string();
        if (::mkdtemp(r.data())) ::setenv("QUORVEL_ROOT", r.c_str(), 1);
        return r;
    }();
    return root;
}

// The page's words: 900 of them, 5000 characters with their blanks, in lines across the page.
std::unique_ptr<Page> MakePage(bool deviceFont, bool perGlyph)
{
    Root();
    auto p = std::make_unique<Page>();
    p->driver = gdi::Driver::Load(KELRAST_PATH, nullptr, &p->error);
    if (!p->driver) return p;
    gdi::DeviceSetup setup;
    setup.printerName = deviceFont ? "Fonts" : "Plain";
    setup.dataFile = deviceFont ? RFONT_PPD : RPCL_PPD;  // printer fonts on, and off
    p->device = std::make_unique<gdi::Device>(*p->driver, setup, &p->sink, nullptr);
    if (!p->device->Enable() || !p->device->EnableSurface()) {
        p->error = "the device did not enable";
        return p;
    }
    gdi::Device::Scope in(*p->device);
    if (deviceFont) {
        p->font = gdi::MakeDeviceFont(*p->device, 1, kPoints, std::nullopt, &p->error);  // Corvale
    } else {
        gdi::FontSetup f;
        std::ifstream file(LIBERATION_MONO, std::ios::binary);
        f.file =
            std::make_shared<const std::string>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        f.points = kPoints;
        f.dpiX = f.dpiY = 600;
        p->font = gdi::MakeFont(f, p->device.get(), &p->error);
    }
    if (!p->font) return p;
    const LONG advance = 60;  // a fixed-pitch character at 12 points, 600 dpi
    const LONG width = p->device->GdiInfo().ulHorzRes - 2 * kMargin;
    LONG x = kMargin, y = kMargin + kLineHeight;
    int chars = 0;
    for (int w = 0; w < kWords; ++w) {
        const int length = w + 1 == kWords ? kCharacters - chars : 4 + w % 3;  // with the blank that follows
        std::u16string word;
        for (int i = 0; i + 1 < length; ++i) word += char16_t('a' + (w * 7 + i * 3) % 26);
        word += u' ';
        chars += length;
        if (x + advance * length > kMargin + width) {
            x = kMargin;
            y += kLineHeight;
        }
        gdi::StringSetup s;
        s.text = word;
        s.origin = POINTL{x, y};
        if (perGlyph)
            for (int i = 0; i < length; ++i) s.positions.push_back(POINTL{x + advance * i, y});
        p->strings.push_back(gdi::MakeString(p->font.get(), s));
        x += advance * length;
    }
    p->black = gdi::MakeSolidBrush(0, p->device.get());
    return p;
}

void Text(benchmark::State& state, bool deviceFont, bool perGlyph)
{
    auto p = MakePage(deviceFont, perGlyph);
    if (!p->font) {
        state.SkipWithError(p->error.c_str());
        return;
    }
    gdi::Device::Scope in(*p->device);
    POINTL origin{0, 0};
    for (auto _ : state) {
        for (auto& s : p->strings)
            if (!p->device->TextOut(s.get(), p->font.get(), nullptr, nullptr, nullptr, p->black.get(), nullptr, &origin,
                                    0x0D0D)) {
                state.SkipWithError("a string was refused");
                return;
            }
    }
    state.counters["bytes_per_char"] = double(p->sink.Bytes()) / double(state.iterations()) / kCharacters;
    state.counters["chars"] = kCharacters;
}

void DeviceFontDefault(benchmark::State& state) { Text(state, true, false); }
void DeviceFontPerGlyph(benchmark::State& state) { Text(state, true, true); }
void EnginePath(benchmark::State& state) { Text(state, false, false); }

}  // namespace

BENCHMARK(DeviceFontDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(DeviceFontPerGlyph)->Unit(benchmark::kMicrosecond);
BENCHMARK(EnginePath)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
