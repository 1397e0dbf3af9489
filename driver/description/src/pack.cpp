// From a finished parse to the packed image, and the cache file's side.
#include <quorvel/driver/description/cache.h>
#include <quorvel/driver/description/reader.h>

#include "leading_number.h"
#include "reader_private.h"
#include "policy.h"

namespace quorvel::driver::description {

namespace {

// Adding 3 and clearing the low two bits rounds up to a multiple of four: 5 gives 8, while 8 stays
// 8.
DWORD Round4(DWORD n) { return (n + 3) & ~DWORD(3); }

// Lays pieces at increasing offsets; with no block it only counts.
struct Packer {
    // Null in the counting pass; `pos` must advance the same way with or without it, or the block
    // would be allocated with the wrong size.
    BYTE* block;
    DWORD pos;

    // Hands out the offset before advancing. As `pos` starts at 0 and moves in rounded steps, each
    // piece begins on a multiple of four, which StoredFileName relies on when it checks a link.
    DWORD Reserve(DWORD bytes)
    {
        DWORD at = pos;
        pos += Round4(bytes);
        return at;
    }
    DWORD Put(const void* data, DWORD bytes)
    {
        DWORD at = Reserve(bytes);
        // Only the data itself is copied; the padding up to the next multiple of four keeps the
        // zeros the caller put in the block.
        if (block && bytes) std::memcpy(block + at, data, bytes);
        return at;
    }
    // A null string packs as offset 0, which no real string can have because the header is
    // reserved there first. An empty string still takes its terminator, so it gets an offset of
    // its own.
    DWORD PutString(const char* s) { return s ? Put(s, DWORD(std::strlen(s) + 1)) : 0; }
    void Link(DWORD fieldOffset, DWORD target)
    {
        if (block) StoreDword(block + fieldOffset, target);
    }
};

// Treats a[0], a[1] as the low corner and a[2], a[3] as the high corner of an area on a page of
// the given size.
void NormaliseArea(DWORD width, DWORD height, DWORD* a)
{
    if (a[2] > width) a[2] = width;
    if (a[3] > height) a[3] = height;
    // Tested after the clamping, so an area that begins beyond the page is caught too: on a width
    // of 612, a span of 700 to 900 becomes 700 to 612 and is replaced by the whole page.
    if (a[0] >= a[2] || a[1] >= a[3]) {
        a[0] = 0;
        a[1] = 0;
        a[2] = width;
        a[3] = height;
    }
    // These two are set to zero when too large, not clamped to the page as the corners are.
    if (a[4] > width) a[4] = 0;
    if (a[5] > height) a[5] = 0;
}

void NormalisePageSize(POption* o)
{
    DWORD& w = o->extra[kPsWidth];
    DWORD& h = o->extra[kPsHeight];
    // `w` and `h` refer into the option itself, so a size with one side missing is stored as 0 by
    // 0, and both areas then come out with all four corners 0.
    if (w == 0 || h == 0) w = h = 0;
    NormaliseArea(w, h, &o->extra[kPsArea]);
    NormaliseArea(w, h, &o->extra[kPsAreaL]);
}

// Position in list order, -1 when absent. The hash only rules out mismatches cheaply; the string
// comparison decides, and the first of any duplicates wins.
int OptionIndex(const PFeature* f, const char* keyword)
{
    DWORD hash = KeywordHashOf(keyword);
    int i = 0;
    for (const POption* o = f->options; o; o = o->next, ++i)
        if (o->hash == hash && std::strcmp(o->keyword, keyword) == 0) return i;
    return -1;
}

// The position is that of the list as it stands now, so a result is only good for the image once
// OrderFeatures has run. `out` is set only on a match.
int FeaturePosition(const ParserState* s, const char* keyword, const PFeature** out)
{
    DWORD hash = KeywordHashOf(keyword);
    int i = 0;
    for (const PFeature* f = s->features; f; f = f->next, ++i) {
        if (f->hash == hash && std::strcmp(f->keyword, keyword) == 0) {
            *out = f;
            return i;
        }
    }
    return -1;
}

// Feature and option positions of a keyword pair; false when either is unknown.
bool Resolve(const ParserState* s, const char* keyword, const char* option, WORD* feature, WORD* index)
{
    const PFeature* f = nullptr;
    int fi = FeaturePosition(s, keyword, &f);
    // `*feature` is written before the option is looked up, so after a false return it may hold a
    // valid position; callers must mark the entry themselves.
    if (fi < 0) return false;
    *feature = WORD(fi);
    if (!option) {
        *index = kNoOption;
        return true;
    }
    int oi = OptionIndex(f, option);
    if (oi < 0) return false;
    *index = WORD(oi);
    return true;
}

DWORD FeatureDefault(const PFeature* f)
{
    // A resolution's default is the number itself, not an option position: a default of "600dpi"
    // gives 600. Without a default keyword the first option is used, and 300 stands in when no
    // number is found.
    if (f->kind == kKindResolution) {
        const char* keyword = f->defaultKeyword ? f->defaultKeyword : f->options ? f->options->keyword : nullptr;
        DWORD dpi = LeadingNumber(keyword);
        return dpi ? dpi : 300;
    }
    if (!f->defaultKeyword) return 0;
    int i = OptionIndex(f, f->defaultKeyword);
    // A default that names no known option falls back to position 0, the same as having no
    // default.
    return i < 0 ? 0 : DWORD(i);
}

// The order and constraint tables, reserved; filled when there is a block.
void PackTables(Packer& p, ParserState* s, DescriptionHeader& h)
{
    DWORD orders = 0, constraints = 0;
    for (POrder* e = s->orders; e; e = e->next) ++orders;
    for (PConstraint* e = s->constraints; e; e = e->next) ++constraints;
    // The extra 4 bytes hold two words ahead of the entries: how many there are and how large each
    // one is.
    h.orderTable = p.Reserve(4 + DWORD(sizeof(OrderEntry)) * orders);
    h.constraintTable = p.Reserve(4 + DWORD(sizeof(ConstraintEntry)) * constraints);
    BYTE* block = p.block;
    // Returning only after both reservations keeps the counting pass in step with the filling
    // pass.
    if (!block) return;
    BYTE* t = block + h.orderTable;
    StoreWord(t, WORD(orders));
    StoreWord(t + 2, sizeof(OrderEntry));
    t += 4;
    for (POrder* e = s->orders; e; e = e->next, t += sizeof(OrderEntry)) {
        OrderEntry oe{};
        // An entry that can't be resolved keeps its place, marked with kNoFeature, so the count
        // stored above stays right.
        if (!Resolve(s, e->keyword, e->option, &oe.feature, &oe.option)) oe.feature = kNoFeature;
        // Resolve leaves the option untouched when the feature is unknown, so an entry without an
        // option gets its marker here in that case too.
        if (!e->option) oe.option = kNoOption;
        oe.order = e->order;
        oe.section = e->section;
        WriteRecord(t, oe);
    }
    t = block + h.constraintTable;
    StoreWord(t, WORD(constraints));
    StoreWord(t + 2, sizeof(ConstraintEntry));
    t += 4;
    for (PConstraint* e = s->constraints; e; e = e->next, t += sizeof(ConstraintEntry)) {
        ConstraintEntry ce{};
        // Failure on either side marks the first feature, so a reader needs to check only that
        // field to skip the entry.
        if (!Resolve(s, e->keywordA, e->optionA, &ce.featureA, &ce.optionA) ||
            !Resolve(s, e->keywordB, e->optionB, &ce.featureB, &ce.optionB))
            ce.featureA = kNoFeature;
        WriteRecord(t, ce);
    }
}

// One option of a feature of kind `kind` at `at`, its strings after it.
void PackOption(Packer& p, POption* o, int kind, DWORD at, DWORD optionSize)
{
    // Done in the counting pass alone, as it changes the parsed option in place; the filling pass
    // then copies the corrected values.
    if (!p.block && kind == kKindPageSize) NormalisePageSize(o);
    OptionNode on{};
    on.keyword = p.PutString(o->keyword);
    on.hash = o->hash;
    on.translation = p.PutString(o->translation);
    on.invocation = p.PutString(o->invocation);
    std::memcpy(on.extra, o->extra, sizeof on.extra);
    // For these kinds the first two extra values are string offsets, so they must be set after the
    // copy from the parsed option.
    if (kind == kKindPageSize || kind == kKindResolution) {
        on.extra[0] = p.PutString(o->str[0]);
        on.extra[1] = p.PutString(o->str[1]);
    }
    if (p.block) {
        // The space reserved for an option may be shorter than a full OptionNode. Going through a
        // buffer copies just that leading part and spares the strings already packed behind it.
        BYTE raw[sizeof(OptionNode)];
        WriteRecord(raw, on);
        std::memcpy(p.block + at, raw, optionSize);
    }
}

// A feature's record at `at` with its strings and its options after it. The
// record is written after its options; the link to the next feature comes
// when that one is packed.
void PackFeature(Packer& p, PFeature* f, DWORD at)
{
    FeatureNode n{};
    n.keyword = p.PutString(f->keyword);
    n.hash = f->hash;
    n.translation = p.PutString(f->translation);
    // The default takes no space, so the counting pass can leave it out.
    n.defaultValue = p.block ? FeatureDefault(f) : 0;
    n.optionSize = FeatureKindTable[f->kind].optionSize;
    n.kind = f->kind;
    n.flags = f->flags;
    n.uiType = f->uiType;
    n.groupIndex = f->groupIndex;
    n.installable = f->installable;
    DWORD prevOption = 0;
    for (POption* o = f->options; o; o = o->next) {
        DWORD oat = p.Reserve(n.optionSize);
        // The link is the first field of a record. It is stored once the previous option has been
        // written, since that write would otherwise reset it to 0.
        if (prevOption)
            p.Link(prevOption, oat);
        else
            n.firstOption = oat;
        prevOption = oat;
        PackOption(p, o, f->kind, oat, n.optionSize);
    }
    if (p.block) WriteRecord(p.block + at, n);
}

// The fonts' records in a list from the header's first font.
void PackFonts(Packer& p, ParserState* s, DescriptionHeader& h)
{
    DWORD prevFont = 0;
    for (PFont* f = s->fonts; f; f = f->next) {
        DWORD at = p.Reserve(sizeof(FontNode));
        if (prevFont)
            p.Link(prevFont, at);
        else
            h.firstFont = at;
        prevFont = at;
        FontNode n{};
        n.name = p.PutString(f->keyword);
        n.hash = f->hash;
        n.value = p.PutString(f->value);
        n.resourceId = f->resourceId;
        if (p.block) WriteRecord(p.block + at, n);
    }
}

}  // namespace

// Splits the list in two, keeps the relative order within each part and puts installable features
// last. A, B (installable), C becomes A, C, B with group indexes 0, 1, 0.
void OrderFeatures(ParserState* s)
{
    PFeature *ui = nullptr, *installable = nullptr;
    PFeature **uiTail = &ui, **instTail = &installable;
    WORD uiCount = 0, instCount = 0;
    for (PFeature* f = s->features; f;) {
        PFeature* next = f->next;
        // Cleared because this feature may end its group; `next` was saved first so the walk can
        // go on.
        f->next = nullptr;
        if (f->installable) {
            f->groupIndex = instCount++;
            *instTail = f;
            instTail = &f->next;
        } else {
            f->groupIndex = uiCount++;
            *uiTail = f;
            uiTail = &f->next;
        }
        f = next;
    }
    *uiTail = installable;
    s->features = ui;
    s->header.uiFeatureCount = uiCount;
    s->header.installableFeatureCount = instCount;
}

// Called once without a block for the size and once to fill it. Both calls must see the same
// parser state, and the block must be zeroed and as large as the first result.
DWORD PackDescription(BYTE* block, ParserState* s)
{
    Packer p{block, 0};
    DescriptionHeader h = s->header;
    // Reserved first so the header sits at offset 0, but written last, when its links and total
    // size are known.
    p.Reserve(kHeaderSize);

    DWORD nameUnits = 0;
    while (s->fileName[nameUnits]) ++nameUnits;
    // Counts the terminator too: a name of 5 units takes 12 bytes.
    h.fileName = p.Put(s->fileName, (nameUnits + 1) * sizeof(WCHAR));
    // The order here must match that of `s->strings`, as the two are paired by index.
    DWORD* links[kHeaderStringCount] = {&h.nickName,       &h.password,           &h.exitServer, &h.customPageSizeCode,
                                        &h.jclBegin,       &h.jclToPSInterpreter, &h.jclEnd,     &h.sleepMode,
                                        &h.defaultLanguage};
    for (int i = 0; i < kHeaderStringCount; ++i) *links[i] = p.PutString(s->strings[i]);
    PackTables(p, s, h);

    DWORD prevFeature = 0;
    for (PFeature* f = s->features; f; f = f->next) {
        DWORD at = p.Reserve(sizeof(FeatureNode));
        p.Link(prevFeature ? prevFeature : 244, at);
        // The header is written from `h` at the end, so the first feature's offset has to be
        // recorded here as well.
        if (!prevFeature) h.firstFeature = at;
        prevFeature = at;
        PackFeature(p, f, at);
    }
    PackFonts(p, s, h);
    h.totalSize = p.pos;
    h.version = kImageVersion;
    for (DWORD& slot : h.kindFeature) slot = 0;
    if (block) WriteRecord(block, h);
    return p.pos;
}

// Takes over the parser state and frees it even when the allocation fails. The caller owns the
// returned block and releases it with FreePrinterDescription.
PrinterDescription* BuildPrinterDescription(ParserState* s)
{
    if (!s) return nullptr;
    if (PFeature* slot = s->kindFeature[kKindInputSlot];
        slot && (slot->flags & (kFeatureRegionAllTrue | kFeatureRegionAllFalse))) {
        // One value for the whole feature overwrites that of each option; if both flags are set,
        // all-true wins.
        DWORD v = (slot->flags & kFeatureRegionAllTrue) ? 1 : 0;
        for (POption* o = slot->options; o; o = o->next) o->extra[0] = v;
    }
    // *DefaultInstalledMemory names the generic InstalledMemory feature, while
    // the memory options go to the VMOption feature: that one takes the
    // default too when it names one of its options.
    if (PFeature* memory = s->kindFeature[kKindVMOption]; memory && !memory->defaultKeyword) {
        const PFeature* named = FindParserNode(s->features, "InstalledMemory");
        if (named && named->defaultKeyword && OptionIndex(memory, named->defaultKeyword) >= 0)
            memory->defaultKeyword = named->defaultKeyword;
    }
    // Must come before both packing passes, because the tables store feature positions in this
    // final order.
    OrderFeatures(s);
    if (s->header.freeVM < 102400) s->header.freeVM = 102400;
    // Custom sizes are dropped only when both maxima are missing; one of them is enough to keep
    // the setting.
    if (s->header.customPageSize && !s->header.maxMediaWidth && !s->header.maxMediaHeight) s->header.customPageSize = 0;
    DWORD bytes = PackDescription(nullptr, s);
    auto* block = static_cast<BYTE*>(policy::Alloc(bytes));
    if (block) {
        std::memset(block, 0, bytes);
        PackDescription(block, s);
    }
    FreeParserState(s);
    return reinterpret_cast<PrinterDescription*>(block);
}

// Either kind of slash separates folders. A path ending in one gives an empty name, and a null
// path gives null.
const WCHAR* FileNamePart(const WCHAR* path)
{
    const WCHAR* part = path;
    for (const WCHAR* p = path; p && *p; ++p)
        if (*p == '\\' || *p == '/') part = p + 1;
    return part;
}

bool MakeBpdFileName(WCHAR* cacheName, const WCHAR* descriptionName)
{
    // The extension is the file name's own: a '.' in a folder name is no extension.
    const WCHAR* name = FileNamePart(descriptionName);
    const WCHAR* dot = nullptr;
    for (const WCHAR* p = name; *p; ++p)
        if (*p == '.') dot = p;
    size_t length = 0;
    while (descriptionName[length]) ++length;
    // Only the last extension is replaced: "a.b.ppd" becomes "a.b.BPD", and a name without one has
    // ".BPD" appended.
    size_t keep = dot ? size_t(dot - descriptionName) : length;
    // Room for the four units of the extension and the terminator; `cacheName` must hold
    // kBpdNameChars units.
    if (keep + 4 + 1 > kBpdNameChars) {
        if (kBpdNameChars) cacheName[0] = 0;
        return false;
    }
    std::memcpy(cacheName, descriptionName, keep * sizeof(WCHAR));
    const WCHAR ext[] = u".BPD";
    std::memcpy(cacheName + keep, ext, sizeof ext);
    return true;
}

BYTE* ReadBpdFile(const WCHAR* descriptionName, DWORD* bytes)
{
    WCHAR cacheName[kBpdNameChars];
    if (!MakeBpdFileName(cacheName, descriptionName)) return nullptr;
    DWORD size = 0;
    BYTE* copy = policy::ReadFileBlock(cacheName, kBpdMinimumSize, &size);
    // The first dword of a cache file has to equal its length, so a file that was cut short is
    // refused here.
    if (copy && LoadDword(copy) != size) {
        policy::Free(copy);
        return nullptr;
    }
    if (copy) *bytes = size;
    return copy;
}

namespace {

bool SameNameNoCase(const WCHAR* a, const WCHAR* b)
{
    // Folds ASCII letters only; other characters must match exactly.
    auto fold = [](WCHAR c) { return c >= 'a' && c <= 'z' ? WCHAR(c - 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // True only when both names ended together, so a name that is a mere prefix of the other
    // doesn't match.
    return *a == *b;
}

// The stored file name when its link and terminator lie inside the copy.
const WCHAR* StoredFileName(const BYTE* copy, DWORD bytes)
{
    DWORD link = LoadDword(copy + 4);
    if (link < kHeaderSize || link % 4 || link >= bytes) return nullptr;
    // Testing `p + 1` keeps both bytes of each unit inside the copy.
    for (DWORD p = link; p + 1 < bytes; p += 2)
        if (LoadWord(copy + p) == 0) return reinterpret_cast<const WCHAR*>(copy + link);
    return nullptr;
}

}  // namespace

// The size test comes first because the later reads rely on it. The copy stays the caller's to
// free when it is refused.
bool AcceptCacheImage(BYTE* copy, DWORD bytes, const WCHAR* descriptionName, WORD descriptionId)
{
    if (bytes < kBpdMinimumSize || LoadWord(copy + 12) != kImageVersion) return false;
    // A cache of another description or of an older state of this one is the
    // common refusal: settle it before the walk over the whole image.
    if (LoadWord(copy + 14) != descriptionId) return false;
    const WCHAR* stored = StoredFileName(copy, bytes);
    // Folders are left out of the comparison, so a description and its cache file can be moved
    // together.
    if (!stored || !SameNameNoCase(FileNamePart(stored), FileNamePart(descriptionName))) return false;
    return FixupDescriptionImage(reinterpret_cast<PrinterDescription*>(copy), bytes);
}

PrinterDescription* LoadPrinterDescription(const WCHAR* descriptionName, LoadSource* source)
{
    if (source) *source = LoadSource::None;
    policy::FileView view;
    if (!policy::MapFile(descriptionName, &view)) return nullptr;
    // An empty file is no description, whatever cache file may stand beside it.
    if (view.size == 0) {
        policy::UnmapFile(&view);
        return nullptr;
    }
    // The id is computed once, for the cache check and for a parse alike.
    WORD id = DescriptionCrc(view.base, view.size);
    DWORD bytes = 0;
    // A missing or refused cache file is no error; control falls through to a parse of the mapped
    // file.
    if (BYTE* copy = ReadBpdFile(descriptionName, &bytes)) {
        if (AcceptCacheImage(copy, bytes, descriptionName, id)) {
            policy::UnmapFile(&view);
            if (source) *source = LoadSource::Cache;
            return reinterpret_cast<PrinterDescription*>(copy);
        }
        policy::Free(copy);
    }
    PrinterDescription* image =
        BuildPrinterDescription(ParseDescriptionFileWithId(descriptionName, view.base, view.size, id));
    // The view must stay mapped until the parse is done with it.
    policy::UnmapFile(&view);
    // A freshly packed image goes through the same fixup as a cached one, so both arrive at the
    // caller in the same form.
    if (image && !FixupDescriptionImage(image, DescView(image).size)) {
        FreePrinterDescription(image);
        image = nullptr;
    }
    if (image && source) *source = LoadSource::Parse;
    return image;
}

void FreePrinterDescription(PrinterDescription* image) { policy::Free(image); }

}  // namespace quorvel::driver::description
