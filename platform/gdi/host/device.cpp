// One enabled device of a driver: its PDEV, its surface and the calls of a
// document, each made with the device's run context current.
#include <quorvel/core/codepage.h>
#include <quorvel/gdi/host.h>
#include <quorvel/spooler/printerdata/printerdata.h>

#include <quorvel/gdi/ifimetrics.h>

#include "host_private.h"
#include "../src/module_private.h"
#include "../src/objects_private.h"
#include "../src/raster_private.h"

#include <algorithm>
#include <cstring>

namespace quorvel::gdi {

// Runs a printer driver's entry points in the order a print job needs and lets the engine do what
// the driver leaves out. Control goes from the constructor through Enable and EnableSurface to the
// document, page and drawing calls, then back through DisableSurface and Disable; Reset swaps in a
// new PDEV midway. A drawing call goes to the driver when its surface hooks it and the table has
// the entry, otherwise to the matching Eng function. The methods share the state below, and font
// queries need only the PDEV, while document calls also need the surface.
struct Device::Impl {
    DeviceSetup setup;
    Sink* sink = nullptr;
    CallLog* log = nullptr;
    // Null when the printer could not be opened. Enable still calls the driver then and hands it a
    // null printer handle.
    spooler::printerdata::Printer* printer = nullptr;
    std::u16string deviceName;
    // The context made current around driver calls. Its device pointer must follow engine, so
    // Reset updates both together.
    detail::CallContext ctx;
    // Its address doubles as the HDEV the driver receives, so the object must stay in place for as
    // long as its PDEV lives.
    std::unique_ptr<detail::EngineDevice> engine;
    GDIINFO gdi{};
    DEVINFO dev{};
    bool enabled = false;
    // Points into the engine's own surface object. It is set from a successful EnableSurface until
    // DisableSurface, and null otherwise.
    SURFOBJ* surface = nullptr;
    // Counts, by entry name, the calls that found no usable driver entry. Disable and Reset leave
    // the counts standing, so they cover the whole life of the device.
    std::map<std::string, long> missing;
    std::vector<Device::Face> faces;
    // Kept apart from faces because an empty list is also a valid answer and must not cause a
    // second round of queries.
    bool facesAsked = false;
};

namespace {

using detail::DriverCall;

std::unique_ptr<detail::EngineDevice> NewEngineDevice(const Driver& driver, const DeviceSetup& setup)
{
    auto e = std::make_unique<detail::EngineDevice>();
    e->driverName = codepage::Utf8ToUtf16(driver.Path());
    e->dataFile = codepage::Utf8ToUtf16(setup.dataFile);
    // The first non-null function for an index wins, so a later duplicate in the driver's table is
    // ignored. An index above INDEX_LAST is skipped because it has no slot in entries.
    for (const DRVFN& f : driver.Table())
        if (f.iFunc <= INDEX_LAST && !e->entries[f.iFunc]) e->entries[f.iFunc] = f.pfn;
    return e;
}

// Makes the device's context current for one call.
class InContext {
public:
    // Keeps the context that was current before, so scopes nest: when StrokePath calls FillPath,
    // the inner scope puts the outer one's context back and the outer one restores the caller's.
    explicit InContext(detail::CallContext* ctx) : saved_(detail::Exchange(ctx)) {}
    ~InContext() { detail::Exchange(saved_); }

private:
    detail::CallContext* saved_;
};

std::string Bool(BOOL b) { return detail::AnswerText(b); }

}  // namespace

// Prepares the device without calling any driver entry; that starts with Enable. The setup is
// moved in first, so everything after reads impl_->setup and not the emptied parameter. The
// context keeps a pointer into the driver, which must therefore outlive the device.
Device::Device(Driver& driver, DeviceSetup setup, Sink* sink, CallLog* log) : driver_(driver), impl_(new Impl)
{
    impl_->setup = std::move(setup);
    impl_->sink = sink;
    impl_->log = log;
    impl_->deviceName = codepage::Utf8ToUtf16(impl_->setup.printerName);
    impl_->printer = spooler::printerdata::OpenPrinterData(impl_->deviceName.c_str());
    if (impl_->printer && sink) BindSink(impl_->printer, sink);
    impl_->engine = NewEngineDevice(driver, impl_->setup);
    impl_->ctx.driver = &driver.Inside()->loaded;
    impl_->ctx.log = log;
    impl_->ctx.bandLimit = impl_->setup.options.bandLimit;
    impl_->ctx.refuseBanding = impl_->setup.options.refuseBanding;
    impl_->ctx.device = impl_->engine.get();
}

Device::~Device()
{
    // The surface belongs to the PDEV, so it goes first. The printer is closed last because the
    // driver was given its handle and may still use it while shutting down. Both calls do nothing
    // if their stage was never reached.
    DisableSurface();
    Disable();
    if (impl_->printer) {
        // Unbinds the sink before closing, matching the bind in the constructor.
        BindSink(impl_->printer, nullptr);
        spooler::printerdata::ClosePrinterData(impl_->printer);
    }
}

// The handle is the engine device's address, so it changes after a successful Reset and must not
// be kept across one.
HDEV Device::Hdev() const { return reinterpret_cast<HDEV>(impl_->engine.get()); }
DHPDEV Device::Dhpdev() const { return impl_->engine->dhpdev; }
SURFOBJ* Device::Surface() const { return impl_->surface; }
HANDLE Device::Printer() const { return impl_->printer; }
// The reference stays valid for the life of the device, but a successful Reset overwrites the
// contents with the new PDEV's values.
const GDIINFO& Device::GdiInfo() const { return impl_->gdi; }
const DEVINFO& Device::DevInfo() const { return impl_->dev; }
CallLog* Device::Log() const { return impl_->log; }
const DeviceSetup& Device::Setup() const { return impl_->setup; }
const std::map<std::string, long>& Device::MissingEntries() const { return impl_->missing; }

// Without a surface there are no hooks, so the drawing methods then pass over the driver's
// entries.
FLONG Device::Hooks() const
{
    detail::Surface* s = detail::SurfaceOf(impl_->surface);
    return s ? s->hooks : 0;
}

bool Device::Banding() const
{
    detail::Surface* s = detail::SurfaceOf(impl_->surface);
    return s && s->banding;
}

// Does for callers outside what InContext does here: the device's context is current until the
// scope ends, then the previous one returns. Scopes must end in the reverse order of their start.
Device::Scope::Scope(const Device& device) : saved_(detail::Exchange(&device.impl_->ctx)) {}
Device::Scope::~Scope() { detail::Exchange(static_cast<detail::CallContext*>(saved_)); }

namespace {

// DrvEnablePDEV and DrvCompletePDEV for one engine device; null when refused.
DHPDEV EnablePdev(Device::Impl& d, detail::EngineDevice& engine, const std::vector<BYTE>& devmode, GDIINFO* gdi,
                  DEVINFO* dev)
{
    auto enable = reinterpret_cast<PFN_DrvEnablePDEV>(engine.Entry(INDEX_DrvEnablePDEV));
    // A driver without DrvEnablePDEV cannot be enabled at all, so nothing has been written to gdi
    // or dev at this point.
    if (!enable) return nullptr;
    // Room for the pattern handles the driver may return. They are zeroed first, and nothing reads
    // them after the call.
    HSURF patterns[HS_DDI_MAX] = {};
    *gdi = {};
    *dev = {};
    DHPDEV p;
    {
        DriverCall call("DrvEnablePDEV");
        if (call.Logging()) {
            call.Args().Int("devmode", long(devmode.size())).Int("patterns", HS_DDI_MAX);
            call.Args().Int("gdiInfo", sizeof(GDIINFO)).Int("devInfo", sizeof(DEVINFO));
            call.Args().Wide("device", d.deviceName.c_str()).Bool("printer", d.printer != nullptr);
        }
        // An empty devmode is passed as null, not as a pointer to no bytes. The HDEV argument is
        // the address of the engine given here, which during Reset is the new one and not
        // impl_->engine.
        p = enable(devmode.empty() ? nullptr : devmode.data(), nullptr, HS_DDI_MAX, patterns, sizeof(GDIINFO), gdi,
                   sizeof(DEVINFO), dev, reinterpret_cast<HDEV>(&engine), d.deviceName.data(), d.printer);
        if (call.Logging() && p)
            call.Out()
                .Int("horzRes", gdi->ulHorzRes)
                .Int("vertRes", gdi->ulVertRes)
                .Int("logPixelsX", gdi->ulLogPixelsX)
                .Int("logPixelsY", gdi->ulLogPixelsY)
                .Hex("graphicsCaps", dev->flGraphicsCaps);
        call.Finish(detail::HandleText(p), !p);
    }
    if (!p) return nullptr;
    // The engine device learns its PDEV and capabilities only after success, and before
    // DrvCompletePDEV runs, so engine calls made from there already find them.
    engine.dhpdev = p;
    engine.cxDither = dev->cxDither;
    engine.cyDither = dev->cyDither;
    engine.graphicsCaps = dev->flGraphicsCaps;
    // A style step of 0 would stop the style; such a device gets pixels.
    if (gdi->denStyleStep > 0 && gdi->xStyleStep > 0 && gdi->yStyleStep > 0) {
        // The three values are taken together or not at all. With steps of 1 and 1 but a
        // denominator of 0, the engine device keeps all three of its own.
        engine.xStyleStep = gdi->xStyleStep;
        engine.yStyleStep = gdi->yStyleStep;
        engine.denStyleStep = gdi->denStyleStep;
    }
    if (auto complete = reinterpret_cast<PFN_DrvCompletePDEV>(engine.Entry(INDEX_DrvCompletePDEV))) {
        DriverCall call("DrvCompletePDEV");
        complete(p, reinterpret_cast<HDEV>(&engine));
        call.Finish("null", false);
    }
    return p;
}

// Expects the context of this same engine to be current; the callers see to that. The handle is
// cleared even if the driver has no DrvDisablePDEV, so the engine device never keeps a stale one.
void DisablePdev(detail::EngineDevice& engine)
{
    if (auto disable = reinterpret_cast<PFN_DrvDisablePDEV>(engine.Entry(INDEX_DrvDisablePDEV))) {
        DriverCall call("DrvDisablePDEV");
        disable(engine.dhpdev);
        call.Finish("null", false);
    }
    engine.dhpdev = nullptr;
}

}  // namespace

bool Device::Enable()
{
    InContext in(&impl_->ctx);
    // A repeated call succeeds without asking the driver again, so one device never gets a second
    // PDEV this way.
    if (impl_->enabled) return true;
    impl_->enabled = EnablePdev(*impl_, *impl_->engine, impl_->setup.devmode, &impl_->gdi, &impl_->dev) != nullptr;
    return impl_->enabled;
}

bool Device::EnableSurface()
{
    if (!impl_->enabled) return false;
    InContext in(&impl_->ctx);
    auto enable = reinterpret_cast<PFN_DrvEnableSurface>(impl_->engine->Entry(INDEX_DrvEnableSurface));
    if (!enable) return false;
    HSURF h;
    {
        DriverCall call("DrvEnableSurface");
        h = enable(impl_->engine->dhpdev);
        // The driver sets hooks and banding on the surface while it runs, so they can be logged
        // only after it returns.
        detail::Surface* s = detail::SurfaceOf(h);
        if (call.Logging() && s)
            call.Out().Surface("surface", &s->so).Hex("hooks", s->hooks).Bool("banding", s->banding);
        call.Finish(detail::HandleText(h), !h);
    }
    detail::Surface* s = detail::SurfaceOf(h);
    // The handle must resolve to an engine surface. A non-zero answer that does not resolve still
    // counts as a failure, and impl_->surface is left as it was.
    if (!s) return false;
    impl_->surface = &s->so;
    return true;
}

void Device::DisableSurface()
{
    if (!impl_->surface) return;
    InContext in(&impl_->ctx);
    // Cleared before the driver is called, so the surface is already gone for anyone who asks
    // during the call, and a second DisableSurface returns at once.
    impl_->surface = nullptr;
    if (auto disable = reinterpret_cast<PFN_DrvDisableSurface>(impl_->engine->Entry(INDEX_DrvDisableSurface))) {
        DriverCall call("DrvDisableSurface");
        disable(impl_->engine->dhpdev);
        call.Finish("null", false);
    }
}

// Does not touch the surface, so DisableSurface must come first, as in the destructor. The flag
// drops before the driver call, which makes a repeated call harmless.
void Device::Disable()
{
    if (!impl_->enabled) return;
    InContext in(&impl_->ctx);
    impl_->enabled = false;
    // The faces hold pointers to records the driver returned, which may not outlast the PDEV.
    // Clearing facesAsked lets DeviceFonts query again after a later Enable.
    impl_->faces.clear();
    impl_->facesAsked = false;
    DisablePdev(*impl_->engine);
}

// Moves a running document to a new devmode. Both PDEVs exist side by side until the driver has
// accepted the change, so a refusal leaves the old device, its surface and its GDIINFO as they
// were.
bool Device::Reset(const std::vector<BYTE>& devmode, const WCHAR* docName, DWORD jobId)
{
    if (!impl_->enabled) return false;
    auto fresh = NewEngineDevice(driver_, impl_->setup);
    // Local copies, so a refused PDEV cannot overwrite the values of the one still in use.
    GDIINFO gdi;
    DEVINFO dev;
    {
        // The new PDEV is enabled as its own engine device.
        detail::CallContext ctx = impl_->ctx;
        // A copy of the context with only the device exchanged. Engine calls the driver makes
        // while enabling then act on the new engine device and not on the old one.
        ctx.device = fresh.get();
        InContext in(&ctx);
        if (!EnablePdev(*impl_, *fresh, devmode, &gdi, &dev)) return false;
    }
    InContext in(&impl_->ctx);
    // A driver without DrvResetPDEV has nothing to carry over, so its absence counts as consent.
    BOOL ok = TRUE;
    if (auto reset = reinterpret_cast<PFN_DrvResetPDEV>(impl_->engine->Entry(INDEX_DrvResetPDEV))) {
        DriverCall call("DrvResetPDEV");
        // The old PDEV comes first and the new one second, both still alive, so the driver can
        // carry state from one to the other.
        ok = reset(impl_->engine->dhpdev, fresh->dhpdev);
        call.Finish(Bool(ok), !ok);
    }
    if (!ok) {
        // The old device carries on; the new one is dropped.
        detail::CallContext ctx = impl_->ctx;
        ctx.device = fresh.get();
        InContext inFresh(&ctx);
        DisablePdev(*fresh);
        return false;
    }
    // The old surface and PDEV must be shut down while engine and the context still point to them;
    // after the move below, these calls would reach the new PDEV.
    DisableSurface();
    DisablePdev(*impl_->engine);
    impl_->engine = std::move(fresh);
    // This context is current right now, so the change takes effect at once for EnableSurface and
    // StartDoc below.
    impl_->ctx.device = impl_->engine.get();
    impl_->faces.clear();
    impl_->facesAsked = false;
    impl_->gdi = gdi;
    impl_->dev = dev;
    impl_->setup.devmode = devmode;
    // From here on the new PDEV is in place. A false answer no longer means that the old device
    // carries on, as it does for the returns above.
    if (!EnableSurface()) return false;
    return StartDoc(docName, jobId) != FALSE;
}

BOOL Device::StartDoc(const WCHAR* name, DWORD jobId)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvStartDoc>(impl_->engine->Entry(INDEX_DrvStartDoc));
    if (!fn || !impl_->surface) return FALSE;
    // The driver's parameter is a writable string, so it gets a copy that lives until the call
    // returns. A null name becomes an empty one.
    std::u16string copy = name ? name : u"";
    DriverCall call("DrvStartDoc");
    if (call.Logging()) call.Args().Wide("name", copy.c_str()).Int("jobId", jobId);
    const BOOL ok = fn(impl_->surface, copy.data(), jobId);
    call.Finish(Bool(ok), !ok);
    return ok;
}

