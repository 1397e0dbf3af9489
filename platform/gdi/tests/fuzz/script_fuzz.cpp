// Fuzz target: the page-script reader, and the engine's playback of what it
// accepts onto a small page at two resolutions. "f.ttf" is a small font of
// the font corpus.
#include <quorvel/gdi/script.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The files a script may name; any other name cannot be read.
std::optional<std::string> Files(const std::string& name, std::string*)
{
    if (name == "a.pbm") return std::string("P1 3 2 1 0 1 0 1 0");
    if (name == "g.pgm") return std::string("P2 2 2 255 0 64 128 255");
    if (name == "c.ppm") return std::string("P3 2 1 255 255 0 0 0 0 255");
    if (name == "dm.bin") {
        std::string d(220, '\0');
        d[68] = char(220);
        return d;
    }
    if (name == "e.ps") return std::string("%!PS\n%%BoundingBox: 0 0 10 10\n");
    if (name == "f.ttf") {
        static const std::string font = [] {
            std::ifstream in(GDI_FUZZ_FONT, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }();
        return font;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string error;
    auto script = quorvel::gdi::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size), Files, &error);
    if (!script) return 0;
    for (ULONG dpi : {72u, 300u}) quorvel::gdi::RenderReference(*script, 61, 45, dpi);
    // Every stretch forced into one mode, as for a driver that forces it.
    quorvel::gdi::RenderReference(*script, 61, 45, 72, COLORONCOLOR);
    return 0;
}
