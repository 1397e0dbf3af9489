// One enabled device of a driver: its PDEV, its surface and the calls of a
// document, each made with the device's run context current.
#include <quorvel/core/codepage.h>
#include <quorvel/gdi/host.h>
#include <quorvel/spooler/printerdata.h>

#include "host_private.h"
#include "../src/objects_private.h"

namespace quorvel::gdi {

struct Device::Impl {
    DeviceSetup setup;
    Sink* sink = nullptr;
    CallLog* log = nullptr;
    printerdata::Printer* printer = nullptr;
    std::u16string deviceName;
    detail::CallContext ctx;
    std::unique_ptr<detail::EngineDevice> engine;
    GDIINFO gdi{};
    DEVINFO dev{};
    bool enabled = false;
    SURFOBJ* surface = nullptr;
    std::map<std::string, long> missing;
};

namespace {

using detail::DriverCall;

std::unique_ptr<detail::EngineDevice> NewEngineDevice(const Driver& driver, const DeviceSetup& setup)
{
    auto e = std::make_unique<detail::EngineDevice>();
    e->driverName = codepage::Utf8ToUtf16(driver.Path());
    e->dataFile = codepage::Utf8ToUtf16(setup.dataFile);
    for (const DRVFN& f : driver.Table())
        if (f.iFunc <= INDEX_LAST && !e->entries[f.iFunc]) e->entries[f.iFunc] = f.pfn;
    return e;
}

// Makes the device's context current for one call.
class InContext {
public:
    explicit InContext(detail::CallContext* ctx) : saved_(detail::Exchange(ctx)) {}
    ~InContext() { detail::Exchange(saved_); }

private:
    detail::CallContext* saved_;
};

std::string Bool(BOOL b) { return detail::AnswerText(b); }

}  // namespace

Device::Device(Driver& driver, DeviceSetup setup, Sink* sink, CallLog* log) : driver_(driver), impl_(new Impl)
{
    impl_->setup = std::move(setup);
    impl_->sink = sink;
    impl_->log = log;
    impl_->deviceName = codepage::Utf8ToUtf16(impl_->setup.printerName);
    impl_->printer = printerdata::OpenPrinterData(impl_->deviceName.c_str());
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
    DisableSurface();
    Disable();
    if (impl_->printer) {
        BindSink(impl_->printer, nullptr);
        printerdata::ClosePrinterData(impl_->printer);
    }
}

HDEV Device::Hdev() const { return reinterpret_cast<HDEV>(impl_->engine.get()); }
DHPDEV Device::Dhpdev() const { return impl_->engine->dhpdev; }
SURFOBJ* Device::Surface() const { return impl_->surface; }
HANDLE Device::Printer() const { return impl_->printer; }
const GDIINFO& Device::GdiInfo() const { return impl_->gdi; }
const DEVINFO& Device::DevInfo() const { return impl_->dev; }
CallLog* Device::Log() const { return impl_->log; }
const DeviceSetup& Device::Setup() const { return impl_->setup; }
const std::map<std::string, long>& Device::MissingEntries() const { return impl_->missing; }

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

Device::Scope::Scope(const Device& device) : saved_(detail::Exchange(&device.impl_->ctx)) {}
Device::Scope::~Scope() { detail::Exchange(static_cast<detail::CallContext*>(saved_)); }

namespace {

// DrvEnablePDEV and DrvCompletePDEV for one engine device; null when refused.
DHPDEV EnablePdev(Device::Impl& d, detail::EngineDevice& engine, const std::vector<BYTE>& devmode, GDIINFO* gdi,
                  DEVINFO* dev)
{
    auto enable = reinterpret_cast<PFN_DrvEnablePDEV>(engine.Entry(INDEX_DrvEnablePDEV));
    if (!enable) return nullptr;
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
    engine.dhpdev = p;
    engine.cxDither = dev->cxDither;
    engine.cyDither = dev->cyDither;
    if (auto complete = reinterpret_cast<PFN_DrvCompletePDEV>(engine.Entry(INDEX_DrvCompletePDEV))) {
        DriverCall call("DrvCompletePDEV");
        complete(p, reinterpret_cast<HDEV>(&engine));
        call.Finish("null", false);
    }
    return p;
}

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
        detail::Surface* s = detail::SurfaceOf(h);
        if (call.Logging() && s)
            call.Out().Surface("surface", &s->so).Hex("hooks", s->hooks).Bool("banding", s->banding);
        call.Finish(detail::HandleText(h), !h);
    }
    detail::Surface* s = detail::SurfaceOf(h);
    if (!s) return false;
    impl_->surface = &s->so;
    return true;
}

