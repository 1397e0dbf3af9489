// Reads of a TrueType file by tag, each checked against the file's size.
#include "sfnt.h"

#include "textcodes.h"

namespace quorvel::driver::render {

namespace {

constexpr DWORD kOffsetTable = 12;
constexpr DWORD kDirectoryEntry = 16;
constexpr WORD kPlatformMicrosoft = 3;
constexpr WORD kFormatSegments = 4;
constexpr DWORD kByteArrayAt = 6;  // format 0: the 256 glyph bytes
constexpr DWORD kSegmentsAt = 14;  // format 4: endCode
constexpr WORD kLastSegmentEnd = 0xFFFF;
constexpr WORD kEncodingSymbol = 0;
constexpr WORD kEncodingUnicode = 1;         // the Basic Multilingual Plane
constexpr WORD kEncodingUnicodeFull = 10;    // all of Unicode
constexpr DWORD kSymbolCharacters = 0xF000;  // where a symbol font keeps the characters below 256

// Component flags of a composite glyph.
enum : WORD {
    kArgsAreWords = 0x1,
    kHaveScale = 0x8,
    kMoreComponents = 0x20,
    kHaveXYScale = 0x40,
    kHaveTwoByTwo = 0x80,
};

// Subtracting after the first test keeps the sum from wrapping: offset 0xFFFFFFF0 with length 0x20
// would add up to 0x10, but fails here because the offset alone is past the size.
bool Inside(DWORD offset, DWORD length, DWORD size) { return offset <= size && length <= size - offset; }

}  // namespace

// Keeps a pointer to the caller's bytes, so they must outlive this object and each table taken
// from it. The table count is stored last: after a failed Open it is 0, and Table finds nothing.
bool SfntFile::Open(const void* bytes, ULONG size)
{
    bytes_ = static_cast<const BYTE*>(bytes);
    size_ = size;
    tables_ = 0;
    if (!bytes_ || size_ < kOffsetTable || bytes_[0] == 't') return false;
    const WORD n = ReadU16(bytes_ + 4);
    if (!Inside(kOffsetTable, DWORD(n) * kDirectoryEntry, size_)) return false;
    tables_ = n;
    return true;
}

// Walks the directory in file order without relying on it being sorted. The first entry with the
// tag decides, so a duplicate after one that doesn't fit is not tried. On false, out is left as it
// was.
bool SfntFile::Table(DWORD tag, SfntTable* out) const
{
    for (WORD i = 0; i < tables_; ++i) {
        const BYTE* e = bytes_ + kOffsetTable + DWORD(i) * kDirectoryEntry;
        if (ReadU32(e) != tag) continue;
        const DWORD offset = ReadU32(e + 8), length = ReadU32(e + 12);
        if (!Inside(offset, length, size_)) return false;
        out->data = bytes_ + offset;
        out->length = length;
        return true;
    }
    return false;
}

bool SfntFile::Has(DWORD tag) const
{
    SfntTable t;
    return Table(tag, &t);
}

bool ReadSfntMetrics(const SfntFile& file, SfntMetrics* m)
{
    SfntTable head, hhea, maxp;
    // The minimum lengths cover the fixed offsets read below, which therefore need no checks of
    // their own; maxp needs just the 6 bytes that reach its glyph count.
    if (!file.Table(SfntTag("head"), &head) || head.length < 54 || !file.Table(SfntTag("hhea"), &hhea) ||
        hhea.length < 36 || !file.Table(SfntTag("maxp"), &maxp) || maxp.length < 6)
        return false;
    m->unitsPerEm = ReadU16(head.data + 18);
    m->xMin = ReadS16(head.data + 36);
    m->yMin = ReadS16(head.data + 38);
    m->xMax = ReadS16(head.data + 40);
    m->yMax = ReadS16(head.data + 42);
    m->indexToLocFormat = ReadS16(head.data + 50);
    m->advanceWidthMax = ReadU16(hhea.data + 10);
    m->numberOfHMetrics = ReadU16(hhea.data + 34);
    m->numGlyphs = ReadU16(maxp.data + 4);
    return m->unitsPerEm != 0;
}

// The map points into the file's bytes and is filled step by step. After false it may be half set,
// with segment arrays not yet proven to fit, and must not be used for lookups. pixelHeight is back
// at 0.
bool BuildGlyphMap(const SfntFile& file, GlyphMap* map)
{
    *map = GlyphMap{};
    SfntMetrics m;
    SfntTable cmap;
    if (!ReadSfntMetrics(file, &m) || !file.Table(SfntTag("cmap"), &cmap) || cmap.length < 4) return false;
    if (!file.Table(SfntTag("hmtx"), &map->hmtx)) return false;
    map->unitsPerEm = m.unitsPerEm;
    map->numberOfHMetrics = m.numberOfHMetrics;
    map->advanceWidthMax = m.advanceWidthMax;
    const WORD records = ReadU16(cmap.data + 2);
    if (!Inside(4, DWORD(records) * 8, cmap.length)) return false;
    // The engine reads the Unicode map, so the download does too: a Microsoft Unicode record whose
    // subtable is segment-mapped (the form read here) first, else the first Microsoft record.
    const BYTE* chosen = nullptr;
    for (WORD i = 0; i < records && !chosen; ++i) {
        const BYTE* r = cmap.data + 4 + DWORD(i) * 8;
        const WORD encoding = ReadU16(r + 2);
        if (ReadU16(r) != kPlatformMicrosoft || (encoding != kEncodingUnicode && encoding != kEncodingUnicodeFull))
            continue;
        const DWORD offset = ReadU32(r + 4);
        // A record whose offset doesn't fit is passed over here, not treated as a failure, so a
        // later one can still be chosen.
        if (Inside(offset, 2, cmap.length) && ReadU16(cmap.data + offset) == kFormatSegments) chosen = r;
    }
    for (WORD i = 0; i < records && !chosen; ++i) {
        const BYTE* r = cmap.data + 4 + DWORD(i) * 8;
        if (ReadU16(r) == kPlatformMicrosoft) chosen = r;
    }
    if (!chosen) return false;
    const BYTE* r = chosen;
    map->symbolEncoding = ReadU16(r + 2) == kEncodingSymbol;
    const DWORD offset = ReadU32(r + 4);
    if (!Inside(offset, 4, cmap.length)) return false;
    map->subtable = cmap.data + offset;
    // Reaches to the end of cmap for now; just the segment-mapped form narrows it by its own
    // declared length.
    map->subtableLength = cmap.length - offset;
    map->format = ReadU16(map->subtable);
    if (map->format == kFormatSegments) {
        // What the subtable says it holds, within what the table has.
        if (map->subtableLength < kSegmentsAt) return false;
        const DWORD declared = ReadU16(map->subtable + 2);
        if (declared < map->subtableLength) map->subtableLength = declared;
        map->segCount = WORD(ReadU16(map->subtable + 6) / 2);
        // Four arrays of two bytes per segment plus a two-byte pad after endCode: 3 segments need
        // 26 bytes from offset 14, so 40 in all. SegmentGlyph reads these arrays unchecked on the
        // strength of this test.
        if (!map->segCount || !Inside(kSegmentsAt, 8 * DWORD(map->segCount) + 2, map->subtableLength)) return false;
        const WORD firstStart = ReadU16(map->subtable + kSegmentsAt + 2 * DWORD(map->segCount) + 2);
        // A first startCode of 0xF020 gives the base 0xF000, so GlyphOfCode looks up code 0x41 as
        // 0xF041.
        if (firstStart > 255) map->symbolBase = WORD(firstStart & 0xFF00);
    }
    return true;
}

namespace {

// The glyph of a value in a segment-mapped subtable; 0 for none.
WORD SegmentGlyph(const GlyphMap& map, DWORD c)
{
    const DWORD n = map.segCount;
    const BYTE* endCode = map.subtable + kSegmentsAt;
    const BYTE* startCode = endCode + 2 * n + 2;
    const BYTE* idDelta = startCode + 2 * n;
    const BYTE* idRangeOffset = idDelta + 2 * n;
    // Segments are in order of endCode, so the first one ending at or after c is the sole
    // candidate; if it starts above c, the value lies in a gap.
    for (DWORD i = 0; i < n; ++i) {
        if (ReadU16(endCode + 2 * i) < c) continue;
        const DWORD start = ReadU16(startCode + 2 * i);
        if (c < start) return 0;
        const WORD delta = ReadU16(idDelta + 2 * i);
        const DWORD range = ReadU16(idRangeOffset + 2 * i);
        // The sum is meant to wrap at 16 bits, which makes delta signed in effect: 0x41 + 0xFFE3
        // is 0x10024, cut to glyph 0x24.
        if (range == 0) return WORD(c + delta);
        // The glyph-id array entry the offset names, counted from this offset's own place.
        const DWORD at = DWORD(idRangeOffset + 2 * i - map.subtable) + range + 2 * (c - start);
        // With 3 segments, the idRangeOffset of segment 1 sits at 36; a range of 4 and a value 2
        // past the start give 36 + 4 + 4 = 44, the third entry of the array that begins at 40.
        if (at > map.subtableLength || map.subtableLength - at < 2) return 0;
        const WORD g = ReadU16(map.subtable + at);
        // A 0 in the array means no glyph and must stay 0, so delta is not added to it.
        return g ? WORD(g + delta) : 0;
    }
    return 0;
}

}  // namespace

WORD GlyphOfCode(const GlyphMap& map, WORD code)
{
    if (!map.subtable) return 0;
    if (map.format != kFormatSegments) {
        // Read as format 0: the byte at the code in its glyph array.
        const DWORD at = kByteArrayAt + code;
        return at < map.subtableLength ? map.subtable[at] : 0;
    }
    DWORD c = code;
    if (map.symbolBase) {
        // Added in 32 bits, so a sum above 0xFFFF matches no segment instead of wrapping round to
        // a low character.
        c += map.symbolBase;
    } else {
        if (c == 0 || c == 127) return 0;
        // Codes from 192 up pass unchanged, since Windows-1252 and Unicode agree there.
        if (c >= 128 && c <= 191) c = Cp1252UpperTable[c - 128];
    }
    return SegmentGlyph(map, c);
}

bool MapsCharacters(const GlyphMap& map) { return map.subtable && map.format == kFormatSegments; }

WORD GlyphOfCharacter(const GlyphMap& map, WCHAR u)
{
    if (!MapsCharacters(map)) return 0;
    // Goes by the record's encoding and a fixed base, where GlyphOfCode goes by the base taken
    // from the first segment.
    return SegmentGlyph(map, map.symbolEncoding && u < 0x100 ? kSymbolCharacters + u : DWORD(u));
}

WORD AdvanceOfGlyph(const GlyphMap& map, WORD glyph)
{
    if (glyph >= map.numberOfHMetrics) return map.advanceWidthMax;
    // Entries are four bytes, the advance and then the side bearing; the test below asks for just
    // the advance's two.
    const DWORD at = 4 * DWORD(glyph);
    return at + 2 <= map.hmtx.length ? ReadU16(map.hmtx.data + at) : map.advanceWidthMax;
}

// The extra entry is the end of the last glyph. On false, out may already hold some offsets.
bool ReadLoca(const SfntFile& file, const SfntMetrics& m, DWORD* out, DWORD count)
{
    SfntTable loca, glyf;
    if (count != DWORD(m.numGlyphs) + 1 || !file.Table(SfntTag("loca"), &loca) || !file.Table(SfntTag("glyf"), &glyf))
        return false;
    const DWORD width = m.indexToLocFormat ? 4 : 2;
    if (loca.length / width < count) return false;
    DWORD before = 0;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD v = width == 4 ? ReadU32(loca.data + 4 * i) : DWORD(ReadU16(loca.data + 2 * i)) * 2;
        // Equal neighbours are allowed: they mark an empty glyph.
        if (v > glyf.length || v < before) return false;
        out[i] = before = v;
    }
    return true;
}

