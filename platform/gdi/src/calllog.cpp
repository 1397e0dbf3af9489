// JSON lines of a device's calls.
#include <quorvel/gdi/calllog.h>

#include "quorvel/core/cnumber.h"

#include "objects_private.h"

#include <quorvel/core/codepage.h>
#include <quorvel/core/hex.h>
#include <quorvel/core/json.h>

#include <algorithm>
#include <cstdio>

namespace quorvel::gdi {

// Builds JSON text by appending members to a string, and keeps the list of recorded calls that is
// printed from it. Structured values such as surfaces, clips and paths are built in a JsonObject
// or string of their own and then inserted through Raw. CallLog::Begin adds a record and hands out
// its index, Finish fills that record in, and Text writes one object per line in the order the
// calls began.
std::string JsonString(std::string_view s) { return "\"" + JsonEscape(s) + "\""; }

// A comma goes in whenever text_ already holds something, so text_ must start empty and carry no
// opening brace. Callers must append exactly one value afterwards.
void JsonObject::Key(std::string_view key)
{
    if (!text_.empty()) text_ += ',';
    text_ += JsonString(key);
    text_ += ':';
}

JsonObject& JsonObject::Int(std::string_view key, long long value)
{
    Key(key);
    text_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Hex(std::string_view key, unsigned long long value)
{
    // The longest value needs 21 bytes: two quotes, 0x, sixteen digits and the terminator. It is
    // quoted because JSON has no hexadecimal numbers.
    char buf[24];
    std::snprintf(buf, sizeof buf, "\"0x%llX\"", value);
    Key(key);
    text_ += buf;
    return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value)
{
    Key(key);
    text_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Str(std::string_view key, std::string_view utf8)
{
    Key(key);
    text_ += JsonString(utf8);
    return *this;
}

// The text must end in a zero, since no length is passed. Null becomes a JSON null, which keeps it
// distinct from an empty string.
JsonObject& JsonObject::Wide(std::string_view key, const WCHAR* text)
{
    if (!text) return Null(key);
    return Str(key, codepage::Utf16ToUtf8(text));
}

JsonObject& JsonObject::Bytes(std::string_view key, const void* data, size_t size)
{
    if (!data) return Null(key);
    // Only the first 64 bytes are dumped; a 65-byte buffer shows 64 of them followed by dots, so a
    // cut dump can be told from a complete one.
    std::string hex = HexString(data, std::min<size_t>(size, 64));
    if (size > 64) hex += "...";
    return Str(key, hex);
}

JsonObject& JsonObject::Null(std::string_view key)
{
    Key(key);
    text_ += "null";
    return *this;
}

// Nothing is escaped or checked here, so json must already be one complete JSON value.
JsonObject& JsonObject::Raw(std::string_view key, std::string_view json)
{
    Key(key);
    text_ += json;
    return *this;
}

JsonObject& JsonObject::Point(std::string_view key, const POINTL* p)
{
    if (!p) return Null(key);
    return Raw(key, "[" + std::to_string(p->x) + "," + std::to_string(p->y) + "]");
}

namespace {
// The order is left, top, right, bottom: edges, not a width and height.
std::string RectText(const RECTL& r)
{
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "]";
}
}  // namespace

JsonObject& JsonObject::Rect(std::string_view key, const RECTL* r)
{
    if (!r) return Null(key);
    return Raw(key, RectText(*r));
}

// Records the header fields alone; the pixels are not read.
JsonObject& JsonObject::Surface(std::string_view key, const SURFOBJ* so)
{
    if (!so) return Null(key);
    JsonObject o;
    o.Int("format", so->iBitmapFormat).Int("cx", so->sizlBitmap.cx).Int("cy", so->sizlBitmap.cy);
    o.Int("delta", so->lDelta).Int("type", so->iType);
    return Raw(key, o.Text());
}

JsonObject& JsonObject::Clip(std::string_view key, const CLIPOBJ* co)
{
    if (!co) return Null(key);
    JsonObject o;
    o.Int("complexity", co->iDComplexity).Rect("bounds", &co->rclBounds);
    if (co->iDComplexity == DC_COMPLEX) {
        // The cast only satisfies ClipOf's signature; the object is just read. If it is not
        // recognised, the list is written empty.
        auto* c = detail::ClipOf(const_cast<CLIPOBJ*>(co));
        std::string list = "[";
        if (c)
            for (size_t i = 0; i < c->rects.size(); ++i) list += (i ? "," : "") + RectText(c->rects[i]);
        o.Raw("rects", list + "]");
    }
    return Raw(key, o.Text());
}

JsonObject& JsonObject::Brush(std::string_view key, const BRUSHOBJ* bo)
{
    if (!bo) return Null(key);
    JsonObject o;
    o.Hex("solid", bo->iSolidColor);
    // The solid value comes from the public structure, but color and hatch need the engine's own
    // brush, so they are left out when BrushOf does not recognise the object.
    if (auto* b = detail::BrushOf(const_cast<BRUSHOBJ*>(bo))) o.Hex("color", b->color).Int("hatch", b->hatch);
    return Raw(key, o.Text());
}

JsonObject& JsonObject::Xlate(std::string_view key, const XLATEOBJ* xo)
{
    if (!xo) return Null(key);
    JsonObject o;
    o.Hex("flags", xo->flXlate).Int("src", xo->iSrcType).Int("dst", xo->iDstType).Int("entries", xo->cEntries);
    if (xo->pulXlate && xo->cEntries) {
        std::string list = "[";
        // The table stops at 16 entries while the entries member above keeps the full count, so a
        // reader can tell that it was cut.
        for (ULONG i = 0; i < xo->cEntries && i < 16; ++i) {
            char buf[16];
            // Six digits is a minimum width. A full 32-bit entry prints eight, and with comma,
            // quotes, 0x and terminator that makes 14 of the 16 bytes.
            std::snprintf(buf, sizeof buf, "%s\"0x%06X\"", i ? "," : "", unsigned(xo->pulXlate[i]));
            list += buf;
        }
        o.Raw("table", list + "]");
    }
    return Raw(key, o.Text());
}

JsonObject& JsonObject::ColorAdjustment(std::string_view key, const COLORADJUSTMENT* ca)
{
    if (!ca) return Null(key);
    JsonObject o;
    o.Int("size", ca->caSize).Hex("flags", ca->caFlags).Int("illuminant", ca->caIlluminantIndex);
    o.Int("redGamma", ca->caRedGamma).Int("greenGamma", ca->caGreenGamma).Int("blueGamma", ca->caBlueGamma);
    o.Int("black", ca->caReferenceBlack).Int("white", ca->caReferenceWhite);
    o.Int("contrast", ca->caContrast).Int("brightness", ca->caBrightness);
    o.Int("colorfulness", ca->caColorfulness).Int("tint", ca->caRedGreenTint);
    return Raw(key, o.Text());
}

JsonObject& JsonObject::Path(std::string_view key, PATHOBJ* po)
{
    auto* p = detail::PathOf(po);
    // Separates a missing path (null) from one that the engine does not recognise as its own
    // ("foreign").
    if (!p) return po ? Str(key, "foreign") : Null(key);
    std::string list = "[";
    for (size_t i = 0; i < p->records.size(); ++i) {
        const detail::PathRecord& r = p->records[i];
        // With eight hex digits the text takes 22 characters plus the terminator, so it fits;
        // lengthening the literal means enlarging the buffer.
        char head[24];
        std::snprintf(head, sizeof head, "{\"flags\":\"0x%X\",", unsigned(r.flags));
        list += (i ? "," : "") + std::string(head) + "\"points\":[";
        // Each record lists at most 64 points, and nothing in the output marks the cut.
        for (size_t k = 0; k < r.points.size() && k < 64; ++k)
            list += (k ? "," : "") + std::string("[") + std::to_string(r.points[k].x) + "," +
                    std::to_string(r.points[k].y) + "]";
        list += "]}";
    }
    return Raw(key, list + "]");
}

JsonObject& JsonObject::LineAttrs(std::string_view key, const LINEATTRS* la)
{
    if (!la) return Null(key);
    JsonObject o;
    o.Hex("fl", la->fl).Int("join", la->iJoin).Int("cap", la->iEndCap);
    // The flag selects which member of the width and style values is valid: e for geometric lines,
    // l otherwise. Geometric values are written as strings and the others as numbers, so the
    // output also shows which was read.
    const bool geometric = (la->fl & LA_GEOMETRIC) != 0;
    if (geometric)
        o.Str("width", std::to_string(la->elWidth.e));
    else
        o.Int("width", la->elWidth.l);
    o.Str("miterLimit", std::to_string(la->eMiterLimit));
    std::string style = "[";
    // A null pstyle ends the loop at once whatever cstyle says, giving an empty list; longer
    // styles stop at 64 entries.
    for (ULONG i = 0; la->pstyle && i < la->cstyle && i < 64; ++i)
        style += (i ? "," : "") +
                 (geometric ? JsonString(std::to_string(la->pstyle[i].e)) : std::to_string(la->pstyle[i].l));
    o.Raw("style", style + "]");
    return Raw(key, o.Text());
}

JsonObject& JsonObject::Xform(std::string_view key, XFORMOBJ* xo)
{
    auto* x = detail::XformOf(xo);
    if (!x) return xo ? Str(key, "foreign") : Null(key);
    // Each %g takes at most 13 characters, as in -1.23457e-308, so six of them with five commas,
    // two brackets and the terminator need 86 bytes.
    char buf[160];
    quorvel::cnumber::FormatTo(buf, sizeof buf, "[%g,%g,%g,%g,%g,%g]", double(x->m.eM11), double(x->m.eM12),
                               double(x->m.eM21), double(x->m.eM22), double(x->m.eDx), double(x->m.eDy));
    return Raw(key, buf);
}

JsonObject& JsonObject::Font(std::string_view key, const FONTOBJ* fo)
{
    if (!fo) return Null(key);
    JsonObject o;
    o.Int("iUniq", fo->iUniq).Int("iFace", fo->iFace).Hex("type", fo->flFontType);
    o.Int("iTTUniq", static_cast<long long>(fo->iTTUniq)).Int("size", fo->ulStyleSize);
    return Raw(key, o.Text());
}

JsonObject& JsonObject::String(std::string_view key, const STROBJ* so)
{
    if (!so) return Null(key);
    JsonObject o;
    o.Int("glyphs", so->cGlyphs).Hex("accel", so->flAccel).Rect("background", &so->rclBkGround);
    o.Bool("array", so->pgp != nullptr).Int("codePage", so->ulCodePage).Wide("text", so->pwszOrg);
    return Raw(key, o.Text());
}

// Returns an index rather than a pointer because nested calls add records before this one
// finishes, and a growing vector may move its elements.
size_t CallLog::Begin(std::string_view fn, int depth, bool driver)
{
    Record r;
    r.fn = std::string(fn);
    r.depth = depth;
    r.driver = driver;
    records_.push_back(std::move(r));
    return records_.size() - 1;
}

void CallLog::Finish(size_t record, const JsonObject& args, const std::string& ret, DWORD error, const JsonObject& out)
{
    // An index past the end is ignored, which also covers size_t(-1), the guards' mark for no
    // record.
    if (record >= records_.size()) return;
    Record& r = records_[record];
    r.args = args.Text();
    r.ret = ret;
    r.error = error;
    // Stored as an empty string when there are no outputs, which is how Text knows to leave the
    // out member off the line.
    r.out = out.Empty() ? std::string() : out.Text();
    r.done = true;
}

std::string CallLog::Text() const
{
    std::string text;
    for (size_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        JsonObject o;
        o.Int("dev", device_)
            .Int("seq", static_cast<long long>(i))
            .Int("depth", r.depth)
            .Str("side", r.driver ? "driver" : "engine");
        o.Str("fn", r.fn);
        // A call still in progress has no stored text yet, and Raw would then leave a key without
        // a value. The placeholders keep the line valid JSON. A finished record's ret must be JSON
        // already, quotes included.
        o.Raw("args", r.done ? r.args : "{}");
        o.Raw("ret", r.done ? r.ret : "null");
        o.Int("err", r.error);
        if (!r.out.empty()) o.Raw("out", r.out);
        text += o.Text();
        text += '\n';
    }
    return text;
}

}  // namespace quorvel::gdi
