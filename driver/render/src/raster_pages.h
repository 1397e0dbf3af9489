// The raster encoders' whole pages, which the encoders' golden test holds to their
// goldens and the render_stream bench times: a device of the object library on an
// engine device with a 600- or 1200-dpi Letter page in one band, drawn blank, as lines
// of text or as a dense halftone, and handed to one encoder as DrvNextBand would.
// Header only, for the tests and benches that link the object library.
#pragma once

#include <quorvel/gdi/host.h>
#include <quorvel/gdi/script.h>

#include "entries.h"
#include "output.h"
#include "pcl.h"
#include "raster.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quorvel::driver::render::raster_pages {

struct Encoder {
    const char* name;
    LONG resolution;
    WORD compMode;
    bool plain;  // the description with caps bit 2, so that its pages are plain raster pages
    bool host;
    void (*encode)(DeviceState*, SURFOBJ*);
};

inline const Encoder kEncoders[] = {
    {"host", 600, 0, false, true, EncodeHostBand},    {"pcl", 600, 0, false, false, EncodePclBand},
    {"m1028", 600, 1, true, false, EncodeBand1028},   {"m1030", 600, 0, true, false, EncodeBand1030},
    {"m1027", 1200, 0, false, false, EncodeBand1200},
};

inline const char* const kPages[] = {"blank", "text", "halftone"};

