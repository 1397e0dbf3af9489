// Soft fonts: font headers of formats 0, 20 (bitmap) and 15 (TrueType, with its segments and
// checksum), character descriptors (bitmap format 4 with continuations, TrueType class 15 with its
// checksum), font control and selection, and the table of font ids that are live.
#include "decoder_private.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace quorvel::sim::prnstream {

// Takes the first segment whose id matches, nullptr when there is none. The pointer leads into
// `segments`, so it holds only until that vector grows. The closing null segment is stored under
// the four-letter id "null", which no two-byte id read from a header can equal.
const FontSegment* SoftFont::Segment(std::string_view id) const
{
    for (const FontSegment& s : segments)
        if (s.id == id) return &s;
    return nullptr;
}

namespace detail {

namespace {

constexpr int kFormatBitmap = 0;
constexpr int kFormatTrueType = 15;
constexpr int kFormatResolutionBitmap = 20;
// The descriptor bytes shared by the decoded formats; the header checksum also starts counting at
// this offset.
constexpr std::size_t kCommonHeader = 64;
constexpr std::size_t kTrueTypeHeader = 72;
constexpr std::size_t kResolutionHeader = 68;
constexpr unsigned kNullSegment = 0xFFFF;
constexpr int kDescriptorBitmap = 4;
constexpr int kDescriptorTrueType = 15;
constexpr int kClassBitmap = 1;
constexpr int kClassCompressedBitmap = 2;
constexpr int kClassTrueType = 15;
constexpr int kMaxGlyphDots = 16384;

enum FontControlValue {
    kDeleteAll = 0,
    kDeleteTemporary = 1,
    kDeleteFont = 2,
    kDeleteCharacter = 3,
    kMakeTemporary = 4,
    kMakePermanent = 5,
    kAssignCopy = 6,
};

// Through unsigned char because plain char may be signed: 0x80 must read as 128. None of these
// readers checks a bound, so the caller compares sizes first.
unsigned U8(std::string_view d, std::size_t at) { return static_cast<unsigned char>(d[at]); }
// Big-endian: the bytes 0x01 0x2C give 300.
unsigned U16(std::string_view d, std::size_t at) { return (U8(d, at) << 8) | U8(d, at + 1); }
unsigned long U32(std::string_view d, std::size_t at)
{
    return (static_cast<unsigned long>(U16(d, at)) << 16) | U16(d, at + 2);
}
int S8(std::string_view d, std::size_t at) { return static_cast<signed char>(d[at]); }
// Narrowing to 16 bits before widening to int brings the sign along: 0xFFFE gives -2, not 65534.
int S16(std::string_view d, std::size_t at) { return static_cast<std::int16_t>(U16(d, at)); }

// One descriptor entry to list: an offset from the header's first byte, a width in bytes and the
// label shown.
struct Field {
    std::size_t at;
    int size;  // negative: signed
    const char* name;
};

// Covers bytes 0 to 47 without a gap. Bytes 48 to 63 hold the font's name, which is text and is
// cut out separately in ReadFontHeader.
constexpr Field kCommonFields[] = {
    {0, 2, "descriptor size"},
    {2, 1, "header format"},
    {3, 1, "font type"},
    {4, 1, "style MSB"},
    {5, 1, "reserved"},
    {6, 2, "baseline position"},
    {8, 2, "cell width"},
    {10, 2, "cell height"},
    {12, 1, "orientation"},
    {13, 1, "spacing"},
    {14, 2, "symbol set"},
    {16, 2, "pitch"},
    {18, 2, "height"},
    {20, 2, "x-height"},
    {22, -1, "width type"},
    {23, 1, "style LSB"},
    {24, -1, "stroke weight"},
    {25, 1, "typeface LSB"},
    {26, 1, "typeface MSB"},
    {27, 1, "serif style"},
    {28, 1, "quality"},
    {29, -1, "placement"},
    {30, -1, "underline position"},
    {31, 1, "underline thickness"},
    {32, 2, "text height"},
    {34, 2, "text width"},
    {36, 2, "first code"},
    {38, 2, "last code"},
    {40, 1, "pitch extended"},
    {41, 1, "height extended"},
    {42, 2, "cap height"},
    {44, 4, "font number"},
};
// The last entry ends at byte 71, just inside kTrueTypeHeader. A field added past that needs a
// larger least size in kHeaderFormats, since AddFields does not check the length.
constexpr Field kTrueTypeFields[] = {
    {64, 2, "scale factor"},
    {66, -2, "master underline position"},
    {68, 2, "master underline thickness"},
    {70, 1, "font scaling technology"},
    {71, 1, "variety"},
};
constexpr Field kResolutionFields[] = {{64, 2, "x resolution"}, {66, 2, "y resolution"}};

// The header formats decoded: the least descriptor size, the fields past the common ones, and
// whether segments follow the descriptor.
struct HeaderFormat {
    int format;
    // Must reach past the last entry of `fields`; ReadFontHeader refuses a smaller descriptor,
    // which is what keeps the field reads in bounds.
    std::size_t size;
    std::span<const Field> fields;
    bool segments;
};

constexpr HeaderFormat kHeaderFormats[] = {
    {kFormatBitmap, kCommonHeader, {}, false},
    {kFormatResolutionBitmap, kResolutionHeader, kResolutionFields, false},
    {kFormatTrueType, kTrueTypeHeader, kTrueTypeFields, true},
};

// Formats listed without a fault but not decoded.
constexpr int kListedFormats[] = {10, 11, 16};

// nullptr stands for a format that is not decoded, whether merely listed or unknown; the caller
// tells the two apart with kListedFormats.
const HeaderFormat* FindHeaderFormat(int format)
{
    for (const HeaderFormat& h : kHeaderFormats)
        if (h.format == format) return &h;
    return nullptr;
}

// Widths other than 1 and 2, signed or not, fall to the default and are read as four unsigned
// bytes, so a new width in a table needs its own case here.
long Value(std::string_view d, const Field& f)
{
    switch (f.size) {
        case 1: return U8(d, f.at);
        case -1: return S8(d, f.at);
        case 2: return U16(d, f.at);
        case -2: return S16(d, f.at);
        default: return static_cast<long>(U32(d, f.at));
    }
}

// Appends in table order, after what is already there. The header must already be known to hold
// each field in full.
void AddFields(SoftFont& f, std::span<const Field> fields)
{
    for (const Field& fl : fields) f.fields.push_back({fl.name, Value(f.header, fl)});
}

// The bytes of a class 1 glyph's rows.
std::size_t BitmapBytes(const Glyph& g)
{
    // Each row is padded to a whole byte: a glyph 10 dots wide and 3 high takes 2 bytes a row, 6
    // in all. A zero width or height gives 0.
    return static_cast<std::size_t>(g.height) * ((static_cast<std::size_t>(g.width) + 7) / 8);
}

// Adds the table up as big-endian 32-bit words, modulo 2^32. The length is rounded up to a whole
// word and the bytes beyond it count as zero: a length of 10 is summed as three words, the last
// with two zero bytes.
unsigned long TableSum(std::string_view t, std::size_t offset, std::size_t length, bool skipAdjustment)
{
    unsigned long sum = 0;
    for (std::size_t i = 0; i < (length + 3) / 4 * 4; i += 4) {
        unsigned long word = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t k = offset + i + j;
            // Two bounds: `i + j < length` pads the last word with zeros instead of taking in the
            // next table's bytes, and `k < t.size()` keeps the read inside the segment.
            word = (word << 8) | (i + j < length && k < t.size() ? U8(t, k) : 0u);
        }
        if (skipAdjustment && i == 8) word = 0;  // head's checkSumAdjustment
        // unsigned long may be 64 bits wide, so the wrap to 32 bits has to be made by hand.
        sum = (sum + word) & 0xFFFFFFFFul;
    }
    return sum;
}

}  // namespace

