// Soft-font download: the table of downloaded fonts, their headers and
// glyphs, and the printer's font memory.
#include "download.h"

#include "devfonts.h"
#include "output.h"
#include "pcl.h"
#include "textcodes.h"

#include <cstring>

namespace quorvel::driver::render {

namespace {

// Of the engine's font type bits only these two are kept in an entry's flags, next to
// kEntryRefused and kEntryBitmap. FindDownloadEntry compares them, so a bold-simulated face does
// not reuse the download of the plain one.
constexpr FLONG kSimulations = FO_SIM_BOLD | FO_SIM_ITALIC;
constexpr DWORD kTrueTypeHeaderSize = 72;
constexpr DWORD kBitmapHeaderSize = 64;
constexpr DWORD kResolutionHeaderSize = 68;
constexpr BYTE kFormatBitmap = 0, kFormatTrueType = 15, kFormatResolutionBitmap = 20;
constexpr WORD kSymbolSet9U = 309;
constexpr DWORD kPcltMinimum = 54;
constexpr DWORD kOs2PanoseMinimum = 78;
constexpr DWORD kMaxSegmentTotal = 65535;  // the GT segment's 16-bit length
constexpr LONG kMaxCommandCount = 32767;   // a PCL value count is a signed 16-bit number
// With the 16-byte descriptor in front, the largest piece is 16400 bytes, which stays inside
// kMaxCommandCount.
constexpr DWORD kBitmapPiece = 16384;
constexpr DWORD kBitmapDescriptor = 16, kContinuationHead = 2;
constexpr WORD kComponentCode = 256;
constexpr int kMaxComponentDepth = 8;
constexpr int kMaxGlyphTree = 128;
constexpr SHORT kDeleteFont = 2;

// The tables a format-15 font carries, in this order after "gdir".
const char* const kTrueTypeTables[] = {"cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"};
constexpr int kTrueTypeTableCount = 7;

DownloadEntry* Entry(DeviceState* s, DWORD i) { return s->DownloadTable + i; }
WORD CurrentPage(const DeviceState* s) { return WORD(s->pageCount); }

void Spend(DeviceState* s, long long bytes)
{
    // Never below 0, so a later download deletes again and nothing wraps.
    const long long left = static_cast<long long>(s->SoftFontMemory) - bytes;
    s->SoftFontMemory = LONG(left < 0 ? 0 : left);
}

// Added in 64 bits and capped at the largest LONG. A sum that wrapped to a negative value would
// read as no memory left in the tests made before each download.
void Refund(DeviceState* s, DWORD bytes)
{
    const long long back = static_cast<long long>(s->SoftFontMemory) + bytes;
    s->SoftFontMemory = LONG(back > 0x7FFFFFFF ? 0x7FFFFFFF : back);
}

// Callers keep a font's id and look the index up again after any step that can free memory,
// because RemoveEntry moves the later entries down. The result is -1 once the entry is gone;
// refused entries are not found.
LONG IndexOfId(const DeviceState* s, WORD id)
{
    for (DWORD i = 0; i < s->DownloadCount; ++i)
        if (s->DownloadTable[i].softFontId == id && !(s->DownloadTable[i].flags & kEntryRefused)) return LONG(i);
    return -1;
}

// The lowest id from 16385 that no entry holds: ids never repeat a live font.
WORD FreeSoftFontId(const DeviceState* s)
{
    // Ends after at most one more try than there are entries. With 16385 and 16387 held it returns
    // 16386. A slot fresh from ReserveDownloadSlot and a refused entry both carry id 0, so neither
    // blocks an id.
    for (WORD id = kFirstSoftFontId;; ++id) {
        bool held = false;
        for (DWORD i = 0; i < s->DownloadCount && !held; ++i) held = s->DownloadTable[i].softFontId == id;
        if (!held) return id;
    }
}

// Matched by iTTUniq alone, without size or simulation, so one refusal covers each variant of the
// face that shares it. kEntryRefused is set only for TrueType fonts.
bool IsRefused(const DeviceState* s, const FONTOBJ* font)
{
    for (DWORD i = 0; i < s->DownloadCount; ++i) {
        const DownloadEntry& e = s->DownloadTable[i];
        if ((e.flags & kEntryRefused) && e.iTTUniq == font->iTTUniq) return true;
    }
    return false;
}

// Changes the table only: no delete command is sent and no memory is refunded, so callers do that
// first where it is needed. Later entries move down one place, which makes pointers and indexes to
// them stale. The vacated last slot is cleared so that it keeps no second copy of a glyph list
// pointer.
void RemoveEntry(DeviceState* s, DWORD i)
{
    DeviceFree(s, s->DownloadTable[i].glyphs);
    for (DWORD k = i + 1; k < s->DownloadCount; ++k) s->DownloadTable[k - 1] = s->DownloadTable[k];
    --s->DownloadCount;
    std::memset(s->DownloadTable + s->DownloadCount, 0, sizeof(DownloadEntry));
}

// Writes that belong to the main output whatever the text capture is doing.
class MainOutput {
public:
    // Instances nest, as when a glyph download frees memory: the inner one saves 0 and puts 0
    // back, and the outermost restores the real state. Its scope must therefore cover each write
    // meant for the main output, and end before writes meant for the capture.
    explicit MainOutput(DeviceState* s) : s_(s), saved_(s->TextCaptureActive) { s->TextCaptureActive = 0; }
    ~MainOutput() { s_->TextCaptureActive = saved_; }
    MainOutput(const MainOutput&) = delete;
    MainOutput& operator=(const MainOutput&) = delete;

private:
    DeviceState* s_;
    BYTE saved_;
};

BOOL SelectFontCommand(DeviceState* s, WORD id) { return PrintOutput(s, "\x1b(%dX", int(id)) > 0; }

// "12.00": the point size in hundredths as the integer, a point and two digits.
BOOL HeightCommand(DeviceState* s, LONG hundredths)
{
    char b[24];
    int n = 0;
    b[n++] = char(kEsc);
    b[n++] = '(';
    b[n++] = 's';
    // 1250 hundredths gives "12" here, then the point, then 1250 % 100 / 10 = 5 and 1250 % 10 = 0,
    // so "12.50".
    n += FormatShortDecimal(SHORT(hundredths / 100), b + n);
    b[n++] = '.';
    b[n++] = char('0' + hundredths % 100 / 10);
    b[n++] = char('0' + hundredths % 10);
    b[n++] = 'V';
    return WriteOutput(s, b, DWORD(n));
}

// The first command makes this id the printer's current font id and the second deletes that font.
// The current id is then that of a deleted font, so a caller in the middle of a download must send
// its own id again.
BOOL DeleteCommands(DeviceState* s, WORD id)
{
    return WriteEscape(s, '*', 'c', 'D', SHORT(id)) && WriteEscape(s, '*', 'c', 'F', kDeleteFont);
}

// The sum of a table's big-endian words over its length padded to 4.
DWORD TableChecksum(const BYTE* p, DWORD length)
{
    DWORD sum = 0;
    for (DWORD i = 0; i < length; i += 4) {
        DWORD word = 0;
        // Bytes past the end count as 0, so the table need not be padded in memory. The five bytes
        // 1 2 3 4 5 give 0x01020304 + 0x05000000 = 0x06020304.
        for (DWORD k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? p[i + k] : 0);
        sum += word;
    }
    return sum;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
DWORD Padded(DWORD n) { return (n + 3) & ~DWORD(3); }

// The font file behind a TrueType font object.
bool OpenFontFile(FONTOBJ* font, SfntFile* file)
{
    ULONG size = 0;
    const void* bytes = FONTOBJ_pvTrueTypeFontFile(font, &size);
    return bytes && file->Open(bytes, size);
}

struct GlyphTree {
    WORD glyphs[kMaxGlyphTree];
    bool component[kMaxGlyphTree];
    int count = 0;
};

// A glyph and, for a composite, its components (and theirs) in the order they
// are sent; false for a loop, a component outside the font, a tree too large,
// or a glyph the printer's 16-bit counts cannot carry.
bool CollectGlyphTree(const SfntFile& file, const DWORD* loca, WORD numGlyphs, WORD g, bool component, int depth,
                      WORD* path, GlyphTree* tree)
{
    if (depth > kMaxComponentDepth || tree->count >= kMaxGlyphTree) return false;
    // path holds the chain of composites from the root down to this glyph, one per depth. Meeting
    // the same glyph again on that chain would recurse without end.
    for (int i = 0; i < depth; ++i)
        if (path[i] == g) return false;
    SfntTable slice;
    // The 10 is what SendTrueTypeGlyph puts around the data, 8 bytes before and 2 after, so the
    // longest glyph accepted is 32757 bytes.
    if (!GlyphSlice(file, loca, numGlyphs, g, &slice) || LONG(slice.length) + 10 > kMaxCommandCount) return false;
    tree->glyphs[tree->count] = g;
    tree->component[tree->count] = component;
    ++tree->count;
    if (!IsComposite(slice)) return true;
    WORD parts[kMaxComponents];
    int n = 0;
    if (!ComponentsOf(slice, parts, &n)) return false;
    path[depth] = g;
    for (int i = 0; i < n; ++i) {
        bool seen = false;
        // A part shared by several composites is sent once. Only entries marked as components
        // count: the root was entered with false, so a part that names the root is not taken for
        // sent and goes on to fail the path test.
        for (int k = 0; k < tree->count && !seen; ++k) seen = tree->glyphs[k] == parts[i] && tree->component[k];
        if (seen) continue;
        if (!CollectGlyphTree(file, loca, numGlyphs, parts[i], true, depth + 1, path, tree)) return false;
    }
    return true;
}

// One glyph's class-15 descriptor; the entry may move when memory is freed.
BOOL SendTrueTypeGlyph(DeviceState* s, WORD id, const SfntTable& slice, WORD glyph, WORD code)
{
    // An empty glyph (a space) goes too: the printer knows the code only by its descriptor, and
    // takes the advance from hmtx.
    const DWORD n = slice.length;
    // Marking the entry with the current page keeps FreeSoftFontMemory from deleting the very font
    // being extended. The deletions change the printer's current font id, so it is set again
    // before the glyph is sent; without that the glyph would go to the wrong font.
    if (s->SoftFontMemory < LONG(n)) {
        const LONG at = IndexOfId(s, id);
        if (at >= 0) Entry(s, DWORD(at))->pageMark = CurrentPage(s);
        FreeSoftFontMemory(s);
        WriteEscape(s, '*', 'c', 'D', SHORT(id));
    }
    BYTE head[8] = {kFormatTrueType, 0, 2, 15, 0, 0, 0, 0};
    // The length counts its own two bytes, the two of the glyph index and the n data bytes. The
    // checksum below covers the same span, from byte 4 of the head to the end of the data.
    PutU16(head + 4, n + 4);
    PutU16(head + 6, glyph);
    DWORD sum = head[4] + head[5] + head[6] + head[7];
    for (DWORD i = 0; i < n; ++i) sum += slice.data[i];
    // Makes the covered bytes and the checksum add up to a multiple of 256. A sum of 300 leaves
    // 44, so 212 is sent and the total is 512; the outer % 256 turns the 256 of an even sum into
    // 0.
    const BYTE tail[2] = {0, BYTE((256 - sum % 256) % 256)};
    const BOOL ok = WriteEscape(s, '*', 'c', 'E', SHORT(code)) && WriteEscape(s, '(', 's', 'W', SHORT(n + 10)) &&
                    WriteOutput(s, head, sizeof head) && WriteOutput(s, slice.data, n) &&
                    WriteOutput(s, tail, sizeof tail);
    Spend(s, n + 10);
    // Looked up only now, since the freeing above may have moved the entry. The bytes recorded
    // here are what FreeSoftFontMemory refunds when it deletes the font.
    const LONG at = IndexOfId(s, id);
    if (at >= 0) Entry(s, DWORD(at))->bytes += n + 10;
    return ok;
}

// A TrueType glyph and its components; FALSE when it cannot be sent.
BOOL DownloadTrueTypeGlyph(DeviceState* s, WORD id, const SfntFile& file, const DWORD* loca, WORD numGlyphs, WORD glyph,
                           WORD code)
{
    GlyphTree tree;
    WORD path[kMaxComponentDepth + 1];
    // The whole tree is checked before the first byte goes out, so a glyph with a bad component
    // leaves nothing half sent.
    if (!CollectGlyphTree(file, loca, numGlyphs, glyph, false, 0, path, &tree)) return FALSE;
    for (int i = 0; i < tree.count; ++i) {
        SfntTable slice;
        GlyphSlice(file, loca, numGlyphs, tree.glyphs[i], &slice);
        // Components go under code 256, which no one-byte text code can reach; the composite finds
        // them by glyph index. Only the root gets the character's own code.
        if (!SendTrueTypeGlyph(s, id, slice, tree.glyphs[i], tree.component[i] ? kComponentCode : code)) return FALSE;
    }
    return TRUE;
}

bool Landscape(const DeviceState* s) { return s->devmode.Short(description::kDmOrientation) == 2; }

// A glyph's bitmap a quarter turn to the left: w rows of (h + 7) / 8 bytes;
// source pixel (x, y) lands at (y, w - 1 - x).
void RotateGlyphCounterClockwise(const BYTE* src, WORD rowBytes, WORD w, WORD h, BYTE* out)
{
    // For a glyph 3 wide and 2 high each output row is 1 byte and there are 3 rows. Source pixel
    // (2, 0) lands at column 0 of row 0, and (0, 1) at column 1 of row 2.
    const DWORD outRow = (DWORD(h) + 7) / 8;
    std::memset(out, 0, outRow * w);
    for (DWORD y = 0; y < h; ++y) {
        const BYTE* row = src + y * rowBytes;
        for (DWORD x = 0; x < w; ++x)
            if (row[x / 8] & (0x80 >> (x % 8))) out[(w - 1 - x) * outRow + y / 8] |= BYTE(0x80 >> (y % 8));
    }
}

// The bitmap of one glyph in pieces of at most 16384 bytes; FALSE when the
// engine gives none or the bitmap cannot be sent.
BOOL DownloadBitmapGlyph(DeviceState* s, WORD id, FONTOBJ* font, HGLYPH hg, WORD code)
{
    GLYPHDATA* gd = nullptr;
    if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<void**>(&gd)) != 1 || !gd) return FALSE;
    const GLYPHBITS* gb = gd->gdf.pgb;
    // Returning TRUE lets DownloadGlyphs mark the glyph as present although no bytes went out, so
    // a blank does not push its string to the engine.
    if (!gb || gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) return TRUE;  // nothing to draw
    const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
    if (w > 0x7FFF || h > 0x7FFF) return FALSE;
    // Rows are padded to whole bytes only, so a glyph 9 pixels wide takes 2 bytes a row. The same
    // rule gives the size of the turned bitmap, with the height as its width.
    const DWORD rowBytes = DWORD(w + 7) / 8;
    BYTE d[kBitmapDescriptor] = {4, 0, 14, 1, 0, 0};
    const BYTE* data = gb->aj;
    DWORD size = rowBytes * DWORD(h);
    BYTE* turned = nullptr;
    if (Landscape(s)) {
        // The page runs across the paper: the glyph is turned a quarter to the left.
        const DWORD outRow = DWORD(h + 7) / 8;
        size = outRow * DWORD(w);
        turned = static_cast<BYTE*>(DeviceAlloc(s, size));
        if (!turned) return FALSE;
        RotateGlyphCounterClockwise(gb->aj, WORD(rowBytes), WORD(w), WORD(h), turned);
        data = turned;
        d[4] = 1;
        PutU16(d + 6, WORD(SHORT(gb->ptlOrigin.y)));
        // After the turn the top row is the source's last column, so the top offset is that
        // column's place: an origin of 2 and a width of 10 give 11. The left edge is the source's
        // top row, hence ptlOrigin.y above, and width and height change places below.
        PutU16(d + 8, WORD(SHORT(gb->ptlOrigin.x + w - 1)));
        PutU16(d + 10, WORD(h));
        PutU16(d + 12, WORD(w));
    } else {
        PutU16(d + 6, WORD(SHORT(gb->ptlOrigin.x)));
        // The engine's y grows downwards while the printer measures the top offset upwards from
        // the baseline, so an origin of -20 is sent as 20.
        PutU16(d + 8, WORD(SHORT(-gb->ptlOrigin.y)));
        PutU16(d + 10, WORD(w));
        PutU16(d + 12, WORD(h));
    }
    // fxD is in sixteenths of a pixel. It is rounded to whole pixels and then sent in quarter
    // dots: 200 is 12.5 pixels, (200 + 8) >> 4 is 13, and 52 is written.
    PutU16(d + 14, WORD(SHORT(((gd->fxD + 8) >> 4) * 4)));
    // Same order as for a TrueType glyph: mark this font as in use, free the others, then set its
    // id again, because the deletions replaced it as the printer's current one.
    if (s->SoftFontMemory < LONG(size)) {
        const LONG at = IndexOfId(s, id);
        if (at >= 0) Entry(s, DWORD(at))->pageMark = CurrentPage(s);
        FreeSoftFontMemory(s);
        WriteEscape(s, '*', 'c', 'D', SHORT(id));
    }
    BOOL ok = WriteEscape(s, '*', 'c', 'E', SHORT(code));
    static const BYTE kContinuation[kContinuationHead] = {4, 1};
    // The first piece carries the full descriptor and later ones the two-byte continuation head. A
    // bitmap of 40000 bytes goes out as 16384 + 16, 16384 + 2 and 7232 + 2.
    for (DWORD done = 0; ok && done < size;) {
        const DWORD k = size - done < kBitmapPiece ? size - done : kBitmapPiece;
        const DWORD head = done ? kContinuationHead : kBitmapDescriptor;
        ok = WriteEscape(s, '(', 's', 'W', SHORT(k + head)) && WriteOutput(s, done ? kContinuation : d, head) &&
             WriteOutput(s, data + done, k);
        Spend(s, k + head);
        const LONG at = IndexOfId(s, id);
        if (at >= 0) Entry(s, DWORD(at))->bytes += k + head;
        done += k;
    }
    DeviceFree(s, turned);
    return ok;
}

// The selection and height of an entry, on the device's fields or the capture's.
void SelectEntry(DeviceState* s, WORD id, FONTOBJ* font, bool isTrueType)
{
    // The height in hundredths of a dot, plus 50, serves here as a key to tell whether the height
    // changed: 12.00 points at 600 dpi give 1200 * 600 / 72 + 50 = 10050. A stored 0, as
    // DeleteAllSoftFonts leaves it, does not match a real size, so the height is sent again.
    const LONG a = CurrentPointSize100(s) * TextResolution(s) / 72 + 50;
    {
        // The main output comes first because glyph data goes there. If text is being captured,
        // the same choice is then repeated in the captured bytes, which keep their own record of
        // height and font: a replay cannot rely on what the main output last selected.
        MainOutput main(s);
        if (isTrueType && !s->TextCaptureActive && DWORD(a) != s->SoftFontHeight) {
            HeightCommand(s, CurrentPointSize100(s));
            s->SoftFontHeight = DWORD(a);
            // The font selection has to follow the height. If this font is already the selected
            // one, the block below would skip it, so it is repeated here.
            if (s->SelectedSoftFontId == SHORT(id)) SelectFontCommand(s, id);
        }
        if (s->SelectedSoftFontId != SHORT(id)) {
            SelectFontCommand(s, id);
            WriteEscape(s, '*', 'c', 'D', SHORT(id));
            s->SelectedSoftFontId = SHORT(id);
            s->vector.CurrentFontUniq = font->iUniq;
        }
    }
    CaptureBlock* c = s->capture;
    if (s->TextCaptureActive && c) {
        if (isTrueType && DWORD(a) != c->SoftFontHeight) {
            HeightCommand(s, CurrentPointSize100(s));
            c->SoftFontHeight = DWORD(a);
            if (c->SelectedSoftFontId == id) SelectFontCommand(s, id);
        }
        if (c->SelectedSoftFontId != id) {
            SelectFontCommand(s, id);
            c->SelectedSoftFontId = id;
            c->CurrentFontUniq = font->iUniq;
        }
    }
}

// Whether a glyph of the run is in the entry's list and not yet sent.
bool RunNeedsGlyphs(const DownloadEntry* e, ULONG count, const GLYPHPOS* glyphs)
{
    for (ULONG i = 0; i < count; ++i) {
        // Position j in the glyph list is also the glyph's bit in downloaded: position 10 is byte
        // 1, mask 4. Handles outside the list are passed over and do not count as needed.
        const int j = GlyphPosition(e, glyphs[i].hg);
        if (j >= 0 && !(e->downloaded[j / 8] & (1 << (j % 8)))) return true;
    }
    return false;
}

// Sends the glyphs of a run that the entry lacks.
BOOL DownloadGlyphs(DeviceState* s, DWORD index, FONTOBJ* font, bool isTrueType, ULONG count, const GLYPHPOS* glyphs)
{
    // The id is kept instead of the index, since sending a glyph can free other fonts and shift
    // this entry. Each round of the loop finds it anew.
    const WORD id = Entry(s, index)->softFontId;
    const bool needed = RunNeedsGlyphs(Entry(s, index), count, glyphs);
    SfntFile file;
    SfntMetrics m;
    GlyphMap* map = nullptr;
    DWORD* loca = nullptr;
    // The font file is read only if a glyph is missing; a run whose glyphs are all present costs
    // no more than the selection below.
    if (isTrueType && needed) {
        map = static_cast<GlyphMap*>(DeviceAlloc(s, sizeof(GlyphMap)));
        const bool read = map && OpenFontFile(font, &file) && ReadSfntMetrics(file, &m) && BuildGlyphMap(file, map);
        loca = read ? static_cast<DWORD*>(DeviceAlloc(s, (DWORD(m.numGlyphs) + 1) * sizeof(DWORD))) : nullptr;
        if (!loca || !ReadLoca(file, m, loca, DWORD(m.numGlyphs) + 1)) {
            DeviceFree(s, loca);
            DeviceFree(s, map);
            return TRUE;  // nothing sent: its codes are missing
        }
    }
    SelectEntry(s, id, font, isTrueType);
    BOOL ok = TRUE;
    for (ULONG i = 0; i < count && ok && needed; ++i) {
        LONG at = IndexOfId(s, id);
        if (at < 0) break;
        const int j = GlyphPosition(Entry(s, DWORD(at)), glyphs[i].hg);
        if (j < 0 || (Entry(s, DWORD(at))->downloaded[j / 8] & (1 << (j % 8)))) continue;
        WORD code = WORD(glyphs[i].hg);
        // Paged codes start at 32, so the first glyph of each page gets code 32. DownloadedCode
        // computes the same value for the text and must change together with this line.
        if (s->PagedCodes) code = WORD(code % kPageCodes + 32);
        bool sent;
        {
            MainOutput main(s);
            if (isTrueType) {
                // With paged codes the handle is already a glyph index; otherwise it is a
                // character code that the font's map must translate.
                const WORD glyph = s->PagedCodes ? WORD(glyphs[i].hg) : GlyphOfCode(*map, WORD(glyphs[i].hg));
                // A code the font has no glyph for: glyph 0 would print its empty box where
                // the engine draws the character, so the code stays missing.
                sent =
                    (s->PagedCodes || glyph != 0) && DownloadTrueTypeGlyph(s, id, file, loca, m.numGlyphs, glyph, code);
            } else {
                sent = DownloadBitmapGlyph(s, id, font, glyphs[i].hg, code);
            }
        }
        // Only a refused spooler write ends the run. A glyph that could not be sent keeps its bit
        // clear, so DownloadedCode later answers false for it while the rest of the run still goes
        // out.
        ok = !OutputFailed(s);
        at = IndexOfId(s, id);
        if (!sent || at < 0) continue;  // left out: the string goes to the engine
        DownloadEntry* e = Entry(s, DWORD(at));
        e->downloaded[j / 8] = BYTE(e->downloaded[j / 8] | (1 << (j % 8)));
        // From here on FreeSoftFontMemory leaves this font alone as long as the page lasts.
        e->pageMark = CurrentPage(s);
    }
    DeviceFree(s, loca);
    DeviceFree(s, map);
    return ok;
}

// Header sizes that fit the printer's 16-bit counts.
struct TrueTypeLayout {
    SfntTable tables[kTrueTypeTableCount];
    bool present[kTrueTypeTableCount];
    int count = 0;
    DWORD data = 0;  // padded table bytes
    DWORD gt = 0;    // T
    // The bytes after the 72-byte header: the PANOSE segment if there is one, GT, the end segment
    // and the two checksum bytes.
    DWORD segments = 0;
    bool panose = false;
};

// The font header of a TrueType download: sizes, the space's advance and, from the PCLT table where
// the font has one, its classification; else the defaults for `points`.
void FillTrueTypeHeader(BYTE* h, const SfntMetrics& m, const GlyphMap& map, const SfntTable* pclt,
                        const IFIMETRICS* ifi, LONG points)
{
    // The caller passes a zeroed buffer, so fields not written here are sent as 0.
    PutU16(h, kTrueTypeHeaderSize);
    h[2] = kFormatTrueType;
    h[3] = 2;
    PutU16(h + 8, WORD(m.xMax - m.xMin));
    PutU16(h + 10, WORD(m.yMax - m.yMin));
    h[13] = 1;
    PutU16(h + 16, AdvanceOfGlyph(map, GlyphOfCode(map, ' ')));
    // The caller passes a table only if it has at least 54 bytes; the furthest read is byte 52.
    // Font files are big-endian like the printer's header, so two- and four-byte fields are copied
    // as they are.
    if (pclt) {
        std::memcpy(h + 14, pclt->data + 18, 2);  // symbol set
        std::memcpy(h + 20, pclt->data + 10, 2);  // x-height
        h[24] = pclt->data[50];                   // stroke weight
        h[25] = pclt->data[15];                   // type family, low byte
        h[26] = pclt->data[14];
        h[27] = pclt->data[52];                   // serif style
        std::memcpy(h + 42, pclt->data + 16, 2);  // cap height
        std::memcpy(h + 44, pclt->data + 4, 4);   // font number
    } else {
        PutU16(h + 14, kSymbolSet9U);
        PutU16(h + 20, WORD(3 * points));
        h[25] = 255;
        PutU16(h + 42, WORD(ifi->fwdCapHeight));
    }
    PutU16(h + 38, 255);
    PutU16(h + 64, m.unitsPerEm);
    // For 2048 units per em this is -409, stored as a signed 16-bit value, and the next field is
    // 102. Both lie past byte 64, so the closing checksum covers them.
    PutU16(h + 66, WORD(SHORT(LONG(m.unitsPerEm) / -5)));
    PutU16(h + 68, WORD(m.unitsPerEm / 20));
    h[70] = 1;
}

// The segments after the header: PANOSE when the font has it, GT (the tables with their
// directory), the end, and the checksum of everything from byte 64 on.
void FillTrueTypeSegments(BYTE* buffer, const TrueTypeLayout& l, const SfntFile& file, const SfntTable& os2)
{
    const DWORD c = DWORD(l.count) + 1;
    BYTE* p = buffer + kTrueTypeHeaderSize;
    if (l.panose) {
        p[0] = 'P';
        p[1] = 'A';
        PutU16(p + 2, 10);
        std::memcpy(p + 4, os2.data + 32, 10);
        p += 14;
    }
    p[0] = 'G';
    p[1] = 'T';
    PutU16(p + 2, l.gt);
    BYTE* gt = p + 4;
    // The font file's own 12-byte header is the model. Its table count is replaced, since tables
    // not sent drop out and "gdir" is added.
    std::memcpy(gt, file.Bytes(), 12);
    PutU16(gt + 4, c);
    PutU16(gt + 10, 0);
    BYTE* dir = gt + 12;
    // Only the tag is written. The checksum, offset and length of this entry stay 0 from the
    // cleared buffer, and no data follows for it.
    std::memcpy(dir, "gdir", 4);
    dir += 16;
    // Offsets count from the start of the GT data, and the first table follows the directory: with
    // all seven tables c is 8 and it starts at 12 + 128 = 140.
    DWORD offset = 12 + 16 * c;
    for (int i = 0; i < kTrueTypeTableCount; ++i) {
        if (!l.present[i]) continue;
        const SfntTable& t = l.tables[i];
        std::memcpy(dir, kTrueTypeTables[i], 4);
        PutU32(dir + 4, TableChecksum(t.data, t.length));
        PutU32(dir + 8, offset);
        PutU32(dir + 12, t.length);
        std::memcpy(gt + offset, t.data, t.length);
        // The gap after a table is already 0 from the cleared buffer, which agrees with
        // TableChecksum counting the missing bytes as 0.
        offset += Padded(t.length);
        dir += 16;
    }
    p = gt + l.gt;
    PutU16(p, 0xFFFF);
    PutU16(p + 2, 0);
    p += 4;
    DWORD sum = 0;
    // p now stands past the end segment, so that is summed too; the two bytes written below are
    // not.
    for (BYTE* q = buffer + 64; q < p; ++q) sum += *q;
    p[0] = 0;
    p[1] = BYTE((256 - sum % 256) % 256);
}

}  // namespace