void Device::DisableSurface()
{
    if (!impl_->surface) return;
    InContext in(&impl_->ctx);
    impl_->surface = nullptr;
    if (auto disable = reinterpret_cast<PFN_DrvDisableSurface>(impl_->engine->Entry(INDEX_DrvDisableSurface))) {
        DriverCall call("DrvDisableSurface");
        disable(impl_->engine->dhpdev);
        call.Finish("null", false);
    }
}

void Device::Disable()
{
    if (!impl_->enabled) return;
    InContext in(&impl_->ctx);
    impl_->enabled = false;
    DisablePdev(*impl_->engine);
}

bool Device::Reset(const std::vector<BYTE>& devmode, const WCHAR* docName, DWORD jobId)
{
    if (!impl_->enabled) return false;
    auto fresh = NewEngineDevice(driver_, impl_->setup);
    GDIINFO gdi;
    DEVINFO dev;
    {
        // The new PDEV is enabled as its own engine device.
        detail::CallContext ctx = impl_->ctx;
        ctx.device = fresh.get();
        InContext in(&ctx);
        if (!EnablePdev(*impl_, *fresh, devmode, &gdi, &dev)) return false;
    }
    InContext in(&impl_->ctx);
    BOOL ok = TRUE;
    if (auto reset = reinterpret_cast<PFN_DrvResetPDEV>(impl_->engine->Entry(INDEX_DrvResetPDEV))) {
        DriverCall call("DrvResetPDEV");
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
    DisableSurface();
    DisablePdev(*impl_->engine);
    impl_->engine = std::move(fresh);
    impl_->ctx.device = impl_->engine.get();
    impl_->gdi = gdi;
    impl_->dev = dev;
    impl_->setup.devmode = devmode;
    if (!EnableSurface()) return false;
    return StartDoc(docName, jobId) != FALSE;
}

BOOL Device::StartDoc(const WCHAR* name, DWORD jobId)
{
    InContext in(&impl_->ctx);
    auto fn = reinterpret_cast<PFN_DrvStartDoc>(impl_->engine->Entry(INDEX_DrvStartDoc));
    if (!fn || !impl_->surface) return FALSE;
    std::u16string copy = name ? name : u"";
    DriverCall call("DrvStartDoc");
    if (call.Logging()) call.Args().Wide("name", copy.c_str()).Int("jobId", jobId);
    const BOOL ok = fn(impl_->surface, copy.data(), jobId);
    call.Finish(Bool(ok), !ok);
    return ok;
}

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
    if (call.Logging()) call.Out().Point("origin", origin);
    call.Finish(Bool(ok), !ok);
    return ok;
}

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
        ++impl_->missing["DrvEscape"];
        return 0;
    }
    DriverCall call("DrvEscape");
    if (call.Logging()) call.Args().Int("escape", escape).Bytes("in", in, cjIn).Int("outSize", cjOut);
    const ULONG r = fn(impl_->surface, escape, cjIn, in, cjOut, out);
    if (call.Logging() && out) call.Out().Bytes("out", out, cjOut);
    call.Finish(detail::AnswerText(LONG(r)), false);
    return r;
}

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
            return ok;
        }
        ++impl_->missing["DrvBitBlt"];
    }
    return EngBitBlt(impl_->surface, source, mask, clip, xlate, rect, sourcePoint, maskPoint, brush, brushOrigin, rop4);
}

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
    return EngStretchBlt(impl_->surface, source, mask, clip, xlate, ca, halftoneOrigin, rect, sourceRect, maskPoint,
                         mode);
}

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

}  // namespace quorvel::gdi
