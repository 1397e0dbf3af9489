// The keywords of the description: routing, syntax checks, the once-only
// rule and one handler per keyword.
#include <quorvel/driver/description/queries.h>

#include "reader_private.h"

#include <array>

namespace quorvel::driver::description {

namespace {

using Handler = int (*)(ParserState*, LineReader*, int arg);

// The low three bits name one form of value and are compared as a number, so the quoted, string
// and word forms must not be combined. The option and repeat bits are independent flags added to
// one of them.
enum : WORD {
    kSynAny = 0,
    kSynQuoted = 1,
    kSynString = 2,
    kSynWord = 4,
    kSynOption = 0x08,
    kSynRepeat = 0x10,
};

// One row routes a keyword: the syntax is checked before the handler runs, and arg lets one
// handler serve many keywords. The kind is not used for dispatch; HOpenUI reads it to learn which
// predefined feature a keyword opens, and kGenericKind there means that it is none.
struct KeywordEntry {
    const char* keyword;
    Handler handler;
    WORD kind;
    WORD syntax;
    int arg;  // header offset, string slot, feature kind or option field of the handler
};

// ---- value-name tables ----

const ValueName kProtocols[] = {{"PJL", 1}, {"BCP", 2}, {"TBCP", 4}, {"SIC", 8}, {nullptr, 0}};
const ValueName kEncodings[] = {{"ISOLatin1", 1},   {"JIS83-RKSJ", 2}, {"MaxStandard", 3},
                                {"WindowsANSI", 4}, {"None", 0},       {nullptr, 5}};
// These values go into the same header field as those of kEncodings and must keep the same
// numbering: English gives 1 like ISOLatin1, Japanese gives 2 like JIS83-RKSJ.
const ValueName kLanguages[] = {{"English", 1}, {"Danish", 1},  {"Dutch", 1},     {"Finnish", 1},    {"French", 1},
                                {"German", 1},  {"Italian", 1}, {"Norwegian", 1}, {"Portuguese", 1}, {"Spanish", 1},
                                {"Swedish", 1}, {"Chinese", 0}, {"Japanese", 2},  {"Russian", 0},    {nullptr, 5}};
const ValueName kRasterizers[] = {{"None", 0}, {"Accept68k", 1}, {"Type42", 2}, {"TrueImage", 3}, {nullptr, 4}};
const ValueName kOrientations[] = {{"Any", 0}, {"Plus90", 1}, {"Minus90", 2}, {nullptr, 3}};
// The values index paramCustom in the header directly, so they must stay within its bounds and
// cannot be renumbered freely.
const ValueName kCustomParams[] = {{"Width", 0},        {"Height", 1},      {"WidthOffset", 2},
                                   {"HeightOffset", 3}, {"Orientation", 4}, {nullptr, 5}};
const ValueName kCustomTypes[] = {{"int", 0}, {"real", 1}, {"points", 2}, {nullptr, 3}};
// HOpenUI uses the looked-up value without testing whether the name was found, so the closing
// entry has to carry a usable type; it holds 1, the same as PickOne.
const ValueName kUiTypes[] = {{"PickOne", 1}, {"PickMany", 2}, {"Boolean", 0}, {nullptr, 1}};
// HOrderDependency does not test its lookup either and depends on the closing entry, whose 32 is
// the same as AnySetup.
const ValueName kSections[] = {{"ExitServer", 1}, {"Prolog", 2},    {"DocumentSetup", 4}, {"PageSetup", 8},
                               {"JCLSetup", 16},  {"AnySetup", 32}, {nullptr, 32}};
// The values are single bits because OrWords combines them: "DPS FileSystem" gives 1 | 8, which is
// 9. The closing 0 adds nothing.
const ValueName kExtensions[] = {{"DPS", 1}, {"CMYK", 2}, {"Composite", 4}, {"FileSystem", 8}, {nullptr, 0}};

}  // namespace

// Printer fonts and the resource id of each one's metrics.
extern const ValueName ResidentFontTable[];
// A constexpr array would have internal linkage by itself; the extern declaration before it makes
// it visible to other sources. It is constexpr so that the font hash below can be built from it
// during compilation.
constexpr ValueName ResidentFontTable[] = {
    {"PC-Selvane", 1},
    {"PC-Selvane-Bold", 2},
    {"PC-Selvane-Italic", 3},
    {"PC-Selvane-BoldItalic", 4},
    {"PC-Tolvenne", 5},
    {"PC-Tolvenne-Bold", 6},
    {"PC-Tolvenne-Italic", 7},
    {"PC-Tolvenne-BoldItalic", 8},
    {"Ovin", 9},
    {"Ovin-Bold", 10},
    {"Ovin-Italic", 11},
    {"Ovin-BoldItalic", 12},
    {"Corvale", 13},
    {"Corvale-Bold", 14},
    {"Corvale-Italic", 15},
    {"Corvale-BoldItalic", 16},
    {"Varenta", 17},
    {"Varenta-Bold", 18},
    {"Varenta-Italic", 19},
    {"Varenta-BoldItalic", 20},
    {"Dunmora", 21},
    {"Ostvika", 22},
    {"Ostvika-Bold", 23},
    {"Ostvika-Italic", 24},
    {"Ostvika-BoldItalic", 25},
    {"Lusmira", 26},
    {"Lusmira-Bold", 27},
    {"Lusmira-Italic", 28},
    {"Lusmira-BoldItalic", 29},
    {"Velska", 30},
    {"Velska-Extrabold", 31},
    {"Antique-Norvale", 32},
    {"Antique-Norvale-Bold", 33},
    {"Antique-Norvale-italic", 34},
    {"Dresmond-Condensed", 35},
    {"Calvetta", 36},
    {"Quintara", 37},
    {"Quintara-Bold", 38},
    {"Quintara-Italic", 39},
    {"Quintara-BoldItalic", 40},
    {"Letter-Gothic", 41},
    {"Letter-Gothic-Bold", 42},
    {"Letter-Gothic-Italic", 43},
    {"Morvena", 44},
    {"Pelorma", 45},
    {"Pelorma-Bold", 46},
    {"Pelorma-Italic", 47},
    {"Pelorma-BoldItalic", 48},
    {"Ovin-Condensed", 49},
    {"Ovin-Condensed-Bold", 50},
    {"Ovin-Condensed-Italic", 51},
    {"Ovin-Condensed-BoldItalic", 52},
    {"Arial", 53},
    {"Arial-Bold", 54},
    {"Arial-Italic", 55},
    {"Arial-BoldItalic", 56},
    {"Times-New-Roman", 57},
    {"Times-New-Roman-Bold", 58},
    {"Times-New-Roman-Italic", 59},
    {"Times-New-Roman-BoldItalic", 60},
    {"Symbol", 61},
    {"Wingdings", 62},
    {"OCR-A", 63},
    {"OCR-B", 64},
    {"Tasmera-Script", 65},
    {"Osmarda", 66},
    {"Lurimonte", 67},
    {"ZT-Roman", 68},
    {"Letter-Goth16.6", 69},
    {"Letter-Goth16.6-Italic", 70},
    {"Letter-Goth16.6-Bold", 71},
    {"Letter-Goth16.6-BoldItalic", 72},
    {"Corvale10", 73},
    {"Corvale10-Italic", 74},
    {"Corvale10-Bold", 75},
    {"Corvale10-BoldItalic", 76},
    {"Corvale12", 77},
    {"Corvale12-Italic", 78},
    {"Corvale12-Bold", 79},
    {"Corvale12-BoldItalic", 80},
    {nullptr, 0},
};

namespace {

// Raise this when a font is added. The assertion below needs the null entry at exactly this index,
// so a count that no longer fits the table stops the build.
constexpr int kResidentFontCount = 80;
static_assert(ResidentFontTable[kResidentFontCount].name == nullptr);

// Declared ahead because HFont needs it, while its body needs the hash table that is built further
// down.
bool FindResidentFont(const char* name, DWORD hash, WORD* id);

// Reaches a header field through the byte offset given in a keyword's row. Nothing checks the
// offset at run time, so it must be that of a four-byte field.
DWORD& HeaderField(ParserState* s, int offset)
{
    return *reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(&s->header) + offset);
}
// The keyword rows give header offsets as bare numbers. These checks stop the build when a change
// of the structure moves one of the fields tested; a new raw offset gets that protection only if
// it is added here.
static_assert(offsetof(DescriptionHeader, colorDevice) == 48 && offsetof(DescriptionHeader, macroSetting) == 212 &&
              offsetof(DescriptionHeader, defaultQuickPrintSetup) == 232 &&
              offsetof(DescriptionHeader, screenFreq) == 180 && offsetof(DescriptionHeader, fileVersion) == 196 &&
              offsetof(DescriptionHeader, freeVM) == 24 && offsetof(DescriptionHeader, resolutionKind) == 174);

// Declared ahead to break a circle: HOpenUI asks the keyword table for a kind, and the table needs
// the address of HOpenUI.
WORD KeywordKind(int entry);

// True between JCLOpenUI and its close for a generic feature. Invocations read in that state are
// stored decoded, others plain.
bool JclOpen(ParserState* s) { return s->openFeature && (s->openFeature->flags & kFeatureJcl); }

int HNothing(ParserState*, LineReader*, int) { return kResultOk; }

int HColorDevice(ParserState* s, LineReader* r, int)
{
    ParseBool(&s->header.colorDevice, r->value);  // an unknown word stores 0 and still counts
    return kResultOk;
}

// The parser's result is passed on, and DispatchStatement marks a keyword as seen only on success,
// so a malformed first statement leaves a later correct one free to set the field.
int HBoolean(ParserState* s, LineReader* r, int off) { return ParseBool(&HeaderField(s, off), r->value); }

int HInteger(ParserState* s, LineReader* r, int off) { return ParseInteger(&HeaderField(s, off), r->value); }

int HFixed(ParserState* s, LineReader* r, int off) { return ParseFixedNumber(&HeaderField(s, off), r->value); }

int HString(ParserState* s, LineReader* r, int slot)
{
    return StoreString(&s->strings[slot], r->value, s->heap, kStorePlain);
}

// Differs from HString only in the store mode: NickName and the three JCL strings are decoded,
// while ExitServer and Password are kept plain.
int HDecodedString(ParserState* s, LineReader* r, int slot)
{
    return StoreString(&s->strings[slot], r->value, s->heap, kStoreDecoded);
}

// Each blank-separated word of the value, looked up and OR-ed together.
WORD OrWords(const char* text, const ValueName* table, bool* cmyk)
{
    WORD bits = 0;
    char word[40];
    // NextWord moves the text pointer forward, and the loop ends when no word is left. "PJL TBCP"
    // gives 1 | 4, which is 5; v starts at 0 for every word, so nothing carries over from the one
    // before.
    while (NextWord(&text, sizeof word, word)) {
        WORD v = 0;
        LookupValueName(table, word, &v);
        bits |= v;
        if (cmyk && std::strcmp(word, "CMYK") == 0) *cmyk = true;
    }
    return bits;
}

int HProtocols(ParserState* s, LineReader* r, int)
{
    // Combined with what is already there because Protocols may be repeated: two statements add up
    // and the second does not replace the first.
    s->header.protocols |= OrWords(r->value, kProtocols, nullptr);
    return kResultOk;
}

int HExtensions(ParserState* s, LineReader* r, int)
{
    bool cmyk = false;
    s->header.extensions |= OrWords(r->value, kExtensions, &cmyk);
    // CMYK among the extensions makes the printer a colour device even without a ColorDevice
    // statement. If the first ColorDevice statement comes later, it overwrites this.
    if (cmyk) s->header.colorDevice = 1;
    return kResultOk;
}

int HLanguageEncoding(ParserState* s, LineReader* r, int)
{
    WORD v;
    if (LookupValueName(kEncodings, r->value, &v)) s->header.textEncoding = v;
    return kResultOk;
}

int HLanguageVersion(ParserState* s, LineReader* r, int)
{
    WORD v;
    // The language is a fallback and fills the encoding only while it is still 0.
    // HLanguageEncoding writes without that test, so a known encoding other than None wins
    // whichever of the two statements comes first.
    if (s->header.textEncoding == 0 && LookupValueName(kLanguages, r->value, &v)) s->header.textEncoding = v;
    return kResultOk;
}

int HTTRasterizer(ParserState* s, LineReader* r, int)
{
    WORD v;
    if (LookupValueName(kRasterizers, r->value, &v)) s->header.ttRasterizer = v;
    return kResultOk;
}

int HLandscape(ParserState* s, LineReader* r, int)
{
    WORD v;
    if (LookupValueName(kOrientations, r->value, &v)) s->header.landscapeOrientation = v;
    return kResultOk;
}

int HFont(ParserState* s, LineReader* r, int)
{
    // An option token holds no blank, so the table's word match is equality.
    WORD id = 0;
    // Fonts outside the resident table are skipped without an error, and a font already listed
    // keeps its first entry.
    if (!FindResidentFont(r->option.text, r->option.hash, &id)) return kResultOk;
    if (FindParserNode(s->fonts, r->option.text, r->option.hash)) return kResultOk;
    // One allocation holds the record and both of its texts. The strings listed here set its size,
    // so the PutText calls below must copy these same strings and no others.
    auto* f = static_cast<PFont*>(HeapAllocRecord(s->heap, sizeof(PFont), {r->option.text, r->value}));
    if (!f) return kResultNoMemory;
    char* text = reinterpret_cast<char*>(f + 1);
    f->keyword = PutText(&text, r->option.text);
    f->value = PutText(&text, r->value);
    f->resourceId = id;
    AppendNode(&s->fonts, &s->lastFont, f);
    return kResultOk;
}

int HCustomPageSize(ParserState* s, LineReader* r, int)
{
    // Any option other than True is ignored, without an error and without setting the flag.
    if (std::strcmp(r->option.text, "True") != 0) return kResultOk;
    s->header.customPageSize = 1;
    return StoreString(&s->strings[kStrCustomPageSize], r->value, s->heap, kStorePlain);
}

int HParamCustomPageSize(ParserState* s, LineReader* r, int)
{
    WORD entry;
    if (!LookupValueName(kCustomParams, r->option.text, &entry)) return kResultOk;
    const char* p = r->value;
    // The value is made of four words: order, type, minimum and maximum. "1 points 36 612" under
    // Width fills entry 0 with order 1 and type 2, and the two limits as fixed numbers.
    char w[4][41];
    for (auto& word : w)
        if (!NextWord(&p, sizeof word, word)) return kResultSyntax;
    DWORD order = 0, minimum = 0, maximum = 0;
    WORD type;
    if (ParseInteger(&order, w[0]) || order < 1 || order > 5) return kResultSyntax;
    // An unknown type drops the statement quietly, whereas a missing word, a bad number or an
    // order outside 1 to 5 is a syntax error.
    if (!LookupValueName(kCustomTypes, w[1], &type)) return kResultOk;
    if (ParseFixedNumber(&minimum, w[2]) || ParseFixedNumber(&maximum, w[3])) return kResultSyntax;
    // The header entry is touched only after all four words have passed, so a rejected statement
    // cannot leave it half filled.
    ParamCustomEntry& e = s->header.paramCustom[entry];
    e.order = order;
    e.type = type;
    e.minimum = minimum;
    e.maximum = maximum;
    return kResultOk;
}

// Up to `most` fixed numbers of the value; fewer than `least` is an error.
int ReadNumbers(const char* text, DWORD* out, int least, int most)
{
    char word[41];
    int n = 0;
    while (n < most && NextWord(&text, sizeof word, word)) {
        // A word that is no number ends the reading but keeps those before it; whether that is
        // enough is decided by the minimum count below.
        if (ParseFixedNumber(&out[n], word)) break;
        ++n;
    }
    if (n < least) return kResultSyntax;
    // The unread places are zeroed so that callers can copy the whole array: an ImageableArea with
    // four numbers gets 0 in the fifth and sixth.
    for (int i = n; i < most; ++i) out[i] = 0;
    return kResultOk;
}

int HHWMargins(ParserState* s, LineReader* r, int)
{
    DWORD m[4];
    if (int rc = ReadNumbers(r->value, m, 4, 4)) return rc;
    std::memcpy(s->header.hwMargins, m, sizeof m);
    // Records that margins were stated, which four zero values alone could not show.
    s->header.hwMarginsGiven = 1;
    return kResultOk;
}

// Option of a predefined feature kind (arg): its invocation.
int HInvocation(ParserState* s, LineReader* r, int kind)
{
    POption* o;
    // The kind is passed on explicitly, so the option lands in the predefined feature without a
    // search by name.
    if (int rc = FindOrAddOption(s, r, WORD(kind), &o)) return rc;
    return StoreString(&o->invocation, r->value, s->heap, JclOpen(s) ? kStoreDecoded : kStorePlain);
}

// Adds to the PageSize option of the same name. PageSize, PageRegion, ImageableArea and
// PaperDimension statements for one paper therefore meet in a single option, whichever of them
// comes first and creates it.
int HPageRegion(ParserState* s, LineReader* r, int slot)
{
    POption* o;
    if (int rc = FindOrAddOption(s, r, kKindPageSize, &o)) return rc;
    return StoreString(&o->str[slot], r->value, s->heap, kStorePlain);
}

int HImageableArea(ParserState* s, LineReader* r, int first)
{
    POption* o;
    DWORD v[6];
    // The numbers are read before the option is looked up, so a malformed statement does not add
    // an empty paper size.
    if (int rc = ReadNumbers(r->value, v, 4, 6)) return rc;
    if (int rc = FindOrAddOption(s, r, kKindPageSize, &o)) return rc;
    std::memcpy(&o->extra[first], v, sizeof v);
    return kResultOk;
}

int HPaperDimension(ParserState* s, LineReader* r, int)
{
    POption* o;
    DWORD v[2];
    if (int rc = ReadNumbers(r->value, v, 2, 2)) return rc;
    if (int rc = FindOrAddOption(s, r, kKindPageSize, &o)) return rc;
    o->extra[kPsWidth] = v[0];
    o->extra[kPsHeight] = v[1];
    return kResultOk;
}

int HInputSlot(ParserState* s, LineReader* r, int)
{
    POption* o;
    if (int rc = FindOrAddOption(s, r, kKindInputSlot, &o)) return rc;
    // The same field that HRequiresPageRegion writes for a single slot; an InputSlot statement
    // sets it to 1.
    o->extra[0] = 1;
    return StoreString(&o->invocation, r->value, s->heap, kStorePlain);
}

int HRequiresPageRegion(ParserState* s, LineReader* r, int)
{
    DWORD v = 0;
    // "All" speaks for every slot, so it becomes a flag of the InputSlot feature and not an option
    // named All. Separate flags for true and false leave a third state, neither given.
    if (std::strcmp(r->option.text, "All") == 0) {
        if (int rc = ParseBool(&v, r->value)) return rc;
        PFeature* f;
        if (int rc = FindOrAddFeature(s, kKindInputSlot, "InputSlot", &f)) return rc;
        f->flags |= v ? kFeatureRegionAllTrue : kFeatureRegionAllFalse;
        return kResultOk;
    }
    POption* o;
    if (int rc = FindOrAddOption(s, r, kKindInputSlot, &o)) return rc;
    int rc = ParseBool(&v, r->value);
    o->extra[0] = v;
    return rc;
}

int HResolution(ParserState* s, LineReader* r, int)
{
    // Three keywords describe resolutions, and this number tells which was used: 0 for Resolution,
    // 1 for JCLResolution, 2 for SetResolution. The last statement decides. Their texts go to
    // separate places of one shared option, so they do not overwrite each other.
    s->header.resolutionKind = 0;
    POption* o;
    if (int rc = FindOrAddOption(s, r, kKindResolution, &o)) return rc;
    return StoreString(&o->invocation, r->value, s->heap, kStorePlain);
}

int HJclResolution(ParserState* s, LineReader* r, int)
{
    s->header.resolutionKind = 1;
    POption* o;
    if (int rc = FindOrAddOption(s, r, kKindResolution, &o)) return rc;
    return StoreString(&o->str[kResJcl], r->value, s->heap, kStoreDecoded);
}

int HSetResolution(ParserState* s, LineReader* r, int)
{
    s->header.resolutionKind = 2;
    POption* o;
    if (int rc = FindOrAddOption(s, r, kKindResolution, &o)) return rc;
    return StoreString(&o->str[kResSet], r->value, s->heap, kStorePlain);
}

int HResScreen(ParserState* s, LineReader* r, int field)
{
    DWORD v;
    if (int rc = ParseFixedNumber(&v, r->value)) return rc;
    POption* o;
    if (int rc = FindOrAddOption(s, r, kKindResolution, &o)) return rc;
    // The screen value belongs to one resolution here, unlike ScreenAngle and ScreenFreq, which go
    // into the header. The table's arg picks angle or frequency.
    o->extra[field] = v;
    return kResultOk;
}

int HInstalledMemory(ParserState* s, LineReader* r, int)
{
    POption* o;
    if (int rc = FindOrAddOption(s, r, kKindVMOption, &o)) return rc;
    if (int rc = StoreString(&o->invocation, r->value, s->heap, kStorePlain)) return rc;
    const char* inv = o->invocation;
    // A blank or comma marks the list form, where the amount is picked out of the stored text and
    // scaled: a picked 8 becomes 8192. A value without either is read as one plain integer and not
    // scaled.
    if (std::strpbrk(inv, " ,")) {
        o->extra[0] = DWORD(GetListNumber(inv, 2)) * 1024;
        return kResultOk;
    }
    return ParseInteger(&o->extra[0], r->value);
}

// Fills the same feature and the same amount field as InstalledMemory, but takes a plain integer
// and stores no invocation text.
int HVMOption(ParserState* s, LineReader* r, int)
{
    DWORD v;
    if (int rc = ParseInteger(&v, r->value)) return rc;
    POption* o;
    if (int rc = FindOrAddOption(s, r, kKindVMOption, &o)) return rc;
    o->extra[0] = v;
    return kResultOk;
}

int HGroup(ParserState* s, LineReader* r, int open)
{
    if (!MatchWord("InstallableOptions", r->value)) return kResultOk;
    // Groups must alternate: opening InstallableOptions twice, or closing it while it is not open,
    // is a syntax error. FindOrAddFeature reads this state to mark new generic features as
    // installable.
    if (bool(open) == s->installableOptions) return kResultSyntax;
    s->installableOptions = open;
    return kResultOk;
}

int SetFeatureDefault(ParserState* s, const char* name, LineReader* r)
{
    // Trimming comes before the length test so that a value of nothing but blanks is refused. The
    // feature may not exist yet, since a default can stand before the first option, and is then
    // created here.
    TrimValueBlanks(r);
    if (!r->valueLength) return kResultSyntax;
    PFeature* f;
    if (int rc = FindOrAddFeature(s, kGenericKind, name, &f)) return rc;
    return StoreString(&f->defaultKeyword, r->value, s->heap, kStorePlain);
}

// Skips the seven letters of "Default": DefaultPageSize names the feature PageSize. A keyword
// routed here must begin with that word.
int HDefault(ParserState* s, LineReader* r, int) { return SetFeatureDefault(s, r->keyword.text + 7, r); }

// Resolutions share one feature whichever keyword sets them, so the name is given outright;
// cutting off "Default" would leave JCLResolution.
int HDefaultJclResolution(ParserState* s, LineReader* r, int) { return SetFeatureDefault(s, "Resolution", r); }

// Serves the options of an open generic feature, whose keyword has no row in the table.
// FindOrAddOption takes the feature's name from the statement itself.
int AddOptionInvocation(ParserState* s, LineReader* r)
{
    POption* o;
    if (int rc = FindOrAddOption(s, r, kGenericKind, &o)) return rc;
    return StoreString(&o->invocation, r->value, s->heap, JclOpen(s) ? kStoreDecoded : kStorePlain);
}

int HOpenUI(ParserState* s, LineReader* r, int)
{
    // A new block ends the one before it even if its close is missing, so options cannot stray
    // into an earlier feature.
    s->openFeature = nullptr;
    bool jcl = std::strncmp(r->keyword.text, "JCL", 3) == 0;
    const char* name = StripStar(r->option.text);
    if (!name) return kResultSyntax;
    WORD kind = kGenericKind;
    // A name with a row in the table takes its kind from there, so opening PageRegion leads to the
    // PageSize feature. A name without one is a feature the description defines for itself.
    if (int e = FindKeyword(name); e >= 0) {
        kind = KeywordKind(e);
        if (kind == kGenericKind) return kResultOk;  // a keyword that is no feature
    }
    WORD ui;
    LookupValueName(kUiTypes, r->value, &ui);
    PFeature* f;
    if (int rc = FindOrAddFeature(s, kind, name, &f)) return rc;
    f->uiType = ui;
    if (r->translation.length)
        if (int rc = StoreString(&f->translation, r->translation.text, s->heap, kStoreDecoded)) return rc;
    // Only generic features become the open one, because options of the predefined kinds reach
    // their own handlers through the table.
    if (f->kind == kGenericKind) {
        if (jcl) f->flags |= kFeatureJcl;
        s->openFeature = f;
    }
    return kResultOk;
}

int HCloseUI(ParserState* s, LineReader* r, int)
{
    TrimValueBlanks(r);
    const char* name = StripStar(r->value);
    if (!name) return kResultSyntax;
    if (s->openFeature && MatchWord(s->openFeature->keyword, name)) {
        s->openFeature = nullptr;
        return kResultOk;
    }
    // A predefined feature was not recorded as open, so its close is accepted because the keyword
    // is known. An unknown name that does not match the open feature is a syntax error.
    return FindKeyword(name) >= 0 ? kResultOk : kResultSyntax;
}

int HOrderDependency(ParserState* s, LineReader* r, int)
{
    const char* p = r->value;
    char number[41], section[41], keyword[41], option[41];
    DWORD order;
    // "20 AnySetup *InputSlot" gives order 20, section 32 and the keyword InputSlot without its
    // star. The option after the keyword may be left out; the order and a starred keyword may not.
    if (!NextWord(&p, sizeof number, number) || ParseFixedNumber(&order, number)) return kResultSyntax;
    NextWord(&p, sizeof section, section);
    WORD sectionBits;
    LookupValueName(kSections, section, &sectionBits);
    if (!NextWord(&p, sizeof keyword, keyword) || keyword[0] != '*' || !StripStar(keyword)) return kResultSyntax;
    const char* optionText = NextWord(&p, sizeof option, option) > 0 ? option : nullptr;
    auto* e = static_cast<POrder*>(HeapAllocRecord(s->heap, sizeof(POrder), {keyword + 1, optionText}));
    if (!e) return kResultNoMemory;
    e->order = order;
    e->section = sectionBits;
    char* text = reinterpret_cast<char*>(e + 1);
    e->keyword = PutText(&text, keyword + 1);
    e->option = PutText(&text, optionText);
    *(s->lastOrder ? &s->lastOrder->next : &s->orders) = e;
    // The tail pointer keeps entries in the order of the file without walking the list; the first
    // entry becomes the head.
    s->lastOrder = e;
    return kResultOk;
}

int HUIConstraints(ParserState* s, LineReader* r, int)
{
    const char* p = r->value;
    // The option buffers start as empty strings, so an option that is not given ends up as a null
    // pointer further down.
    char a[41], oa[41] = "", b[41], ob[41] = "";
    if (!NextWord(&p, sizeof a, a) || a[0] != '*' || !StripStar(a)) return kResultSyntax;
    if (!NextWord(&p, sizeof b, b)) return kResultSyntax;
    // The star tells a keyword from an option. In "*Duplex True *MediaType Thick" the second word
    // is an option, so the second keyword is read after it; in "*Duplex *MediaType Thick" it is
    // already the second keyword.
    if (b[0] != '*') {
        std::memcpy(oa, b, sizeof b);
        if (!NextWord(&p, sizeof b, b)) return kResultSyntax;
    }
    if (b[0] != '*' || !StripStar(b)) return kResultSyntax;
    NextWord(&p, sizeof ob, ob);
    const char* optionA = oa[0] ? oa : nullptr;
    const char* optionB = ob[0] ? ob : nullptr;
    auto* e =
        static_cast<PConstraint*>(HeapAllocRecord(s->heap, sizeof(PConstraint), {a + 1, b + 1, optionA, optionB}));
    if (!e) return kResultNoMemory;
    char* text = reinterpret_cast<char*>(e + 1);
    e->keywordA = PutText(&text, a + 1);
    e->keywordB = PutText(&text, b + 1);
    e->optionA = PutText(&text, optionA);
    e->optionB = PutText(&text, optionB);
    *(s->lastConstraint ? &s->lastConstraint->next : &s->constraints) = e;
    s->lastConstraint = e;
    return kResultOk;
}

// Short names that keep a table row on one line: Q | O stands for a quoted value with an option, W
// | R for a bare word that may be repeated.
constexpr WORD Q = kSynQuoted, S = kSynString, W = kSynWord, A = kSynAny, O = kSynOption, R = kSynRepeat;
constexpr WORD G = kGenericKind;

}  // namespace