// Like the other document and page calls, answers FALSE without a surface or without the driver's
// entry. There is no engine function to fall back on, and the gap is not counted in missing.
BOOL Device::EndDoc(FLONG flags)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvEndDoc>(impl_->engine->Entry(INDEX_DrvEndDoc));
    if (!fn || !impl_->surface) return FALSE;
    DriverCall call("DrvEndDoc");
    if (call.Logging()) call.Args().Hex("flags", flags);
    const BOOL ok = fn(impl_->surface, flags);
    call.Finish(Bool(ok), !ok);
    return ok;
}

BOOL Device::StartPage()
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvStartPage>(impl_->engine->Entry(INDEX_DrvStartPage));
    if (!fn || !impl_->surface) return FALSE;
    DriverCall call("DrvStartPage");
    const BOOL ok = fn(impl_->surface);
    call.Finish(Bool(ok), !ok);
    return ok;
}

// Ends the page begun by StartPage. The driver's answer goes back unchanged, so the caller has to
// act on a FALSE.
BOOL Device::SendPage()
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvSendPage>(impl_->engine->Entry(INDEX_DrvSendPage));
    if (!fn || !impl_->surface) return FALSE;
    DriverCall call("DrvSendPage");
    const BOOL ok = fn(impl_->surface);
    call.Finish(Bool(ok), !ok);
    return ok;
}

