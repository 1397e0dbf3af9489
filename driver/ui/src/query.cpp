// Whether a job's devmode can print on the printer, the reasons' formatter,
// and the mapping of the public devmode fields onto the option selections.
#include "query.h"

#include "ansi.h"
#include "loaded_description.h"
#include "caps.h"
#include "user_devmode.h"
#include "entry.h"
#include "keyword_texts.h"
#include "printerdata_io.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// String ids of the refusal texts, which LoadText turns into the text put in the caller's error
// buffer.
enum : UINT {
    kTextInvalidResolution = 1043,
    kTextDevmodeRefused = 1047,
    kTextPaperNotSupported = 1048,
    kTextPaperNotFound = 1049,
    kTextConflict = 1054,
    kTextNoDescription = 1055,
    kTextNoMemory = 1056,
    kTextNotInTray = 1057,
    kTextBadCustomSize = 1058,
};
constexpr size_t kMaxLoadedText = 256;

// The UI index of a feature of a predefined kind, or kNoFeature.
WORD UiIndexOfKind(const DescView& v, int kind)
{
    // KindFeature gives an offset into the description, with 0 for a kind it does not have. The
    // index is found by walking the feature chain until that offset turns up.
    DWORD target = v.KindFeature(kind);
    if (!target) return kNoFeature;
    DescriptionHeader h = v.Header();
    WORD i = 0;
    // The first DWORD of a feature node is the offset of the next one and 0 ends the chain. The
    // count also bounds the walk, so a feature beyond the UI features yields kNoFeature.
    for (DWORD f = h.firstFeature; f && i < h.uiFeatureCount; f = v.Dword(f), ++i)
        if (f == target) return i;
    return kNoFeature;
}

BYTE OptionIndexByKeyword(const DescView& v, int kind, const char* keyword)
{
    int index = -1;
    DWORD f = v.KindFeature(kind);
    // Selections are single bytes, so an index above 254 is treated as no option, like a missing
    // feature or an unknown keyword.
    if (!f || !FindNodeIndexByKeyword(v, FirstFeatureOption(v, f), keyword, &index) || index < 0 || index > 254)
        return kNoOption;
    return BYTE(index);
}

// The tray of a bin is named in the table by its keyword or by the block-0
// text of that keyword.
bool SameTray(const WCHAR* tray, const char* keyword)
{
    std::u16string_view name(tray);
    if (name == WidenBytes(keyword)) return true;
    // An id of 0 means the keyword has no text, and then only the keyword itself can match.
    UINT id = OptionStringId(keyword);
    return id && name == LoadText(id);
}

// Bounded output that can also measure. With room for 4 characters and counting on, "abcdef"
// stores "abc", written() is 3 and needed() is 7 with the terminator. With counting off, Put
// returns false at the "d" and formatting stops there.
class Writer {
public:
    Writer(WCHAR* buffer, DWORD size, bool counting) : buffer_(buffer), size_(size), counting_(counting) {}
    bool Put(WCHAR c)
    {
        // One place is held back for the terminator, so written_ stays below size_ and Finish can
        // store the zero without a further check. A null buffer stores nothing.
        if (buffer_ && written_ + 1 < size_) {
            buffer_[written_++] = c;
        } else if (!counting_) {
            return false;
        }
        ++needed_;
        return true;
    }
    bool Put(std::u16string_view s)
    {
        for (WCHAR c : s)
            if (!Put(c)) return false;
        return true;
    }
    void Finish()
    {
        if (buffer_ && size_) buffer_[written_] = 0;
    }
    DWORD written() const { return written_; }
    // One more than the characters counted, for the terminator.
    DWORD needed() const { return needed_ + 1; }

private:
    WCHAR* buffer_;
    DWORD size_;
    bool counting_;
    DWORD written_ = 0;
    DWORD needed_ = 0;
};

