// The capability queries, and the paper, bin and resolution lists the sheets
// also show.
#include "caps.h"

#include "loaded_description.h"
#include "user_devmode.h"
#include "entry.h"
#include "keyword_texts.h"
#include "printerdata_io.h"
#include "sheet_context.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>

#include <cstring>
#include <new>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// Answers device capability queries from a printer's description, and lists its papers, bins and
// resolutions for other callers. DeviceCapabilities loads the description, builds a devmode from
// the defaults with the caller's merged over it, fetches the forms where a code needs them, and
// then hands over to one enumerator or reads a devmode field. The enumerators walk the
// description's option lists and run the same loop with or without an output buffer: a null buffer
// only counts. Buffers carry no length, so a caller must size them from a counting call on the
// same description.
constexpr DWORD kFail = 0xFFFFFFFF;
constexpr DWORD kCustomPaper = 261;
constexpr WORD kBinOnlyOne = 1;
// Tray bins start here, clear of the fixed source numbers such as 1, 4 and 15, so a bin number
// alone tells a tray from a special source.
constexpr WORD kBinFirstSlot = 256;
constexpr UINT kAutoSelectText = 1000;
constexpr UINT kManualFeedText = 1094;
// The largest positive signed 16-bit value, since an extent is returned as two 16-bit halves of
// one DWORD.
constexpr LONG kExtentCap = 0x7FFF;

// The values count up from 1 without gaps to DC_COPIES at 18, and callers pass them as numbers.
// Inserting or reordering a name would shift all that follow, and the range check in
// DeviceCapabilities relies on the first and last.
enum : WORD {
    DC_FIELDS = 1,
    DC_PAPERS,
    DC_PAPERSIZE,
    DC_MINEXTENT,
    DC_MAXEXTENT,
    DC_BINS,
    DC_DUPLEX,
    DC_SIZE,
    DC_EXTRA,
    DC_VERSION,
    DC_DRIVER,
    DC_BINNAMES,
    DC_ENUMRESOLUTIONS,
    DC_FILEDEPENDENCIES,
    DC_TRUETYPE,
    DC_PAPERNAMES,
    DC_ORIENTATION,
    DC_COPIES,
};

// Stops at the first character that is not a digit, so "600dpi" gives 600. Null text or text
// without a leading digit gives 0, which GetResolutions takes as no resolution.
DWORD LeadingNumber(const char* text)
{
    DWORD n = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text) n = n * 10 + DWORD(*text - '0');
    return n;
}

// The text of an id, else the option's translation, else its keyword: a name
// outside our maps is never empty.
void OptionName(const DescView& v, const OptionNode& o, UINT base, WORD language, WCHAR* out, DWORD chars)
{
    // Text ids are grouped by language in blocks of 1000: language 2 with base 94 loads text 2094.
    // A base of 0 means the keyword has no text of its own and goes straight to the fallback.
    std::u16string text = base ? LoadText(language * 1000u + base) : std::u16string();
    if (text.empty()) {
        const char* s = v.Str(o.translation);
        if (!s || !*s) s = v.Str(o.keyword);
        AnsiToWide(out, s ? s : "", int(chars));
        return;
    }
    // Cuts the text to leave room for a terminator, and the memset below zeroes the whole rest of
    // the slot. chars must be at least 1, because chars - 1 is unsigned and would wrap.
    size_t n = text.size() < chars - 1 ? text.size() : chars - 1;
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    std::memset(out + n, 0, (chars - n) * sizeof(WCHAR));
}

void TextName(UINT id, WCHAR* out, DWORD chars)
{
    std::u16string text = LoadText(id);
    size_t n = text.size() < chars - 1 ? text.size() : chars - 1;
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    std::memset(out + n, 0, (chars - n) * sizeof(WCHAR));
}

bool HasFormSource(const PrinterDescription* image) { return DescView(image).Header().printerCaps & kCapsFormSource; }