BOOL Device::StartBanding(POINTL* origin)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvStartBanding>(impl_->engine->Entry(INDEX_DrvStartBanding));
    if (!fn || !impl_->surface) return FALSE;
    DriverCall call("DrvStartBanding");
    const BOOL ok = fn(impl_->surface, origin);
    // The driver fills in the origin, so it is logged as output, after the call and even when the
    // answer is FALSE.
    if (call.Logging()) call.Out().Point("origin", origin);
    call.Finish(Bool(ok), !ok);
    return ok;
}

// TRUE alone does not promise another band. By the driver interface the end is marked in the
// origin, with -1 in both x and y, so callers must look at the point too.
BOOL Device::NextBand(POINTL* origin)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvNextBand>(impl_->engine->Entry(INDEX_DrvNextBand));
    if (!fn || !impl_->surface) return FALSE;
    DriverCall call("DrvNextBand");
    const BOOL ok = fn(impl_->surface, origin);
    if (call.Logging()) call.Out().Point("origin", origin);
    call.Finish(Bool(ok), !ok);
    return ok;
}

ULONG Device::Escape(ULONG escape, ULONG cjIn, void* in, ULONG cjOut, void* out)
{
    InContext inContext(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvEscape>(impl_->engine->Entry(INDEX_DrvEscape));
    if (!fn || !impl_->surface) {
        // Counted both when the driver lacks the entry and when there is no surface yet. The
        // caller sees 0 in either case.
        ++impl_->missing["DrvEscape"];
        return 0;
    }
    DriverCall call("DrvEscape");
    if (call.Logging()) call.Args().Int("escape", escape).Bytes("in", in, cjIn).Int("outSize", cjOut);
    const ULONG r = fn(impl_->surface, escape, cjIn, in, cjOut, out);
    if (call.Logging() && out) call.Out().Bytes("out", out, cjOut);
    // The log receives the answer as a signed number, so 0xFFFFFFFF goes in as -1, while the
    // caller gets the ULONG. The call is not marked as failed for any answer, since its meaning
    // depends on the escape.
    call.Finish(detail::AnswerText(LONG(r)), false);
    return r;
}

// The pattern for the hooked drawing calls. Hook and entry present: the driver draws. Hook set but
// entry absent: the gap is counted and the engine draws. No hook: the engine draws and nothing is
// counted.
BOOL Device::BitBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint,
                    POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4)
{
    InContext in(&impl_->ctx);
    if (Hooks() & HOOK_BITBLT) {
        if (auto fn = reinterpret_cast<PFN_DrvBitBlt>(impl_->engine->Entry(INDEX_DrvBitBlt))) {
            DriverCall call("DrvBitBlt");
            if (call.Logging()) {
                call.Args().Surface("target", impl_->surface).Surface("source", source).Surface("mask", mask);
                call.Args().Clip("clip", clip).Xlate("xlate", xlate).Rect("rect", rect);
                call.Args().Point("sourcePoint", sourcePoint).Point("maskPoint", maskPoint).Brush("brush", brush);
                call.Args().Point("brushOrigin", brushOrigin).Hex("rop4", rop4);
            }
            const BOOL ok =
                fn(impl_->surface, source, mask, clip, xlate, rect, sourcePoint, maskPoint, brush, brushOrigin, rop4);
            call.Finish(Bool(ok), !ok);
            // The driver's answer is final. A FALSE is returned as it is and the engine does not
            // try again, since part of the drawing may already be done.
            return ok;
        }
        ++impl_->missing["DrvBitBlt"];
    }
    return EngBitBlt(impl_->surface, source, mask, clip, xlate, rect, sourcePoint, maskPoint, brush, brushOrigin, rop4);
}