DWORD FormatErrorTextV(WCHAR* buffer, DWORD size, DWORD* needed, const WCHAR* format, va_list args)
{
    // Passing a needed pointer is what turns counting on: the whole format is then walked even
    // when the buffer is full or null, so the caller learns the full size.
    Writer out(buffer, size, needed != nullptr);
    for (const WCHAR* p = format; p && *p; ++p) {
        bool more = true;
        if (*p != '%') {
            more = out.Put(*p);
        } else if (!*++p) {
            // A lone percent sign at the end of the format is dropped.
            break;
        } else if (*p == '!') {
            UINT id = va_arg(args, UINT);
            std::u16string text = LoadText(id);
            // A loaded text is cut to 256 characters before it is written or counted, and an id
            // without a text prints as one space.
            if (text.size() > kMaxLoadedText) text.resize(kMaxLoadedText);
            more = HasText(id) ? out.Put(text) : out.Put(u' ');
        } else if (*p == 's') {
            const WCHAR* s = va_arg(args, const WCHAR*);
            // A null string prints as one space rather than being read.
            more = s ? out.Put(std::u16string_view(s)) : out.Put(u' ');
        } else if (*p == 'd' || *p == 'u' || *p == 'x' || *p == 'X') {
            LONG v = va_arg(args, LONG);
            char digits[24];
            const char* f = *p == 'd' ? "%ld" : *p == 'u' ? "%lu" : *p == 'x' ? "%lx" : "%lX";
            // The unsigned forms go through DWORD first. Where long has 64 bits, -1 under %x would
            // otherwise print sixteen f's instead of eight.
            if (*p == 'd')
                std::snprintf(digits, sizeof digits, f, long(v));
            else
                std::snprintf(digits, sizeof digits, f, static_cast<unsigned long>(static_cast<DWORD>(v)));
            more = out.Put(WidenBytes(digits));
        } else if (*p == 'c') {
            // A character is read as a DWORD because variadic arguments narrower than int are
            // promoted; only its low 16 bits are used.
            more = out.Put(WCHAR(va_arg(args, DWORD) & 0xFFFF));
        } else {
            // Any other character after the percent sign prints as itself and takes no argument,
            // so "%%" gives one percent sign.
            more = out.Put(*p);
        }
        if (!more) break;
    }
    out.Finish();
    if (needed) *needed = out.needed();
    return out.written();
}

// A null text pointer is given size 0, so nothing is written, but cchNeeded still receives the
// size the reason would take.
void Refuse(DEVQUERYPRINT_INFO* info, UINT id)
{
    FormatErrorText(info->pszErrorStr, info->pszErrorStr ? info->cchErrorStr : 0, &info->cchNeeded, u"%!", id);
}

void RefuseNotInTray(DEVQUERYPRINT_INFO* info, const WCHAR* form, const WCHAR* tray)
{
    // The names are filled in first and the finished text is passed as an argument of "%s". A
    // percent sign in a form or tray name is therefore printed and not taken as a format code.
    const std::u16string text = FillMarkers(LoadText(kTextNotInTray), u"%s", {form ? form : u"", tray ? tray : u""});
    FormatErrorText(info->pszErrorStr, info->pszErrorStr ? info->cchErrorStr : 0, &info->cchNeeded, u"%s",
                    text.c_str());
}

// The job's own print quality when it sets one inside its public part, else 0.
SHORT JobPrintQuality(const DEVMODEW* dm)
{
    // The field must lie wholly within dmSize, since a devmode with a shorter public part ends
    // before it. The flag alone is not enough.
    if (dm->dmSize < kDmPrintQuality + 2 || !(dm->dmFields & DM_PRINTQUALITY)) return 0;
    return dm->dmPrintQuality;
}

}  // namespace

// Returns the characters stored, without the terminator. The arguments must match the format in
// number and type, as nothing here can check them.
DWORD FormatErrorText(WCHAR* buffer, DWORD size, DWORD* needed, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    DWORD n = FormatErrorTextV(buffer, size, needed, format, args);
    va_end(args);
    return n;
}

