// The input of both escape entries, on a device of libkelrast.so that has a
// page open: the first byte picks the escape and the entry, the second the
// size of the output buffer, the rest is the escape's input, copied to a
// block of exactly its size so that a read past it is caught.
#include <quorvel/gdi/host.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorvel::gdi;

struct World {
    CountingSink sink;
    std::unique_ptr<Driver> driver;
    std::unique_ptr<Device> device;
};

World& TheWorld()
{
    static World* world = [] {
        auto* w = new World;
        std::string root = (std::filesystem::temp_directory_path() / "render_fuzz_XXXXXX").string();
        if (::mkdtemp(root.data())) ::setenv("QUORVEL_ROOT", root.c_str(), 1);
        std::string error;
        w->driver = Driver::Load(KELRAST_PATH, nullptr, &error);
        if (!w->driver) std::abort();
        DeviceSetup setup;
        setup.printerName = "Fuzz";
        setup.dataFile = RENDER_TEST_DATA "/RPCL.PPD";
        w->device = std::make_unique<Device>(*w->driver, setup, &w->sink, nullptr);
        if (!w->device->Enable() || !w->device->EnableSurface()) std::abort();
        w->device->StartDoc(u"Fuzz", 1);
        w->device->StartPage();
        return w;
    }();
    return *world;
}

constexpr ULONG kEscapes[] = {8, 17, 19, 20, 42, 0x7FFFFFFD, 0x7FFFFFFE, 0x7FFFFFFF, 4116, 4000};
constexpr size_t kEscapeCount = sizeof kEscapes / sizeof kEscapes[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    World& w = TheWorld();
    const ULONG escape = kEscapes[(data[0] >> 1) % kEscapeCount];
    const bool draw = data[0] & 1;
    const ULONG outSize = data[1];
    std::unique_ptr<BYTE[]> in(size > 2 ? new BYTE[size - 2] : nullptr);
    if (size > 2) std::memcpy(in.get(), data + 2, size - 2);
    std::unique_ptr<BYTE[]> out(outSize ? new BYTE[outSize] : nullptr);
    const ULONG inSize = ULONG(size - 2);
    if (draw) {
        RECTL rect{0, 0, 300, 300};
        ClipPtr clip = MakeClip(DC_TRIVIAL, rect);
        w.device->DrawEscape(escape, clip.get(), &rect, inSize, in.get());
    } else {
        w.device->Escape(escape, inSize, in.get(), outSize, out.get());
    }
    return 0;
}