// Chooses between driver and engine as BitBlt does, but by HOOK_COPYBITS, so a driver can take one
// and leave the other to the engine.
BOOL Device::CopyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint)
{
    InContext in(&impl_->ctx);
    if (Hooks() & HOOK_COPYBITS) {
        if (auto fn = reinterpret_cast<PFN_DrvCopyBits>(impl_->engine->Entry(INDEX_DrvCopyBits))) {
            DriverCall call("DrvCopyBits");
            if (call.Logging()) {
                call.Args().Surface("target", impl_->surface).Surface("source", source).Clip("clip", clip);
                call.Args().Xlate("xlate", xlate).Rect("rect", rect).Point("sourcePoint", sourcePoint);
            }
            const BOOL ok = fn(impl_->surface, source, clip, xlate, rect, sourcePoint);
            call.Finish(Bool(ok), !ok);
            return ok;
        }
        ++impl_->missing["DrvCopyBits"];
    }
    return EngCopyBits(impl_->surface, source, clip, xlate, rect, sourcePoint);
}

BOOL Device::StretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                        POINTL* halftoneOrigin, RECTL* rect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode)
{
    InContext in(&impl_->ctx);
    if (Hooks() & HOOK_STRETCHBLT) {
        if (auto fn = reinterpret_cast<PFN_DrvStretchBlt>(impl_->engine->Entry(INDEX_DrvStretchBlt))) {
            DriverCall call("DrvStretchBlt");
            if (call.Logging()) {
                call.Args().Surface("target", impl_->surface).Surface("source", source).Surface("mask", mask);
                call.Args().Clip("clip", clip).Xlate("xlate", xlate).ColorAdjustment("ca", ca);
                call.Args().Point("halftoneOrigin", halftoneOrigin).Rect("rect", rect).Rect("sourceRect", sourceRect);
                call.Args().Point("maskPoint", maskPoint).Int("mode", mode);
            }
            const BOOL ok =
                fn(impl_->surface, source, mask, clip, xlate, ca, halftoneOrigin, rect, sourceRect, maskPoint, mode);
            call.Finish(Bool(ok), !ok);
            return ok;
        }
        ++impl_->missing["DrvStretchBlt"];
    }
    // The engine gets the same arguments the driver would have had, including the colour
    // adjustment and the halftone origin.
    return EngStretchBlt(impl_->surface, source, mask, clip, xlate, ca, halftoneOrigin, rect, sourceRect, maskPoint,
                         mode);
}

