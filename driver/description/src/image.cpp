// Image records, list walks, unit conversions and the check that makes an
// image from disk safe to read.
#include <quorvel/driver/description/image.h>

#include "policy.h"

#include <initializer_list>

namespace quorvel::driver::description {

// Indexed by a feature's kind, so the row order must match the kind constants. The second column
// is the size of an option record: 20 bytes plus 4 for each extra word, such as 36 for the four of
// Resolution. The last row, without a keyword, serves generic features.
const FeatureKindRow FeatureKindTable[kKindCount + 1] = {
    {"PageSize", 84, 1},     {"InputSlot", 24, 1},     {"ManualFeed", 20, 0},  {"Duplex", 20, 1},
    {"Collate", 20, 0},      {"Resolution", 36, 1},    {"VMOption", 24, 1},    {"MediaType", 20, 1},
    {"MultiplePage", 20, 1}, {"TonerSaveMode", 20, 1}, {"PageProtect", 20, 1}, {"ZTQ", 20, 1},
    {"GraphicsMode", 20, 1}, {"Paper", 84, 1},         {"TTMODE", 20, 1},      {"SaveMacro", 20, 1},
    {"BiasVolt", 20, 1},     {nullptr, 20, 1},
};

// Option records differ in length by kind, so one near the end of the image may be shorter than
// OptionNode. Just the bytes inside the image are copied and the rest reads as zero. The offset
// must not exceed size, or the unsigned subtraction wraps.
OptionNode DescView::Option(DWORD off) const
{
    BYTE raw[sizeof(OptionNode)] = {};
    DWORD n = size - off < sizeof raw ? size - off : DWORD(sizeof raw);
    std::memcpy(raw, base + off, n);
    return ReadRecord<OptionNode>(raw);
}

// Each step doubles the hash and XORs in the next byte: AB gives 65, then 66 ^ 130 = 192.
// Checker::Keyword repeats this step, so the two must change together, and stored images with
// them.
DWORD KeywordHashOf(const char* keyword)
{
    DWORD h = 0;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(keyword); p && *p; ++p) h = *p ^ (2 * h);
    return h;
}

DWORD FindNodeByKeyword(const DescView& v, DWORD first, const char* keyword)
{
    return FindNodeIndexByKeyword(v, first, keyword, nullptr);
}

// Gives the node's offset and its zero-based position, or 0 and -1 when there is no match. The
// list's nodes must keep their link at 0, keyword at 4 and hash at 8.
DWORD FindNodeIndexByKeyword(const DescView& v, DWORD first, const char* keyword, int* index)
{
    DWORD hash = KeywordHashOf(keyword);
    int i = 0;
    for (DWORD n = first; n; n = v.Dword(n), ++i) {
        // The stored hash rules out most nodes cheaply; the string compare is still needed because
        // different keywords can share a hash.
        if (v.Dword(n + 8) == hash && std::strcmp(v.Str(v.Dword(n + 4)), keyword) == 0) {
            if (index) *index = i;
            return n;
        }
    }
    if (index) *index = -1;
    return 0;
}

// The callback returns zero for a match, as strcmp does, and the first such node wins.
DWORD FindNodeByCallback(const DescView& v, DWORD first, NodeCallback callback, const void* value)
{
    for (DWORD n = first; n; n = v.Dword(n))
        if (callback(v, n, value) == 0) return n;
    return 0;
}

DWORD CountListNodes(const DescView& v, DWORD first)
{
    DWORD count = 0;
    for (DWORD n = first; n; n = v.Dword(n)) ++count;
    return count;
}

// n counts from zero: 2 follows two links. A list that is too short gives 0.
DWORD GetNthNode(const DescView& v, DWORD first, DWORD n)
{
    DWORD node = first;
    while (node && n--) node = v.Dword(node);
    return node;
}

// Offset 36 holds the feature's first option link. Feature 0 counts as empty, so the result of a
// failed search can be passed straight in.
DWORD CountFeatureOptions(const DescView& v, DWORD feature)
{
    return feature ? CountListNodes(v, v.Dword(feature + 36)) : 0;
}

DWORD FirstFeatureOption(const DescView& v, DWORD feature) { return feature ? v.Dword(feature + 36) : 0; }

DWORD FixupPointer(const DescView& v, DWORD link) { return link > v.size ? 0 : link; }

namespace {

// Bounds of one image under check.
struct Checker {
    const BYTE* base;
    DWORD size;
    // A zero last byte ends every string that starts inside the image, which
    // spares a search per string; a packed image nearly always ends so.
    bool lastByteZero;