// Removes the fonts from the table of live ids only. Their entries stay in out_.fonts with `live`
// cleared, because the table refers to fonts by index and erasing one would shift those after it.
void Decoder::DeleteTemporaryFonts()
{
    for (auto it = fonts_.live.begin(); it != fonts_.live.end();) {
        SoftFont& f = out_.fonts[it->second];
        if (f.permanent) {
            ++it;
        } else {
            f.live = false;
            it = fonts_.live.erase(it);
        }
    }
}

// Makes the current font id live with a new entry in the results. A font already live under the id
// is a fault, but the new one still takes its place. A header that cannot be read is stored too,
// so the id becomes live either way and later glyphs attach to it.
std::string Decoder::FontHeader(const Param& param)
{
    const std::size_t at = param.offset;
    const int id = fonts_.fontId;
    std::string detail = "id " + std::to_string(id);
    if (const auto it = fonts_.live.find(id); it != fonts_.live.end()) {
        AddFault(at, "font header for live id " + std::to_string(id));
        out_.fonts[it->second].live = false;
        fonts_.live.erase(it);
        detail += " (replacing a live font)";
    }
    SoftFont f;
    f.id = id;
    f.offset = at;
    f.header = Bytes(param.dataOffset, param.dataSize);
    detail += ReadFontHeader(f, param);
    // The size before the push is the index the new font is about to get, so this line has to come
    // first.
    fonts_.live[id] = out_.fonts.size();
    out_.fonts.push_back(std::move(f));
    return detail;
}