// Looks only at the entry and not at the hooks, because there is no engine version to choose
// instead.
ULONG Device::DrawEscape(ULONG escape, CLIPOBJ* clip, RECTL* rect, ULONG cjIn, void* in)
{
    InContext inContext(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvDrawEscape>(impl_->engine->Entry(INDEX_DrvDrawEscape));
    if (!fn) {
        ++impl_->missing["DrvDrawEscape"];
        return 0;
    }
    DriverCall call("DrvDrawEscape");
    if (call.Logging()) call.Args().Int("escape", escape).Clip("clip", clip).Rect("rect", rect).Bytes("in", in, cjIn);
    const ULONG r = fn(impl_->surface, escape, clip, rect, cjIn, in);
    call.Finish(detail::AnswerText(LONG(r)), false);
    return r;
}

// ---- Paths ----------------------------------------------------------------------

namespace {

// The records a driver without GCAPS_BEZIERS gets: the curves as lines.
PathPtr Flattened(PATHOBJ* path)
{
    // A path that does not resolve leaves the list empty. The result is a new path owned by the
    // caller, and the original keeps its curves.
    std::vector<PathRecord> records;
    if (detail::Path* p = detail::PathOf(path))
        for (detail::PathRecord& r : detail::FlattenedRecords(*p)) records.push_back(PathRecord{r.flags, r.points});
    return MakePath(records);
}

// A geometric line's outline as closed figures, filled by the winding rule.
PathPtr Outline(PATHOBJ* path, XFORMOBJ* xform, const LINEATTRS& la, const RECTL& limit, bool* ok)
{
    std::vector<PathRecord> records;
    std::vector<detail::Polygon> pieces;
    detail::Path* p = detail::PathOf(path);
    // Without a transform the identity matrix is used, so a width of 10 stays 10 in both
    // directions.
    detail::Xform* x = detail::XformOf(xform);
    *ok = p && detail::WidenPath(*p, x ? x->m : XFORML{1, 0, 0, 1, 0, 0}, la, limit, &pieces);
    // Each polygon becomes one complete figure: the flags begin, end and close it in a single
    // record. The points are moved out, so pieces is used up afterwards.
    for (detail::Polygon& poly : pieces)
        records.push_back(PathRecord{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, std::move(poly)});
    return MakePath(records);
}

// True only for a path that exists, contains curves and goes to a device that cannot take them. A
// null path needs no work and is passed on as null.
bool NeedsFlattening(PATHOBJ* path, FLONG caps) { return path && (path->fl & PO_BEZIERS) && !(caps & GCAPS_BEZIERS); }

bool FillAllowed(FLONG options, FLONG caps)
{
    // Options without FP_WINDINGMODE count as alternate. A device with only GCAPS_ALTERNATEFILL is
    // therefore allowed an alternate fill but refused a winding one.
    return (options & FP_WINDINGMODE) ? (caps & GCAPS_WINDINGFILL) != 0 : (caps & GCAPS_ALTERNATEFILL) != 0;
}

}  // namespace

BOOL Device::StrokePath(PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL* brushOrigin,
                        LINEATTRS* lineAttrs, MIX mix)
{
    InContext in(&impl_->ctx);
    const FLONG caps = impl_->dev.flGraphicsCaps;
    if (Hooks() & HOOK_STROKEPATH) {
        if (auto fn = reinterpret_cast<PFN_DrvStrokePath>(impl_->engine->Entry(INDEX_DrvStrokePath))) {
            // Concerns geometric lines only. Cosmetic ones go to the driver whatever its
            // GCAPS_GEOMETRICWIDE says.
            if (lineAttrs && detail::IsGeometric(*lineAttrs) && !(caps & GCAPS_GEOMETRICWIDE)) {
                // The engine widens the line; its outline is a fill.
                bool ok = false;
                // The whole surface in pixels, passed to WidenPath as the limit for the outline.
                const RECTL limit{0, 0, impl_->surface->sizlBitmap.cx, impl_->surface->sizlBitmap.cy};
                PathPtr outline = Outline(path, xform, *lineAttrs, limit, &ok);
                if (!ok) return FALSE;
                // Goes through this class's FillPath, so the fill is checked against its own hook
                // and capabilities and may still end up with the engine. Under the winding rule an
                // area crossed twice in the same direction counts 2 and is filled; the alternate
                // rule would leave it empty.
                return FillPath(outline.get(), clip, brush, brushOrigin, mix, FP_WINDINGMODE);
            }
            // flat owns the flattened path and given only points to it, so flat must stay in scope
            // until the driver has returned.
            PathPtr flat = NeedsFlattening(path, caps) ? Flattened(path) : nullptr;
            PATHOBJ* given = flat ? flat.get() : path;
            DriverCall call("DrvStrokePath");
            if (call.Logging()) {
                call.Args().Surface("target", impl_->surface).Path("path", given).Clip("clip", clip);
                call.Args().Xform("xform", xform).Brush("brush", brush).Point("brushOrigin", brushOrigin);
                call.Args().LineAttrs("lineAttrs", lineAttrs).Hex("mix", mix);
            }
            const BOOL ok = fn(impl_->surface, given, clip, xform, brush, brushOrigin, lineAttrs, mix);
            call.Finish(Bool(ok), !ok);
            return ok;
        }
        ++impl_->missing["DrvStrokePath"];
    }
    return EngStrokePath(impl_->surface, path, clip, xform, brush, brushOrigin, lineAttrs, mix);
}

BOOL Device::FillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix, FLONG options)
{
    InContext in(&impl_->ctx);
    const FLONG caps = impl_->dev.flGraphicsCaps;
    if (Hooks() & HOOK_FILLPATH) {
        if (auto fn = reinterpret_cast<PFN_DrvFillPath>(impl_->engine->Entry(INDEX_DrvFillPath))) {
            // A driver that hooks fills but lacks the requested rule is passed over without an
            // entry in missing, since its function does exist. The engine then gets the original
            // path, curves included.
            if (FillAllowed(options, caps)) {
                PathPtr flat = NeedsFlattening(path, caps) ? Flattened(path) : nullptr;
                PATHOBJ* given = flat ? flat.get() : path;
                DriverCall call("DrvFillPath");
                if (call.Logging()) {
                    call.Args().Surface("target", impl_->surface).Path("path", given).Clip("clip", clip);
                    call.Args().Brush("brush", brush).Point("brushOrigin", brushOrigin).Hex("mix", mix);
                    call.Args().Hex("options", options);
                }
                const BOOL ok = fn(impl_->surface, given, clip, brush, brushOrigin, mix, options);
                call.Finish(Bool(ok), !ok);
                return ok;
            }
        } else {
            ++impl_->missing["DrvFillPath"];
        }
    }
    return EngFillPath(impl_->surface, path, clip, brush, brushOrigin, mix, options);
}

