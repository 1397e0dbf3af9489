// gdihost reference: the engine's own pages of a document, as PBM, at a size
// and resolution given or the device's (whose dither cells the solid colours
// then take).
#include "gdihost.h"

#include <quorvel/core/wholefile.h>

#include <iostream>

namespace quorvel::gdi::gdihost {

namespace {

// What the command line asks for.
struct Plan {
    Options o;
    bool withDevice = false;
    // Zero means not given. ReadOptions refuses a zero from the command line, so OpenDevice can
    // read zero as a place to fill from the device.
    unsigned long long w = 0, h = 0, dpi = 0;
    std::string pattern;
    size_t d = 0;  // where the pattern's %d is
    std::optional<ULONG> stretchMode;
};

// The options that must come together, and those that come only with a driver.
int CheckWords(const Plan& plan)
{
    // Looks only at which options are present, not at their values, and relies on withDevice being
    // set already. Without a driver nothing else can supply the size and resolution, so both are
    // required.
    const Options& o = plan.o;
    for (const char* k : {"--doc", "-o"})
        if (!o.Has(k)) return Bad(std::string("reference needs ") + k + "\n" + kUsage);
    if (plan.withDevice) {
        for (const char* k : {"--printer", "--ppd"})
            if (!o.Has(k)) return Bad(std::string("reference with --driver needs ") + k + "\n" + kUsage);
    } else {
        for (const char* k : {"--size", "--dpi"})
            if (!o.Has(k)) return Bad(std::string("reference needs ") + k + " or --driver\n" + kUsage);
        for (const char* k : {"--printer", "--ppd", "--devmode"})
            if (o.Has(k)) return Bad(std::string("reference takes ") + k + " only with --driver\n" + kUsage);
    }
    return kOk;
}

int ReadOptions(int argc, char** argv, Plan& plan)
{
    plan.o =
        Parse(argc, argv, 2,
              {"--doc", "--size", "--dpi", "-o", "--stretch-mode", "--driver", "--printer", "--ppd", "--devmode"}, {});
    const Options& o = plan.o;
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    plan.withDevice = o.Has("--driver");
    if (const int rc = CheckWords(plan); rc != kOk) return rc;
    if (o.Has("--size")) {
        const std::string size = o.Get("--size");
        const size_t x = size.find('x');
        // Splits at the first x: 2550x3300 gives 2550 and 3300, and in 10x20x30 the rest, 20x30,
        // fails as a number. The upper limit also keeps both values within the LONG that Reference
        // casts them to.
        if (x == std::string::npos || !Number(size.substr(0, x), &plan.w) || !Number(size.substr(x + 1), &plan.h) ||
            !plan.w || !plan.h || plan.w > 32768 || plan.h > 32768)
            return Bad("--size needs WxH (at most 32768 each)");
    }
    if (o.Has("--dpi") && (!Number(o.Get("--dpi"), &plan.dpi) || !plan.dpi || plan.dpi > 4800))
        return Bad("--dpi needs a resolution up to 4800");
    plan.pattern = o.Get("-o");
    plan.d = plan.pattern.find("%d");
    // Exactly one percent sign may appear: the search from d + 2 finds a later one, as in
    // p%d-%d.pbm, and the search from the start finds an earlier one, as in %%d. WritePages then
    // replaces two characters at d without looking again.
    if (plan.d == std::string::npos || plan.pattern.find('%', plan.d + 2) != std::string::npos ||
        plan.pattern.find('%') != plan.d)
        return Bad("-o needs a name with one %d for the page number");
    if (o.Has("--stretch-mode")) {
        static const std::map<std::string, ULONG> kModes = {{"blackonwhite", BLACKONWHITE},
                                                            {"whiteonblack", WHITEONBLACK},
                                                            {"coloroncolor", COLORONCOLOR},
                                                            {"halftone", HALFTONE}};
        const auto m = kModes.find(o.Get("--stretch-mode"));
        if (m == kModes.end())
            return Bad("--stretch-mode must be halftone, blackonwhite, whiteonblack or coloroncolor");
        plan.stretchMode = m->second;
    }
    return kOk;
}

// With a driver: its device, enabled without a surface, answers the solid colours' cells; its
// page size and resolution are the defaults.
struct WithDevice {
    // The order matters: members are destroyed last to first, so the device goes before the driver
    // it was built on, and both go before the log they were given a pointer to.
    CallLog log;
    std::unique_ptr<Driver> driver;
    std::unique_ptr<Device> device;
};

// On kOk with.device is enabled and the caller must disable it; on any other result nothing is
// left enabled.
int OpenDevice(Plan& plan, WithDevice& with)
{
    const Options& o = plan.o;
    DeviceSetup setup;
    setup.dataFile = o.Get("--ppd");
    setup.printerName = o.Get("--printer");
    std::string error;
    if (!LoadDevmode(o, &setup.devmode, &error)) return Bad(error);
    if (!CheckDataFile(setup.dataFile, &error)) return Bad(error);
    // No call text is wanted here; the tally is what SayRefused takes its error from.
    with.log.SetRecording(false);
    with.driver = Driver::Load(o.Get("--driver"), &with.log, &error);
    if (!with.driver) return Bad(error);
    with.device = std::make_unique<Device>(*with.driver, setup, nullptr, &with.log);
    if (!with.device->Enable()) {
        SayRefused(setup.dataFile, with.log.Tally()["DrvEnablePDEV"].lastError);
        return kFailed;
    }
    const GDIINFO& g = with.device->GdiInfo();
    // ReadOptions sets both sides or neither, so a zero width stands for both. The resolution is
    // filled separately: --size 800x600 with a driver keeps that size and takes the device's dpi.
    if (!plan.w) plan.w = g.ulHorzRes, plan.h = g.ulVertRes;
    if (!plan.dpi) plan.dpi = g.ulLogPixelsX;
    // Figures from the driver have not been through ReadOptions, so its limits are applied again
    // to whatever was filled in.
    if (!plan.w || !plan.h || plan.w > 32768 || plan.h > 32768 || !plan.dpi || plan.dpi > 4800) {
        with.device->Disable();
        return Bad("the device's page " + std::to_string(plan.w) + "x" + std::to_string(plan.h) + " at " +
                   std::to_string(plan.dpi) + " dpi cannot be drawn");
    }
    return kOk;
}

int WritePages(const Plan& plan, const std::vector<InkBitmap>& pages)
{
    std::string error;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string name = plan.pattern;
        // Works on a fresh copy each time, since d is an offset into the untouched pattern. Pages
        // count from 1: p%d.pbm gives p1.pbm, then p2.pbm. A failed write ends the loop, and the
        // pages before it stay.
        name.replace(plan.d, 2, std::to_string(i + 1));
        if (!quorvel::file::WriteHostFile(name, pages[i].Pbm(), &error)) {
            std::cerr << "gdihost: cannot write " << error << "\n";
            return kFailed;
        }
        std::cout << "page " << i + 1 << ": " << name << "\n";
    }
    std::cout << pages.size() << " page(s)\n";
    return kOk;
}

}  // namespace

int Reference(int argc, char** argv)
{
    Plan plan;
    if (const int rc = ReadOptions(argc, argv, plan); rc != kOk) return rc;
    std::string error;
    // Loaded ahead of the driver, so a bad script ends the run before any driver code is called.
    auto script = LoadScript(plan.o.Get("--doc"), &error);
    if (!script) return Bad(error);
    WithDevice with;
    if (plan.withDevice)
        if (const int rc = OpenDevice(plan, with); rc != kOk) return rc;
    // Null when no driver was named, and RenderReference is handed that null as it is.
    Device* device = with.device.get();
    const auto pages = RenderReference(*script, LONG(plan.w), LONG(plan.h), ULONG(plan.dpi), plan.stretchMode, device);
    // The device has to stay enabled while the pages are drawn. They are complete bitmaps now, so
    // it is released before writing, and a failed write cannot skip the release.
    if (device) device->Disable();
    return WritePages(plan, pages);
}

}  // namespace quorvel::gdi::gdihost