// The position found is also the index of the glyph's downloaded bit, so the list must keep its
// order for as long as the entry lives.
int GlyphPosition(const DownloadEntry* e, HGLYPH hg)
{
    for (int j = 0; j < e->glyphCount; ++j)
        if (e->glyphs[j] == hg) return j;
    return -1;
}

DownloadEntry* FindDownloadEntry(DeviceState* s, FONTOBJ* font, bool isTrueType, WORD pageBase)
{
    for (DWORD i = 0; i < s->DownloadCount; ++i) {
        DownloadEntry* e = Entry(s, i);
        if (e->flags & kEntryRefused) continue;
        if (bool(e->flags & kEntryBitmap) == isTrueType) continue;
        // A bitmap font belongs to one realization and needs the same iUniq. A TrueType download
        // is scalable, so another size of the same face shares it if the simulations agree;
        // SelectEntry then sends the new height.
        const bool same = e->iUniq == font->iUniq || (isTrueType && e->iTTUniq == font->iTTUniq &&
                                                      (e->flags & kSimulations) == (font->flFontType & kSimulations));
        // An entry serves one kind of codes: its own page of glyph indexes, or
        // character codes (kNoPageBase). An entry of index codes answering for
        // character codes would print its glyphs under the characters' codes.
        if (same && e->pageBase == pageBase) return e;
    }
    return nullptr;
}

