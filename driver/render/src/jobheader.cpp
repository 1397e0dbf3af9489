// Document and page start: the PJL job with the devmode's settings, the PCL
// set-up and paper commands, or the host-based job header.
#include "job.h"

#include "entries.h"
#include "nup.h"
#include "output.h"
#include "pcl.h"
#include "raster.h"
#include "vector.h"

#include <cstring>

namespace quorvel::driver::render {

using description::DescView;

namespace {

// Opens documents and pages on the printer. DrvStartDoc only resets the job state and keeps the
// document name; the first DrvStartPage writes the whole PCL header, and a page after a devmode
// change sends just what changed. HbpJobHeader is the host-based counterpart and marks itself as
// sent. Paper commands for both go through WritePaperSource, which chooses tray and page size.
// Text counts as output only while outputEnabled is set, so the entry points switch it on, flush,
// and switch it off again.
constexpr char kUniversalExit[] = "\x1B%-12345X";
constexpr SHORT kFormSource = 15;
constexpr SHORT kManualSource = 4, kEnvelopeManualSource = 6;
// From here on, bin numbers name InputSlot options by position: 256 is the first, 258 the third.
constexpr SHORT kFirstSlotSource = 256;
// Without a form source the configuration library offers the first InputSlot option as bin 1.
constexpr SHORT kOnlySlotSource = 1;
constexpr WCHAR kManualFeedTray[] = u"Manual Feed";

SHORT Private(const DeviceState* s, DWORD offset) { return SHORT(s->devmode.PrivWord(offset)); }

void WriteDecimalLine(DeviceState* s, const char* head, SHORT n)
{
    char digits[8];
    const int k = FormatShortDecimal(n, digits);
    WriteText(s, head);
    WriteOutput(s, digits, DWORD(k));
    WriteText(s, "\n");
}

// The raster resolution command that goes with a resolution below 600 dpi.
void WriteLowRasterResolution(DeviceState* s, LONG r)
{
    // Other low resolutions send nothing, which leaves the printer's raster resolution as it was.
    if (r == 300 || r == 150 || r == 75) WriteEscape(s, '*', 't', 'R', SHORT(r));
}

// The first form (with the PJL lines) or the second form of the resolution commands.
void WriteResolution(DeviceState* s, bool first)
{
    const LONG r = PrintResolution(s);
    if (first) WriteText(s, "@PJL SET RESOLUTION=");
    // A limited printer takes the 300 dpi path whatever resolution is set.
    if (!(Caps(s) & kCapsLimited) && r >= 600) {
        if (first) {
            WriteText(s, "600\n");
            // For 1200 dpi the PJL line still says 600 and this mode is added; the unit of measure
            // becomes 1200 while the raster resolution stays 600.
            if (r == 1200) WriteText(s, "@PJL SET RAS1200MODE=TRUE\n");
            WriteText(s, "@PJL ENTER LANGUAGE=PCL\n");
        }
        WriteEscape(s, '&', 'u', 'D', first && r == 1200 ? 1200 : 600);
        WriteEscape(s, '*', 't', 'R', 600);
        return;
    }
    if (first) WriteText(s, "300\n@PJL ENTER LANGUAGE=PCL\n");
    WriteEscape(s, '&', 'u', 'D', 300);
    WriteLowRasterResolution(s, r);
}

// A time of 0 means that sleeping is off. In PJL, DEFAULT changes the printer's stored setting and
// SET the current job, which is why withSet sends both.
void WriteSleep(DeviceState* s, bool withSet)
{
    const SHORT sleep = Private(s, description::kPrivSleepTime);
    if (sleep == 0) {
        WriteText(s, "@PJL DEFAULT AUTOSLEEP=OFF\n");
        if (withSet) WriteText(s, "@PJL SET AUTOSLEEP=OFF\n");
        return;
    }
    WriteText(s, "@PJL DEFAULT AUTOSLEEP=ON\n");
    WriteDecimalLine(s, "@PJL DEFAULT TIMEOUTSLEEP=", sleep);
    if (withSet) {
        WriteText(s, "@PJL SET AUTOSLEEP=ON\n");
        WriteDecimalLine(s, "@PJL SET TIMEOUTSLEEP=", sleep);
    }
}

void WriteJobLine(DeviceState* s, const char* head)
{
    char name[128];
    const int n = QuotedJobName(s, name);
    WriteText(s, head);
    WriteText(s, "\"");
    WriteOutput(s, name, DWORD(n));
    WriteText(s, "\"\r\n");
}

// The order is fixed by the two languages: PJL settings first, then the switch to PCL inside
// WriteResolution, then paper, copies and the graphics set-up.
void PclJobHeader(DeviceState* s)
{
    const WORD caps = Caps(s);
    const bool limited = caps & kCapsLimited;
    // The universal exit returns the printer to PJL whatever language it was in, so it has to come
    // before the first @PJL line.
    WriteText(s, kUniversalExit);
    WriteText(s, "@PJL \r\n");
    WriteJobLine(s, "@PJL JOB NAME=");
    if (!(caps & kCapsSleepOrHostPaper)) WriteSleep(s, true);

    const SHORT toner = Private(s, description::kPrivTonerSave);
    if (toner == 0) {
        WriteText(s, "@PJL SET ECONOMODE=OFF\n");
    } else {
        WriteText(s, "@PJL SET ECONOMODE=ON\n");
        if (!limited) WriteText(s, toner == 1 ? "@PJL SET ECONOLEVEL=2\n" : "@PJL SET ECONOLEVEL=1\n");
    }
    if (caps & kCapsA4Margin) WriteText(s, "@PJL SET PAPER=A4\n@PJL SET RIGHTMARGIN=80\n");

    static const char* const kMedia[] = {"REGULAR\n", "THICK\n", "THICK2\n", "TRANSPARENCY\n", "THIN\n", "THICK2\n"};
    const SHORT media = Private(s, description::kPrivMediaType);
    WriteText(s, "@PJL SET MEDIATYPE=");
    // A value outside 1 to 5 falls back to the first entry, so the line always ends in a valid
    // word.
    WriteText(s, media >= 1 && media <= 5 ? kMedia[media] : kMedia[0]);

    // Cleared before IsPlainRasterPage is asked, because that function reads it and would
    // otherwise see the value of an earlier job.
    s->pageProtectSizeChosen = 0;
    if (!limited) {
        static const char* const kProtect[] = {"OFF\n", "AUTO\n", "LETTER\n", "A4\n", "LEGAL\n"};
        const SHORT protect = Private(s, description::kPrivPageProtect);
        // A value the printer has no word for gets no line rather than half of one.
        if (IsPlainRasterPage(s)) {
            WriteText(s, "@PJL SET PAGEPROTECT=AUTO\n");
        } else if (protect >= 0 && protect <= 4) {
            WriteText(s, "@PJL SET PAGEPROTECT=");
            WriteText(s, kProtect[protect]);
            // Choosing LETTER, A4 or LEGAL makes IsPlainRasterPage false from here on, and
            // DrvStartPage then calls PlaceNupPage.
            if (protect >= 2) s->pageProtectSizeChosen = 1;
        }
    }
    static const char* const kRet[] = {nullptr, "LIGHT\n", "MEDIUM\n", "DARK\n", "OFF\n"};
    const SHORT ztq = Private(s, description::kPrivZtq);
    if (ztq >= 1 && ztq <= 4) {
        WriteText(s, "@PJL SET RET=");
        WriteText(s, kRet[ztq]);
    }
    if ((caps & kCapsSourceTray) && (s->devmode.Fields() & description::DM_DEFAULTSOURCE)) {
        const SHORT source = s->devmode.Short(description::kDmDefaultSource);
        WriteText(s, "@PJL SET SOURCETRAY=");
        WriteText(s, source == 1 ? "TRAY1\n" : source == 2 ? "TRAY2\n" : "AUTO\n");
    }
    if (caps & kCapsErrorPrint) {
        const char* value = Private(s, description::kPrivErrorPrint) ? "ON\n" : "OFF\n";
        WriteText(s, "@PJL DEFAULT ERRORPRINT=");
        WriteText(s, value);
        WriteText(s, "@PJL SET ERRORPRINT=");
        WriteText(s, value);
    }
    // Must stay behind the last PJL setting: it ends with ENTER LANGUAGE=PCL, after which the
    // printer no longer reads PJL lines.
    WriteResolution(s, true);

    // WritePaperCommands may set the flag for the chosen slot, so it is cleared just before and
    // read for the copy count afterwards.
    s->towerFlag = 0;
    WritePaperCommands(s);
    if (s->devmode.PrivByte(description::kPrivShowBias)) {
        static const char* const kBias[] = {nullptr, "\x1B\rFCdev-", "\x1B\rFCdev0", "\x1B\rFCdev+"};
        const BYTE bias = s->devmode.PrivByte(description::kPrivBias);
        if (bias >= 1 && bias <= 3) WriteText(s, kBias[bias]);
    }
    // The devmode counts duplex modes from 1 and PCL from 0, so simplex 1 is sent as 0.
    if (s->devmode.Fields() & description::DM_DUPLEX)
        WriteEscape(s, '&', 'l', 'S', SHORT(s->devmode.Short(description::kDmDuplex) - 1));
    const bool recording = MacroFlags(s) & kMacroRecording;
    // While a page macro is recorded, the resolution is written again inside it and no copy count
    // is sent here.
    if (recording) {
        StartPageMacro(s);
        const LONG r = PrintResolution(s);
        if (!limited && r >= 600) {
            WriteEscape(s, '*', 't', 'R', 600);
        } else {
            WriteEscape(s, '&', 'u', 'D', 300);
            WriteLowRasterResolution(s, r);
        }
    } else {
        // The tower counts two digits; the job's copies say the same count.
        const LONG tower = s->towerFlag ? LONG(description::CopyLimit(Caps(s), false, true)) : s->copies;
        const LONG copies = s->copies < tower ? s->copies : tower;
        WriteEscape(s, '&', 'l', 'X', SHORT(copies));
        if (s->towerFlag) WriteMacroCopies(s, copies);  // once: the tower takes one copy count
    }
    if (GraphicsMode(s)) {
        SendHpglInit(s);
        SendPictureFrame(s);
    } else if (recording && !s->landscapeBand) {
        WriteEscape(s, '*', 'r', 'F', 0);
    }
}

// Up to the next multiple of the pages a sheet holds.
void RoundToSheet(DeviceState* s, bool hostOnly)
{
    const DWORD k = s->pagesPerSheet;
    if (k < 2 || (hostOnly && k != 2 && k != 4)) return;
    // With 4 pages per sheet a count of 5 becomes 8, while 8 stays 8, so the next page starts a
    // new sheet.
    s->pageCount = (s->pageCount + k - 1) / k * k;
}

// The source and page size; with the tower flag kept in PCL.
void WritePaperSource(DeviceState* s, bool pcl)
{
    DescView v(s->description);
    const DWORD slots = v.KindFeature(description::kKindInputSlot);
    const DWORD first = description::FirstFeatureOption(v, slots);
    DWORD option = 0;
    bool manual = false;
    const SHORT source = s->devmode.Short(description::kDmDefaultSource);
    // The form source, or no source at all, means that the tray is looked up from the paper's form
    // further down.
    if ((s->devmode.Fields() & description::DM_DEFAULTSOURCE) && source != kFormSource) {
        const LONG count = LONG(description::CountListNodes(v, first));
        if (source == kManualSource || source == kEnvelopeManualSource) {
            manual = true;
        } else if (source >= kFirstSlotSource && source < kFirstSlotSource + count) {
            // The range test above keeps the position inside the option list.
            option = description::GetNthNode(v, first, DWORD(source - kFirstSlotSource));
        } else if (source == kOnlySlotSource && count && !(v.Header().printerCaps & kCapsFormSource)) {
            option = first;
        } else {
            // The first DWORD of an option links to the next one. The walk stops at the first slot
            // whose name maps to the wanted bin; without a match the option stays 0 and no tray
            // command is sent.
            for (DWORD o = first; o && !option; o = v.Dword(o))
                if (description::TrayNameToBin(v.Str(v.Option(o).keyword)) == DWORD(LONG(source))) option = o;
        }
    } else if (s->paper.formName[0]) {
        option = FindTrayForForm(s, &manual);
    }
    description::OptionNode slot{};
    if (option) slot = v.Option(option);
    if (manual) {
        SetManualFeed(s, true);
    } else {
        // Manual feed left on by an earlier page is cancelled before a tray is chosen.
        SetManualFeed(s, false);
        const char* invocation = option ? v.Str(slot.invocation) : nullptr;
        if (invocation) {
            WriteText(s, invocation);
            if (pcl) {
                const char* keyword = v.Str(slot.keyword);
                // A slot whose keyword begins with "To" sets both low bits. Another slot clears
                // only bit 0, so bit 1 keeps the flag nonzero once such a slot has been used.
                if (keyword && keyword[0] == 'T' && keyword[1] == 'o')
                    s->towerFlag |= 3;
                else
                    s->towerFlag &= BYTE(~1);
            }
        }
    }
    // A custom size has no option in the list, so it must be sent before the lookup by index.
    if (s->paper.optionIndex == kCustomPaperIndex) {
        WriteCustomPageSize(s);
        return;
    }
    if (option && !slot.extra[0]) return;  // the slot needs no page region
    const DWORD sizes = v.KindFeature(description::kKindPageSize);
    const DWORD ps =
        sizes ? description::GetNthNode(v, description::FirstFeatureOption(v, sizes), s->paper.optionIndex) : 0;
    if (!ps) return;
    const description::OptionNode size = v.Option(ps);
    const char* landscape = v.Str(size.extra[description::kPsRegionL]);
    // The landscape command is used only if the description has one; otherwise the normal command
    // serves both directions.
    WriteText(s, s->landscapeBand && landscape ? landscape : v.Str(size.invocation));
}

}  // namespace

// True only if nothing but raster data is expected: no macro, device fonts, TrueType options or
// several pages per sheet, and at least 300 dpi on a printer with kCapsDither. The answer can
// change during PclJobHeader, which sets pageProtectSizeChosen.
bool IsPlainRasterPage(const DeviceState* s)
{
    return !(s->pageProtectSizeChosen || (MacroFlags(s) & kMacroRecording) || s->DeviceFontCount > 0 ||
             (PrivateFlags(s) & (kPrivTrueTypeOutline | kPrivTrueTypeBitmap)) || PrintResolution(s) < 300 ||
             !(Caps(s) & kCapsDither) || s->pagesPerSheet);
}

// Returns the length left after the cut, so Report "A" gives the 7 characters up to the quotation
// mark. Without a document name the result is an empty string and 0. The buffer must hold 128
// characters.
int QuotedJobName(const DeviceState* s, char* out)
{
    out[0] = 0;
    if (!s->documentName) return 0;
    description::WideToAnsi(out, s->documentName, 128);
    int n = 0;
    // A quotation mark would end the PJL string early.
    while (out[n] && BYTE(out[n]) >= 0x20 && BYTE(out[n]) <= 0x7F && out[n] != '"') ++n;
    out[n] = 0;
    return n;
}

void WritePaperCommands(DeviceState* s)
{
    WriteEscape(s, '&', 'l', 'O', s->landscapeBand ? 1 : 0);
    WritePaperSource(s, true);
}

void WriteHostPaperCommands(DeviceState* s) { WritePaperSource(s, false); }

void SetManualFeed(DeviceState* s, bool on)
{
    // Sends the command only when the state changes, so repeated calls with the same value add
    // nothing to the job.
    if (on == bool(s->flags & kFlagManualFeed)) return;
    if (const char* invocation = description::GetManualFeedInvocation(s->description, on)) WriteText(s, invocation);
    if (on)
        s->flags |= kFlagManualFeed;
    else
        s->flags &= ~DWORD(kFlagManualFeed);
}

// The first active entry for the paper's form decides, even when its tray matches no InputSlot
// option; the result is then 0 and later entries are not tried.
DWORD FindTrayForForm(DeviceState* s, bool* manual)
{
    *manual = false;
    const BYTE* table = description::ReadTrayFormTable(s->printer);
    if (!table) return 0;
    DWORD option = 0;
    const WCHAR *tray = nullptr, *form = nullptr, *printerForm = nullptr;
    WORD flag = 0;
    for (const BYTE* p = table;;) {
        const BYTE* next = description::NextTrayFormEntry(p, &tray, &form, &printerForm, &flag);
        // An entry that does not advance marks the end of the table.
        if (next == p) break;
        p = next;
        if (!flag) continue;
        int i = 0;
        while (form[i] && i < 32 && form[i] == s->paper.formName[i]) ++i;
        // Reaching 32 equal characters counts as a match; a shorter run matches only if both names
        // end there.
        if (i < 32 && (form[i] != 0 || s->paper.formName[i] != 0)) continue;
        int k = 0;
        while (kManualFeedTray[k] && tray[k] == kManualFeedTray[k]) ++k;
        if (!kManualFeedTray[k] && !tray[k]) {
            *manual = true;
        } else {
            char name[64];
            description::WideToAnsi(name, tray, sizeof name);
            option = description::FindInputSlotOption(s->description, name, nullptr);
        }
        break;
    }
    // Found, not found and manual feed all leave the loop to this point, so the table is released
    // once on each path.
    description::FreeTrayFormTable(table);
    return option;
}

// Fills the five parameters of the description's custom page command and writes them ahead of its
// code, in the order the description asks for. Without such code nothing is sent.
void WriteCustomPageSize(DeviceState* s)
{
    DescView v(s->description);
    const description::DescriptionHeader h = v.Header();
    const char* invocation = v.Str(h.customPageSizeCode);
    if (!invocation) return;
    // Undoes the landscape turn, because the command wants the size of the sheet itself.
    DWORD w = s->paperTurned ? s->paper.height : s->paper.width;
    DWORD len = s->paperTurned ? s->paper.width : s->paper.height;
    DWORD orientation = 0;
    // The limits are subtracted as signed 64-bit values, so a minimum above the maximum fails the
    // test instead of wrapping. A 600 by 800 sheet with maximum width 900 and minimum 50 passes
    // the width test, since 800 is at most 850; if the height fits too, the sides are exchanged.
    if (!h.hwMarginsGiven) {
        using L = long long;
        // Fed long edge first when the sheet fits across the media.
        if (w <= len && L(len) <= L(h.maxMediaWidth) - L(h.paramCustom[2].minimum) &&
            L(w) <= L(h.maxMediaHeight) - L(h.paramCustom[3].minimum)) {
            const DWORD t = w;
            w = len;
            len = t;
        } else {
            orientation = 1;
        }
    }
    // The orientation is shifted by eight bits because all five values are printed with the same
    // %f format.
    const DWORD values[5] = {w, len, h.paramCustom[2].minimum, h.paramCustom[3].minimum, orientation << 8};
    DWORD order[5];
    bool seen[5] = {};
    bool permutation = true;
    for (int i = 0; i < 5; ++i) {
        order[i] = h.paramCustom[i].order;
        // The range is tested first, as the value indexes seen. The orders must use each of 1 to 5
        // once; otherwise two values would share a place and leave another unset.
        if (order[i] < 1 || order[i] > 5 || seen[order[i] - 1])
            permutation = false;
        else
            seen[order[i] - 1] = true;
    }
    DWORD placed[5];
    // Orders 2, 1, 3, 4, 5 put the length first and the width second. An invalid set of orders
    // keeps the values as listed.
    for (int i = 0; i < 5; ++i) placed[permutation ? order[i] - 1 : DWORD(i)] = values[i];
    for (DWORD value : placed) PrintOutput(s, "%f ", LONG(value));
    WriteText(s, invocation);
    WriteText(s, "\n");
}

void HbpJobHeader(DeviceState* s)
{
    // Earlier output is flushed before the byte counter is reset and output is enabled, which
    // keeps it apart from the header.
    FlushOutput(s);
    s->rasterByteCount = 0;
    s->outputEnabled = 1;
    WriteText(s, "\x1B%-12345X@PJL\n");
    if (!(Caps(s) & kCapsHostNoSleep)) WriteSleep(s, false);
    WriteText(s, "@PJL ENTER LANGUAGE = HBP\n");
    const LONG r = PrintResolution(s);
    const SHORT toner = Private(s, description::kPrivTonerSave);
    const SHORT media = Private(s, description::kPrivMediaType);
    const BYTE records[] = {
        '@',
        'L',
        BYTE(r == 300   ? 0x05
             : r == 150 ? 0x0A
                        : 0x00),
        '@',
        'E',
        BYTE(toner ? toner + 1 : 0),
        '@',
        'J',
        0x00,
        BYTE(media == 5 ? 2 : media),
        '@',
        'M',
        BYTE(Private(s, description::kPrivErrorPrint) ? 0x81 : 0x01),
    };
    // The length is passed explicitly because the records contain zero bytes that would end a
    // string.
    WriteOutput(s, records, sizeof records);
    if (Caps(s) & kCapsSleepOrHostPaper) WriteHostPaperCommands(s);
    FlushOutput(s);
    s->outputEnabled = 0;
    s->flags |= kFlagHeaderSent;
}

BOOL DrvStartDoc(SURFOBJ* so, WCHAR* docName, DWORD)
{
    DeviceState* s = CheckDevice(so);
    if (!s) return FALSE;
    s->flags |= kFlagDocumentOpen;
    // The page count, name and flags must survive here, since DrvStartPage uses them to send only
    // the changes.
    if (s->flags & kFlagResetPending) return TRUE;  // the document goes on after a devmode change
    s->pageCount = 0;
    s->flags &= ~DWORD(kFlagJobStarted | kFlagFirstPage | kFlagEscapeFd | kFlagEscapeFe | kFlagNoPageSetup);
    DeviceFree(s, s->documentName);
    // Cleared before the new allocation, so a failure below leaves no pointer to released memory.
    s->documentName = nullptr;
    if (docName) {
        DWORD n = 0;
        while (docName[n]) ++n;
        auto* copy = static_cast<WCHAR*>(DeviceAlloc(s, (n + 1) * DWORD(sizeof(WCHAR))));
        if (!copy) return FALSE;
        std::memcpy(copy, docName, (n + 1) * sizeof(WCHAR));
        s->documentName = copy;
    }
    return TRUE;
}

BOOL DrvStartPage(SURFOBJ* so)
{
    DeviceState* s = CheckDevice(so);
    if (!s || OutputFailed(s)) return FALSE;
    // Either flag means there is nothing to set up: the call succeeds without output and without
    // counting a page.
    if (s->flags & (kFlagFirstPage | kFlagNoPageSetup)) return TRUE;
    s->bandIndex = 0;
    FlushOutput(s);
    s->outputEnabled = 1;
    const bool pcl = IsPcl(s);
    // A copy from before the changes below, so the tests on it see the state in which the page was
    // entered.
    const DWORD flags = s->flags;
    if (s->pageCount == 0) {
        if (pcl) {
            PclJobHeader(s);
            s->flags |= kFlagHeaderSent;
        }
        s->flags |= kFlagJobStarted | kFlagFirstPage;
    } else if (flags & kFlagResetPending) {
        const bool same = flags & kFlagSameSetup;
        if (pcl) {
            if (!same) {
                if (flags & kFlagSheetOpen) {
                    // The form feed ejects the sheet already begun, which would otherwise receive
                    // the new paper commands halfway through.
                    WriteText(s, "\x0C");
                    s->flags &= ~DWORD(kFlagSheetOpen);
                }
                WritePaperCommands(s);
                if (GraphicsMode(s)) SendPictureFrame(s);
                RoundToSheet(s, false);
            }
            if (flags & kFlagResolutionChanged) WriteResolution(s, false);
        } else {
            if (!same && (flags & kFlagSheetOpen)) {
                // A host-based page is closed by EndHostPage instead of a form feed, and the new
                // paper commands follow only after that.
                s->flags &= ~DWORD(kFlagSheetOpen);
                EndHostPage(s);
                RoundToSheet(s, true);
            }
            if (flags & kFlagResolutionChanged) {
                const LONG r = PrintResolution(s);
                const BYTE record[] = {'@', 'L', BYTE(r == 300 ? 0x05 : r == 150 ? 0x0A : 0x00)};
                WriteOutput(s, record, sizeof record);
            }
            if (!same && (Caps(s) & kCapsSleepOrHostPaper)) WriteHostPaperCommands(s);
        }
    }
    if (pcl && !IsPlainRasterPage(s)) PlaceNupPage(s);
    // The flush has to happen while output is still enabled, and its result decides whether the
    // page start succeeded.
    const BOOL ok = FlushOutput(s);
    s->outputEnabled = 0;
    s->pageCount += 1;
    // The change flags serve one page start only; left set, they would repeat the paper and
    // resolution commands on the next page.
    s->flags &= ~DWORD(kFlagResetPending | kFlagSameSetup | kFlagResolutionChanged);
    return ok && !OutputFailed(s);
}

}  // namespace quorvel::driver::render