BOOL Device::StrokeAndFillPath(PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                               LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix, FLONG options)
{
    InContext in(&impl_->ctx);
    const FLONG caps = impl_->dev.flGraphicsCaps;
    if (Hooks() & HOOK_STROKEANDFILLPATH) {
        auto fn = reinterpret_cast<PFN_DrvStrokeAndFillPath>(impl_->engine->Entry(INDEX_DrvStrokeAndFillPath));
        // Only counted here; the work goes on below as two separate calls.
        if (!fn) ++impl_->missing["DrvStrokeAndFillPath"];
        const bool wide = lineAttrs && detail::IsGeometric(*lineAttrs);
        // The driver gets the combined call only if it can do both halves itself. A geometric line
        // on a device without GCAPS_GEOMETRICWIDE fails this test even if the fill alone would be
        // allowed.
        if (fn && FillAllowed(options, caps) && (!wide || (caps & GCAPS_GEOMETRICWIDE))) {
            PathPtr flat = NeedsFlattening(path, caps) ? Flattened(path) : nullptr;
            PATHOBJ* given = flat ? flat.get() : path;
            DriverCall call("DrvStrokeAndFillPath");
            if (call.Logging()) {
                call.Args().Surface("target", impl_->surface).Path("path", given).Clip("clip", clip);
                call.Args().Xform("xform", xform).Brush("strokeBrush", strokeBrush).LineAttrs("lineAttrs", lineAttrs);
                call.Args().Brush("fillBrush", fillBrush).Point("brushOrigin", brushOrigin).Hex("mix", mix);
                call.Args().Hex("options", options);
            }
            const BOOL ok =
                fn(impl_->surface, given, clip, xform, strokeBrush, lineAttrs, fillBrush, brushOrigin, mix, options);
            call.Finish(Bool(ok), !ok);
            return ok;
        }
        // Each half by its own rules.
        if (!FillPath(path, clip, fillBrush, brushOrigin, mix, options)) return FALSE;
        return StrokePath(path, clip, xform, strokeBrush, brushOrigin, lineAttrs, mix);
    }
    return EngStrokeAndFillPath(impl_->surface, path, clip, xform, strokeBrush, lineAttrs, fillBrush, brushOrigin, mix,
                                options);
}

