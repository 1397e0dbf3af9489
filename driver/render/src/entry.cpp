// The driver's entry, its table, the process-wide objects, and the life of a
// device state from DrvEnablePDEV to DrvDisablePDEV.
#include "entries.h"

#include "devfonts.h"
#include "download.h"
#include "geometry.h"
#include "output.h"
#include "path.h"
#include "text.h"
#include "textout.h"
#include "vector.h"

#include <quorvel/driver/description/cache.h>

#include <cstring>

namespace quorvel::driver::render {

namespace {

// Reported back in iDriverVersion; DrvEnableDriver also turns away an engine whose version is
// below the same NT4 level.
constexpr ULONG kDriverVersion = DDI_DRIVER_VERSION_NT4;
// The largest LONG. Both sources of SoftFontMemory are clamped to it, because the field is signed
// and a larger figure would turn negative.
constexpr LONG kMaxSoftFontMemory = 0x7FFFFFFF;
// The private escapes hold for the rest of the document, a devmode change included.
constexpr DWORD kDocumentEscapes = kFlagEscapeFd | kFlagEscapeFe | kFlagNoPageSetup;

// Filled in by DrvEnableDriver and read elsewhere through Process(). The semaphore is kept across
// repeated enables, while the glyph set pointer is replaced by each successful one.
ProcessObjects gProcess;

// Erases the signature so that entries of different types fit one table. The compiler no longer
// checks them after this cast: an entry must match what the engine calls at its index.
template <class F>
PFN Entry(F f)
{
    return reinterpret_cast<PFN>(f);
}

// At the engine's indexes, every entry the driver has.
const DRVFN kEntries[] = {
    {INDEX_DrvEnablePDEV, Entry(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Entry(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Entry(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Entry(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Entry(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Entry(DrvDisableSurface)},
    {INDEX_DrvBitBlt, Entry(DrvBitBlt)},
    {INDEX_DrvStretchBlt, Entry(DrvStretchBlt)},
    {INDEX_DrvCopyBits, Entry(DrvCopyBits)},
    {INDEX_DrvStrokePath, Entry(DrvStrokePath)},
    {INDEX_DrvFillPath, Entry(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Entry(DrvStrokeAndFillPath)},
    {INDEX_DrvTextOut, Entry(DrvTextOut)},
    {INDEX_DrvQueryFont, Entry(DrvQueryFont)},
    {INDEX_DrvQueryFontTree, Entry(DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, Entry(DrvQueryFontData)},
    {INDEX_DrvSendPage, Entry(DrvSendPage)},
    {INDEX_DrvRealizeBrush, Entry(DrvRealizeBrush)},
    {INDEX_DrvStartPage, Entry(DrvStartPage)},
    {INDEX_DrvStartDoc, Entry(DrvStartDoc)},
    {INDEX_DrvEscape, Entry(DrvEscape)},
    {INDEX_DrvDrawEscape, Entry(DrvDrawEscape)},
    {INDEX_DrvEndDoc, Entry(DrvEndDoc)},
    {INDEX_DrvGetGlyphMode, Entry(DrvGetGlyphMode)},
    {INDEX_DrvStartBanding, Entry(DrvStartBanding)},
    {INDEX_DrvNextBand, Entry(DrvNextBand)},
    {INDEX_DrvDitherColor, Entry(DrvDitherColor)},
    {INDEX_DrvQueryAdvanceWidths, Entry(DrvQueryAdvanceWidths)},
};
constexpr ULONG kEntryCount = sizeof kEntries / sizeof kEntries[0];

// The semaphore goes when the driver is unloaded; the engine frees the glyph set.
__attribute__((destructor)) void ReleaseProcessObjects()
{
    // Null when DrvEnableDriver never ran or failed to make the semaphore.
    if (gProcess.descriptionLock) EngDeleteSemaphore(gProcess.descriptionLock);
    gProcess.descriptionLock = nullptr;
}

}  // namespace

const ProcessObjects& Process() { return gProcess; }

// Null is tested first, so the signatures are read only through a real pointer. Both must match;
// FreeDevice wipes the leading one, which is enough to make a state invalid.
bool IsValidDevice(const DeviceState* state)
{
    return state && std::memcmp(state->signature, kDeviceSignature, 4) == 0 &&
           std::memcmp(state->closingSignature, kDeviceSignature, 4) == 0;
}

// Turns the engine's handle back into the state DrvEnablePDEV returned. On a mismatch the last
// error is already set, so a caller only has to return its own failure value.
DeviceState* CheckDevice(DHPDEV dhpdev)
{
    auto* s = reinterpret_cast<DeviceState*>(dhpdev);
    if (IsValidDevice(s)) return s;
    EngSetLastError(kErrorInvalidParameter);
    return nullptr;
}

// A null surface is passed on as a null handle and so fails with the same error.
DeviceState* CheckDevice(SURFOBJ* so) { return CheckDevice(so ? so->dhpdev : nullptr); }

// The memory belongs to the device's block list and goes with it in FreeDevice, so a block that
// lives as long as the device needs no DeviceFree.
void* DeviceAlloc(DeviceState* s, DWORD bytes) { return description::BlockListAlloc(s->blocks, bytes); }

void DeviceFree(DeviceState* s, void* p)
{
    if (p) description::BlockListFree(s->blocks, p);
}

// Expects a zeroed state with blocks, printer and description already set. The devmode is settled
// first, since paper, resolution and scale are derived from it. FALSE leaves a half-filled state,
// which DrvEnablePDEV hands to FreeDevice.
BOOL InitDeviceState(DeviceState* s, const BYTE* callerDevmode, const WCHAR* deviceName)
{
    std::memcpy(s->signature, kDeviceSignature, 4);
    std::memcpy(s->closingSignature, kDeviceSignature, 4);
    s->flags = 0;
    s->printerData = description::GetPrinterDataRecord(s->printer, s->description);
    if (!s->printerData) return FALSE;
    DriverDevmode& dm = s->devmode;
    // Defaults go in before the merge, so the devmode is complete even when the engine passes
    // none.
    description::SetDefaultDevmode(&dm, deviceName, s->description, s->printerData->flags & description::kPdMetric,
                                   s->printer);
    if (callerDevmode) {
        // The caller's length is the public part plus the driver's own part, both read from its
        // header: 220 and 300 give 520 bytes.
        const size_t bytes = size_t(description::LoadWord(callerDevmode + description::kDmSize)) +
                             description::LoadWord(callerDevmode + description::kDmDriverExtra);
        if (!description::MergeDevmode(&dm, callerDevmode, bytes, s->description, s->printer)) return FALSE;
    }

    const WORD multiple = dm.PrivWord(description::kPrivMultiplePage);
    const LONG helperPages = LONG(dm.PrivDword(description::kPrivPagesPerSheet));
    const bool manualDuplex = dm.PrivWord(description::kPrivManualDuplex) & description::kManualDuplexOn;
    const bool helperHasIt = multiple != 0 && LONG(multiple) == helperPages;
    // The whole chain before the question mark is one condition, and 0 means this device does not
    // combine pages. With PCL and no manual duplex, multiple 4 and helperPages 0 give 4; multiple
    // 2 and helperPages 2 give 0, or the pages would be combined twice.
    s->pagesPerSheet = BYTE(manualDuplex || (!IsPcl(s) && multiple >= 4) || helperHasIt ? 0 : multiple);
    if (PrintResolution(s) == 1200 && s->pagesPerSheet) dm.SetWord(description::kDmPrintQuality, 600);
    if (!SetUpPaper(s)) return FALSE;

    s->DownloadCapacity = kDownloadEntries;
    s->SoftFontHeight = 0;
    // No real id can equal this: soft font ids start at kFirstSoftFontId, 16385.
    s->SelectedSoftFontId = -1;
    DWORD type = 0, needed = 0;
    BYTE freeMem[4];
    // Only a four-byte answer counts; a missing value or one of another size falls back to the
    // memory figure in the printer data.
    if (EngGetPrinterData(s->printer, u"FreeMem", &type, freeMem, sizeof freeMem, &needed) == ERROR_SUCCESS &&
        needed == 4) {
        // The setting is in kilobytes: 4096 becomes 4194304 bytes. The product is taken in 64 bits
        // because 4194304 KB would wrap to 0 in 32, and the clamp then applies to the true size.
        const long long bytes = static_cast<long long>(description::LoadDword(freeMem)) * 1024;
        s->SoftFontMemory = LONG(bytes > kMaxSoftFontMemory ? kMaxSoftFontMemory : bytes);
    } else {
        // This figure is used as it stands, without the factor of 1024. It is compared as a DWORD
        // before the cast, so a value above the limit is clamped rather than read as negative.
        s->SoftFontMemory =
            LONG(s->printerData->memory > DWORD(kMaxSoftFontMemory) ? kMaxSoftFontMemory : s->printerData->memory);
    }
    // A devmode without copies, or a count below one, prints one copy.
    const SHORT copies = dm.Short(description::kDmCopies);
    s->copies = copies < 1 ? 1 : copies;
    s->pageCount = 0;
    std::memset(&s->vector, 0, sizeof s->vector);
    ResetVectorState(s);
    // Entries are kDownloadEntrySize bytes apart, which the static_assert in download.h keeps
    // large enough for a DownloadEntry. DownloadCapacity above must state the same number of
    // entries as is allocated here.
    s->DownloadTable = static_cast<DownloadEntry*>(DeviceAlloc(s, kDownloadEntries * kDownloadEntrySize));
    if (!s->DownloadTable) return FALSE;
    std::memset(s->DownloadTable, 0, kDownloadEntries * kDownloadEntrySize);

    dm.SetPrivWord(description::kPriv1200Default, 0);
    // A duplex value of 1 is simplex; any other value brings 1200 down to 600. This has to come
    // before r is read, as the shift and effective resolution below are worked out from r.
    if (PrintResolution(s) == 1200 && dm.Short(description::kDmDuplex) != 1)
        dm.SetWord(description::kDmPrintQuality, 600);
    const LONG r = PrintResolution(s);
    // Halvings from 300 dpi: 300 >> 1 is 150 and 300 >> 2 is 75. Other resolutions, and streams
    // that are not PCL, get 0.
    s->lowResolutionShift = BYTE(IsPcl(s) ? (r == 150 ? 1 : r == 75 ? 2 : 0) : 0);
    const BYTE macro = MacroFlags(s);
    // The recording bit is rebuilt from the record bit, so one left in the caller's devmode has no
    // effect. DrvResetPDEV later overwrites it with the old device's bit when a document is open.
    dm.SetPrivByte(description::kPrivMacroFlags,
                   BYTE((macro & ~kMacroRecording) | ((macro & kMacroRecord) ? kMacroRecording : 0)));
    s->nupGap = 0;
    if (s->pagesPerSheet) {
        // NupResolution supplies the reduction here, so the devmode's scale is set to 100 and the
        // factor to 256, which stands for 100 percent.
        s->effectiveResolution = NupResolution(r, s);
        dm.SetWord(description::kDmScale, 100);
        s->scale = 256;
    } else {
        const LONG scale = dm.Short(description::kDmScale);
        // Fixed point with 256 as 100 percent. A scale of 50 at 600 dpi gives 128 and an effective
        // resolution of 300; fractions are dropped, so 33 gives 84 and 198.
        s->scale = scale * 256 / 100;
        s->effectiveResolution = scale * r / 100;
    }
    return TRUE;
}

// The state is the first block on its own list, and its address is the handle returned. Each stage
// runs only if the one before succeeded, and failures after the allocation meet at one FreeDevice
// call.
DHPDEV DrvEnablePDEV(const BYTE* pdm, WCHAR*, ULONG cPatterns, HSURF* patterns, ULONG cjGdiInfo, GDIINFO* gdiInfo,
                     ULONG cjDevInfo, DEVINFO* devInfo, HDEV hdev, WCHAR* deviceName, HANDLE printer)
{
    BlockList* blocks = description::CreateBlockList();
    auto* s = blocks ? static_cast<DeviceState*>(description::BlockListAlloc(blocks, sizeof(DeviceState))) : nullptr;
    if (!s) {
        description::FreeBlockList(blocks);
        return nullptr;
    }
    // Has to precede every step that can fail, because FreeDevice decides what to release by
    // testing these pointers.
    std::memset(s, 0, sizeof *s);
    s->blocks = blocks;
    s->printer = printer;
    s->engineDevice = hdev;
    bool ok = false;
    if (const WCHAR* driverName = EngGetDriverName(hdev)) s->driverModule = EngLoadModule(driverName);
    if (s->driverModule && gProcess.descriptionLock) {
        if (const WCHAR* data = EngGetPrinterDataFileName(hdev)) {
            EngAcquireSemaphore(gProcess.descriptionLock);
            s->description = description::LoadPrinterDescription(data);
            EngReleaseSemaphore(gProcess.descriptionLock);
        }
    }
    if (s->description) {
        ResetOutputBuffer(s);
        s->halftone = static_cast<HalftoneRecord*>(DeviceAlloc(s, sizeof(HalftoneRecord)));
        ok = s->halftone && InitDeviceState(s, pdm, deviceName);
    }
    GDIINFO g{};
    if (ok) {
        // Filled in a local copy first: FillDevInfo needs ulHTPatternSize even when the engine
        // passes no GDIINFO or a short one. The copy below is cut to the smaller of the two sizes.
        FillGdiInfo(s, sizeof g, &g);
        if (gdiInfo) std::memcpy(gdiInfo, &g, cjGdiInfo < sizeof g ? cjGdiInfo : sizeof g);
        description::DescView v(s->description);
        s->DeviceFontCount = (s->printerData->flags & description::kPdNotCp1252)
                                 ? 0
                                 : LONG(description::CountListNodes(v, v.Header().firstFont));
        DriverDevmode& dm = s->devmode;
        DWORD privateFlags = dm.PrivDword(description::kPrivFlags);
        // Pages combined without kCapsNupDeviceFonts, or a negative helper page count, rule out
        // device fonts and both TrueType downloads.
        if ((s->pagesPerSheet && !(Caps(s) & kCapsNupDeviceFonts)) ||
            LONG(dm.PrivDword(description::kPrivPagesPerSheet)) < 0)
            privateFlags &= ~DWORD(kPrivDeviceFonts | kPrivTrueTypeOutline | kPrivTrueTypeBitmap);
        // Comes after the clearing above, so a bitmap choice already removed is not revived as
        // outlines.
        if (PrintResolution(s) == 1200 && (privateFlags & kPrivTrueTypeBitmap))
            privateFlags = (privateFlags & ~DWORD(kPrivTrueTypeBitmap)) | kPrivTrueTypeOutline;
        dm.SetPrivDword(description::kPrivFlags, privateFlags);
        // A host-based stream takes no PCL, so no text goes to the printer as characters.
        if (!(privateFlags & kPrivDeviceFonts) || !IsPcl(s)) s->DeviceFontCount = 0;
        // LoadDeviceFonts runs only once FillDevInfo succeeds, and after DeviceFontCount has its
        // final value.
        ok = FillDevInfo(s, cjDevInfo, devInfo, g.ulHTPatternSize) && LoadDeviceFonts(s);
    }
    if (!ok) {
        FreeDevice(s);
        return nullptr;
    }
    for (ULONG i = 0; patterns && i < cPatterns; ++i) patterns[i] = nullptr;
    return reinterpret_cast<DHPDEV>(s);
}

// Replaces the engine handle stored by DrvEnablePDEV with the one given here.
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev)
{
    if (DeviceState* s = CheckDevice(dhpdev)) s->engineDevice = hdev;
}

// Job state moves to the new device only while a document is open; deleting the fonts and flushing
// happen either way. An invalid handle on either side gives FALSE before anything is changed.
BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev)
{
    DeviceState* old = CheckDevice(oldPdev);
    DeviceState* fresh = old ? CheckDevice(newPdev) : nullptr;
    if (!old || !fresh) return FALSE;
    if (old->flags & kFlagDocumentOpen) {
        fresh->pageCount = old->pageCount;
        fresh->pageProtectSizeChosen = old->pageProtectSizeChosen;
        fresh->towerFlag = old->towerFlag;
        // Added to the new device's own flags rather than replacing them.
        fresh->flags |=
            kFlagResetPending | (old->flags & (kFlagDocumentOpen | kFlagManualFeed | kFlagJobStarted | kFlagSheetOpen |
                                               kFlagHeaderSent | kFlagResolutionChanged | kDocumentEscapes));
        // The old device's flag was copied just above, so once the resolution has changed the mark
        // stays, even if a later devmode returns to the first resolution.
        if (PrintResolution(old) != PrintResolution(fresh)) fresh->flags |= kFlagResolutionChanged;
        bool same;
        // What counts as the same setup depends on the stream: PCL compares paper and orientation,
        // kCapsSleepOrHostPaper paper alone, and other devices compare neither.
        if (IsPcl(fresh))
            same = PaperRecordsEqual(fresh->devmode, old->devmode) &&
                   fresh->devmode.Word(description::kDmOrientation) == old->devmode.Word(description::kDmOrientation);
        else if (Caps(fresh) & kCapsSleepOrHostPaper)
            same = PaperRecordsEqual(fresh->devmode, old->devmode);
        else
            same = true;
        if (same && fresh->pagesPerSheet == old->pagesPerSheet) fresh->flags |= kFlagSameSetup;
        // The first page is recorded once per job, and the job's name ends it.
        const BYTE macro = MacroFlags(fresh);
        // Overrides the bit InitDeviceState derived from the devmode; otherwise a change of
        // devmode would start the recording again after it had ended.
        fresh->devmode.SetPrivByte(description::kPrivMacroFlags,
                                   BYTE((macro & ~kMacroRecording) | (MacroFlags(old) & kMacroRecording)));
        if (old->documentName && !fresh->documentName) {
            DWORD n = 0;
            while (old->documentName[n]) ++n;
            // Copied onto the new device's block list, since the old name is freed with the old
            // device. The extra element holds the terminating zero.
            auto* copy = static_cast<WCHAR*>(DeviceAlloc(fresh, (n + 1) * DWORD(sizeof(WCHAR))));
            if (!copy) return FALSE;
            std::memcpy(copy, old->documentName, (n + 1) * sizeof(WCHAR));
            fresh->documentName = copy;
        }
    }
    // The printer would keep the old device's fonts under ids the new one hands out again.
    DeleteAllSoftFonts(old);
    // The old device's pending bytes must go out now: DrvDisablePDEV discards whatever is still in
    // its buffer.
    return FlushOutput(old);
}

// Also cleans up after a DrvEnablePDEV that stopped partway, so members may still be null.
void FreeDevice(DeviceState* s)
{
    if (s->driverModule) EngFreeModule(s->driverModule);
    description::FreePrinterDataRecord(s->printerData);
    if (s->description) description::FreePrinterDescription(s->description);
    if (s->defaultPalette) EngDeletePalette(s->defaultPalette);
    // Taken out first because the state that holds this pointer lies on the list being freed.
    BlockList* blocks = s->blocks;
    std::memset(s->signature, 0, 4);
    description::FreeBlockList(blocks);  // the device state with it
}

void DrvDisablePDEV(DHPDEV dhpdev)
{
    DeviceState* s = CheckDevice(dhpdev);
    if (!s) return;
    if (s->defaultPalette) EngDeletePalette(s->defaultPalette);
    // FreeDevice deletes the palette too, so the pointer is cleared to keep it from being deleted
    // twice.
    s->defaultPalette = nullptr;
    ResetOutputBuffer(s);  // what is left is not sent
    FreeDevice(s);
}

}  // namespace quorvel::driver::render

using namespace quorvel::driver::render;

// Fills in the engine's structure only after the semaphore and glyph set exist; on FALSE it is
// left untouched.
BOOL DrvEnableDriver(ULONG engineVersion, ULONG cj, DRVENABLEDATA* out)
{
    if (engineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA) || !out) {
        EngSetLastError(kErrorBadDriverLevel);
        return FALSE;
    }
    // Remembers whether this call made the semaphore. If the glyph set fails, only a new one is
    // deleted, as an earlier one still serves the driver from a previous enable.
    const bool made = !gProcess.descriptionLock;
    if (made) gProcess.descriptionLock = EngCreateSemaphore();
    if (!gProcess.descriptionLock) return FALSE;
    // A fresh set each time the engine loads the driver: the engine owns it.
    FD_GLYPHSET* glyphs = EngComputeGlyphSet(0, 0, 256);
    if (!glyphs) {
        if (made) {
            EngDeleteSemaphore(gProcess.descriptionLock);
            gProcess.descriptionLock = nullptr;
        }
        return FALSE;
    }
    gProcess.glyphSet = glyphs;
    out->iDriverVersion = kDriverVersion;
    out->c = kEntryCount;
    // The cast is needed because the engine's field is not const. The table is static, so the
    // pointer stays good after this call returns.
    out->pdrvfn = const_cast<DRVFN*>(kEntries);
    return TRUE;
}