// The header's format, descriptor and fields (and a TrueType font's segments); returns what the
// listing adds.
std::string Decoder::ReadFontHeader(SoftFont& f, const Param& param)
{
    const std::size_t at = param.offset;
    const std::string& d = f.header;
    // Three bytes are the least that hold the descriptor size (0 and 1) and the format (2).
    if (d.size() < 3) {
        AddFault(at, "font header too short");
        // -1 marks a font without a known format; it matches no entry of kHeaderFormats, so glyphs
        // sent to it are faulted as being in the wrong kind of font.
        f.format = -1;
        return "";
    }
    f.format = static_cast<int>(U8(d, 2));
    const std::size_t declared = U16(d, 0);
    std::string detail = ", format " + std::to_string(f.format);
    const HeaderFormat* format = FindHeaderFormat(f.format);
    if (!format) {
        if (std::find(std::begin(kListedFormats), std::end(kListedFormats), f.format) == std::end(kListedFormats))
            AddFault(at, "unknown font format " + std::to_string(f.format));
        return detail + " (not decoded)";
    }
    // The descriptor must cover the format's fields and the data must cover the descriptor. A
    // format 15 header declaring 64 fails the first test, as its fields run to byte 71. Past this
    // point the field reads, the name and `d.size() - declared` are all within range.
    if (declared < format->size || d.size() < declared) {
        AddFault(at, "font header of format " + std::to_string(f.format) + " with descriptor size " +
                         std::to_string(declared) + " in " + std::to_string(d.size()) + " bytes");
        return detail;
    }
    AddFields(f, kCommonFields);
    const std::string name = d.substr(48, 16);
    // The name ends at its first NUL. Without one, find gives npos and substr keeps all 16 bytes.
    f.name = name.substr(0, name.find('\0'));
    AddFields(f, format->fields);
    if (!format->segments) {
        // A shorter header has already been turned away above, so a difference here can only mean
        // extra bytes.
        if (d.size() != declared) AddFault(at, "font header longer than its descriptor");
        return detail;
    }
    detail += ReadFontSegments(f, declared, param.dataOffset);
    if (const FontSegment* gt = f.Segment("GT")) {
        CheckGtSegment(*gt);
    } else {
        AddFault(at, "TrueType font header without a GT segment");
    }
    return detail;
}

