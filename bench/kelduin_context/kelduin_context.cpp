// Timing of the configuration library's description loading beside libcups'
// PPD reader, in one run, and of two silent calls with the spooler's share.
//   kelduin_context [FILE...]   default: the host-based fixture, the largest
//                               description of /usr/share/ppd/cupsfilters and
//                               hp-ppd's HP_LaserJet_5000_Series
// Each file becomes a printer under a temporary machine root. Loads run from
// the process cache, from a fresh cache file (freshness read and id check
// included) and by parse with the cache write.
#include "loaded_description.h"
#include "exports.h"
#include "printerdata_io.h"
#include "quorvel/driver/testing/printers.h"

#include <quorvel/core/codepage.h>

#include <cups/ppd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace quorvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Microseconds per call: batches until a third of a second has passed.
double Time(const std::function<void()>& f)
{
    f();
    long n = 0;
    auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < 0.33) {
        for (int i = 0; i < 8; ++i) f();
        n += 8;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return elapsed * 1e6 / double(n);
}

// libcups marks its PPD reader as deprecated; it is still the reader CUPS uses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void CupsOpenMarkClose(const char* file)
{
    if (ppd_file_t* ppd = ppdOpenFile(file)) {
        ppdMarkDefaults(ppd);
        ppdClose(ppd);
    }
}
#pragma GCC diagnostic pop

std::string Largest(const fs::path& folder)
{
    std::string best;
    std::uintmax_t size = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".ppd" && e.file_size() > size) {
            size = e.file_size();
            best = e.path().string();
        }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        files = {std::string(KELDUIN_BENCH_DATA) + "/QV2100H.PPD", Largest("/usr/share/ppd/cupsfilters"),
                 "/usr/share/ppd/hp-ppd/HP/HP_LaserJet_5000_Series.ppd"};
    }
    std::string root;
    const fs::path folder = quorvel::driver::printertest::MakeMachineRoot("kelduin-bench", &root);
    if (folder.empty()) return 1;
    std::printf(
        "microseconds per call; drv-info = the spooler's driver read every load starts with;\n"
        "x = libcups' time over ours; GetPrntr2 = one level-2 printer read of the spooler\n");
    std::printf("%-32s %9s %9s %9s %9s %9s %7s %7s %7s %9s %9s %9s\n", "file", "cache", "drv-info", "bpd", "parse",
                "libcups", "x cache", "x bpd", "x parse", "docprops", "DC_PAPERS", "GetPrntr2");
    int n = 0;
    for (const std::string& file : files) {
        if (file.empty() || !fs::exists(file)) continue;
        ++n;
        std::string base = "P" + std::to_string(n);
        fs::path data = folder / (base + ".PPD");
        fs::copy_file(file, data, fs::copy_options::overwrite_existing);
        std::u16string name = codepage::Utf8ToUtf16(base);
        HANDLE h = quorvel::driver::printertest::AddDriverAndPrinter(name, name + u".PPD");
        if (!h) {
            std::printf("%s: cannot add the printer\n", file.c_str());
            continue;
        }
        fs::path bpd = folder / (base + ".BPD");
        auto load = [&] { driver::ui::ReleaseDescription(driver::ui::LoadDescriptionForPrinter(h, true)); };
        load();
        if (!driver::ui::CachedDescription()) {
            std::printf("%s: does not load\n", file.c_str());
            ClosePrinter(h);
            continue;
        }
        double cache = Time(load);
        double fromBpd = Time([&] {
            driver::ui::FreeDescriptionCache();
            load();
        });
        double byParse = Time([&] {
            driver::ui::FreeDescriptionCache();
            fs::remove(bpd);
            load();
        });
        double cups = Time([&] { CupsOpenMarkClose(data.c_str()); });
        std::vector<BYTE> out(1024);
        double docprops = Time([&] {
            DrvDocumentProperties(0, h, name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr, DM_COPY);
        });
        double papers = Time([&] { DrvDeviceCapabilities(h, name.data(), 2, nullptr, nullptr); });
        // The spooler's share: the driver information every load reads first,
        // and one level-2 printer read (a silent call makes several).
        double driverInfo = Time([&] { driver::ui::GetPrinterDriverInfo(h, 2); });
        double printerInfo = Time([&] { driver::ui::GetPrinterInfo(h, 2); });
        std::printf("%-32s %9.2f %9.2f %9.2f %9.2f %9.2f %7.1f %7.1f %7.1f %9.2f %9.2f %9.2f\n",
                    fs::path(file).filename().c_str(), cache, driverInfo, fromBpd, byParse, cups, cups / cache,
                    cups / fromBpd, cups / byParse, docprops, papers, printerInfo);
        ClosePrinter(h);
    }
    driver::ui::FreeDescriptionCache();
    fs::remove_all(root);
    return 0;
}
