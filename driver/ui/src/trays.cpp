// The printer sheet's trays: one item per tray of the description (and one
// for the manual feed) with the papers the constraints allow, the box that
// keeps a paper to one tray, the trays the installed options rule out, and
// the tray-form table the renderer reads.
#include "trays.h"

#include "ansi.h"
#include "context.h"
#include "doctree.h"
#include "entry.h"
#include "keyword_texts.h"
#include "sheet_items.h"
#include "printerdata_io.h"
#include "sheet_context.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/printer_data.h>
#include <quorvel/driver/description/queries.h>

#include <cstring>
#include <vector>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// Lets each tray of a printer be given a paper and turns the choices into a binary table kept in
// the printer's data. MakeTrayPaperList and MakeTrayChoiceType build the items;
// UpdateTrayAvailability takes the paper from trays the installed options forbid and ends in
// RefreshTrayItems, which settles the check boxes. LoadTrayFormSelections fills the selections
// from a table or from a default form, and SaveTrayFormTable writes them through
// BuildTrayFormTable. They share the item array at firstTrayItem, where the index is the tray
// number and choice 0 means no paper.
constexpr DWORD kIconNoPaper = 64000;
constexpr UINT kTextNoAssignment = 1002;
constexpr UINT kTextManualFeed = 1094;
constexpr UINT kTextTrayBox = 1306, kTextTrayBoxChecked = 1307;
// Numbers within one language block; TrayTextToId adds block × 1000 to reach the text of a given
// language.
constexpr UINT kTrayTexts[] = {1080, 1090, 1091, 1092, 1093, 1094, 1095, 1096, 1097,
                               1127, 1128, 1129, 1130, 1131, 1132, 1133, 1302};
constexpr WORD kLanguageBlocks = 12;

DWORD TraySlots(const SheetContext* c)
{
    DescView v(c->description);
    return CountFeatureOptions(v, v.KindFeature(kKindInputSlot));
}

// The InputSlot keyword of tray k, null for the manual-feed item.
const char* TrayKeyword(const SheetContext* c, int k)
{
    // The manual feed's index equals the slot count, so this bound is what gives it null.
    if (k < 0 || DWORD(k) >= TraySlots(c)) return nullptr;
    DescView v(c->description);
    const DWORD op = GetNthNode(v, FirstFeatureOption(v, v.KindFeature(kKindInputSlot)), DWORD(k));
    return op ? v.Str(v.Option(op).keyword) : nullptr;
}

// Null when there are no tray items, which callers have to test before indexing.
OPTITEM* Trays(const SheetContext* c) { return static_cast<OPTITEM*>(c->firstTrayItem); }

// Marks the item as changed only when the flag really changes, so repeated refreshes do not make
// the sheet library update items that stay the same.
void SetFlag(OPTITEM* item, DWORD flag, bool on)
{
    const DWORD flags = on ? item->Flags | flag : item->Flags & ~flag;
    if (flags != item->Flags) item->Flags = flags | OPTIF_CHANGED;
}

// A choice carries either its own string or a resource id; k must be below the type's choice
// count.
std::u16string ChoiceText(const OPTITEM& item, LONG_PTR k)
{
    const CPSUITEXT& t = item.pOptType->pOptParam[k].Text;
    return t.pText ? std::u16string(t.pText) : LoadText(t.id);
}

}  // namespace

// Gives the number without its language block, so names in different languages compare equal: a
// match on string 3091, block 2, returns 1091. Missing strings are skipped, and 0 means no match.
UINT TrayTextToId(const WCHAR* text)
{
    if (!text || !*text) return 0;
    const std::u16string_view wanted(text);
    for (WORD block = 0; block < kLanguageBlocks; ++block)
        for (UINT id : kTrayTexts) {
            const std::u16string t = LoadText(block * 1000u + id);
            if (!t.empty() && t == wanted) return id;
        }
    return 0;
}