// Only features whose bit is in the mask are touched. A value without a matching option becomes
// kNoOption rather than keeping the old selection, and its feature still counts as the last one
// set.
WORD MapPublicFieldsToSelections(DriverDevmode* dm, DWORD mask, const PrinterDescription* image)
{
    DescView v(image);
    BYTE* sel = dm->Private() + kPrivSelections;
    WORD last = kNoFeature;
    auto feature = [&](int kind) {
        WORD i = UiIndexOfKind(v, kind);
        // The selections are used up to index 63, so a feature further on is treated as absent and
        // does not become the last one.
        if (i != kNoFeature && i < 64) last = i;
        return i < 64 ? i : kNoFeature;
    };
    if (mask & DM_COLLATE) {
        if (WORD i = feature(kKindCollate); i != kNoFeature)
            sel[i] = OptionIndexByKeyword(v, kKindCollate, dm->Short(kDmCollate) == 1 ? "True" : "False");
    }
    if (mask & DM_DUPLEX) {
        if (WORD i = feature(kKindDuplex); i != kNoFeature)
            sel[i] = OptionIndexByKeyword(v, kKindDuplex, DuplexOptionKeyword(dm->Short(kDmDuplex)));
    }
    if (mask & DM_PRINTQUALITY) {
        if (WORD i = feature(kKindResolution); i != kNoFeature) {
            // Set before the search, so a print quality that matches no option leaves no stale
            // selection behind.
            sel[i] = kNoOption;
            BYTE position = 0;
            for (DWORD op = FirstFeatureOption(v, v.KindFeature(kKindResolution)); op; op = v.Dword(op)) {
                const char* k = v.Str(v.Dword(op + 4));
                DWORD dpi = 0;
                // Only the leading digits of the keyword count: "600dpi" and "600x300dpi" both
                // give 600.
                for (; k && *k >= '0' && *k <= '9'; ++k) dpi = dpi * 10 + DWORD(*k - '0');
                if (!dpi) continue;
                if (SHORT(dpi) == dm->Short(kDmPrintQuality)) {
                    sel[i] = position;
                    break;
                }
                if (++position == kNoOption) break;
            }
        }
    }
    if (mask & DM_FORMNAME) {
        if (WORD i = feature(kKindPageSize); i != kNoFeature) {
            // The form name field is 64 bytes, 32 characters, and may fill them without a
            // terminator. The 33rd element stays zero and ends the string.
            WCHAR wide[33] = {};
            std::memcpy(wide, dm->raw + kDmFormName, 64);
            char name[33] = {};
            WideToAnsi(name, wide, 33);
            int index = -1;
            DWORD op = FindOptionByName(v, FirstFeatureOption(v, v.KindFeature(kKindPageSize)), name, &index);
            sel[i] = op && index >= 0 && index < 255 ? BYTE(index) : kNoOption;
        }
    }
    if (mask & DM_DEFAULTSOURCE) {
        if (WORD i = feature(kKindInputSlot); i != kNoFeature) {
            // Slots outside 0 to 254 do not fit a selection byte and become kNoOption.
            int slot = BinToInputSlot(image, dm->Short(kDmDefaultSource));
            sel[i] = slot >= 0 && slot < 255 ? BYTE(slot) : kNoOption;
        }
    }
    return last;
}

void MarkPublicFeatures(const PrinterDescription* image, BYTE* selections)
{
    DescView v(image);
    // These are the five kinds that MapPublicFieldsToSelections handles, so a kind added to one
    // function belongs in the other too.
    for (int kind : {kKindCollate, kKindDuplex, kKindResolution, kKindPageSize, kKindInputSlot}) {
        WORD i = UiIndexOfKind(v, kind);
        if (i != kNoFeature && i < 64) selections[i] = kNoOption;
    }
}

