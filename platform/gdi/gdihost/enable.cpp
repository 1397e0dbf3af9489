// gdihost enable: the driver loaded and its device enabled, with what it told
// the engine printed on request (its table, GDIINFO, DEVINFO, device faces)
// and its fonts queried (--query-font groups, font_query.cpp).
#include "gdihost.h"
#include "font_query.h"

#include <quorvel/core/codepage.h>
#include <quorvel/gdi/ifimetrics.h>

#include <cstdio>
#include <iostream>

namespace quorvel::gdi::gdihost {

namespace {

// The name is a fixed array that need not end in a zero, so the loop stops at the first zero or
// after LF_FACESIZE units, whichever comes first.
std::string Face(const LOGFONTW& f)
{
    std::u16string face;
    for (size_t i = 0; i < LF_FACESIZE && f.lfFaceName[i]; ++i) face += f.lfFaceName[i];
    return quorvel::codepage::Utf16ToUtf8(face);
}

void PrintFont(const char* name, const LOGFONTW& f)
{
    // Room for "0x", the two digits of a byte and the closing zero.
    char pitch[8];
    std::snprintf(pitch, sizeof pitch, "0x%02X", f.lfPitchAndFamily);
    std::cout << "  " << name << ": height " << f.lfHeight << ", width " << f.lfWidth << ", weight " << f.lfWeight
              << ", charset " << int(f.lfCharSet) << ", pitch " << pitch << ", face \"" << Face(f) << "\"\n";
}

void PrintTable(const Driver& driver)
{
    for (const DRVFN& f : driver.Table()) {
        // An index without a known name gives null, which must not be streamed as a C string.
        const char* name = EntryName(f.iFunc);
        std::cout << "  " << f.iFunc << " " << (name ? name : "(unknown)") << "\n";
    }
}

void PrintGdiInfo(const GDIINFO& g)
{
    std::cout << "gdiinfo:\n";
    // Bringing the fields to one integer type lets a single loop print them, in the order listed
    // here.
    const std::pair<const char*, unsigned long> rows[] = {
        {"ulVersion", g.ulVersion},
        {"ulTechnology", g.ulTechnology},
        {"ulHorzSize", g.ulHorzSize},
        {"ulVertSize", g.ulVertSize},
        {"ulHorzRes", g.ulHorzRes},
        {"ulVertRes", g.ulVertRes},
        {"cBitsPixel", g.cBitsPixel},
        {"cPlanes", g.cPlanes},
        {"ulNumColors", g.ulNumColors},
        {"flRaster", g.flRaster},
        {"ulLogPixelsX", g.ulLogPixelsX},
        {"ulLogPixelsY", g.ulLogPixelsY},
        {"flTextCaps", g.flTextCaps},
        {"ulAspectX", g.ulAspectX},
        {"ulAspectY", g.ulAspectY},
        {"ulAspectXY", g.ulAspectXY},
        {"ulNumPalReg", g.ulNumPalReg},
        {"ulDevicePelsDPI", g.ulDevicePelsDPI},
        {"ulPrimaryOrder", g.ulPrimaryOrder},
        {"ulHTPatternSize", g.ulHTPatternSize},
        {"ulHTOutputFormat", g.ulHTOutputFormat},
        {"flHTFlags", g.flHTFlags},
        {"ulPanningHorzRes", g.ulPanningHorzRes},
        {"ulPanningVertRes", g.ulPanningVertRes},
    };
    for (auto& [name, value] : rows) std::cout << "  " << name << " " << value << "\n";
    std::cout << "  xStyleStep " << g.xStyleStep << "\n  yStyleStep " << g.yStyleStep << "\n  denStyleStep "
              << g.denStyleStep << "\n";
    std::cout << "  ptlPhysOffset " << g.ptlPhysOffset.x << " " << g.ptlPhysOffset.y << "\n";
    std::cout << "  szlPhysSize " << g.szlPhysSize.cx << " " << g.szlPhysSize.cy << "\n";
    // Chromaticities and gammas are printed as the raw integers the driver gave; they carry four
    // implied decimals, so 6400 stands for 0.64.
    const COLORINFO& c = g.ciDevice;
    std::cout << "  ciDevice red " << c.Red.x << " " << c.Red.y << " " << c.Red.Y << ", white " << c.AlignmentWhite.x
              << " " << c.AlignmentWhite.y << ", gamma " << c.RedGamma << " " << c.GreenGamma << " " << c.BlueGamma
              << "\n";
}

void PrintDevInfo(const DEVINFO& d)
{
    std::cout << "devinfo:\n  flGraphicsCaps " << Hex(d.flGraphicsCaps) << "\n";
    PrintFont("lfDefaultFont", d.lfDefaultFont);
    PrintFont("lfAnsiVarFont", d.lfAnsiVarFont);
    PrintFont("lfAnsiFixFont", d.lfAnsiFixFont);
    std::cout << "  cFonts " << d.cFonts << "\n  iDitherFormat " << d.iDitherFormat << "\n  cxDither " << d.cxDither
              << "\n  cyDither " << d.cyDither << "\n  hpalDefault " << (d.hpalDefault ? "set" : "none") << "\n";
}

void PrintFonts(Device& device)
{
    const auto& faces = device.DeviceFonts();
    std::cout << "device fonts: " << faces.size() << "\n";
    for (const Device::Face& f : faces) {
        // A refused face has no metrics, only the reason, so it must be left before IfiMetricsText
        // is given the pointer.
        if (!f.ifi) {
            std::cout << "face " << f.face << ": refused: " << f.refused << "\n";
            continue;
        }
        std::cout << "face " << f.face << ": " << f.where << "\n";
        Indent(IfiMetricsText(f.ifi), "  ");
        if (f.glyphs)
            std::cout << "  glyph set: " << f.glyphs->cGlyphsSupported << " glyphs in " << f.glyphs->cRuns << " runs\n";
    }
}

// What the command line asks for.
struct Plan {
    // ReadOptions fills this completely before the driver is loaded, so a bad command line never
    // gets as far as running driver code.
    Options o;
    std::vector<FontQuery> queries;
    DeviceSetup setup;
    // Stays 0 without --fail-alloc, the same value Enable sets again once the run is over.
    long failAlloc = 0;
};

// Returns kOk with the plan filled, or the result of Bad at the first thing wrong, in which case
// the plan may be half filled.
int ReadOptions(int argc, char** argv, Plan& plan)
{
    std::vector<char*> rest;
    std::string error;
    // The query options are lifted out first because Parse is not told of them. With "--query-font
    // 2 --cj 64 --ppd x", only "--ppd x" goes on to Parse.
    if (!QueryGroups(argc, argv, &rest, &plan.queries, &error)) return Bad(error + "\n" + kUsage);
    // Options start at index 2, after the program and command names, which QueryGroups passes
    // through to rest in their places.
    plan.o = Parse(int(rest.size()), rest.data(), 2, {"--driver", "--printer", "--ppd", "--devmode", "--fail-alloc"},
                   {"--print-table", "--print-gdiinfo", "--print-devinfo", "--print-fonts"});
    const Options& o = plan.o;
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    for (const char* k : {"--driver", "--printer", "--ppd"})
        if (!o.Has(k)) return Bad(std::string("enable needs ") + k + "\n" + kUsage);
    plan.setup.dataFile = o.Get("--ppd");
    plan.setup.printerName = o.Get("--printer");
    if (!LoadDevmode(o, &plan.setup.devmode, &error)) return Bad(error);
    if (!CheckDataFile(plan.setup.dataFile, &error)) return Bad(error);
    unsigned long long k = 0;
    // The limit keeps the value within a 32-bit long, so the cast below cannot turn it negative.
    if (o.Has("--fail-alloc") && (!Number(o.Get("--fail-alloc"), &k) || k > 0x7FFFFFFF))
        return Bad("--fail-alloc needs a number");
    plan.failAlloc = long(k);
    return kOk;
}

// The device enabled and what it told the engine, as asked; whether it was enabled.
bool EnableDevice(const Plan& plan, Driver& driver, CallLog& log)
{
    const Options& o = plan.o;
    // The device lives only in this function, so it is destroyed before the caller lets go of the
    // driver it refers to.
    Device device(driver, plan.setup, nullptr, &log);
    if (!device.Enable()) {
        std::cout << "DrvEnablePDEV: refused, error " << log.Tally()["DrvEnablePDEV"].lastError << "\n";
        SayRefused(plan.setup.dataFile, log.Tally()["DrvEnablePDEV"].lastError);
        return false;
    }
    std::cout << "DrvEnablePDEV: enabled\n";
    if (o.Flag("--print-gdiinfo")) PrintGdiInfo(device.GdiInfo());
    if (o.Flag("--print-devinfo")) PrintDevInfo(device.DevInfo());
    if (o.Flag("--print-fonts")) PrintFonts(device);
    // Queries run in command line order on the one enabled device. RunQuery returns nothing, so a
    // call the driver refuses is printed but does not change the exit code.
    for (const FontQuery& q : plan.queries) RunQuery(device, q);
    return true;
}

}  // namespace

int Enable(int argc, char** argv)
{
    Plan plan;
    if (const int rc = ReadOptions(argc, argv, plan); rc != kOk) return rc;
    // Declared outside the inner block because the driver and the device are given its address and
    // must not outlive it.
    CallLog log;
    log.SetRecording(false);
    bool enabled = false;
    // Set before the load, so that allocations made while the driver is loading and enabling come
    // under it too.
    EngFailAllocationAt(plan.failAlloc);
    {
        std::string error;
        // The driver belongs to this block and is released at its end, before the pool is
        // reported, so that its own cleanup has run by then.
        std::unique_ptr<Driver> driver = Driver::Load(plan.o.Get("--driver"), &log, &error);
        if (!driver) {
            // This return leaves before the common reset below, so the setting is undone here as
            // well.
            EngFailAllocationAt(0);
            return Bad(error);
        }
        std::cout << "DrvEnableDriver: version " << Hex(driver->Version()) << ", " << driver->Table().size()
                  << " entries\n";
        if (plan.o.Flag("--print-table")) PrintTable(*driver);
        enabled = EnableDevice(plan, *driver, log);
    }
    // Comes after the block, so the setting still holds while the driver is being released.
    EngFailAllocationAt(0);
    // Called in a statement of its own so that the report is made even when the device was
    // refused; written inside the && below it would be skipped then.
    const bool clean = ReportPool();
    // Success needs both an enabled device and a good pool report.
    return enabled && clean ? kOk : kFailed;
}

}  // namespace quorvel::gdi::gdihost
