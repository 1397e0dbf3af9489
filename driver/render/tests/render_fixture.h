// Helpers of the renderer's tests: a folder and machine root of a test's own,
// programs run with it, fixture descriptions and devmodes made by kelppd, and
// a rig that enables the object library's device states on an engine device
// of the graphics-engine stand-in, and listings checked against the golden texts.
#pragma once

#include <quorvel/gdi/host.h>
#include <quorvel/spooler/printerdata/printerdata.h>
#include <quorvel/testing/golden.h>
#include <quorvel/testing/tempdir.h>
#include <quorvel/testing/tool.h>

#include "device.h"
#include "entries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace render_test {

namespace fs = std::filesystem;

inline const std::string kData = RENDER_TEST_DATA;
inline const std::string kGolden = RENDER_TEST_GOLDEN;
// The tests' folder in the build tree: what a failing comparison saw goes there, never into the sources.
inline const std::string kOutput = RENDER_TEST_OUTPUT;
inline const std::string kDriver = KELRAST_PATH;
inline const std::string kGdiHost = GDIHOST_PATH;
inline const std::string kPrnDecode = PRNDECODE_PATH;
inline const std::string kKelppd = KELPPD_PATH;

inline std::string ReadText(const std::string& path) { return quorvel::testing::ReadFile(path); }

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

inline std::string Hex(unsigned long v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%lX", v);
    return b;
}

// A listing with each run of consecutive raster transfers folded into one line
// (its count and data bytes): the bitmaps are checked by decoding them.
inline std::string FoldRasterTransfers(const std::string& listing)
{
    static const std::regex kTransfer("^([0-9]{8}) pcl  ESC\\*b([0-9]+)W  (combined; )?raster transfer");
    std::string out, offset;
    long count = 0, bytes = 0;
    auto flush = [&] {
        if (count)
            out += offset + " pcl  " + std::to_string(count) + " raster transfers, " + std::to_string(bytes) +
                   " data bytes\n";
        count = bytes = 0;
    };
    for (const std::string& line : Lines(listing)) {
        std::smatch m;
        if (std::regex_search(line, m, kTransfer)) {
            if (!count) offset = m[1];
            ++count;
            bytes += std::stol(m[2]);
            continue;
        }
        flush();
        out += line + "\n";
    }
    flush();
    return out;
}

inline bool GoldenMatches(const std::string& name, const std::string& text)
{
    const std::string path = kGolden + "/" + name;
    const std::string golden = quorvel::testing::Golden(path, text);
    EXPECT_EQ(text, golden) << "golden " << name;
    return text == golden;
}

struct Ran {
    int code = -1;
    std::string out, err;
};

// A folder of a test's own, with the machine root inside; removed afterwards.
class Folder {
public:
    Folder() : dir_("render_test") { fs::create_directories(dir_.Path() / "root"); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return (dir_.Path() / name).string(); }
    std::string Root() const { return (dir_.Path() / "root").string(); }

    // A program with its arguments, under this folder's machine root.
    Ran Run(const std::vector<std::string>& args) const
    {
        Ran r;
        if (args.empty()) return r;
        quorvel::testing::ToolOptions options;
        options.env["QUORVEL_ROOT"] = Root();
        options.env["QT_QPA_PLATFORM"] = "offscreen";  // tools with windows run headless
        options.timeoutMs = 1800000;                   // a 1200-dpi page on a busy machine
        const quorvel::testing::ToolRun run =
            quorvel::testing::RunTool(args[0], std::vector<std::string>(args.begin() + 1, args.end()), options);
        r.code = run.finished ? run.exitCode : -1;
        r.out = run.out;
        r.err = run.err;
        return r;
    }

    // A copy of a fixture description with its *PrinterCaps line changed.
    std::string Description(const std::string& fixture, long caps = -1, const std::string& name = "") const
    {
        std::string text = ReadText(kData + "/" + fixture);
        if (caps >= 0) {
            const size_t at = text.find("*PrinterCaps: \"");
            const size_t end = text.find('"', at + 15);
            text.replace(at + 15, end - at - 15, std::to_string(caps));
        }
        const std::string path = (dir_.Path() / (name.empty() ? fixture : name)).string();
        WriteText(path, text);
        return path;
    }

    // The default devmode of a description (kelppd --default-devmode), made once per content.
    std::string DefaultDevmode(const std::string& description) const
    {
        const std::string text = ReadText(description);
        for (const auto& [content, file] : defaults_)
            if (content == text) return file;
        const std::string file = (dir_.Path() / (".default" + std::to_string(defaults_.size()) + ".dm")).string();
        const Ran d = Run({kKelppd, "--default-devmode", description});
        EXPECT_EQ(d.code, 0) << d.err;
        WriteText(file, d.out);
        defaults_.emplace_back(text, file);
        return file;
    }

    // dmFields of a description's default devmode.
    DWORD DefaultFields(const std::string& description) const
    {
        const std::string bytes = ReadText(DefaultDevmode(description));
        if (bytes.size() < 76) return 0;
        const auto* p = reinterpret_cast<const BYTE*>(bytes.data()) + 72;
        return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    }