// The paper comes from a fresh copy of the job's devmode, while the paper source comes from the
// merged one. On refusal the reason is already in the info, so the caller only has to return
// FALSE.
BOOL CheckFormInTray(DEVQUERYPRINT_INFO* info, const PrinterDescription* image, const DriverDevmode& merged)
{
    // The job's paper, read from a copy: the caller's devmode is not ours to
    // write, and a short private part must not be read past.
    std::unique_ptr<DriverDevmode> job(new (std::nothrow) DriverDevmode);
    // The copy holds the printer's defaults before the job's devmode is converted into it. A
    // failed allocation and a failed default are reported with the same text.
    if (!job || !driver::ui::SetDefaultDevmode(job.get(), nullptr, image, IsMetricCountry(), info->hPrinter)) {
        Refuse(info, kTextNoMemory);
        return FALSE;
    }
    ConvertDevmode(reinterpret_cast<const BYTE*>(info->pDevMode), CallerDevmodeBytes(info->pDevMode), job->raw,
                   kDriverDevmodeSize);
    FormRecord form{};
    UINT reason = 0;
    // Result 2 refuses the job at once, result 1 passes only if the description can supply the
    // form, and any other result goes on to the tray checks.
    switch (GetPaperFromDevmode(job.get(), &form, image)) {
        case 2: reason = kTextPaperNotFound; break;
        case 1:
            if (!GetPaperFromForm(image, &form, nullptr)) reason = kTextBadCustomSize;
            break;
        default: {
            const SHORT source = merged.Short(kDmDefaultSource);
            // With no source named, or with the form deciding the source, it is enough that some
            // tray in the table holds the form.
            if (!(merged.Fields() & DM_DEFAULTSOURCE) || source == kBinFormSource) {
                const BYTE* table = ReadTrayFormTable(info->hPrinter);
                // Without a table there is nothing to check against, and the form is accepted.
                if (!table) break;
                bool found = false;
                const WCHAR *tray, *name, *printerForm;
                WORD flag;
                // A zero word ends the table. NextTrayFormEntry fills in the entry's names and
                // returns the start of the next one.
                for (const BYTE* p = table; LoadWord(p) != 0;) {
                    p = NextTrayFormEntry(p, &tray, &name, &printerForm, &flag);
                    if (std::u16string_view(name) == std::u16string_view(form.name)) found = true;
                }
                FreeTrayFormTable(table);
                if (!found) {
                    RefuseNotInTray(info, form.name, u"");
                    return FALSE;
                }
            } else if (source == kBinManual || source == kBinEnvManual) {
                // Manual feeding has no tray to look up, so the question is only whether the
                // description can supply the form.
                if (!GetPaperFromForm(image, &form, nullptr)) reason = kTextPaperNotSupported;
            } else if (const BYTE* table = ReadTrayFormTable(info->hPrinter)) {
                // The tray the bin stands for holds the form, or has no entry.
                DescView v(image);
                int slot = BinToInputSlot(image, source);
                const char* keyword = nullptr;
                // If the bin maps to no slot or the slot has no option, keyword stays null, the
                // loop below does not run and the job passes this check.
                if (slot >= 0) {
                    DWORD op = GetNthNode(v, FirstFeatureOption(v, v.KindFeature(kKindInputSlot)), DWORD(slot));
                    keyword = op ? v.Str(v.Dword(op + 4)) : nullptr;
                }
                bool listed = false, holds = false;
                std::u16string trayName;
                const WCHAR *tray, *name, *printerForm;
                WORD flag;
                for (const BYTE* p = table; keyword && LoadWord(p) != 0;) {
                    p = NextTrayFormEntry(p, &tray, &name, &printerForm, &flag);
                    if (SameTray(tray, keyword)) {
                        listed = true;
                        // Copied because the refusal needs the tray's name after the table has
                        // been freed.
                        trayName = tray;
                        if (std::u16string_view(name) == std::u16string_view(form.name)) holds = true;
                    }
                }
                FreeTrayFormTable(table);
                // One tray may have several entries, so the decision waits until all have been
                // seen. A tray that is not listed is not held against the job.
                if (listed && !holds) {
                    RefuseNotInTray(info, form.name, trayName.c_str());
                    return FALSE;
                }
            } else if (Block printerInfo = GetPrinterInfo(info->hPrinter, 2)) {
                auto* p = reinterpret_cast<const PRINTER_INFO_2W*>(printerInfo.get());
                // With no tray-form table, the paper size in the printer's own devmode stands in
                // for what is loaded. If the printer information or its devmode is missing, the
                // form is accepted.
                if (p->pDevMode && p->pDevMode->dmPaperSize != job->Short(kDmPaperSize)) {
                    RefuseNotInTray(info, form.name, u"");
                    return FALSE;
                }
            }
        }
    }
    if (reason) {
        Refuse(info, reason);
        return FALSE;
    }
    return TRUE;
}