namespace {

// A row's position is its identity, used by the hash slots and the seen flags. Changing the number
// of rows means changing kKeywordCount: extra rows do not compile, and a missing one leaves a null
// keyword that cannot be hashed at compile time.
constexpr KeywordEntry kKeywords[kKeywordCount] = {
    {"Include", HNothing, G, S | R, 0},
    {"End", HNothing, G, A | R, 0},
    {"JCLRes", HNothing, G, S | O, 0},
    {"ColorDevice", HColorDevice, G, W, 0},
    {"Protocols", HProtocols, G, W | R, 0},
    {"NickName", HDecodedString, G, S, kStrNickName},
    {"LanguageLevel", HInteger, G, S, 28},
    {"LanguageEncoding", HLanguageEncoding, G, W, 0},
    {"LanguageVersion", HLanguageVersion, G, W, 0},
    {"TTRasterizer", HTTRasterizer, G, W, 0},
    {"ExitServer", HString, G, Q, kStrExitServer},
    {"Password", HString, G, Q, kStrPassword},
    {"SuggestedJobTimeout", HInteger, G, S, 40},
    {"SuggestedWaitTimeout", HInteger, G, S, 44},
    {"PrintPSError", HBoolean, G, W, 52},
    {"JCLBegin", HDecodedString, G, S, kStrJclBegin},
    {"JCLToPSInterpreter", HDecodedString, G, S, kStrJclToPS},
    {"JCLEnd", HDecodedString, G, S, kStrJclEnd},
    {"LandscapeOrientation", HLandscape, G, W, 0},
    {"Font", HFont, G, S | O, 0},
    {"CustomPageSize", HCustomPageSize, G, Q | O, 0},
    {"ParamCustomPageSize", HParamCustomPageSize, G, W | O, 0},
    {"MaxMediaWidth", HFixed, G, S, 164},
    {"MaxMediaHeight", HFixed, G, S, 168},
    {"HWMargins", HHWMargins, G, W, 0},
    {"PageSize", HInvocation, kKindPageSize, Q | O, kKindPageSize},
    {"PageRegion", HPageRegion, kKindPageSize, Q | O, kPsRegion},
    {"PageSizeL", HPageRegion, kKindPageSize, Q | O, kPsRegionL},
    {"ImageableArea", HImageableArea, G, Q | O, kPsArea},
    {"ImageableAreaL", HImageableArea, G, Q | O, kPsAreaL},
    {"PaperDimension", HPaperDimension, G, Q | O, 0},
    {"InputSlot", HInputSlot, kKindInputSlot, Q | O, 0},
    {"RequiresPageRegion", HRequiresPageRegion, G, W | O, 0},
    {"Collate", HInvocation, kKindCollate, Q | O, kKindCollate},
    {"Duplex", HInvocation, kKindDuplex, Q | O, kKindDuplex},
    {"ManualFeed", HInvocation, kKindManualFeed, Q | O, kKindManualFeed},
    {"Resolution", HResolution, kKindResolution, Q | O, 0},
    {"JCLResolution", HJclResolution, kKindResolution, S | O, 0},
    {"SetResolution", HSetResolution, kKindResolution, Q | O, 0},
    {"DefaultJCLResolution", HDefaultJclResolution, G, W, 0},
    {"ScreenAngle", HFixed, G, S, 176},
    {"ScreenFreq", HFixed, G, S, 180},
    {"ResScreenAngle", HResScreen, G, S | O, kResAngle},
    {"ResScreenFreq", HResScreen, G, S | O, kResFreq},
    {"FreeVM", HInteger, G, S, 24},
    {"InstalledMemory", HInstalledMemory, kKindVMOption, Q | O, 0},
    {"VMOption", HVMOption, kKindVMOption, S | O, 0},
    {"OpenGroup", HGroup, G, W | R, 1},
    {"CloseGroup", HGroup, G, W | R, 0},
    {"OpenUI", HOpenUI, G, W | O, 0},
    {"JCLOpenUI", HOpenUI, G, W | O, 0},
    {"CloseUI", HCloseUI, G, W | R, 0},
    {"JCLCloseUI", HCloseUI, G, W | R, 0},
    {"OrderDependency", HOrderDependency, G, W | R, 0},
    {"UIConstraints", HUIConstraints, G, W | R, 0},
    {"Extensions", HExtensions, G, W | R, 0},
    {"PrinterCaps", HInteger, G, S, 200},
    {"SleepMode", HString, G, S | O, kStrSleepMode},
    {"MediaType", HInvocation, kKindMediaType, Q | O, kKindMediaType},
    {"MultiplePage", HInvocation, kKindMultiplePage, Q | O, kKindMultiplePage},
    {"TonerSaveMode", HInvocation, kKindTonerSaveMode, Q | O, kKindTonerSaveMode},
    {"PageProtect", HInvocation, kKindPageProtect, Q | O, kKindPageProtect},
    {"ZTQ", HInvocation, kKindZTQ, Q | O, kKindZTQ},
    {"GraphicsMode", HInvocation, kKindGraphicsMode, Q | O, kKindGraphicsMode},
    {"Paper", HInvocation, kKindPaper, Q | O, kKindPaper},
    {"TTMODE", HInvocation, kKindTTMODE, Q | O, kKindTTMODE},
    {"SaveMacro", HInvocation, kKindSaveMacro, Q | O, kKindSaveMacro},
    {"BiasVolt", HInvocation, kKindBiasVolt, Q | O, kKindBiasVolt},
    {"FileVersion", HFixed, G, S, 196},
    {"MacroSetting", HBoolean, G, W, 212},
    {"DefaultFontSetting", HBoolean, G, W, 216},
    {"CompMode1028", HBoolean, G, W, 220},
    {"ShowBiasVolt", HBoolean, G, W, 224},
    {"AddUMPD", HBoolean, G, W, 228},
    {"DefaultQuickPrintSetup", HBoolean, G, W, 232},
    {"DefaultLanguage", HString, G, W, kStrDefaultLanguage},
    {"DefaultPageSize", HDefault, G, W, 0},
    {"DefaultInputSlot", HDefault, G, W, 0},
    {"DefaultCollate", HDefault, G, W, 0},
    {"DefaultDuplex", HDefault, G, W, 0},
    {"DefaultManualFeed", HDefault, G, W, 0},
    {"DefaultResolution", HDefault, G, W, 0},
    {"DefaultInstalledMemory", HDefault, G, W, 0},
    {"DefaultMediaType", HDefault, G, W, 0},
    {"DefaultMultiplePage", HDefault, G, W, 0},
    {"DefaultTonerSaveMode", HDefault, G, W, 0},
    {"DefaultPageProtect", HDefault, G, W, 0},
    {"DefaultZTQ", HDefault, G, W, 0},
    {"DefaultPageSizeL", HDefault, G, W, 0},
    {"DefaultGraphicsMode", HDefault, G, W, 0},
    {"DefaultTTMODE", HDefault, G, W, 0},
    {"DefaultBiasVolt", HDefault, G, W, 0},
};

WORD KeywordKind(int entry) { return kKeywords[entry].kind; }

// KeywordHashOf, for tables made at compile time.
constexpr DWORD HashOf(const char* keyword)
{
    // Must give the same result as KeywordHashOf, because lookups compare these hashes with ones
    // made at run time. ZTQ goes 0x5A, 0xE0, 0x191; on long keywords the upper bits simply fall
    // off.
    DWORD h = 0;
    for (; *keyword; ++keyword) h = BYTE(*keyword) ^ (2 * h);
    return h;
}

// Open addressing over a power of two; the low bits of the hash follow only
// the last bytes of a keyword, so the higher ones are folded in.
constexpr DWORD kSlotMask = 255;
// For ZTQ, 0x191 folded with its upper byte 0x01 is 0x190, and the mask leaves slot 0x90.
constexpr DWORD SlotOf(DWORD h) { return (h ^ (h >> 8) ^ (h >> 16)) & kSlotMask; }

// The full hash is stored beside the index so that a probe can pass over most foreign entries
// without comparing strings.
struct HashSlot {
    DWORD hash;
    WORD entry;
};
// Emptiness is marked in the index, since 0 is a possible hash. The value lies beyond the last
// slot number, so no row can have it.
constexpr WORD kEmptySlot = 0xFFFF;

template <class Names>
constexpr std::array<HashSlot, kSlotMask + 1> MakeSlots(Names names, int count)
{
    // The names come through a callable so that keywords and fonts share one builder. The count
    // has to stay below the 256 slots: a lookup stops at an empty slot and would not end in a full
    // table.
    std::array<HashSlot, kSlotMask + 1> t{};
    for (auto& slot : t) slot = {0, kEmptySlot};
    for (int i = 0; i < count; ++i) {
        DWORD h = HashOf(names(i));
        DWORD k = SlotOf(h);
        while (t[k].entry != kEmptySlot) k = (k + 1) & kSlotMask;
        // On a collision the entry moves on to the next free slot and wraps at the end, so the
        // lookups must step in the same way.
        t[k] = {h, WORD(i)};
    }
    return t;
}

// The keyword hash: fixed at compile time, shared by every parse.
constexpr auto kKeywordSlots = MakeSlots([](int i) { return kKeywords[i].keyword; }, kKeywordCount);

constexpr auto kFontSlots = MakeSlots([](int i) { return ResidentFontTable[i].name; }, kResidentFontCount);

bool FindResidentFont(const char* name, DWORD hash, WORD* id)
{
    for (DWORD k = SlotOf(hash); kFontSlots[k].entry != kEmptySlot; k = (k + 1) & kSlotMask) {
        const HashSlot& slot = kFontSlots[k];
        // Different names can share a hash, so the text is compared too. The hash passed in must
        // belong to the name, as it also chooses the first slot.
        if (slot.hash == hash && std::strcmp(ResidentFontTable[slot.entry].name, name) == 0) {
            *id = ResidentFontTable[slot.entry].value;
            return true;
        }
    }
    return false;
}

// KeywordHashOf of each predefined kind's keyword, made once.
const DWORD* KindHashes()
{
    // Filled on the first call and shared afterwards; the language guarantees that the
    // initialization of a local static runs once even with several threads.
    static const auto table = [] {
        std::array<DWORD, kKindCount> t{};
        for (int k = 0; k < kKindCount; ++k) t[k] = KeywordHashOf(FeatureKindTable[k].keyword);
        return t;
    }();
    return table.data();
}

bool SyntaxFits(WORD syntax, const LineReader* r)
{
    bool hasOption = r->option.length > 0;
    // The option must be there exactly when the row asks for it: PageSize without an option and
    // ColorDevice with one are both refused.
    if (bool(syntax & kSynOption) != hasOption) return false;
    // The string form accepts quoted and unquoted values alike, the quoted form only quotes, and
    // the word form needs unquoted text that is not empty.
    switch (syntax & 7) {
        case kSynQuoted: return r->valueKind == kValueQuoted;
        case kSynString: return r->valueKind == kValueQuoted || r->valueKind == kValueUnquoted;
        case kSynWord: return r->valueKind == kValueUnquoted && r->valueLength > 0;
        default: return true;
    }
}

}  // namespace