// The segments after the descriptor, then the null segment, a reserved byte and the checksum of
// the bytes past the common header; returns what the listing adds.
std::string Decoder::ReadFontSegments(SoftFont& f, std::size_t declared, std::size_t dataOffset)
{
    const std::string& d = f.header;
    // `s` never passes d.size(): the caller has checked `declared`, and each step below is checked
    // before it is taken. The unsigned subtractions `d.size() - s` rely on that.
    std::size_t s = declared;
    bool null = false;
    std::string list;
    // Each segment opens with a two-byte id and a two-byte size, so fewer than four bytes left
    // cannot start another one.
    while (d.size() - s >= 4) {
        const unsigned sid = U16(d, s);
        const std::size_t size = U16(d, s + 2);
        if (sid == kNullSegment) {
            // A length on the null segment is reported but not followed; the walk moves on by its
            // four bytes alone.
            if (size) AddFault(dataOffset + s, "null segment with a length");
            f.segments.push_back({"null", dataOffset + s, {}});
            s += 4;
            null = true;
            list += " null";
            break;
        }
        FontSegment seg;
        seg.id = d.substr(s, 2);
        seg.offset = dataOffset + s;
        // Compared by subtraction, which cannot wrap since the loop has ensured four bytes. A
        // segment that overruns is not stored, and as the walk stops without a null segment, the
        // fault for that follows as well.
        if (d.size() - s - 4 < size) {
            AddFault(seg.offset, "font segment " + seg.id + " past the header");
            s = d.size();
            break;
        }
        seg.data = d.substr(s + 4, size);
        list += " " + seg.id + " " + std::to_string(size);
        f.segments.push_back(std::move(seg));
        s += 4 + size;
    }
    std::string detail;
    if (!null) {
        // After the null segment exactly two bytes must remain. The checksum is worked out only
        // then, since otherwise its place is not known.
        AddFault(f.offset, "font header without its null segment");
    } else if (d.size() - s != 2) {
        AddFault(dataOffset + s,
                 d.size() - s < 2 ? "font header cut before its checksum" : "bytes after the font header's checksum");
    } else {
        unsigned sum = 0;
        // The sum takes in the checksum byte itself, so a good header comes to a multiple of 256:
        // if the other bytes add up to 1000, the checksum is 24 and the total 1024.
        for (std::size_t i = kCommonHeader; i < d.size(); ++i) sum += U8(d, i);
        if (sum % 256) {
            AddFault(dataOffset + d.size() - 1, "bad font header checksum");
            detail += ", bad checksum";
        } else {
            detail += ", checksum ok";
        }
    }
    return detail + ", segments" + list;
}

// The GT segment: its offset table, its table directory within the segment, each table's checksum
// and the tables a face needs.
void Decoder::CheckGtSegment(const FontSegment& gt)
{
    const std::string& t = gt.data;
    if (t.size() < 12) {
        AddFault(gt.offset, "GT segment shorter than its offset table");
        return;
    }
    // The table count sits at byte 4 of the 12-byte offset table, and each directory entry takes
    // 16 bytes: 10 tables need at least 172 bytes. Once that holds, the entry reads in the loop
    // need no further check.
    const std::size_t tables = U16(t, 4);
    if (12 + 16 * tables > t.size()) {
        AddFault(gt.offset, "GT table directory past the segment");
        return;
    }
    std::vector<std::string> tags;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t e = 12 + 16 * i;
        const std::string tag = t.substr(e, 4);
        const unsigned long sum = U32(t, e + 4), offset = U32(t, e + 8), length = U32(t, e + 12);
        // Noted before the tests below, so a table that is empty or fails its checksum still
        // counts as present for the list of needed tables.
        tags.push_back(tag);
        // An entry with neither offset nor length has no data to place or to sum.
        if (offset == 0 && length == 0) continue;
        // Testing the offset first lets the second test subtract; adding offset and length could
        // wrap where unsigned long has 32 bits.
        if (offset > t.size() || length > t.size() - offset) {
            // gt.offset is where the segment's id stands; its data begins four bytes later, and
            // `e` counts from there.
            AddFault(gt.offset + 4 + e, "GT table " + tag + " past the segment");
        } else if (sum != TableSum(t, offset, length, false) &&
                   !(tag == "head" && sum == TableSum(t, offset, length, true))) {
            AddFault(gt.offset + 4 + e, "bad checksum of GT table " + tag);
        }
    }
    for (const char* need : {"head", "hhea", "hmtx", "maxp"})
        if (std::find(tags.begin(), tags.end(), need) == tags.end())
            AddFault(gt.offset, std::string("GT segment without ") + need);
}