LONG TenthsOfMm(DWORD microns)
{
    // Microns to tenths of a millimetre, rounded down: 215900 becomes 2159. The comparison is
    // unsigned, so a huge value is capped instead of turning negative.
    DWORD t = microns / 100;
    return t > DWORD(kExtentCap) ? kExtentCap : LONG(t);
}

}  // namespace

WORD InputSlotBin(DWORD index) { return WORD(kBinFirstSlot + index); }

// The inverse of InputSlotBin, with the bin read as unsigned so that a negative one fails the
// count check. With three trays, 257 gives option 1 and 259 gives -1.
int BinToInputSlot(const PrinterDescription* image, SHORT bin)
{
    DescView v(image);
    DWORD count = CountFeatureOptions(v, v.KindFeature(kKindInputSlot));
    WORD b = WORD(bin);
    if (b >= kBinFirstSlot && DWORD(b - kBinFirstSlot) < count) return b - kBinFirstSlot;
    // Bin 1 stands for the first tray only where GetBins reports it so, that is, without a form
    // source; with no trays at all it names nothing.
    if (b == kBinOnlyOne && !HasFormSource(image) && count) return 0;
    return -1;
}

DWORD EnumPaperInfo(const PrinterDataRecord* record, const PrinterDescription* image, WCHAR* names, WORD* numbers,
                    LONG* sizes, const BYTE* privatePart)
{
    DescView v(image);
    const DWORD paper = v.KindFeature(kKindPaper);
    const DWORD pageSize = v.KindFeature(kKindPageSize);
    const DWORD list = paper ? paper : pageSize;
    if (!list) return 0;
    const WORD language = record ? record->languageIndex : 0;
    DWORD i = 0;
    // An option's first DWORD is the offset of the next one, and 0 ends the list. The index i
    // advances for every option, so entry i of names, numbers and sizes describes the same paper.
    for (DWORD op = FirstFeatureOption(v, list); op; op = v.Dword(op), ++i) {
        OptionNode o = v.Option(op);
        const char* keyword = v.Str(o.keyword);
        const DWORD invocation = paper ? LeadingNumber(v.Str(o.invocation)) : 0;
        // Sizes need the private part as well, because a custom paper's size lives there; without
        // it the sizes buffer is left untouched.
        if (sizes && privatePart) {
            LONG w = 0, h = 0;
            // The custom paper takes the user's width and length from the devmode as stored, with
            // no conversion.
            if (paper && invocation == kCustomPaper) {
                w = LONG(LoadWord(privatePart + kPrivCustomWidth));
                h = LONG(LoadWord(privatePart + kPrivCustomLength));
            } else {
                // Papers and page sizes meet by name, not by position.
                DWORD ps = paper ? FindOptionByName(v, FirstFeatureOption(v, pageSize), keyword, nullptr) : op;
                // A paper with no page size of the same name keeps 0 x 0, but still takes its
                // place in the list.
                if (ps) {
                    OptionNode s = v.Option(ps);
                    w = LONG(PointsToMicrons(s.extra[kPsWidth]) / 100);
                    h = LONG(PointsToMicrons(s.extra[kPsHeight]) / 100);
                }
            }
            sizes[2 * i] = w;
            sizes[2 * i + 1] = h;
        }
        if (names) OptionName(v, o, PaperStringId(keyword), language, names + i * kFormNameChars, kFormNameChars);
        // The Paper feature carries the number at the start of its invocation text; a PageSize
        // option has none there, so its number comes from its keyword.
        if (numbers) numbers[i] = WORD(paper ? invocation : PaperNameToNumber(keyword));
    }
    return i;
}