// ---- Text and fonts -------------------------------------------------------------

BOOL Device::TextOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque, BRUSHOBJ* foreground,
                     BRUSHOBJ* opaqueBrush, POINTL* brushOrigin, MIX mix)
{
    InContext in(&impl_->ctx);
    if (Hooks() & HOOK_TEXTOUT) {
        if (auto fn = reinterpret_cast<PFN_DrvTextOut>(impl_->engine->Entry(INDEX_DrvTextOut))) {
            // Done before the text call, because the glyphs must land on top of the rectangle. If
            // the fill fails, no text is drawn.
            if (opaque && !(impl_->dev.flGraphicsCaps & GCAPS_OPAQUERECT)) {
                // The engine fills the opaque rectangle; the driver gets none.
                if (!EngBitBlt(impl_->surface, nullptr, nullptr, clip, nullptr, opaque, nullptr, nullptr, opaqueBrush,
                               brushOrigin, 0xF0F0))
                    return FALSE;
                // Changed only on the way to the driver. When the engine draws the text, it still
                // receives the rectangle and fills it itself.
                opaque = nullptr;
            }
            DriverCall call("DrvTextOut");
            if (call.Logging()) {
                call.Args().Surface("target", impl_->surface).String("string", string).Font("font", font);
                call.Args().Clip("clip", clip).Rect("extra", extra).Rect("opaque", opaque);
                call.Args().Brush("foreground", foreground).Brush("opaqueBrush", opaqueBrush);
                call.Args().Point("brushOrigin", brushOrigin).Hex("mix", mix);
            }
            const BOOL ok =
                fn(impl_->surface, string, font, clip, extra, opaque, foreground, opaqueBrush, brushOrigin, mix);
            call.Finish(Bool(ok), !ok);
            return ok;
        }
        ++impl_->missing["DrvTextOut"];
    }
    return EngTextOut(impl_->surface, string, font, clip, extra, opaque, foreground, opaqueBrush, brushOrigin, mix);
}

ULONG Device::GetGlyphMode(FONTOBJ* font)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvGetGlyphMode>(impl_->engine->Entry(INDEX_DrvGetGlyphMode));
    // Glyph bitmaps are the default for a driver that does not state a preference. This is a
    // normal case and is not counted as missing.
    if (!fn || !impl_->enabled) return FO_GLYPHBITS;
    DriverCall call("DrvGetGlyphMode");
    if (call.Logging()) call.Args().Font("font", font);
    const ULONG mode = fn(impl_->engine->dhpdev, font);
    call.Finish(detail::AnswerText(mode), false);
    return mode;
}

// Asks for one of the device's own fonts, hence the file number 0. The record stays the driver's
// memory: it is neither copied nor freed here, and may not outlast the PDEV.
IFIMETRICS* Device::QueryFont(ULONG face, ULONG_PTR* id)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvQueryFont>(impl_->engine->Entry(INDEX_DrvQueryFont));
    if (!fn || !impl_->enabled) {
        ++impl_->missing["DrvQueryFont"];
        return nullptr;
    }
    DriverCall call("DrvQueryFont");
    if (call.Logging()) call.Args().Int("file", 0).Int("face", face);
    IFIMETRICS* ifi = fn(impl_->engine->dhpdev, 0, face, id);
    if (call.Logging()) call.Out().Str("where", MemoryKind(ifi)).Int("id", id ? static_cast<long long>(*id) : 0);
    call.Finish(detail::HandleText(ifi), !ifi);
    return ifi;
}

// What the result points to depends on mode, so the caller must cast it accordingly; DeviceFonts
// asks for QFT_GLYPHSET and reads an FD_GLYPHSET.
void* Device::QueryFontTree(ULONG face, ULONG mode, ULONG_PTR* id)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvQueryFontTree>(impl_->engine->Entry(INDEX_DrvQueryFontTree));
    if (!fn || !impl_->enabled) {
        ++impl_->missing["DrvQueryFontTree"];
        return nullptr;
    }
    DriverCall call("DrvQueryFontTree");
    if (call.Logging()) call.Args().Int("file", 0).Int("face", face).Int("mode", mode);
    void* tree = fn(impl_->engine->dhpdev, 0, face, mode, id);
    if (call.Logging()) call.Out().Str("where", MemoryKind(tree));
    call.Finish(detail::HandleText(tree), !tree);
    return tree;
}