// Sends a descriptor on by its first byte, the format, and its second, which is nonzero for a
// continuation. The glyph goes to the font live under the current id, and nothing is stored when
// there is none. A descriptor that does not suit the font's format is a fault but is still read.
std::string Decoder::CharacterDescriptor(const Param& param)
{
    const std::size_t at = param.offset;
    const int id = fonts_.fontId, code = fonts_.charCode;
    const auto live = fonts_.live.find(id);
    if (live == fonts_.live.end()) {
        AddFault(at, "glyph for font id " + std::to_string(id) + " that is not live");
        return "font " + std::to_string(id) + " not live";
    }
    SoftFont& f = out_.fonts[live->second];
    const std::string d = Bytes(param.dataOffset, param.dataSize);
    // The least that holds the format and the continuation byte; BitmapContinuation relies on it
    // when it drops those two.
    if (d.size() < 2) {
        AddFault(at, "character descriptor too short");
        return "";
    }
    const int format = static_cast<int>(U8(d, 0));
    const bool continuation = U8(d, 1) != 0;
    const std::string detail = "font " + std::to_string(id) + " code " + std::to_string(code);
    if (format == kDescriptorBitmap) {
        if (f.format != kFormatBitmap && f.format != kFormatResolutionBitmap)
            AddFault(at, "bitmap glyph in a font of format " + std::to_string(f.format));
        return continuation ? BitmapContinuation(f, d, at) : BitmapGlyph(f, d, at, detail);
    }
    if (format == kDescriptorTrueType) {
        if (f.format != kFormatTrueType) AddFault(at, "TrueType glyph in a font of format " + std::to_string(f.format));
        if (continuation) {
            AddFault(at, "continuation of a TrueType glyph");
            return detail;
        }
        return TrueTypeGlyph(f, d, param, detail);
    }
    AddFault(at, "unknown character descriptor format " + std::to_string(format));
    return detail;
}

// A class 1 glyph is complete once its rows are there; bytes past them are a fault.
void Decoder::CheckBitmapData(Glyph& g, std::size_t at)
{
    // Runs after the first part and again after each continuation. A class 1 glyph of 16x10 wants
    // 20 bytes: with 12 it waits, with 20 it is complete, with 21 it is complete and faulted. The
    // size of other classes does not follow from width and height, so they are complete at once
    // and take no continuation.
    const std::size_t want = BitmapBytes(g);
    if (g.glyphClass == kClassBitmap && g.data.size() > want)
        AddFault(at, "bitmap glyph data longer than its width and height");
    g.complete = g.glyphClass != kClassBitmap || g.data.size() >= want;
}

// More rows of the last bitmap glyph, which waits for them.
std::string Decoder::BitmapContinuation(SoftFont& f, const std::string& d, std::size_t at)
{
    // The glyph waiting is the last one stored in this font, whatever character code is current
    // now. That is why the listing below names g.code and not fonts_.charCode.
    if (f.glyphs.empty() || f.glyphs.back().format != kDescriptorBitmap || f.glyphs.back().complete) {
        AddFault(at, "continuation without a glyph waiting for it");
        return "font " + std::to_string(fonts_.fontId) + " code " + std::to_string(fonts_.charCode) +
               ": continuation of nothing";
    }
    Glyph& g = f.glyphs.back();
    // The first two bytes are the format and the continuation flag; the rest goes straight on from
    // the rows already held.
    g.data += d.substr(2);
    CheckBitmapData(g, at);
    return "font " + std::to_string(fonts_.fontId) + " code " + std::to_string(g.code) + ": continuation of " +
           std::to_string(d.size() - 2) + " bytes" + (g.complete ? ", complete" : "");
}

