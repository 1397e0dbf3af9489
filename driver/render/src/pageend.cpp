// Bands, page end, page macros and job end.
#include "job.h"

#include "entries.h"
#include "output.h"
#include "pcl.h"
#include "raster.h"
#include "surface.h"
#include "vector.h"

namespace quorvel::driver::render {

namespace {

// The largest count that fits the two digits WriteMacroCopies sends.
constexpr WORD kMaxMacroCopies = 99;

SHORT MacroId(const DeviceState* s) { return SHORT(s->devmode.PrivDword(description::kPrivMacroId)); }

bool CardList(const DeviceState* s)
{
    // Both bits must be set along with the card list setting; either one alone is not enough.
    const BYTE both = kMacroOnCard | kMacroRecord;
    return s->devmode.PrivByte(description::kPrivPrintCardList) && (MacroFlags(s) & both) == both;
}

void EncodeBand(DeviceState* s, SURFOBJ* band)
{
    if (!IsPcl(s)) {
        EncodeHostBand(s, band);
        return;
    }
    s->rasterX = s->rasterY = -1;
    s->rasterStarted = 0;
    POINTL origin;
    BandOrigin(&origin, s);
    // Scales the band origin up to cursor units: with a shift of 1, an origin of 100 becomes 200.
    // Landscape bands advance along x and the others along y, so only that coordinate is set.
    const int shift = s->lowResolutionShift;
    if (s->landscapeBand)
        SetCursorX(s, SHORT(origin.x << shift));
    else
        SetCursorY(s, SHORT(origin.y << shift));
    // The order decides: 1200 dpi wins even on a plain raster page, and the compression setting
    // matters only for plain pages at other resolutions.
    if (PrintResolution(s) == 1200)
        EncodeBand1200(s, band);
    else if (IsPlainRasterPage(s) && s->devmode.PrivWord(description::kPrivCompMode))
        EncodeBand1028(s, band);
    else if (IsPlainRasterPage(s))
        EncodeBand1030(s, band);
    else
        EncodePclBand(s, band);
}

// Text captured over the band goes out after its raster.
void ReplayCapture(DeviceState* s)
{
    CaptureBlock* c = s->capture;
    if (!c || !c->used) return;
    const BYTE active = s->TextCaptureActive;
    // With capture still on, WriteOutput would append these bytes to the very block they are read
    // from.
    s->TextCaptureActive = 0;
    WriteText(s, "\x1B*v1o1T");
    WriteOutput(s, c->Data(), c->used);
    WriteText(s, "\x1B*v1oT");
    s->TextCaptureActive = active;
    ResetCapture(s, true);
}

void EndPage(DeviceState* s)
{
    BeginEmit(s);
    // Read once, since EndPageMacro clears the recording bit in the devmode.
    const BYTE macro = MacroFlags(s);
    if (macro & kMacroEveryPage) CallPageMacro(s);
    if (macro & kMacroRecording) {
        if (!GraphicsMode(s) && !s->landscapeBand) WriteEscape(s, '*', 'r', 'F', 3);
        EndPageMacro(s);
    }
    // A sheet still open takes more pages, so it is not ejected here; DrvEndDoc ejects one left
    // open at the end of the job.
    if (!(s->flags & kFlagSheetOpen)) {
        if (IsPcl(s))
            WriteText(s, "\x0C");
        else
            EndHostPage(s);
    }
    EndEmit(s);
    s->flags &= ~DWORD(kFlagFirstPage);
    // The cached HP-GL/2 attributes belong to the page that ends here.
    ResetVectorState(s);
}

}  // namespace

void WriteMacroCopies(DeviceState* s, LONG n)
{
    const LONG c = n < 0 ? 0 : n > kMaxMacroCopies ? kMaxMacroCopies : n;
    // Always two digits: 7 gives "07", 250 is held to "99" and a negative count gives "00".
    const char b[6] = {char(kEsc), '~', 'l', char('0' + c / 10), char('0' + c % 10), 'X'};
    WriteOutput(s, b, sizeof b);
}

void WriteMacroNotice(DeviceState* s)
{
    char id[8];
    const int n = FormatShortDecimal(MacroId(s), id);
    WriteText(s, "*** This page has been saved as Macro ID=");
    WriteOutput(s, id, DWORD(n));
    WriteText(s, " ***");
    if (CardList(s))
        WriteText(s,
                  "\r\n\nPlease check whether this Macro ID is certainly on Card List,\r\n"
                  "which will be printed in following page.");
}

void StartPageMacro(DeviceState* s)
{
    // Written before the definition opens, so the notice prints on this page and does not become
    // part of the macro.
    WriteMacroNotice(s);
    WriteEscapeEx(s, '&', 'f', 'Y', MacroId(s), kEscapeOpen);
    WriteEscapeEx(s, '&', 'f', 'X', 0, kEscapeNext);
}

void CallPageMacro(DeviceState* s)
{
    // In one-page mode the macro is called only on the page whose number matches the setting.
    if ((MacroFlags(s) & kMacroOnePage) && s->devmode.PrivByte(description::kPrivMacroPage) != s->pageCount) return;
    if (GraphicsMode(s)) WriteEscape(s, '*', 'r', 'S', 32767);
    WriteEscapeEx(s, '&', 'f', 'Y', MacroId(s), kEscapeOpen);
    // Control value 3 calls the macro whose ID was just set, where StartPageMacro's 0 begins its
    // definition.
    WriteEscapeEx(s, '&', 'f', 'X', 3, kEscapeNext);
    if (Caps(s) & kCapsLimited) {
        // Forgets the selected fonts on these models, so later text does not rely on a selection
        // made before the macro ran.
        s->SelectedSoftFontId = -1;
        s->vector.CurrentFontUniq = 0;
        s->vector.CurrentFontSubstituted = 0;
    }
}

void EndPageMacro(DeviceState* s)
{
    WriteText(s, (MacroFlags(s) & kMacroOnCard) ? "\x1B&f1x1038x8X" : "\x1B&f1x10X");
    // Stops EndPage from closing the macro again on later pages.
    s->devmode.SetPrivByte(description::kPrivMacroFlags, BYTE(MacroFlags(s) & ~kMacroRecording));
}

BOOL DrvStartBanding(SURFOBJ* so, POINTL* origin)
{
    DeviceState* s = CheckDevice(so);
    if (!s) return FALSE;
    s->rasterX = s->rasterY = -1;
    s->bandIndex = 0;
    s->bandOriginX = s->bandOriginY = 0;
    POINTL o;
    NextBandOrigin(s, so, &o);
    if (origin) *origin = o;
    return TRUE;
}

BOOL DrvNextBand(SURFOBJ* so, POINTL* origin)
{
    DeviceState* s = CheckDevice(so);
    if (!s) return FALSE;
    // For host-based printers the job header goes out once, ahead of the first band of page one.
    if (!IsPcl(s) && s->pageCount == 1 && s->bandIndex == 0) HbpJobHeader(s);
    if (s->bandIndex < s->bandCount) {
        // Flushed before output is enabled, so bytes buffered while it was off are dropped, not
        // printed.
        FlushOutput(s);
        SURFOBJ* band = EngLockSurface(s->bandSurface);
        s->outputEnabled = 1;
        if (band) {
            EncodeBand(s, band);
            EngUnlockSurface(band);
        }
        // Runs even when the band surface could not be locked, so captured text is not carried
        // into the next band.
        ReplayCapture(s);
        EndEmit(s);
    }
    // Advanced before NextBandOrigin is asked for the following band; when there is none, the page
    // ends.
    s->bandIndex += 1;
    POINTL next;
    if (NextBandOrigin(s, so, &next)) {
        s->flags &= ~DWORD(kFlagFirstPage);
    } else {
        EndPage(s);
    }
    if (origin) *origin = next;
    return !OutputFailed(s);
}

BOOL DrvSendPage(SURFOBJ* so)
{
    DeviceState* s = CheckDevice(so);
    if (!s) return FALSE;
    // EndPage and DrvNextBand clear the first-page flag, so a page is counted here only once that
    // has happened.
    if (!(s->flags & kFlagFirstPage)) s->pageCount += 1;
    ResetVectorState(s);
    s->flags &= ~DWORD(kFlagFirstPage);
    return !OutputFailed(s);
}

BOOL DrvEndDoc(SURFOBJ* so, FLONG)
{
    DeviceState* s = CheckDevice(so);
    if (!s) return FALSE;
    BeginEmit(s);
    const bool pcl = IsPcl(s);
    if (s->flags & kFlagSheetOpen) {
        s->flags &= ~DWORD(kFlagSheetOpen);
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // \x1B escape.
        if (pcl)
            WriteText(s,
                      "\x0C\x1B"
                      "E");
        else
            EndHostPage(s);
    }
    // The trailer answers a header that was sent; clearing the flag below keeps a second call from
    // repeating it.
    if (s->flags & kFlagHeaderSent) {
        if (!pcl) {
            const BYTE trailer[] = {'@', 'T', BYTE(s->devmode.PrivWord(description::kPrivSleepTime)), '@', 'X'};
            WriteOutput(s, trailer, sizeof trailer);
        } else {
            if (s->towerFlag) WriteMacroCopies(s, 1);  // once: the flag stays set
            if (CardList(s)) WriteText(s, "\x1B\r!8P");
            // PJL is recognised only after this exit sequence, so it comes before the EOJ line and
            // again after it.
            WriteText(s, "\x1B%-12345X");
            char name[128];
            const int n = QuotedJobName(s, name);
            WriteText(s, "@PJL EOJ NAME=\"");
            WriteOutput(s, name, DWORD(n));
            WriteText(s, "\"\r\n");
            WriteText(s, "\x1B%-12345X");
        }
        s->flags &= ~DWORD(kFlagHeaderSent);
    }
    EndEmit(s);
    // kFlagOutputFailed is not among these, so a failed job still returns FALSE.
    s->flags &= ~DWORD(kFlagDocumentOpen | kFlagJobStarted | kFlagResetPending);
    return !OutputFailed(s);
}

}  // namespace quorvel::driver::render