// loca must hold numGlyphs + 1 entries, as ReadLoca fills it, because the entry after g is read
// for the end.
bool GlyphSlice(const SfntFile& file, const DWORD* loca, WORD numGlyphs, WORD g, SfntTable* out)
{
    SfntTable glyf;
    if (g >= numGlyphs || !file.Table(SfntTag("glyf"), &glyf)) return false;
    const DWORD from = loca[g], to = loca[g + 1];
    if (to < from || to > glyf.length) return false;
    out->data = glyf.data + from;
    out->length = to - from;
    return true;
}

// components must have room for kMaxComponents entries. On false, count still tells how many were
// stored before the walk stopped.
bool ComponentsOf(const SfntTable& glyph, WORD* components, int* count)
{
    *count = 0;
    if (!IsComposite(glyph)) return false;
    // The first component follows the ten-byte glyph header.
    DWORD at = 10;
    for (;;) {
        if (at + 4 > glyph.length || *count >= kMaxComponents) return false;
        const WORD flags = ReadU16(glyph.data + at);
        components[(*count)++] = ReadU16(glyph.data + at + 2);
        // Flags 0x29 (word arguments, one scale, more to come) move on by 4 + 4 + 2, from 10 to
        // 20.
        at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kHaveScale)
            at += 2;
        else if (flags & kHaveXYScale)
            at += 4;
        else if (flags & kHaveTwoByTwo)
            at += 8;
        // Tested before the last component is accepted too, so its arguments and scale must also
        // lie inside the glyph.
        if (at > glyph.length) return false;
        if (!(flags & kMoreComponents)) return true;
    }
}

}  // namespace quorvel::driver::render