// A bitmap glyph's descriptor and its rows (or their first part); it replaces the code's glyph.
std::string Decoder::BitmapGlyph(SoftFont& f, const std::string& d, std::size_t at, std::string detail)
{
    // The last fixed field, deltaX, takes bytes 14 and 15.
    if (d.size() < 16) {
        AddFault(at, "bitmap character descriptor shorter than 16 bytes");
        return detail;
    }
    Glyph g;
    g.offset = at;
    g.code = fonts_.charCode;
    g.format = kDescriptorBitmap;
    // Counted from byte 2 on, itself included: the usual 14 puts the first row at byte 16, and a
    // larger value moves it further along.
    const std::size_t descriptor = U8(d, 2);
    g.glyphClass = static_cast<int>(U8(d, 3));
    g.orientation = static_cast<int>(U8(d, 4));
    g.left = S16(d, 6);
    g.top = S16(d, 8);
    g.width = static_cast<int>(U16(d, 10));
    g.height = static_cast<int>(U16(d, 12));
    g.deltaX = S16(d, 14);
    // Returns before anything is erased, so a bad descriptor leaves the code's earlier glyph in
    // place. The faults below are only reported, and the glyph is kept.
    if (descriptor < 14 || 2 + descriptor > d.size()) {
        AddFault(at, "bitmap descriptor size " + std::to_string(descriptor));
        return detail;
    }
    if (g.glyphClass != kClassBitmap && g.glyphClass != kClassCompressedBitmap)
        AddFault(at, "unknown bitmap glyph class " + std::to_string(g.glyphClass));
    if (g.width > kMaxGlyphDots || g.height > kMaxGlyphDots) AddFault(at, "bitmap glyph larger than 16384 dots");
    g.data = d.substr(2 + descriptor);
    CheckBitmapData(g, at);
    detail += ": bitmap " + std::to_string(g.width) + "x" + std::to_string(g.height) + " left " +
              std::to_string(g.left) + " top " + std::to_string(g.top) + " delta " + std::to_string(g.deltaX) +
              (g.orientation ? " orientation " + std::to_string(g.orientation) : "") + ", " +
              std::to_string(g.data.size()) + " bytes" + (g.complete ? "" : " (continued)");
    // Erased first, then pushed to the back, where BitmapContinuation looks for the glyph that
    // waits.
    std::erase_if(f.glyphs, [&](const Glyph& o) { return o.code == g.code; });
    f.glyphs.push_back(std::move(g));
    return detail;
}

// A TrueType glyph's descriptor, its glyf data and checksum; it replaces the code's glyph of that id.
std::string Decoder::TrueTypeGlyph(SoftFont& f, const std::string& d, const Param& param, std::string detail)
{
    const std::size_t at = param.offset;
    // Eight bytes come before the glyph data and two after it, a reserved byte and the checksum.
    // With fewer than ten, `d.size() - 10` would wrap.
    if (d.size() < 10) {
        AddFault(at, "TrueType character descriptor shorter than 10 bytes");
        return detail;
    }
    Glyph g;
    g.offset = at;
    g.code = fonts_.charCode;
    g.format = kDescriptorTrueType;
    g.glyphClass = static_cast<int>(U8(d, 3));
    g.glyphId = static_cast<int>(U16(d, 6));
    if (U8(d, 2) != 2) AddFault(at, "TrueType descriptor size " + std::to_string(U8(d, 2)));
    if (g.glyphClass != kClassTrueType) AddFault(at, "TrueType glyph of class " + std::to_string(g.glyphClass));
    // The size field counts from itself to the end of the glyph data: a descriptor of 50 bytes
    // declares 44, which is 2 for the size, 2 for the glyph id and 40 of data. A mismatch is only
    // a fault; the data is cut by the bytes received, not by the declared size.
    if (U16(d, 4) != d.size() - 6)
        AddFault(at, "TrueType glyph data size " + std::to_string(U16(d, 4)) + " in a descriptor of " +
                         std::to_string(d.size()) + " bytes");
    unsigned sum = 0;
    // Starts at the size field and includes the checksum byte, so a good descriptor sums to a
    // multiple of 256.
    for (std::size_t i = 4; i < d.size(); ++i) sum += U8(d, i);
    g.data = d.substr(8, d.size() - 10);
    detail += ": TrueType glyph " + std::to_string(g.glyphId) + ", " + std::to_string(g.data.size()) + " bytes";
    if (sum % 256) {
        AddFault(param.dataOffset + d.size() - 1, "bad glyph checksum");
        detail += ", bad checksum";
    } else {
        detail += ", checksum ok";
    }
    // Both code and glyph id must match, so glyphs with other ids sent under the same code stay. A
    // bitmap glyph, in contrast, clears everything under its code.
    std::erase_if(f.glyphs, [&](const Glyph& o) { return o.code == g.code && o.glyphId == g.glyphId; });
    f.glyphs.push_back(std::move(g));
    return detail;
}