// A copy of the PCL fixture with caps bit 2 as well, in `folder`.
inline std::string PlainRasterCopy(const std::string& rpcl, const std::filesystem::path& folder)
{
    std::ifstream in(rpcl, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string caps = "*PrinterCaps: \"32768\"";
    const size_t at = text.find(caps);
    if (at != std::string::npos) text.replace(at, caps.size(), "*PrinterCaps: \"32772\"");
    const std::string out = (folder / "raster_pages_plain.PPD").string();
    std::ofstream(out, std::ios::binary | std::ios::trunc) << text;
    return out;
}

// A device of the object library on an engine device, its page in one band.
class PageDevice {
public:
    PageDevice(const std::string& driverPath, const std::string& ppd, LONG resolution, bool landscape, WORD compMode,
               quorvel::gdi::Sink* sink)
    {
        static std::unique_ptr<quorvel::gdi::Driver> driver = [&] {
            DRVENABLEDATA data{};
            DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data, &data);
            std::string error;
            return quorvel::gdi::Driver::Load(driverPath, nullptr, &error);
        }();
        if (!driver) return;
        quorvel::gdi::DeviceSetup setup;
        setup.printerName = "Bench";
        setup.dataFile = ppd;
        engine_ = std::make_unique<quorvel::gdi::Device>(*driver, setup, sink, nullptr);
        quorvel::gdi::Device::Scope in(*engine_);
        // The description's devmode with the resolution, orientation and method set.
        DeviceState* first = Enable(nullptr);
        if (!first) return;
        quorvel::driver::description::DriverDevmode dm = first->devmode;
        DrvDisablePDEV(reinterpret_cast<DHPDEV>(first));
        dm.SetFields(dm.Fields() | quorvel::driver::description::DM_PRINTQUALITY |
                     quorvel::driver::description::DM_ORIENTATION);
        dm.SetWord(quorvel::driver::description::kDmPrintQuality, WORD(resolution));
        dm.SetWord(quorvel::driver::description::kDmOrientation, landscape ? 2 : 1);
        dm.SetPrivWord(quorvel::driver::description::kPrivCompMode, compMode);
        s = Enable(dm.raw);
        if (!s) return;
        HSURF h = DrvEnableSurface(reinterpret_cast<DHPDEV>(s));
        band = h ? EngLockSurface(h) : nullptr;
        if (band) band->dhpdev = reinterpret_cast<DHPDEV>(s);
        s->pageCount = 1;
    }
    ~PageDevice()
    {
        if (!s) return;
        quorvel::gdi::Device::Scope in(*engine_);
        if (band) EngUnlockSurface(band);
        DrvDisableSurface(reinterpret_cast<DHPDEV>(s));
        DrvDisablePDEV(reinterpret_cast<DHPDEV>(s));
    }
    PageDevice(const PageDevice&) = delete;
    PageDevice& operator=(const PageDevice&) = delete;

    bool Ready() const { return s && band && s->bandCount == 1 && PrintResolution(s) > 0; }
    quorvel::gdi::Device::Scope Scope() { return quorvel::gdi::Device::Scope(*engine_); }

    // The page's content, kept to put it back before each encoding.
    void Draw(const std::string& kind)
    {
        const LONG w = band->sizlBitmap.cx, h = band->sizlBitmap.cy, stride = band->lDelta;
        BYTE* bits = static_cast<BYTE*>(band->pvScan0);
        std::memset(bits, 0xFF, size_t(stride) * size_t(h));
        std::mt19937 g(42);
        if (kind == "text") {
            // 12-point lines of DejaVu Sans, a sixth of an inch apart, drawn by the engine.
            const LONG r = PrintResolution(s);
            std::string script = "unit dots\npage\n";
            static const char* const kWords[] = {"the", "quick",   "brown",  "fox",     "jumps",      "over", "lazy",
                                                 "dog", "Quorvel", "raster", "encoder", "0123456789", "page", "band"};
            for (LONG y = r / 2, line = 0; y < h - r / 2; y += r / 6, ++line) {
                std::string text;
                for (int k = 0; text.size() < size_t(w / (r / 12)); ++k)
                    text += std::string(kWords[(line * 5 + k * 3) % 14]) + " ";
                script += "text /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 12 " + std::to_string(r / 2) + " " +
                          std::to_string(y) + " \"" + text + "\"\n";
            }
            std::string error;
            auto parsed = quorvel::gdi::ParseScript(script, quorvel::gdi::FolderReader("."), &error);
            const auto pages = parsed ? quorvel::gdi::RenderReference(*parsed, w, h, ULONG(r))
                                      : std::vector<quorvel::gdi::InkBitmap>{};
            if (!pages.empty()) {
                const size_t row = size_t(w + 7) / 8;
                for (LONG y = 0; y < h; ++y)
                    for (size_t k = 0; k < row; ++k)
                        bits[y * stride + LONG(k)] = BYTE(~pages[0].rows[size_t(y) * row + k]);
                const LONG tail = w % 8;
                if (tail)
                    for (LONG y = 0; y < h; ++y) bits[y * stride + w / 8] |= BYTE(0xFF >> tail);
            }
        } else if (kind == "halftone") {
            // AA and 55 rows with a bit in ten flipped.
            for (LONG y = 0; y < h; ++y)
                for (LONG k = 0; k < (w + 7) / 8; ++k) {
                    BYTE v = y % 2 ? 0x55 : 0xAA;
                    if (g() % 10 == 0) v = BYTE(v ^ (1 << (g() % 8)));
                    bits[y * stride + k] = BYTE(~v);
                }
            const LONG tail = w % 8;
            if (tail)
                for (LONG y = 0; y < h; ++y) bits[y * stride + w / 8] |= BYTE(0xFF >> tail);
        }
        page_.assign(bits, bits + size_t(stride) * size_t(h));
    }
    void PutBack() { std::memcpy(band->pvScan0, page_.data(), page_.size()); }
    size_t PageBytes() const { return page_.size(); }

    // One band as DrvNextBand hands it over, the cursor placed first.
    void Encode(void (*encoder)(DeviceState*, SURFOBJ*))
    {
        s->outputEnabled = 1;
        s->rasterX = s->rasterY = -1;
        s->rasterStarted = 0;
        if (IsPcl(s)) {
            if (s->landscapeBand)
                SetCursorX(s, SHORT(s->bandExtent << s->lowResolutionShift));
            else
                SetCursorY(s, 0);
        }
        encoder(s, band);
        FlushOutput(s);
        s->outputEnabled = 0;
    }

    DeviceState* s = nullptr;
    SURFOBJ* band = nullptr;

private:
    DeviceState* Enable(const BYTE* devmode)
    {
        DHPDEV p = DrvEnablePDEV(devmode, nullptr, 0, nullptr, sizeof gdi_, &gdi_, sizeof dev_, &dev_, engine_->Hdev(),
                                 name_, engine_->Printer());
        if (p) DrvCompletePDEV(p, engine_->Hdev());
        return reinterpret_cast<DeviceState*>(p);
    }
    std::unique_ptr<quorvel::gdi::Device> engine_;
    GDIINFO gdi_{};
    DEVINFO dev_{};
    WCHAR name_[6] = u"Bench";
    std::vector<BYTE> page_;
};

}  // namespace quorvel::driver::render::raster_pages