    bool Link(DWORD link, DWORD need) const
    {
        // Zero means absent and passes. Testing link <= size first keeps size - link from
        // wrapping: in 1000 bytes, a link of 988 leaves room for 12 bytes but not 16.
        return link == 0 || (link >= kHeaderSize && link % 4 == 0 && link <= size && need <= size - link);
    }
    // Needs a link already known to lie inside the image, which is why Str calls Link first.
    bool Ended(DWORD link) const { return lastByteZero || std::memchr(base + link, 0, size - link) != nullptr; }
    bool Str(DWORD link) const { return link == 0 || (Link(link, 1) && Ended(link)); }
    // A present keyword, ended inside the image, whose hash is the stored one.
    bool Keyword(DWORD link, DWORD hash) const
    {
        // Unlike Str, a zero link fails here, because every feature, option and font must have a
        // keyword.
        if (link == 0 || !Link(link, 1)) return false;
        DWORD h = 0;
        const BYTE* end = base + size;
        const BYTE* p = base + link;
        for (; p < end && *p; ++p) h = *p ^ (2 * h);
        // Reaching end means no zero byte was found, so the string would run out of the image.
        return p < end && h == hash;
    }
    bool WideStr(DWORD link) const
    {
        if (link == 0 || !Link(link, 2)) return false;
        // Testing p + 1 keeps both bytes of the WORD inside the image.
        for (DWORD p = link; p + 1 < size; p += 2)
            if (LoadWord(base + p) == 0) return true;
        return false;
    }
};

constexpr int kMaxFeatures = 128;

}  // namespace