DWORD GetPaperExtent(const PrinterDescription* image, const FORM_INFO_1W* forms, DWORD count, WORD code)
{
    const bool smallest = code == DC_MINEXTENT;
    // The minimum starts at the cap and the maximum at 0, so the first usable form replaces
    // either. If no form is usable, these starting values are the answer.
    LONG w = smallest ? kExtentCap : 0, h = smallest ? kExtentCap : 0;
    for (DWORD i = 0; i < count; ++i) {
        FormRecord f{};
        f.flags = forms[i].Flags;
        for (size_t k = 0; forms[i].pName && k < 31 && forms[i].pName[k]; ++k) f.name[k] = forms[i].pName[k];
        f.width = DWORD(forms[i].Size.cx);
        f.height = DWORD(forms[i].Size.cy);
        f.left = forms[i].ImageableArea.left;
        f.top = forms[i].ImageableArea.top;
        f.right = forms[i].ImageableArea.right;
        f.bottom = forms[i].ImageableArea.bottom;
        // Forms the description cannot print must not widen or narrow the range.
        if (!GetPaperFromForm(image, &f, nullptr)) continue;
        LONG fw = TenthsOfMm(f.width), fh = TenthsOfMm(f.height);
        if (smallest) {
            w = fw < w ? fw : w;
            h = fh < h ? fh : h;
        } else {
            w = fw > w ? fw : w;
            h = fh > h ? fh : h;
        }
    }
    // Width goes in the low word and length in the high word. Both are at most 0x7FFF, so neither
    // spills into the other.
    return DWORD(w) | DWORD(h) << 16;
}

DWORD GetBins(WORD* bins, const PrinterDescription* image)
{
    DescView v(image);
    const bool formSource = HasFormSource(image);
    DWORD n = 0;
    auto put = [&](WORD b) {
        if (bins) bins[n] = b;
        ++n;
    };
    // With a form source the list starts with that source and every tray follows. Without one, bin
    // 1 stands for the first tray, which the loop then skips: three trays give 1, 257, 258,
    // against 15, 256, 257, 258 with the form source.
    put(formSource ? WORD(kBinFormSource) : kBinOnlyOne);
    DWORD i = 0;
    for (DWORD op = FirstFeatureOption(v, v.KindFeature(kKindInputSlot)); op; op = v.Dword(op), ++i)
        if (formSource || i > 0) put(InputSlotBin(i));
    if (GetManualFeedInvocation(image, true)) put(WORD(kBinManual));
    return n;
}

DWORD GetBinNames(const PrinterDataRecord* record, WCHAR* names, const PrinterDescription* image)
{
    DescView v(image);
    const WORD language = record ? record->languageIndex : 0;
    DWORD n = 0;
    // Gives the place for the next name, or null when only counting; n therefore has to advance
    // whether or not a name was written.
    auto slot = [&]() { return names ? names + n * kBinNameChars : nullptr; };
    if (HasFormSource(image)) {
        if (WCHAR* s = slot()) TextName(language * 1000u + kAutoSelectText, s, kBinNameChars);
        ++n;
    }
    // Every tray is named, the first included, since the automatic entry above is added only with
    // a form source. Keep this order in step with GetBins, as callers pair names and bins by
    // position.
    for (DWORD op = FirstFeatureOption(v, v.KindFeature(kKindInputSlot)); op; op = v.Dword(op)) {
        OptionNode o = v.Option(op);
        if (WCHAR* s = slot()) OptionName(v, o, OptionStringId(v.Str(o.keyword)), language, s, kBinNameChars);
        ++n;
    }
    if (GetManualFeedInvocation(image, true)) {
        if (WCHAR* s = slot()) TextName(language * 1000u + kManualFeedText, s, kBinNameChars);
        ++n;
    }
    return n;
}

DWORD GetResolutions(LONG* pairs, const PrinterDescription* image)
{
    DescView v(image);
    DWORD n = 0;
    for (DWORD op = FirstFeatureOption(v, v.KindFeature(kKindResolution)); op; op = v.Dword(op)) {
        // The second DWORD of an option leads to the text that starts with its resolution. One
        // number serves both directions of the pair.
        DWORD dpi = LeadingNumber(v.Str(v.Dword(op + 4)));
        if (!dpi) continue;
        if (pairs) pairs[2 * n] = pairs[2 * n + 1] = LONG(dpi);
        ++n;
    }
    // The answer is never an empty list: with no readable resolution, the default one is reported
    // as the only entry.
    if (n == 0) {
        if (pairs) pairs[0] = pairs[1] = LONG(GetDefaultResolution(image));
        n = 1;
    }
    return n;
}