bool DownloadedCode(DeviceState* s, FONTOBJ* font, bool isTrueType, HGLYPH hg, BYTE* code)
{
    // Rounds the glyph index down to the start of its page, as EnsureSoftFontGlyphs did when it
    // made the entry. *code is written only when the answer is true.
    const WORD base = s->PagedCodes ? WORD(hg / kPageCodes * kPageCodes) : kNoPageBase;
    const DownloadEntry* e = FindDownloadEntry(s, font, isTrueType, base);
    const int j = e ? GlyphPosition(e, hg) : -1;
    if (j < 0 || !(e->downloaded[j / 8] & (1 << (j % 8)))) return false;
    *code = BYTE(s->PagedCodes ? hg % kPageCodes + 32 : hg & 0xFF);
    return true;
}

// Returns the index of a zeroed slot already counted in DownloadCount. The table may be
// reallocated, so DownloadEntry pointers taken earlier are no longer valid.
DWORD ReserveDownloadSlot(DeviceState* s)
{
    if (s->DownloadCount >= s->DownloadCapacity) {
        const DWORD room = s->DownloadCapacity + 1;
        auto* table = static_cast<DownloadEntry*>(DeviceAlloc(s, room * DWORD(sizeof(DownloadEntry))));
        if (table) {
            std::memcpy(table, s->DownloadTable, s->DownloadCount * sizeof(DownloadEntry));
            DeviceFree(s, s->DownloadTable);
            s->DownloadTable = table;
            s->DownloadCapacity = room;
        } else {
            // Every font is forgotten; the text that needs them downloads them again.
            for (DWORD i = 0; i < s->DownloadCount; ++i) DeviceFree(s, s->DownloadTable[i].glyphs);
            std::memset(s->DownloadTable, 0, s->DownloadCount * sizeof(DownloadEntry));
            s->DownloadCount = 0;
        }
    }
    const DWORD i = s->DownloadCount++;
    std::memset(Entry(s, i), 0, sizeof(DownloadEntry));
    return i;
}