// Checks the whole image and returns false at the first broken rule. The image is written to only
// after the last check, so a rejected one is unchanged.
bool FixupDescriptionImage(PrinterDescription* image, DWORD bytes)
{
    BYTE* base = reinterpret_cast<BYTE*>(image);
    // The order matters: the size is tested before the first DWORD, which must equal the byte
    // count, and the last byte are read.
    if (!base || bytes < kHeaderSize || bytes % 4 || LoadDword(base) != bytes) return false;
    Checker c{base, bytes, base[bytes - 1] == 0};
    DescriptionHeader h = ReadRecord<DescriptionHeader>(base);
    if (h.version != kImageVersion || !c.WideStr(h.fileName)) return false;
    for (DWORD s : {h.nickName, h.password, h.exitServer, h.customPageSizeCode, h.jclBegin, h.jclEnd,
                    h.jclToPSInterpreter, h.sleepMode, h.defaultLanguage})
        if (!c.Str(s)) return false;

    DescView v;
    v.base = base;
    v.size = bytes;
    DWORD kindSlots[kKindCount] = {};
    WORD optionCount[kMaxFeatures] = {};
    int features = 0, ui = 0, installable = 0;
    bool inInstallables = false;
    // Strictly rising offsets also rule out a cycle, so the walk must end. The feature limit
    // protects optionCount, which is filled by list position.
    for (DWORD f = h.firstFeature, prev = 0; f; prev = f, f = v.Dword(f)) {
        // Records were laid out in list order, so a sound list only moves forward.
        if (f <= prev || !c.Link(f, sizeof(FeatureNode)) || features == kMaxFeatures) return false;
        FeatureNode n = v.Feature(f);
        // The kind is tested before it indexes the table.
        if (!c.Keyword(n.keyword, n.hash) || !c.Str(n.translation) || n.kind > kGenericKind ||
            n.optionSize != FeatureKindTable[n.kind].optionSize || n.uiType > kUiPickMany || n.flags > 7 ||
            n.installable > 1)
            return false;
        // Installable features must form the tail of the list; an ordinary one after them is
        // refused.
        if (n.installable)
            inInstallables = true;
        else if (inInstallables)
            return false;
        // Each group counts from zero on its own: two ordinary features and then an installable
        // one have indexes 0, 1, 0.
        if (n.groupIndex != (n.installable ? installable++ : ui++)) return false;
        // A known kind may occur once, since it has a single slot; generic features may repeat.
        if (n.kind < kKindCount) {
            if (kindSlots[n.kind]) return false;
            kindSlots[n.kind] = f;
        }
        DWORD options = 0;
        for (DWORD o = n.firstOption, oprev = 0; o; oprev = o, o = v.Dword(o)) {
            if (o <= oprev || !c.Link(o, n.optionSize) || options == 254) return false;
            // The option's head; the two strings of PageSize and Resolution follow it.
            if (!c.Keyword(v.Dword(o + 4), v.Dword(o + 8)) || !c.Str(v.Dword(o + 12)) || !c.Str(v.Dword(o + 16)))
                return false;
            if ((n.kind == kKindPageSize || n.kind == kKindResolution) &&
                (!c.Str(v.Dword(o + kOptionHeadSize)) || !c.Str(v.Dword(o + kOptionHeadSize + 4))))
                return false;
            ++options;
        }
        // With three options a default of 2 passes and 3 fails. Zero passes even for an empty
        // list, and Resolution's default is not checked as an index.
        if (n.kind != kKindResolution && n.defaultValue != 0 && n.defaultValue >= options) return false;
        optionCount[features++] = WORD(options);
    }
    // Two groups of at most 64 match the limit of 128 features in all.
    if (ui != h.uiFeatureCount || installable != h.installableFeatureCount || ui > 64 || installable > 64) return false;

    // Reads optionCount by feature, so callers must first test the feature against features.
    auto optionOk = [&](WORD feature, WORD option) { return option == kNoOption || option < optionCount[feature]; };
    if (h.orderTable) {
        if (!c.Link(h.orderTable, 4) || v.Word(h.orderTable + 2) != sizeof(OrderEntry)) return false;
        DWORD count = v.Word(h.orderTable);
        // Link has ensured the 4 bytes at the table's start, so the subtraction cannot wrap, and a
        // 16-bit count times 12 stays far below 32 bits.
        if (count * sizeof(OrderEntry) > bytes - h.orderTable - 4) return false;
        for (DWORD i = 0; i < count; ++i) {
            auto e = ReadRecord<OrderEntry>(base + h.orderTable + 4 + i * sizeof(OrderEntry));
            if (e.feature != kNoFeature && (e.feature >= features || !optionOk(e.feature, e.option))) return false;
        }
    }
    if (h.constraintTable) {
        if (!c.Link(h.constraintTable, 4) || v.Word(h.constraintTable + 2) != sizeof(ConstraintEntry)) return false;
        DWORD count = v.Word(h.constraintTable);
        if (count * sizeof(ConstraintEntry) > bytes - h.constraintTable - 4) return false;
        for (DWORD i = 0; i < count; ++i) {
            auto e = ReadRecord<ConstraintEntry>(base + h.constraintTable + 4 + i * sizeof(ConstraintEntry));
            // An entry without a first feature is skipped whole, so its other fields may hold
            // anything.
            if (e.featureA == kNoFeature) continue;
            if (e.featureA >= features || e.featureB >= features || !optionOk(e.featureA, e.optionA) ||
                !optionOk(e.featureB, e.optionB))
                return false;
        }
    }
    // Fonts follow the same rising rule, but no limit on their number is needed as nothing is
    // stored per font.
    for (DWORD f = h.firstFont, prev = 0; f; prev = f, f = v.Dword(f)) {
        if (f <= prev || !c.Link(f, sizeof(FontNode))) return false;
        FontNode n = v.Font(f);
        if (!c.Keyword(n.name, n.hash) || !c.Str(n.value) || n.resourceId < 1 || n.resourceId > 80) return false;
    }
    // Stores each known kind's feature offset from byte 248 of the header, replacing what was
    // there: kind 5 goes to 268. A kind without a feature gets zero.
    for (int k = 0; k < kKindCount; ++k) StoreDword(base + 248 + 4 * k, kindSlots[k]);
    return true;
}

// Four resolutions are derived from the 300 dpi result, so they stay in step with it: if that is
// 101, then 75 gives 25, 150 gives 50, 600 gives 202 and 1200 gives 404. Other values are scaled
// directly.
DWORD PointsToDeviceUnits(DWORD length, DWORD dpi)
{
    switch (dpi) {
        case 75: return policy::ScaleUnits(length, 300, 18432) / 4;
        case 150: return policy::ScaleUnits(length, 300, 18432) / 2;
        case 300: return policy::ScaleUnits(length, 300, 18432);
        case 600: return policy::ScaleUnits(length, 300, 18432) * 2;
        case 1200: return policy::ScaleUnits(length, 300, 18432) * 4;
        default: return policy::ScaleUnits(length, dpi, 18432);
    }
}

DWORD PointsToMicrons(DWORD length) { return policy::PointsToMicrons(length); }

DWORD MicronsToPoints(DWORD microns) { return policy::MicronsToPoints(microns); }

}  // namespace quorvel::driver::description