DWORD DeviceCapabilities(HANDLE printer, const WCHAR* deviceName, WORD code, void* output, const DEVMODEW* devmode)
{
    PrinterDescription* image = LoadDescriptionForPrinter(printer, true);
    if (!image) return kFail;
    // Releases the description on every return below, the failures included, so no branch may
    // release it itself.
    struct Release {
        PrinterDescription* image;
        ~Release() { ReleaseDescription(image); }
    } release{image};
    std::unique_ptr<DriverDevmode> dm(new (std::nothrow) DriverDevmode);
    if (!dm || !driver::ui::SetDefaultDevmode(dm.get(), deviceName, image, IsMetricCountry(), printer) ||
        !driver::ui::MergeDevmode(dm.get(), devmode, image, printer) || code < DC_FIELDS || code > DC_COPIES)
        return kFail;
    DWORD formCount = 0;
    Block forms;
    // All five codes fail when the printer has no forms, though only the two extent codes go on to
    // read them.
    if (code == DC_PAPERS || code == DC_PAPERSIZE || code == DC_MINEXTENT || code == DC_MAXEXTENT ||
        code == DC_PAPERNAMES) {
        forms = GetPrinterForms(printer, &formCount);
        if (!forms || !formCount) return kFail;
    }
    // The stored record only supplies the language of the names, so a counting call skips reading
    // it. The record is freed after the answer, which must not keep a pointer into it.
    auto withRecord = [&](auto&& answer) {
        PrinterDataRecord* record = output ? ReadStoredPrinterData(printer, image) : nullptr;
        DWORD n = answer(record);
        FreePrinterDataRecord(record);
        return n;
    };
    const DWORD caps = dm->PrivWord(kPrivCaps);
    switch (code) {
        case DC_FIELDS: return dm->Fields();
        case DC_PAPERS: return EnumPaperInfo(nullptr, image, nullptr, static_cast<WORD*>(output), nullptr, nullptr);
        case DC_PAPERSIZE:
            return EnumPaperInfo(nullptr, image, nullptr, nullptr, static_cast<LONG*>(output), dm->Private());
        case DC_MINEXTENT:
        case DC_MAXEXTENT:
            return GetPaperExtent(image, reinterpret_cast<const FORM_INFO_1W*>(forms.get()), formCount, code);
        case DC_BINS: return GetBins(static_cast<WORD*>(output), image);
        case DC_DUPLEX: return HasDuplexOptions(image) ? 1 : 0;
        case DC_SIZE: return dm->Word(kDmSize);
        case DC_EXTRA: return dm->Word(kDmDriverExtra);
        case DC_VERSION: return dm->Word(kDmSpecVersion);
        case DC_DRIVER: return dm->Word(kDmDriverVersion);
        case DC_BINNAMES:
            return withRecord([&](PrinterDataRecord* r) { return GetBinNames(r, static_cast<WCHAR*>(output), image); });
        case DC_ENUMRESOLUTIONS: return GetResolutions(static_cast<LONG*>(output), image);
        case DC_FILEDEPENDENCIES:
            if (output) *static_cast<WCHAR*>(output) = 0;
            return 0;
        case DC_TRUETYPE: return (dm->Fields() & DM_TTOPTION) ? 6 : 0;
        case DC_PAPERNAMES:
            return withRecord([&](PrinterDataRecord* r) {
                return EnumPaperInfo(r, image, static_cast<WCHAR*>(output), nullptr, nullptr, nullptr);
            });
        // The degrees by which landscape is turned from portrait.
        case DC_ORIENTATION: return (dm->PrivDword(kPrivFlags) & kPrivMinus90) ? 90 : 270;
        case DC_COPIES: return CopyLimit(WORD(caps), IsMakerPrintProcessor(printer));
        default: return kFail;
    }
}

}  // namespace quorvel::driver::ui