BOOL CheckConstraints(DEVQUERYPRINT_INFO* info, const PrinterDescription* image, DriverDevmode* merged)
{
    PrinterDataRecord* record = ReadStoredPrinterData(info->hPrinter, image);
    // Without the stored record the installed options are unknown, and the job is not refused for
    // that.
    if (!record) return TRUE;
    // Brings the private selections in line with the public fields before they are tested. This
    // writes to the merged devmode, which is why it is not const here.
    MapPublicFieldsToSelections(merged, merged->Fields(), image);
    const BYTE* sel = merged->Private() + kPrivSelections;
    WORD count = DescView(image).Header().uiFeatureCount;
    BOOL ok = TRUE;
    for (WORD i = 0; i < count && i < 64 && ok; ++i)
        if (FindConflict(image, record->selections, sel, i, sel[i])) ok = FALSE;
    FreePrinterDataRecord(record);
    return ok;
}

BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // No devmode means the job asks for nothing special, so it can print, and no description is
    // loaded.
    if (!info->pDevMode) return TRUE;
    PrinterDescription* image = LoadDescriptionForPrinter(info->hPrinter, true);
    if (!image) {
        Refuse(info, kTextNoDescription);
        return FALSE;
    }
    // Releases the description on every return below, including the early ones.
    struct Release {
        PrinterDescription* image;
        ~Release() { ReleaseDescription(image); }
    } release{image};
    std::unique_ptr<DriverDevmode> dm(new (std::nothrow) DriverDevmode);
    if (!dm) {
        Refuse(info, kTextNoMemory);
        return FALSE;
    }
    UINT reason = 0;
    if (!driver::ui::SetDefaultDevmode(dm.get(), nullptr, image, IsMetricCountry(), info->hPrinter) ||
        !driver::ui::MergeDevmode(dm.get(), info->pDevMode, image, info->hPrinter)) {
        reason = kTextDevmodeRefused;
    } else {
        // CheckFormInTray has already written its own reason, so this returns directly instead of
        // going through the common refusal at the end.
        if (!CheckFormInTray(info, image, *dm)) return FALSE;
        if (!CheckConstraints(info, image, dm.get())) reason = kTextConflict;
        // The merge has already put the default in place of an unlisted
        // resolution: the job's own value is the one to test.
        const SHORT quality = JobPrintQuality(info->pDevMode);
        // Only positive values are resolutions in dots per inch; the negative ones are the
        // standard draft-to-high codes and are not tested. A conflict found above takes
        // precedence, and the default resolution passes even without an option of its own.
        if (!reason && quality > 0 && !FindResolutionOption(image, DWORD(quality)) &&
            DWORD(quality) != GetDefaultResolution(image))
            reason = kTextInvalidResolution;
    }
    if (!reason) return TRUE;
    Refuse(info, reason);
    return FALSE;
}

}  // namespace quorvel::driver::ui
