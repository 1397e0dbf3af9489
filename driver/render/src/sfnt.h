// A TrueType font file as the engine maps it, read by tag. The file is
// outside input: every table, cmap segment, glyph-id array entry, loca entry,
// glyph slice and component is checked against the bytes given, and a read
// that does not fit answers false. Nothing here allocates.
#pragma once

#include <quorvel/core/types.h>

namespace quorvel::driver::render {

inline DWORD SfntTag(const char tag[4])
{
    return DWORD(BYTE(tag[0])) << 24 | DWORD(BYTE(tag[1])) << 16 | DWORD(BYTE(tag[2])) << 8 | BYTE(tag[3]);
}
inline WORD ReadU16(const BYTE* p) { return WORD(p[0] << 8 | p[1]); }
inline SHORT ReadS16(const BYTE* p) { return SHORT(ReadU16(p)); }
inline DWORD ReadU32(const BYTE* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]; }
inline void PutU16(BYTE* p, DWORD v)
{
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}
inline void PutU32(BYTE* p, DWORD v)
{
    p[0] = BYTE(v >> 24);
    p[1] = BYTE(v >> 16);
    p[2] = BYTE(v >> 8);
    p[3] = BYTE(v);
}

struct SfntTable {
    const BYTE* data = nullptr;
    DWORD length = 0;
};

class SfntFile {
public:
    // The offset table and the directory; false for a file too short for
    // them or whose first byte says it is a collection ("ttcf") or another
    // container.
    bool Open(const void* bytes, ULONG size);
    // A table by tag whose offset and length lie inside the file.
    bool Table(DWORD tag, SfntTable* out) const;
    bool Has(DWORD tag) const;
    const BYTE* Bytes() const { return bytes_; }
    ULONG Size() const { return size_; }

private:
    const BYTE* bytes_ = nullptr;
    ULONG size_ = 0;
    WORD tables_ = 0;
};

// What the download reads of head, hhea and maxp; false when a table is
// missing or too short.
struct SfntMetrics {
    WORD unitsPerEm = 0;
    SHORT xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    SHORT indexToLocFormat = 0;
    WORD advanceWidthMax = 0;
    WORD numberOfHMetrics = 0;
    WORD numGlyphs = 0;
};
bool ReadSfntMetrics(const SfntFile& file, SfntMetrics* out);

// The Microsoft cmap subtable (a Unicode one that is segment-mapped, else the
// first encoding record of platform 3) and
// the horizontal metrics: code to glyph id and glyph id to advance.
struct GlyphMap {
    const BYTE* subtable = nullptr;
    DWORD subtableLength = 0;  // what the cmap table holds of it
    WORD format = 0;
    WORD segCount = 0;
    WORD symbolBase = 0;  // a first startCode above 255: its code page (low 8 bits cleared)
    bool symbolEncoding = false;
    WORD unitsPerEm = 0;
    WORD numberOfHMetrics = 0;
    WORD advanceWidthMax = 0;
    SfntTable hmtx;
    LONG pixelHeight = 0;  // in whole pixels
};
bool BuildGlyphMap(const SfntFile& file, GlyphMap* out);
// The glyph of a one-byte code (0 for none), through Cp1252UpperTable for
// the codes 128-191 of a text font.
WORD GlyphOfCode(const GlyphMap& map, WORD code);
// Whether the subtable maps characters (it is segment-mapped); GlyphOfCharacter
// knows none of any other.
bool MapsCharacters(const GlyphMap& map);
// The glyph the subtable gives a character (0 for none), a symbol font's
// characters below 256 looked up in its private range as the engine does.
WORD GlyphOfCharacter(const GlyphMap& map, WCHAR u);
// The advance of a glyph id in font units.
WORD AdvanceOfGlyph(const GlyphMap& map, WORD glyph);

// The loca table as offsets into glyf (numGlyphs + 1 of them, short ones
// doubled), each checked to lie inside glyf and not below the one before.
bool ReadLoca(const SfntFile& file, const SfntMetrics& m, DWORD* out, DWORD count);
// The bytes of glyph g: empty for an empty glyph; false outside the font.
bool GlyphSlice(const SfntFile& file, const DWORD* loca, WORD numGlyphs, WORD g, SfntTable* out);

// The components of a composite glyph, walked by their flags; false for a
// glyph that is not composite or whose components run past its bytes.
inline constexpr int kMaxComponents = 64;
bool ComponentsOf(const SfntTable& glyph, WORD* components, int* count);
inline bool IsComposite(const SfntTable& glyph) { return glyph.length >= 10 && ReadS16(glyph.data) < 0; }

}  // namespace quorvel::driver::render