LONG Device::QueryFontData(FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data, void* buffer, ULONG size)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvQueryFontData>(impl_->engine->Entry(INDEX_DrvQueryFontData));
    if (!fn || !impl_->enabled) {
        ++impl_->missing["DrvQueryFontData"];
        // Failure is negative here, because 0 can be a valid size. The log below follows the same
        // rule: -1 counts as failed, 0 or 120 does not.
        return -1;
    }
    DriverCall call("DrvQueryFontData");
    if (call.Logging())
        call.Args()
            .Font("font", font)
            .Int("mode", mode)
            .Int("hg", glyph)
            .Bool("glyphData", data != nullptr)
            .Int("size", size);
    const LONG r = fn(impl_->engine->dhpdev, font, mode, glyph, data, buffer, size);
    call.Finish(detail::AnswerText(r), r < 0);
    return r;
}

BOOL Device::QueryAdvanceWidths(FONTOBJ* font, ULONG mode, HGLYPH* glyphs, void* widths, ULONG count)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvQueryAdvanceWidths>(impl_->engine->Entry(INDEX_DrvQueryAdvanceWidths));
    if (!fn || !impl_->enabled) {
        ++impl_->missing["DrvQueryAdvanceWidths"];
        return FALSE;
    }
    DriverCall call("DrvQueryAdvanceWidths");
    if (call.Logging()) call.Args().Font("font", font).Int("mode", mode).Int("count", count);
    const BOOL ok = fn(impl_->engine->dhpdev, font, mode, glyphs, widths, count);
    // Each width takes two bytes, so a count of 10 logs 20 bytes. The buffer is read only after
    // success, when the driver has filled it.
    if (call.Logging() && ok && widths) call.Out().Bytes("widths", widths, size_t(count) * 2);
    call.Finish(Bool(ok), !ok);
    return ok;
}

namespace {

// Faces beyond this many are not asked for.
constexpr ULONG kMaxDeviceFaces = 1024;
// A record in memory the engine does not know is taken at its cjThis, up to this.
constexpr size_t kMaxForeignRecord = 1 << 20;

// The bytes that can be read from a driver's record: to the end of its module
// or pool block, else what its cjThis says.
size_t Readable(const IFIMETRICS* ifi)
{
    size_t rest = 0;
    // The module is tried first, then the pool. In both cases rest is the distance from the record
    // to the end of that memory, whatever the record claims about its own size.
    if (detail::InModule(ifi, &rest) || detail::InPool(ifi, &rest)) return rest;
    ULONG cj;
    // cjThis is the first field of the record. It is copied out bytewise, so the driver's pointer
    // need not be aligned.
    std::memcpy(&cj, ifi, sizeof cj);
    // A claimed size of 5,000,000 is cut to 1,048,576, which bounds how far the check may read.
    return std::min<size_t>(cj, kMaxForeignRecord);
}

}  // namespace

// Queries the faces once and then returns the stored list. The reference and the pointers in it
// are good only until Disable or Reset, which clear the list. On a disabled device the answer is
// empty and facesAsked stays unset, so a later Enable still gets its query.
const std::vector<Device::Face>& Device::DeviceFonts()
{
    if (impl_->facesAsked || !impl_->enabled) return impl_->faces;
    impl_->facesAsked = true;
    // Leaves early so that a driver without fonts of its own does not add to the missing counts
    // through QueryFont.
    if (!impl_->engine->Entry(INDEX_DrvQueryFont)) return impl_->faces;
    const ULONG count = std::min<ULONG>(impl_->dev.cFonts, kMaxDeviceFaces);
    // Faces are numbered from 1: a cFonts of 3 asks for 1, 2 and 3, and one of 2000 stops at 1024.
    for (ULONG face = 1; face <= count; ++face) {
        Face f;
        f.face = face;
        ULONG_PTR id = 0;
        const IFIMETRICS* ifi = QueryFont(face, &id);
        {
            // QueryFont has already put the previous context back, so the device's own must be
            // made current again for MemoryKind.
            InContext in(&impl_->ctx);
            f.where = MemoryKind(ifi);
        }
        std::string why;
        if (!ifi) {
            f.refused = "DrvQueryFont gave none (error " + std::to_string(GetLastError()) + ")";
        } else if (!CheckIfiMetrics(ifi, Readable(ifi), &why)) {
            f.refused = why;
        } else {
            f.ifi = ifi;
            // Asked only for a face whose metrics passed the check. A null answer is stored as it
            // is and does not mark the face as refused.
            f.glyphs = static_cast<const FD_GLYPHSET*>(QueryFontTree(face, QFT_GLYPHSET, &id));
        }
        // Refused faces are kept as well, with their reason, so the entry at index i always
        // describes face i + 1.
        impl_->faces.push_back(std::move(f));
    }
    return impl_->faces;
}

}  // namespace quorvel::gdi