// Clears the once-only marks and nothing more, as the hash tables are compile-time constants.
// Without it the marks of an earlier parse would suppress statements of the next one.
void BuildKeywordHash(ParserState* state) { std::memset(state->seen, 0, sizeof state->seen); }

int FindKeyword(const char* keyword) { return FindKeyword(keyword, KeywordHashOf(keyword)); }

int FindKeyword(const char* keyword, DWORD h)
{
    // The table is never full, so a probe always meets an empty slot.
    for (DWORD k = SlotOf(h); kKeywordSlots[k].entry != kEmptySlot; k = (k + 1) & kSlotMask) {
        const HashSlot& slot = kKeywordSlots[k];
        if (slot.hash == h && std::strcmp(kKeywords[slot.entry].keyword, keyword) == 0) return slot.entry;
    }
    return -1;
}

int FindOrAddFeature(ParserState* s, WORD kind, const char* name, PFeature** out)
{
    DWORD hash = 0;
    // A caller that knows only a name passes kGenericKind, and the name may still prove to be a
    // predefined feature: DefaultPageSize arrives here as PageSize and is switched to that kind.
    if (kind == kGenericKind) {
        hash = KeywordHashOf(name);
        const DWORD* kindHashes = KindHashes();
        for (WORD k = 0; k < kKindCount; ++k)
            if (kindHashes[k] == hash && std::strcmp(FeatureKindTable[k].keyword, name) == 0) {
                kind = k;
                break;
            }
    }
    // A feature of a predefined kind exists once and only under the kind's keyword.
    const char* keyword = kind < kKindCount ? FeatureKindTable[kind].keyword : name;
    // Predefined kinds are found through their slot, so their hash is not needed and may still be
    // 0; generic features are searched by hash and name.
    if (PFeature* f = kind < kKindCount ? s->kindFeature[kind] : FindParserNode(s->features, keyword, hash)) {
        *out = f;
        return kResultOk;
    }
    auto* f = static_cast<PFeature*>(HeapAllocRecord(s->heap, sizeof(PFeature), {keyword}));
    if (!f) return kResultNoMemory;
    char* text = reinterpret_cast<char*>(f + 1);
    f->keyword = PutText(&text, keyword);
    f->kind = kind;
    f->uiType = FeatureKindTable[kind].uiType;
    // Memory options count as installable wherever they stand and other predefined kinds do not. A
    // generic feature takes the group state at the moment it is created, so a later mention in
    // another group does not change it.
    f->installable = kind == kKindVMOption ? 1 : kind < kKindCount ? 0 : s->installableOptions;
    if (kind < kKindCount) s->kindFeature[kind] = f;
    AppendNode(&s->features, &s->lastFeature, f);
    *out = f;
    return kResultOk;
}

