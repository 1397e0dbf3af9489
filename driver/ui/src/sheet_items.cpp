// The option set both sheets show: the context's tables, the two passes of a
// tree builder (count, then fill), the item builders, the text rule, and the
// property-sheet library bound by name.
#include "sheet_items.h"

#include "caps.h"
#include "entry.h"
#include "cpsui_loaders.h"
#include "printerdata_io.h"
#include "sheet_context.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/ui/codes.h>

#include <climits>
#include <cstring>

namespace quorvel::driver::ui {

using namespace description;

namespace {

constexpr DWORD kCallerNameId = 64717;
constexpr DWORD kSheetIconId = 64062;
constexpr WORD kCallerVersion = 0x40A;
constexpr DWORD kCpsuiStringFirst = 64700;  // ids from here on are the sheet library's
// Counts the terminator, so a text has at most 63 characters. Buffers passed to LoadItemText must
// have this size.
constexpr DWORD kItemTextChars = 64;

// The value tables' kinds, in the context's order.
constexpr int kFirstValueKind = kKindMediaType;
constexpr int kLastValueKind = kKindGraphicsMode;

// Template fields.
enum : int { kTName, kTLevel, kTPubId, kTCode, kTHelp, kTCount, kTType, kTPairs };

// The paper list the form table follows: the Paper feature, else PageSize.
DWORD PaperList(const DescView& v)
{
    DWORD paper = v.KindFeature(kKindPaper);
    return paper ? paper : v.KindFeature(kKindPageSize);
}

// Skips leading blanks, takes one sign and stops at the first character that is no digit: " -12x"
// gives -12. Null or text without digits gives 0.
LONG ParseSignedDecimal(const char* text)
{
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    long long n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        n = n * 10 + (*text - '0');
        if (n > (long long)INT_MAX + 1) n = (long long)INT_MAX + 1;  // saturates
    }
    // The loop holds n at 2147483648 at most. With a minus sign that becomes INT_MIN without a
    // cast of an out-of-range number; without one it becomes INT_MAX.
    if (negative) return n > (long long)INT_MAX ? INT_MIN : LONG(-n);
    return n > INT_MAX ? INT_MAX : LONG(n);
}

// The returned form and the strings it points to lie in the block moved to *keep, so they last
// just as long as the caller holds it. On failure *keep is not changed.
FORM_INFO_1W* FormByName(HANDLE printer, const WCHAR* name, Block* keep)
{
    DWORD needed = 0;
    // The sizing call is meant to fail with ERROR_INSUFFICIENT_BUFFER; any other outcome counts as
    // no such form.
    if (GetFormW(printer, name, 1, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || !needed)
        return nullptr;
    Block block(static_cast<BYTE*>(std::calloc(1, needed)));
    if (!block || !GetFormW(printer, name, 1, block.get(), needed, &needed)) return nullptr;
    *keep = std::move(block);
    return reinterpret_cast<FORM_INFO_1W*>(keep->get());
}

}  // namespace

// A language-relative value has its marker masked off and is moved into the language's block, so
// an offset of 110 in language 2 gives 2110. Other values are absolute ids and pass through.
DWORD TemplateId(WORD value, WORD language)
{
    if (value >= kLanguageRelative && value < kLanguageRelative + 1000 * 10)
        return language * 1000u + (value & ~kLanguageRelative);
    return value;
}

// The index is the feature's position in the description's linked list, counted from 0. Features
// past the header's UI count, or past the first 64, get kNoFeature, as does offset 0.
WORD FeatureUiIndex(const PrinterDescription* image, DWORD feature)
{
    if (!feature) return kNoFeature;
    DescView v(image);
    DescriptionHeader h = v.Header();
    WORD i = 0;
    for (DWORD f = h.firstFeature; f && i < h.uiFeatureCount && i < 64; f = v.Dword(f), ++i)
        if (f == feature) return i;
    return kNoFeature;
}

WORD KindUiIndex(const PrinterDescription* image, int kind)
{
    return FeatureUiIndex(image, DescView(image).KindFeature(kind));
}

// UserData is either a small code, as AddOptionItem stores from the template, or the address of a
// feature inside the loaded description. An address is turned back into its offset; 0 means the
// item stands for no feature.
DWORD ItemFeature(const SheetContext* c, const OPTITEM& item)
{
    if (item.UserData < kFeatureUserData) return 0;
    DescView v(c->description);
    const auto base = reinterpret_cast<ULONG_PTR>(v.base);
    // The base itself is refused too, because offset 0 means "no feature" everywhere in these
    // lists.
    if (item.UserData <= base || item.UserData >= base + v.size) return 0;
    return DWORD(item.UserData - base);
}

// With null values it just counts. Otherwise the array needs room for every option that has a
// keyword, since nothing here checks its size.
DWORD GetFeatureOptionValues(LONG* values, const PrinterDescription* image, DWORD feature)
{
    if (!feature) return 0;
    DescView v(image);
    DWORD n = 0;
    for (DWORD op = FirstFeatureOption(v, feature); op; op = v.Dword(op)) {
        OptionNode o = v.Option(op);
        // Skipped options leave no gap, so a value's index can be lower than its option's position
        // in the list.
        if (!o.keyword) continue;
        if (values) values[n] = ParseSignedDecimal(v.Str(o.invocation));
        ++n;
    }
    return n;
}

// The array stays the property of the context's arena and must not be freed by the caller.
const LONG* FeatureValues(const SheetContext* c, int kind, DWORD* count)
{
    if (kind < kFirstValueKind || kind > kLastValueKind) {
        *count = 0;
        return nullptr;
    }
    *count = c->valueCounts[kind - kFirstValueKind];
    return c->values[kind - kFirstValueKind];
}

// A count of 0 still reserves one parameter. Null therefore means that the heap is exhausted, and
// pOptParam has not been set.
OPTPARAM* InitOptionType(OPTTYPE* type, BYTE kind, WORD count, Arena* heap)
{
    type->cbSize = sizeof(OPTTYPE);
    type->Type = kind;
    type->Count = count;
    auto* params = static_cast<OPTPARAM*>(heap->Alloc(sizeof(OPTPARAM) * (count ? count : 1)));
    if (!params) return nullptr;
    for (WORD i = 0; i < count; ++i) params[i].cbSize = sizeof(OPTPARAM);
    type->pOptParam = params;
    return params;
}

// Serves both passes of a builder. A null nextItem means counting: the totals grow, nothing is
// written and *made stays null, so builders must test it before use. A negative `choices` takes
// the template's own count.
BOOL AddOptionItem(BuilderState* s, const WORD* t, LONG_PTR selection, OPTITEM** made, int choices)
{
    if (made) *made = nullptr;
    const WORD count = choices >= 0 ? WORD(choices) : t[kTCount];
    if (!s->nextItem) {
        ++s->itemCount;
        ++s->typeCount;
        return TRUE;
    }
    SheetContext* c = s->context;
    if (s->itemCount >= s->itemLimit || s->typeCount >= s->typeLimit) return FALSE;  // more than it counted
    OPTITEM* item = s->nextItem;
    OPTTYPE* type = s->nextType;
    const WORD language = c->LanguageIndex();
    OPTPARAM* params = InitOptionType(type, BYTE(t[kTType]), count, c->heap);
    if (!params) return FALSE;
    // Fills the smaller of the two counts. With 2 template pairs and 5 choices, the last 3
    // parameters have just their cbSize and are left for the builder to complete.
    for (int i = 0; i < t[kTCount] && i < count; ++i) {
        params[i].Text = CpsuiTextId(TemplateId(t[kTPairs + 2 * i], language));
        params[i].IconID = t[kTPairs + 2 * i + 1];
    }
    item->cbSize = sizeof(OPTITEM);
    item->Flags |= OPTIF_CALLBACK;
    item->Name = CpsuiTextId(TemplateId(t[kTName], language));
    item->Level = BYTE(t[kTLevel]);
    item->DMPubID = BYTE(t[kTPubId]);
    item->UserData = t[kTCode];
    item->HelpIndex = TemplateId(t[kTHelp], language);
    item->Sel = selection;
    item->pOptType = type;
    ++s->nextItem;
    ++s->nextType;
    ++s->itemCount;
    ++s->typeCount;
    if (made) *made = item;
    return TRUE;
}

// A header has no OPTTYPE, so it raises itemCount but not typeCount; its pOptType stays null from
// the zero-filled heap.
BOOL AddHeaderItem(BuilderState* s, DWORD nameId, DWORD iconId, DWORD helpIndex, OPTITEM** made)
{
    if (made) *made = nullptr;
    if (!s->nextItem) {
        ++s->itemCount;
        return TRUE;
    }
    if (s->itemCount >= s->itemLimit) return FALSE;
    OPTITEM* item = s->nextItem++;
    item->cbSize = sizeof(OPTITEM);
    item->Level = 1;
    item->Name = CpsuiTextId(nameId);
    // For an item without an OPTTYPE the sheet library reads Sel as the icon, not as a selection.
    item->Sel = LONG_PTR(iconId);
    item->HelpIndex = helpIndex;
    ++s->itemCount;
    if (made) *made = item;
    return TRUE;
}

// Fills the context's tables first, because a builder may read them, then runs the builder twice
// around the allocation of its arrays. Any failure returns null; tables already made stay in the
// context and their memory goes with the arena.
COMPROPSHEETUI* BuildOptionSheet(SheetContext* c, DWORD dialogPages, TreeBuilder builder)
{
    Arena* heap = c->heap;
    const PrinterDescription* image = c->description;
    DescView v(image);
    {
        DWORD forms = 0;
        // The list is fetched just as a test and released at the end of this block: a printer that
        // reports no forms gets no sheet.
        Block list = GetPrinterForms(c->printer, &forms);
        if (!list || !forms) return nullptr;
    }
    const PrinterDataRecord record = c->Record();
    // Called without arrays to count, then again below to fill them. The bins and resolutions
    // follow the same two steps.
    c->formCount = EnumPaperInfo(&record, image, nullptr, nullptr, nullptr, nullptr);
    if (c->formCount) {
        c->formNames = static_cast<WCHAR*>(heap->Alloc(c->formCount * kFormNameChars * sizeof(WCHAR)));
        c->paperNumbers = static_cast<WORD*>(heap->Alloc(c->formCount * sizeof(WORD)));
        c->formPageSizes = static_cast<BYTE*>(heap->Alloc(c->formCount));
        if (!c->formNames || !c->paperNumbers || !c->formPageSizes) return nullptr;
        EnumPaperInfo(&record, image, c->formNames, c->paperNumbers, nullptr, nullptr);
        // Papers and page sizes meet by name, as the paper list pairs them.
        const DWORD paper = v.KindFeature(kKindPaper), pageSize = v.KindFeature(kKindPageSize);
        DWORD k = 0;
        for (DWORD op = FirstFeatureOption(v, PaperList(v)); op && k < c->formCount; op = v.Dword(op), ++k) {
            int index = int(k);
            if (paper) {
                // Preset so that a paper without a page size of the same name ends up as
                // kNoOption.
                index = -1;
                FindOptionByName(v, FirstFeatureOption(v, pageSize), v.Str(v.Option(op).keyword), &index);
            } else if (k >= kNoOption) {
                // Without a Paper feature the rows are the page sizes themselves and k is the
                // index. It must fit a byte below the "none" mark of 255: row 254 is kept, row 255
                // is not.
                index = -1;
            }
            c->formPageSizes[k] = index >= 0 && index < kNoOption ? BYTE(index) : kNoOption;
        }
    }
    c->binCount = GetBinNames(&record, nullptr, image);
    c->binNames = static_cast<WCHAR*>(heap->Alloc((c->binCount ? c->binCount : 1) * kBinNameChars * sizeof(WCHAR)));
    if (!c->binNames) return nullptr;
    GetBinNames(&record, c->binNames, image);
    c->resolutionCount = GetResolutions(nullptr, image);
    c->resolutions = static_cast<LONG*>(heap->Alloc(c->resolutionCount * 2 * sizeof(LONG)));
    // With no resolutions the request is for 0 bytes, which Alloc answers with a non-null pointer,
    // so null here does mean failure.
    if (!c->resolutions) return nullptr;
    GetResolutions(c->resolutions, image);
    for (int kind = kFirstValueKind; kind <= kLastValueKind; ++kind) {
        const DWORD f = v.KindFeature(kind);
        const DWORD n = CountFeatureOptions(v, f);
        if (!n) continue;
        auto* values = static_cast<LONG*>(heap->Alloc(n * sizeof(LONG)));
        if (!values) return nullptr;
        // The count comes from the filling call, not from n, because options without a keyword are
        // left out there.
        c->valueCounts[kind - kFirstValueKind] = GetFeatureOptionValues(values, image, f);
        c->values[kind - kFirstValueKind] = values;
    }

    auto* set = static_cast<COMPROPSHEETUI*>(heap->Alloc(sizeof(COMPROPSHEETUI)));
    if (!set) return nullptr;
    set->cbSize = sizeof(COMPROPSHEETUI);
    set->hInstCaller = static_cast<HINSTANCE>(ModuleHandle());
    set->CallerName = CpsuiTextId(kCallerNameId);
    // Lets code that is handed the option set find its way back to the context.
    set->UserData = reinterpret_cast<ULONG_PTR>(c);
    set->DlgPages = dialogPages;
    set->IconID = kSheetIconId;
    set->OptItemName = CpsuiText(c->driverName);
    set->CallerVersion = kCallerVersion;
    set->OptItemVersion = 0;
    // Without CPSUIF_UPDATE_PERMISSION the sheet library does not let the user change the options.
    set->Flags = CPSUIF_ABOUT_CALLBACK | (c->updatePermission ? CPSUIF_UPDATE_PERMISSION : 0);
    set->pHelpFile = c->helpFile;
    set->pfnLoadString = &LoadLibraryString;
    set->pfnLoadIcon = &LoadLibraryIcon;

    // The null item pointer selects the counting pass; the limits are not consulted in it.
    BuilderState state{0, 0, nullptr, nullptr, c, 0, 0};
    if (!builder(&state)) return nullptr;
    auto* items = static_cast<OPTITEM*>(heap->Alloc(sizeof(OPTITEM) * (state.itemCount ? state.itemCount : 1)));
    auto* types = static_cast<OPTTYPE*>(heap->Alloc(sizeof(OPTTYPE) * (state.typeCount ? state.typeCount : 1)));
    if (!items || !types) return nullptr;
    set->pOptItem = items;
    set->cOptItem = state.itemCount;
    // Set before the second pass, so the builder can already reach the set through the context
    // while it fills the items.
    c->optionSet = set;
    const WORD counted = state.itemCount, typesCounted = state.typeCount;
    state = BuilderState{0, 0, items, types, c, counted, typesCounted};
    // The builder must make the same additions in both passes. If 12 items were counted and 11
    // filled, cOptItem would still say 12 and the sheet would show an empty item, so a mismatch
    // fails the build.
    const bool built = builder(&state) && state.itemCount == counted && state.typeCount == typesCounted;
    if (!built) {
        // Keeps a partly filled set from being found through the context.
        c->optionSet = nullptr;
        return nullptr;
    }
    return set;
}

// The result may be the item's own string, with the buffer untouched, so callers must use the
// returned pointer and not the buffer. A text that cannot be loaded comes back empty.
const WCHAR* LoadItemText(WCHAR* buffer, const CPSUITEXT& text, const SheetContext* c)
{
    if (text.pText) return text.pText;
    buffer[0] = 0;
    if (text.id >= kCpsuiStringFirst) {
        auto fn = reinterpret_cast<PFNCOMPROPSHEET>(c ? c->sheetCallback : nullptr);
        // The request packs the id above the buffer length: id 64700 with 64 characters becomes
        // 0xFCBC0040. Without a context or callback the text stays empty.
        if (fn)
            fn(c->sheetHandle, CPSFUNC_LOAD_CPSUI_STRINGW, reinterpret_cast<LPARAM>(buffer),
               LPARAM((ULONG_PTR(text.id) << 16) + kItemTextChars));
        // Ends the text within the buffer whatever the callback wrote.
        buffer[kItemTextChars - 1] = 0;
        return buffer;
    }
    if (!text.id) return buffer;
    std::u16string s = LoadText(text.id);
    // Longer strings are cut to 63 characters to leave room for the terminator.
    const size_t n = s.size() < kItemTextChars - 1 ? s.size() : kItemTextChars - 1;
    std::memcpy(buffer, s.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return buffer;
}

BOOL AnyItemChangedOnce(const OPTITEM* items, WORD count)
{
    for (WORD i = 0; i < count; ++i)
        if (items[i].Flags & OPTIF_CHANGEONCE) return TRUE;
    return FALSE;
}

// Tries the keywords of the paper list first, then the page size of the printer's form of that
// name. Not found also gives 0, which is the first row as well, so a caller cannot tell the two
// apart.
DWORD FindFormIndex(SheetContext* c, const WCHAR* name)
{
    if (!name || !*name) return 0;
    DescView v(c->description);
    const std::u16string_view wanted(name);
    DWORD k = 0;
    for (DWORD op = FirstFeatureOption(v, PaperList(v)); op && k < c->formCount; op = v.Dword(op), ++k) {
        WCHAR keyword[kFormNameChars];
        AnsiToWide(keyword, v.Str(v.Option(op).keyword), int(kFormNameChars));
        // The match is exact, including case. k is the row in formNames, as BuildOptionSheet walks
        // the same list in the same order.
        if (wanted == std::u16string_view(keyword)) return k;
    }
    Block keep;
    const FORM_INFO_1W* form = FormByName(c->printer, name, &keep);
    if (!form) return 0;
    FormRecord record{};
    record.flags = form->Flags;
    for (size_t i = 0; i < 31 && form->pName && form->pName[i]; ++i) record.name[i] = form->pName[i];
    record.width = DWORD(form->Size.cx);
    record.height = DWORD(form->Size.cy);
    record.left = form->ImageableArea.left;
    record.top = form->ImageableArea.top;
    record.right = form->ImageableArea.right;
    record.bottom = form->ImageableArea.bottom;
    PaperRecord paper{};
    // kNoOption has to be refused before the search: rows without a page size hold that same
    // value, and the first of them would match.
    if (!GetPaperFromForm(c->description, &record, &paper) || paper.optionIndex >= kNoOption) return 0;
    // The form of the list that stands for the same page size.
    for (DWORD i = 0; i < c->formCount; ++i)
        if (c->formPageSizes[i] == paper.optionIndex) return i;
    return 0;
}

// Returns -1 with the last error set when the library or its entry cannot be had; otherwise the
// result is the entry's own.
LONG CallCommonPropertySheetUI(std::uintptr_t owner, PFNPROPSHEETUI fn, LPARAM parameter, DWORD* result)
{
    // The platform's fixed module table: a bare name is looked up nowhere else.
    HMODULE library = LoadLibrary("compstui.dll");
    if (!library) return -1;
    auto entry = reinterpret_cast<decltype(&CommonPropertySheetUIW)>(GetProcAddress(library, "CommonPropertySheetUIW"));
    if (!entry) {
        const DWORD error = GetLastError();
        FreeLibrary(library);
        SetLastError(error);
        return -1;
    }
    const LONG r = entry(owner, fn, parameter, result);
    // FreeLibrary may overwrite the last error, so the entry's error is saved first and put back
    // for the caller.
    const DWORD error = GetLastError();
    FreeLibrary(library);
    SetLastError(error);
    return r;
}

}  // namespace quorvel::driver::ui