    // The default devmode of a description with fields set (kelppd --edit-devmode).
    std::string Devmode(const std::string& description, const std::vector<std::string>& edits,
                        const std::string& name = "job.dm") const
    {
        const std::string path = (dir_.Path() / name).string();
        std::vector<std::string> args = {kKelppd, "--edit-devmode", DefaultDevmode(description), path};
        args.insert(args.end(), edits.begin(), edits.end());
        const Ran e = Run(args);
        EXPECT_EQ(e.code, 0) << e.err;
        return path;
    }

private:
    quorvel::testing::TempDir dir_;
    mutable std::vector<std::pair<std::string, std::string>> defaults_;  // description text, devmode file
};

// A sink that keeps every write; it can refuse the k-th.
class RecordingSink : public quorvel::gdi::Sink {
public:
    BOOL Write(const BYTE* data, DWORD size, DWORD* written) override
    {
        ++calls;
        if (failCall == calls) {
            *written = 0;
            return FALSE;
        }
        sizes.push_back(size);
        bytes.append(reinterpret_cast<const char*>(data), size);
        *written = size;
        return TRUE;
    }
    long calls = 0;
    long failCall = 0;
    std::vector<DWORD> sizes;
    std::string bytes;
};

// The renderer loaded as the engine loads it, for the engine devices its
// tests need; the object library's own DrvEnableDriver made its objects.
inline quorvel::gdi::Driver& LoadedDriver()
{
    static std::unique_ptr<quorvel::gdi::Driver> driver = [] {
        DRVENABLEDATA data{};
        EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data, &data));
        std::string error;
        auto d = quorvel::gdi::Driver::Load(kDriver, nullptr, &error);
        EXPECT_TRUE(d) << error;
        return d;
    }();
    return *driver;
}

// One device of the object library on an engine device, its output recorded.
class Rig {
public:
    explicit Rig(const std::string& description, const std::string& devmodeFile = {},
                 const std::string& printer = "Rig", quorvel::gdi::EngineOptions options = {})
    {
        quorvel::gdi::DeviceSetup setup;
        setup.printerName = printer;
        setup.dataFile = description;
        setup.options = options;
        if (!devmodeFile.empty()) {
            const std::string bytes = ReadText(devmodeFile);
            setup.devmode.assign(bytes.begin(), bytes.end());
        }
        devmode_ = setup.devmode;
        device_ = std::make_unique<quorvel::gdi::Device>(LoadedDriver(), setup, &sink, nullptr);
    }
    ~Rig()
    {
        quorvel::gdi::Device::Scope in(*device_);
        if (state) {
            quorvel::driver::render::DrvDisableSurface(Pdev());
            quorvel::driver::render::DrvDisablePDEV(Pdev());
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // DrvEnablePDEV and DrvCompletePDEV; null when refused.
    quorvel::driver::render::DeviceState* Enable()
    {
        quorvel::gdi::Device::Scope in(*device_);
        DHPDEV p = quorvel::driver::render::DrvEnablePDEV(devmode_.empty() ? nullptr : devmode_.data(), nullptr, 0,
                                                          nullptr, sizeof gdi, &gdi, sizeof dev, &dev, device_->Hdev(),
                                                          name_, device_->Printer());
        state = reinterpret_cast<quorvel::driver::render::DeviceState*>(p);
        if (state) quorvel::driver::render::DrvCompletePDEV(p, device_->Hdev());
        return state;
    }

    // DrvEnableSurface; the surface then names this device, as the engine's would.
    SURFOBJ* EnableSurface()
    {
        quorvel::gdi::Device::Scope in(*device_);
        HSURF h = quorvel::driver::render::DrvEnableSurface(Pdev());
        if (!h) return nullptr;
        surface = EngLockSurface(h);
        surface->dhpdev = Pdev();
        EngUnlockSurface(surface);
        return surface;
    }

    DHPDEV Pdev() const { return reinterpret_cast<DHPDEV>(state); }
    quorvel::gdi::Device& Engine() { return *device_; }
    quorvel::gdi::Device::Scope Scope() { return quorvel::gdi::Device::Scope(*device_); }

    RecordingSink sink;
    quorvel::driver::render::DeviceState* state = nullptr;
    SURFOBJ* surface = nullptr;
    GDIINFO gdi{};
    DEVINFO dev{};

private:
    WCHAR name_[4] = u"Rig";
    std::vector<BYTE> devmode_;
    std::unique_ptr<quorvel::gdi::Device> device_;
};

// The machine root of a test's own, for the tests that run in this process.
class RootedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = std::getenv("QUORVEL_ROOT") ? std::getenv("QUORVEL_ROOT") : "";
        ::setenv("QUORVEL_ROOT", folder.Root().c_str(), 1);
    }
    void TearDown() override
    {
        if (saved_.empty())
            ::unsetenv("QUORVEL_ROOT");
        else
            ::setenv("QUORVEL_ROOT", saved_.c_str(), 1);
    }

    // A printer-data value of a printer of this root.
    void SetData(const std::string& printer, const char16_t* name, DWORD type, const std::vector<BYTE>& data)
    {
        const std::u16string p(printer.begin(), printer.end());
        quorvel::spooler::printerdata::Printer* h = quorvel::spooler::printerdata::OpenPrinterData(p.c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(quorvel::spooler::printerdata::SetPrinterDataValue(h, name, type, data.data(), DWORD(data.size())),
                  ERROR_SUCCESS);
        quorvel::spooler::printerdata::ClosePrinterData(h);
    }
    void SetDword(const std::string& printer, const char16_t* name, DWORD v)
    {
        SetData(printer, name, quorvel::spooler::printerdata::kTypeDword,
                {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)});
    }

    Folder folder;

private:
    std::string saved_;
};

}  // namespace render_test