void FreeSoftFontMemory(DeviceState* s)
{
    MainOutput main(s);
    // i does not advance after a removal, because the next entry has moved into its place.
    for (DWORD i = 0; i < s->DownloadCount;) {
        DownloadEntry* e = Entry(s, i);
        // A mark of 0 belongs to an entry that has no glyph sent yet. Keeping those protects a
        // font whose header is just being sent, and keeps the records of refused faces.
        if (e->pageMark == 0 || e->pageMark == CurrentPage(s)) {
            ++i;
            continue;
        }
        DeleteCommands(s, e->softFontId);
        Refund(s, e->bytes);
        // The freed id may go to another font. If it still counted as selected, SelectEntry would
        // skip the selection for that new font.
        if (s->SelectedSoftFontId == SHORT(e->softFontId)) s->SelectedSoftFontId = -1;
        if (s->capture && s->capture->SelectedSoftFontId == e->softFontId) s->capture->SelectedSoftFontId = WORD(-1);
        RemoveEntry(s, i);
    }
}

void DeleteAllSoftFonts(DeviceState* s)
{
    bool any = false;
    for (DWORD i = 0; i < s->DownloadCount && !any; ++i) any = !(Entry(s, i)->flags & kEntryRefused);
    if (!any) return;
    MainOutput main(s);
    BeginEmit(s);
    // Refused entries have no font in the printer and get no delete command, but they are dropped
    // from the table with the others.
    for (DWORD i = 0; i < s->DownloadCount; ++i)
        if (!(Entry(s, i)->flags & kEntryRefused)) DeleteCommands(s, Entry(s, i)->softFontId);
    EndEmit(s);
    while (s->DownloadCount) RemoveEntry(s, s->DownloadCount - 1);
    s->SelectedSoftFontId = -1;
    s->SoftFontHeight = 0;
}