int FindOrAddOption(ParserState* s, LineReader* r, WORD kind, POption** out)
{
    // Both the option and its feature are created on first mention, so statements about one option
    // can come in any order. A statement without an option is refused before anything is added.
    if (!r->option.length) return kResultSyntax;
    PFeature* f;
    if (int rc = FindOrAddFeature(s, kind, r->keyword.text, &f)) return rc;
    POption* o = FindParserNode(f->options, r->option.text, r->option.hash);
    if (!o) {
        // The limit applies to new options only; a statement about an option that already exists
        // still succeeds in a full feature.
        if (f->optionCount == 254) return kResultTooLarge;
        o = static_cast<POption*>(HeapAllocRecord(s->heap, sizeof(POption), {r->option.text}));
        if (!o) return kResultNoMemory;
        char* text = reinterpret_cast<char*>(o + 1);
        o->keyword = PutText(&text, r->option.text);
        AppendNode(&f->options, &f->lastOption, o);
        ++f->optionCount;
    }
    // The first translation given for an option is kept, and later statements about it cannot
    // replace it.
    if (r->translation.length && !o->translation)
        if (int rc = StoreString(&o->translation, r->translation.text, s->heap, kStoreDecoded)) return rc;
    *out = o;
    return kResultOk;
}

int DispatchStatement(ParserState* s, LineReader* r)
{
    const char* keyword = r->keyword.text;
    // Keywords that begin with a question mark are skipped whole, before the lookup and the syntax
    // check.
    if (keyword[0] == '?') return kResultOk;
    // The open feature is tried first because its keyword has no row in the table, and both its
    // options and its Default statement would otherwise be ignored as unknown.
    if (PFeature* open = s->openFeature) {
        if (open->hash == r->keyword.hash && std::strcmp(keyword, open->keyword) == 0) return AddOptionInvocation(s, r);
        if (r->keyword.length > 7 && std::memcmp(keyword, "Default", 7) == 0 &&
            std::strcmp(keyword + 7, open->keyword) == 0)
            return SetFeatureDefault(s, open->keyword, r);
    }
    int e = FindKeyword(keyword, r->keyword.hash);
    // An unknown keyword is no error, so descriptions with statements of their own still parse.
    if (e < 0) return kResultOk;
    const KeywordEntry& entry = kKeywords[e];
    if (!SyntaxFits(entry.syntax, r)) return kResultSyntax;
    // For a keyword with neither option nor repeat flag the first good statement wins and later
    // ones are ignored. The syntax check comes earlier, so a malformed repeat is still reported.
    // Keywords with options pass, since each may name another option.
    if (!(entry.syntax & (kSynRepeat | kSynOption)) && s->seen[e]) return kResultOk;
    int rc = entry.handler(s, r, entry.arg);
    if (rc == kResultOk) s->seen[e] = true;
    return rc;
}

}  // namespace quorvel::driver::description
