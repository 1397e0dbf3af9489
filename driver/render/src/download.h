// Soft fonts: TrueType fonts downloaded as PCL TrueType fonts (format 15)
// and any font as bitmaps, their table in the device state, and the
// printer's font memory, from which fonts not used on the current page are
// deleted when it runs short.
#pragma once

#include "device.h"
#include "sfnt.h"

namespace quorvel::driver::render {

inline constexpr DWORD kEntryBitmap = 0x1;     // a bitmap download
inline constexpr DWORD kEntryRefused = 0x100;  // a face the printer cannot take as TrueType: never sent
inline constexpr WORD kNoPageBase = 0xFFFF;
inline constexpr WORD kPageCodes = 224;  // codes 32-255 of one page of glyph indexes
inline constexpr WORD kFirstSoftFontId = 16385;
inline constexpr ULONG kMaxEntryGlyphs = 256;

struct DownloadEntry {
    ULONG iUniq;
    ULONG_PTR iTTUniq;
    DWORD flags;      // FO_SIM_BOLD, FO_SIM_ITALIC, kEntryBitmap, kEntryRefused
    HGLYPH* glyphs;   // on the block list
    WORD glyphCount;  // 256 at most, 224 with paged codes
    WORD softFontId;
    BYTE downloaded[kMaxEntryGlyphs / 8];  // bit n: glyph n of the list is in the printer
    DWORD bytes;                           // of the glyphs sent
    WORD pageMark;                         // the page a glyph was last sent on; 0 before
    WORD numGlyphs;                        // maxp's
    WORD locaFormat;                       // head's indexToLocFormat
    WORD pageBase;                         // the first handle of its page of codes, or kNoPageBase
};
static_assert(sizeof(DownloadEntry) <= kDownloadEntrySize);

// The entry of this font (bitmap or TrueType) made for the page base asked
// (kNoPageBase: the entry of character codes); null when there is none.
DownloadEntry* FindDownloadEntry(DeviceState* s, FONTOBJ* font, bool isTrueType, WORD pageBase);
// The position of a handle in an entry's glyph list, or -1.
int GlyphPosition(const DownloadEntry* e, HGLYPH hg);
// The code a downloaded glyph prints with; false when it is not in the printer.
bool DownloadedCode(DeviceState* s, FONTOBJ* font, bool isTrueType, HGLYPH hg, BYTE* code);

// Finds or makes the font's entry and sends the glyphs of the run it lacks.
// FALSE when the font object gives no metrics or glyphs; a font or glyph
// that cannot be sent is left out, so its codes are missing.
BOOL EnsureSoftFontGlyphs(DeviceState* s, FONTOBJ* font, STROBJ* string, bool isTrueType, ULONG count,
                          GLYPHPOS* glyphs);
// Room for one more entry; every entry forgotten when the table cannot grow.
// The index of the new (last) entry.
DWORD ReserveDownloadSlot(DeviceState* s);
// Deletes from the printer every font not used on the current page.
void FreeSoftFontMemory(DeviceState* s);
// Deletes every soft font of the device from the printer (before a devmode
// change hands the job to a fresh device).
void DeleteAllSoftFonts(DeviceState* s);

// The header of an entry's font; FALSE when nothing was sent.
BOOL SendTrueTypeHeader(DeviceState* s, DWORD entry, FONTOBJ* font);
BOOL SendBitmapHeader(DeviceState* s, DWORD entry, FONTOBJ* font);

// Advances of a TrueType font in font units: by glyph id with paged codes,
// else for the codes chFirstChar to chLastChar. On the block list (the
// caller frees it); null when the file cannot be read.
WORD* TrueTypeAdvanceTable(DeviceState* s, FONTOBJ* font, ULONG* count);

}  // namespace quorvel::driver::render