// Tries the exact keyword first, then the manual feed's text, and last the text's number in any
// language. With 3 slots and 4 items, index 3 is the manual feed. Returns -1 when nothing fits.
int FindTrayItem(const SheetContext* c, const WCHAR* text)
{
    if (!text || !*text) return -1;
    const std::u16string_view wanted(text);
    const int trays = int(TraySlots(c));
    for (int k = 0; k < trays && k < c->trayItemCount; ++k)
        if (WidenBytes(TrayKeyword(c, k)) == wanted) return k;
    const bool manual = c->trayItemCount > trays;
    if (manual && wanted == LoadText(kTextManualFeed)) return trays;
    // A table written by name in any of our languages.
    const UINT id = TrayTextToId(text);
    if (!id) return -1;
    if (id == kTextManualFeed) return manual ? trays : -1;
    for (int k = 0; k < trays && k < c->trayItemCount; ++k)
        if (OptionStringId(TrayKeyword(c, k)) == id) return k;
    return -1;
}

BOOL MakeTrayPaperList(BuilderState* s, int tray, const WORD* templ)
{
    SheetContext* c = s->context;
    OPTITEM* item = nullptr;
    if (!AddOptionItem(s, templ, 0, &item, int(c->formCount + 1))) return FALSE;
    // On the counting pass there is no item yet; adding it to the count was all that was needed.
    if (!item) return TRUE;
    // Tray codes start at 256 and have to stay below 0x10000, from where user data is taken for a
    // feature's address.
    item->UserData = kCodeFirstTray + ULONG_PTR(tray);
    // The trays' names follow the automatic source, when there is one; the manual feed is the last.
    const bool formSource = DescView(c->description).Header().printerCaps & kCapsFormSource;
    const DWORD name = DWORD(tray) < TraySlots(c) ? DWORD(tray) + (formSource ? 1 : 0) : c->binCount - 1;
    item->Name = CpsuiText(c->binNames + name * kBinNameChars);
    return MakeTrayChoiceType(c, item, tray, c->LanguageIndex());
}

// The type must already hold formCount + 1 choices: choice 0 is "no assignment" and form k is
// choice k + 1. FALSE means the heap ran out.
BOOL MakeTrayChoiceType(SheetContext* c, OPTITEM* item, int tray, WORD language)
{
    DescView v(c->description);
    OPTTYPE* type = item->pOptType;
    // The list shows its choices sorted, but the selection still counts in array order, so the k +
    // 1 rule holds.
    type->Style = OTS_LBCB_SORT;
    OPTPARAM* p = type->pOptParam;
    p[0].Text = CpsuiTextId(language * 1000u + kTextNoAssignment);
    p[0].IconID = kIconNoPaper;
    const DWORD paper = v.KindFeature(kKindPaper);
    const DWORD list = paper ? paper : v.KindFeature(kKindPageSize);
    const WORD slotUi = KindUiIndex(c->description, kKindInputSlot);
    const WORD sizeUi = KindUiIndex(c->description, kKindPageSize);
    // The manual feed has no slot option to check constraints against, so all its papers stay on
    // offer.
    const bool constrained = DWORD(tray) < TraySlots(c) && slotUi != kNoFeature && sizeUi != kNoFeature;
    DWORD k = 0;
    for (DWORD op = FirstFeatureOption(v, list); op && k < c->formCount; op = v.Dword(op), ++k) {
        OPTPARAM& choice = p[k + 1];
        choice.Text = CpsuiText(HeapWideFromAnsi(v.Str(v.Option(op).keyword), c->heap));
        if (!choice.Text.pText) return FALSE;
        choice.IconID = FormIconId(c->formNames + k * kFormNameChars, language);
        const BYTE size = c->formPageSizes[k];
        if (constrained && size != kNoOption && IsConstrained(c->description, slotUi, WORD(tray), sizeUi, size))
            choice.Flags |= OPTPF_HIDE | OPTPF_OVERLAY_WARNING_ICON;
    }
    auto* box = static_cast<EXTCHKBOX*>(c->heap->Alloc(sizeof(EXTCHKBOX)));
    if (!box) return FALSE;
    *box = EXTCHKBOX{sizeof(EXTCHKBOX),
                     0,
                     CpsuiTextId(language * 1000u + kTextTrayBox),
                     CpsuiTextId(language * 1000u + kTextTrayBoxChecked),
                     CpsuiText(u" /"),
                     0};
    item->pExtChkBox = box;
    return TRUE;
}