BOOL SendTrueTypeHeader(DeviceState* s, DWORD index, FONTOBJ* font)
{
    SfntFile file;
    SfntMetrics m;
    GlyphMap map;
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    // FALSE from here down to the buffer allocation comes before anything is written, so the
    // caller can tell a font that cannot be sent from a failed output by asking OutputFailed.
    if (!ifi || !OpenFontFile(font, &file) || !ReadSfntMetrics(file, &m) || !BuildGlyphMap(file, &map)) return FALSE;
    TrueTypeLayout l;
    for (int i = 0; i < kTrueTypeTableCount; ++i) {
        l.present[i] = file.Table(SfntTag(kTrueTypeTables[i]), &l.tables[i]);
        if (!l.present[i]) continue;
        ++l.count;
        l.data += Padded(l.tables[i].length);
    }
    if (!l.count) return FALSE;
    const DWORD c = DWORD(l.count) + 1;
    SfntTable os2, pclt;
    l.panose = file.Table(SfntTag("OS/2"), &os2) && os2.length >= kOs2PanoseMinimum;
    const bool hasPclt = file.Table(SfntTag("PCLT"), &pclt) && pclt.length >= kPcltMinimum;
    // With seven tables of 10000 padded bytes in all, c is 8 and gt is 12 + 128 + 10000 = 10140.
    // With PANOSE, segments is then 14 + 4 + 10140 + 4 + 2 = 10164.
    l.gt = 12 + 16 * c + l.data;
    l.segments = (l.panose ? 14 : 0) + 4 + l.gt + 4 + 2;
    // A GT segment or header count the printer's 16-bit numbers cannot carry.
    if (l.gt > kMaxSegmentTotal || LONG(l.segments + kTrueTypeHeaderSize) > kMaxCommandCount) return FALSE;

    BYTE* buffer = static_cast<BYTE*>(DeviceAlloc(s, kTrueTypeHeaderSize + l.segments));
    if (!buffer) return FALSE;
    std::memset(buffer, 0, kTrueTypeHeaderSize + l.segments);
    FillTrueTypeHeader(buffer, m, map, hasPclt ? &pclt : nullptr, ifi, CurrentPointSize100(s) / 100);
    FillTrueTypeSegments(buffer, l, file, os2);

    DownloadEntry* e = Entry(s, index);
    e->locaFormat = WORD(m.indexToLocFormat);
    e->numGlyphs = m.numGlyphs;
    // Taken before memory is freed: after that, e and index may refer to another font.
    const WORD id = e->softFontId;
    if (s->SoftFontMemory < LONG(l.segments)) FreeSoftFontMemory(s);
    Spend(s, l.segments);
    MainOutput main(s);
    const BOOL ok = WriteEscape(s, '*', 'c', 'D', SHORT(id)) &&
                    WriteEscape(s, ')', 's', 'W', SHORT(l.segments + kTrueTypeHeaderSize)) &&
                    WriteOutput(s, buffer, kTrueTypeHeaderSize + l.segments);
    DeviceFree(s, buffer);
    return ok;
}