// Acts on the current font id, and for a character on the current code too. Deleting a font takes
// its id out of the live table and clears its flag, while the entry in out_.fonts remains. Returns
// the text for the listing.
std::string Decoder::FontControl(int value, std::size_t at)
{
    const int id = fonts_.fontId;
    const std::string name = "font " + std::to_string(id);
    // Looked up once for all the cases. The first two empty or thin the table and may leave this
    // iterator dangling, so they must not use it afterwards.
    const auto it = fonts_.live.find(id);
    switch (value) {
        case kDeleteAll:
            // Permanent fonts go too, unlike in DeleteTemporaryFonts.
            for (auto& [fid, index] : fonts_.live) out_.fonts[index].live = false;
            fonts_.live.clear();
            return "delete every soft font";
        case kDeleteTemporary: DeleteTemporaryFonts(); return "delete temporary soft fonts";
        case kDeleteFont:
            if (it == fonts_.live.end()) {
                AddFault(at, "deleting " + name + " that is not live");
                return "delete " + name + " (not live)";
            }
            out_.fonts[it->second].live = false;
            fonts_.live.erase(it);
            return "delete " + name;
        case kDeleteCharacter:
            if (it == fonts_.live.end()) {
                AddFault(at, "deleting a glyph of " + name + " that is not live");
                return "";
            }
            // Removes every glyph under the code, whatever its glyph id; a code that has none is
            // not a fault.
            std::erase_if(out_.fonts[it->second].glyphs, [&](const Glyph& g) { return g.code == fonts_.charCode; });
            return "delete code " + std::to_string(fonts_.charCode) + " of " + name;
        case kMakeTemporary:
        case kMakePermanent:
            if (it == fonts_.live.end()) {
                AddFault(at, "making " + name + " that is not live " +
                                 (value == kMakePermanent ? "permanent" : "temporary"));
                return "";
            }
            out_.fonts[it->second].permanent = value == kMakePermanent;
            return "make " + name + (value == kMakePermanent ? " permanent" : " temporary");
        case kAssignCopy: {
            // Replacing a live font is no fault here, unlike in FontHeader. The old entry is only
            // marked, as the assignment to the table below overwrites its index.
            if (it != fonts_.live.end()) out_.fonts[it->second].live = false;
            SoftFont copy;
            copy.id = id;
            copy.offset = at;
            // The entry carries just its id and offset, with no header or glyphs, and -1 in place
            // of a format as for a header too short to read.
            copy.format = -1;
            fonts_.live[id] = out_.fonts.size();
            out_.fonts.push_back(std::move(copy));
            return "the current font as " + name;
        }
        default: AddFault(at, "unknown font control " + std::to_string(value)); return "";
    }
}

// Checks that the id is live and words the result for the listing; the primary font's selection in
// fonts_ is not written here.
std::string Decoder::SelectFont(int id, std::size_t at)
{
    if (!fonts_.live.count(id)) {
        AddFault(at, "selection of font id " + std::to_string(id) + " that is not live");
        return "font " + std::to_string(id) + " not live";
    }
    return std::to_string(id);
}

}  // namespace detail

}  // namespace quorvel::sim::prnstream