// Keeps at most one checked box per paper. The tray just changed wins over the others; with -1 the
// earliest checked one does. For selections 2, 2, 3 with tray 1 just checked, tray 0 loses its
// box, and tray 2, alone with its paper, is checked and locked.
void RefreshTrayItems(SheetContext* c, int changed)
{
    OPTITEM* trays = Trays(c);
    const int n = c->trayItemCount;
    if (!trays) return;
    // This has to come before the main loop, which would otherwise favour an earlier tray over the
    // one just checked.
    if (changed >= 0 && changed < n && BoxChecked(trays[changed]) && trays[changed].Sel > 0)
        for (int j = 0; j < n; ++j)
            if (j != changed && trays[j].Sel == trays[changed].Sel) SetFlag(&trays[j], OPTIF_ECB_CHECKED, false);
    for (int i = 0; i < n; ++i) {
        OPTITEM& item = trays[i];
        if (item.Sel > 0) {
            int sharing = 0;
            bool earlierChecked = false;
            for (int j = 0; j < n; ++j) {
                if (trays[j].Sel != item.Sel) continue;
                ++sharing;
                if (j < i && BoxChecked(trays[j])) earlierChecked = true;
            }
            if (earlierChecked) SetFlag(&item, OPTIF_ECB_CHECKED, false);
            if (sharing == 1) {
                // The only tray with a paper has no rival, so its box is set and cannot be
                // cleared.
                SetFlag(&item, OPTIF_ECB_CHECKED, true);
                SetFlag(&item, OPTIF_EXT_DISABLED, true);
            } else {
                SetFlag(&item, OPTIF_EXT_DISABLED, false);
            }
        } else {
            SetFlag(&item, OPTIF_ECB_CHECKED, false);
            SetFlag(&item, OPTIF_EXT_DISABLED, true);
        }
        // Comes last, because the branches above may have enabled the box.
        if (!c->updatePermission) SetFlag(&item, OPTIF_EXT_DISABLED, true);
    }
}

void UpdateTrayAvailability(SheetContext* c)
{
    OPTITEM* trays = Trays(c);
    if (!trays) return;
    const PrinterDescription* image = c->description;
    const DescriptionHeader h = DescView(image).Header();
    const PrinterDataRecord record = c->Record();
    const WORD slotUi = KindUiIndex(image, kKindInputSlot);
    const int trayCount = int(TraySlots(c));
    for (int k = 0; k < trayCount && k < c->trayItemCount; ++k) {
        bool forbidden = false;
        // Installable features follow the ordinary ones in UI order: with 10 ordinary features,
        // the one at j = 2 has index 12. The first selection that rules the tray out ends the
        // search.
        for (WORD j = 0; j < h.installableFeatureCount && j < 64 && slotUi != kNoFeature && !forbidden; ++j)
            forbidden = IsConstrained(image, WORD(h.uiFeatureCount + j), record.selections[j], slotUi, WORD(k));
        OPTITEM& item = trays[k];
        if (forbidden) {
            SetFlag(&item, OPTIF_DISABLED, true);
            if (item.Sel != 0) {
                item.Sel = 0;
                item.Flags |= OPTIF_CHANGED;
            }
            SetFlag(&item, OPTIF_ECB_CHECKED, false);
        } else {
            // Only the item is enabled again; a paper taken away earlier is not put back.
            SetFlag(&item, OPTIF_DISABLED, false);
        }
    }
    // A tray that lost its paper may leave another as the only one with it, so the boxes are
    // worked out anew.
    RefreshTrayItems(c, -1);
}