BOOL SendBitmapHeader(DeviceState* s, DWORD index, FONTOBJ* font)
{
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
    if (!ifi || !xo) return FALSE;
    // The shorter header ends at byte 64. The longer one adds the horizontal and vertical
    // resolution at 64 and 66, filled in below.
    const bool plain = Caps(s) & kCapsLimited;
    const DWORD size = plain ? kBitmapHeaderSize : kResolutionHeaderSize;
    BYTE h[kResolutionHeaderSize] = {};
    PutU16(h, size);
    h[2] = plain ? kFormatBitmap : kFormatResolutionBitmap;
    h[3] = 2;
    PutU16(h + 6, WORD(TransformedLength(xo, ifi->fwdWinAscender)));
    PutU16(h + 8, WORD(TransformedLength(xo, ifi->fwdMaxCharInc)));
    const LONG xHeight = TransformedLength(xo, ifi->fwdXHeight);
    PutU16(h + 10, WORD(xHeight + 2));
    h[12] = Landscape(s) ? 1 : 0;
    h[13] = 1;
    PutU16(h + 14, kSymbolSet9U);
    PutU16(h + 16, WORD(4 * TransformedLength(xo, ifi->fwdAveCharWidth)));
    const LONG points = CurrentPointSize100(s) / 100;
    PutU16(h + 18, WORD(4 * points));
    PutU16(h + 20, WORD(3 * points));
    h[25] = 254;
    PutU16(h + 38, ifi->chLastChar);
    // The name is given as a byte offset from the start of the metrics. Its 16-byte field at 48
    // ends exactly where the resolution fields begin.
    if (ifi->dpwszFaceName > 0) {
        const auto* face = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
        char ansi[16];
        description::WideToAnsi(ansi, face, int(sizeof ansi));
        std::memcpy(h + 48, ansi, std::strlen(ansi));
    }
    if (!plain) {
        PutU16(h + 64, WORD(TextResolution(s)));
        PutU16(h + 66, WORD(TextResolution(s)));
    }
    const WORD id = Entry(s, index)->softFontId;
    // A rough estimate of the room the glyphs will need, made before any is sent: an x-height of
    // 50 dots asks for 80000 bytes. It is computed in 64 bits so that a large font cannot overflow
    // it.
    if (static_cast<long long>(s->SoftFontMemory) < 32ll * xHeight * xHeight) FreeSoftFontMemory(s);
    Spend(s, kBitmapHeaderSize);
    MainOutput main(s);
    return WriteEscape(s, '*', 'c', 'D', SHORT(id)) && WriteEscape(s, ')', 's', 'W', SHORT(size)) &&
           WriteOutput(s, h, size);
}

BOOL EnsureSoftFontGlyphs(DeviceState* s, FONTOBJ* font, STROBJ*, bool isTrueType, ULONG count, GLYPHPOS* glyphs)
{
    if (!FONTOBJ_pifi(font) || !FONTOBJ_pxoGetXform(font)) return FALSE;
    if (!count || !glyphs) return TRUE;
    if (isTrueType && IsRefused(s, font)) return TRUE;  // its strings go to the engine
    // The first glyph decides the page for the whole run. Glyphs from another page are not in the
    // entry's list, so DownloadGlyphs passes over them.
    const WORD pageBase = s->PagedCodes ? WORD(glyphs[0].hg / kPageCodes * kPageCodes) : kNoPageBase;
    DownloadEntry* found = FindDownloadEntry(s, font, isTrueType, pageBase);
    DWORD index;
    if (found) {
        index = DWORD(found - s->DownloadTable);
    } else {
        const ULONG all = FONTOBJ_cGetAllGlyphHandles(font, nullptr);
        if (!all) return FALSE;
        auto* handles = static_cast<HGLYPH*>(DeviceAlloc(s, all * DWORD(sizeof(HGLYPH))));
        if (!handles) return FALSE;
        FONTOBJ_cGetAllGlyphHandles(font, handles);
        const ULONG from = pageBase == kNoPageBase ? 0 : pageBase;
        const ULONG most = pageBase == kNoPageBase ? kMaxEntryGlyphs : kPageCodes;
        // The number of handles from the page's start, cut at the end of the font and at the limit
        // for one entry; 0 if the page starts past the last glyph.
        const ULONG keep = from >= all ? 0 : (all - from < most ? all - from : most);
        auto* list = static_cast<HGLYPH*>(DeviceAlloc(s, (keep ? keep : 1) * DWORD(sizeof(HGLYPH))));
        if (!list) {
            DeviceFree(s, handles);
            return FALSE;
        }
        std::memcpy(list, handles + from, keep * sizeof(HGLYPH));
        DeviceFree(s, handles);
        // The slot is taken only after both allocations have succeeded, so running out of memory
        // leaves no half-made entry behind.
        index = ReserveDownloadSlot(s);
        DownloadEntry* e = Entry(s, index);
        e->iUniq = font->iUniq;
        e->iTTUniq = font->iTTUniq;
        e->flags = DWORD(font->flFontType & kSimulations) | (isTrueType ? 0 : kEntryBitmap);
        e->softFontId = FreeSoftFontId(s);
        e->glyphs = list;
        e->glyphCount = WORD(keep);
        e->pageBase = pageBase;
        const WORD id = e->softFontId;
        const BOOL sent = isTrueType ? SendTrueTypeHeader(s, index, font) : SendBitmapHeader(s, index, font);
        // Sending the header may have freed older fonts and moved this entry down, so index is
        // renewed before it is used again.
        const LONG at = IndexOfId(s, id);
        if (at < 0) return !OutputFailed(s);
        index = DWORD(at);
        if (!sent) {
            if (OutputFailed(s)) return FALSE;
            DownloadEntry* r = Entry(s, index);
            if (isTrueType) {
                // The face is never offered again on this device: one refusal.
                DeviceFree(s, r->glyphs);
                // Cleared so that a later RemoveEntry does not free the list twice. The entry
                // itself stays as the record that IsRefused looks for, while a refused bitmap font
                // is removed and may be tried again.
                r->glyphs = nullptr;
                r->glyphCount = 0;
                r->softFontId = 0;
                r->flags |= kEntryRefused;
            } else {
                RemoveEntry(s, index);
            }
            return TRUE;
        }
    }
    // The entry keeps the page base it was made with: its glyphs' codes depend on it.
    return DownloadGlyphs(s, index, font, isTrueType, count, glyphs);
}