void LoadTrayFormSelections(SheetContext* c, const BYTE* table)
{
    OPTITEM* trays = Trays(c);
    if (!trays) return;
    // Refuses disabled trays, choice 0, numbers past the list and papers ruled out for the tray;
    // the selection then stays as it was.
    auto take = [&](OPTITEM& item, LONG_PTR k) {
        if ((item.Flags & OPTIF_DISABLED) || k < 1 || k >= item.pOptType->Count) return false;
        if (item.pOptType->pOptParam[k].Flags & OPTPF_OVERLAY_WARNING_ICON) return false;
        item.Sel = k;
        return true;
    };
    if (table) {
        const WCHAR *tray, *paper, *printerForm;
        WORD flag = 0;
        for (const BYTE* at = table; at && LoadWord(at) != 0;) {
            at = NextTrayFormEntry(at, &tray, &paper, &printerForm, &flag);
            const int k = FindTrayItem(c, tray);
            // An entry for a tray this printer does not have is passed over, and the rest are
            // still read.
            if (k < 0) continue;
            OPTITEM& item = trays[k];
            for (LONG_PTR choice = 1; choice < item.pOptType->Count; ++choice)
                if (ChoiceText(item, choice) == std::u16string_view(paper ? paper : u"")) {
                    // The stored box counts only if the paper was accepted.
                    if (take(item, choice) && flag) item.Flags |= OPTIF_ECB_CHECKED;
                    break;
                }
        }
        return;
    }
    // Choice 0 is "no assignment", so form index 4 becomes choice 5.
    const LONG_PTR paper = LONG_PTR(FindFormIndex(c, GetDefaultFormName(IsMetricCountry()))) + 1;
    for (int k = 0; k < c->trayItemCount; ++k) take(trays[k], paper);
    // Without the right to change the printer the defaults are only shown, not stored.
    if (!c->updatePermission) return;
    RefreshTrayItems(c, -1);  // the boxes as the table will say them
    SaveTrayFormTable(c);
}

// With a null buffer it only measures; the offset advances the same way in both cases, so the
// sizes agree. The layout is a size word, then tray, paper, an empty string and the box word for
// each entry, then a zero word. "Upper" with "A4" takes 12 + 6 + 2 + 2 bytes, 26 in all with the
// size and end words.
DWORD BuildTrayFormTable(const SheetContext* c, BYTE* buffer)
{
    const OPTITEM* trays = Trays(c);
    DWORD at = 2;
    auto put = [&](std::u16string_view s) {
        for (char16_t ch : s) {
            if (buffer) StoreWord(buffer + at, ch);
            at += 2;
        }
        if (buffer) StoreWord(buffer + at, 0);
        at += 2;
    };
    for (int k = 0; trays && k < c->trayItemCount; ++k) {
        const OPTITEM& item = trays[k];
        if (item.Sel <= 0 || (item.Flags & OPTIF_DISABLED)) continue;
        // The tray's own keyword, never an empty name: the renderer finds it by that.
        const char* keyword = TrayKeyword(c, k);
        put(keyword ? WidenBytes(keyword) : LoadText(kTextManualFeed));
        put(ChoiceText(item, item.Sel));
        put(u"");
        if (buffer) StoreWord(buffer + at, BoxChecked(item) ? 1 : 0);
        at += 2;
    }
    if (buffer) StoreWord(buffer + at, 0);
    at += 2;
    if (buffer) StoreWord(buffer, WORD(at));
    return at;
}

bool SaveTrayFormTable(SheetContext* c)
{
    const DWORD size = BuildTrayFormTable(c, nullptr);
    // The table's first word holds its size, so a larger one could not be described.
    if (size > 0xFFFF) return false;
    std::vector<BYTE> table(size);
    if (BuildTrayFormTable(c, table.data()) != size) return false;
    StoreWord(table.data(), WORD(size));
    // The size and the table are two values: a failure between them puts the old pair back.
    DWORD oldSize = 0;
    // Read before the write replaces it; null here leads to deleting both values if the write
    // fails.
    BYTE* old = ReadPrinterDataValue(c->printer, &oldSize, kPairTrayForm);
    const bool written = WriteTrayFormTable(c->printer, table.data(), size);
    if (!written) {
        if (old) {
            WriteTrayFormTable(c->printer, old, oldSize);
        } else {
            DeletePrinterDataW(c->printer, u"TrayFormSize");
            DeletePrinterDataW(c->printer, u"TrayFormTable");
        }
    }
    FreePrinterDataValue(old);
    // False even when the old pair was put back, since the new table was not stored.
    return written;
}

}  // namespace quorvel::driver::ui