WORD* TrueTypeAdvanceTable(DeviceState* s, FONTOBJ* font, ULONG* count)
{
    *count = 0;
    SfntFile file;
    GlyphMap map;
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (!ifi || !OpenFontFile(font, &file) || !BuildGlyphMap(file, &map)) return nullptr;
    // With paged codes the table is indexed by glyph index, otherwise by character code less
    // chFirstChar: codes 32 to 255 give 224 advances, with the one for 32 at index 0.
    const ULONG n = s->PagedCodes
                        ? FONTOBJ_cGetAllGlyphHandles(font, nullptr)
                        : (ifi->chLastChar >= ifi->chFirstChar ? ULONG(ifi->chLastChar - ifi->chFirstChar) + 1 : 0);
    // Room for at least one value, so an empty range returns a table with a count of 0 and null is
    // left to mean failure. The memory is the device's and lives on its block list.
    auto* table = static_cast<WORD*>(DeviceAlloc(s, (n ? n : 1) * DWORD(sizeof(WORD))));
    if (!table) return nullptr;
    for (ULONG i = 0; i < n; ++i)
        table[i] = s->PagedCodes ? AdvanceOfGlyph(map, WORD(i))
                                 : AdvanceOfGlyph(map, GlyphOfCode(map, WORD(ifi->chFirstChar + i)));
    *count = n;
    return table;
}

}  // namespace quorvel::driver::render
