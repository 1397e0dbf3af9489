// The script reader's state and the ops its lines make (private to the host).
#pragma once

#include <quorvel/gdi/script.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::gdi::script_detail {

using Args = std::vector<std::string>;

// A line-attrs line: lengths stay in their units until a resolution is known.
struct LineSpec {
    bool geometric = false;
    Length width;
    ULONG join = JOIN_ROUND, cap = ENDCAP_ROUND;
    double miterLimit = 10;
    std::vector<Length> lengths;  // geometric style
    std::vector<LONG> units;      // cosmetic style (style units)
    bool alternate = false, startGap = false;
    Length lengthState;
    LONG unitState = 0;
    LineStyle At(const Resolution& r) const;
};

struct Parser {
    Script* script = nullptr;
    FileReader files;
    std::string error;
    int lineNumber = 0;
    std::string keyword;
    Unit unit = Unit::kDots;
    std::shared_ptr<const ClipSpec> clip;  // null: none
    std::shared_ptr<const BrushSpec> brush;
    LengthPoint origin;
    bool pageOpen = false;
    std::map<std::string, std::shared_ptr<const Image>> images;
    std::shared_ptr<const LineSpec> line = std::make_shared<LineSpec>();  // cosmetic, solid
    std::optional<XFORML> xform;                                          // none: identity
    std::map<std::string, std::shared_ptr<const std::string>> fonts;
    std::map<std::string, std::shared_ptr<const FontSpec>> fontSpecs;  // lines of one font share it

    bool Fail(const std::string& why);  // always false
    bool Count(const Args& a, size_t least, size_t most);
    bool Number(const std::string& s, Length* out);
    bool Positive(const std::string& s, Length* out);
    bool Point(const std::string& xs, const std::string& ys, LengthPoint* out);
    bool Integer(const std::string& s, unsigned long long max, unsigned long long* out);
    bool Color(const std::string& s, ULONG* out);
    bool Rop(const std::string& s, ROP4* out);
    bool Hex(const std::string& s, std::vector<BYTE>* out);
    bool File(const std::string& name, std::string* bytes);
    bool Picture(const Args& a, size_t* at, ImageSpec* out);
    bool Real(const std::string& s, double* out);  // a plain number, at most 6 decimals
    bool FontFile(const std::string& name, std::shared_ptr<const std::string>* out);
    bool InPage();
    void Add(std::unique_ptr<ScriptOp> op);
};

POINTL PointOf(const LengthPoint& p, const Resolution& r);
RECTL RectOf(const LengthPoint& at, const LengthPoint& size, const Resolution& r);

class FillRectOp : public ScriptOp {
public:
    LengthPoint at, size;
    ROP4 rop4 = 0xF0F0;
    RECTL rect{};
    void Resolve(const Resolution& r) override { rect = RectOf(at, size, r); }
    RECTL Bounds() const override { return rect; }
    BOOL Play(Player& player) override;
};

class BltOp : public ScriptOp {
public:
    LengthPoint at;
    ImageSpec image;
    ROP4 rop4 = 0xCCCC;
    bool hasMask = false;
    ImageSpec mask;
    RECTL rect{};
    void Resolve(const Resolution& r) override;
    RECTL Bounds() const override { return rect; }
    BOOL Play(Player& player) override;
};

class CopyOp : public ScriptOp {
public:
    LengthPoint at;
    ImageSpec image;
    RECTL rect{};
    void Resolve(const Resolution& r) override;
    RECTL Bounds() const override { return rect; }
    BOOL Play(Player& player) override;
};

class StretchOp : public ScriptOp {
public:
    LengthPoint at, size;
    ImageSpec image;
    ULONG mode = HALFTONE;
    RECTL rect{};
    void Resolve(const Resolution& r) override { rect = RectOf(at, size, r); }
    RECTL Bounds() const override { return rect; }
    BOOL Play(Player& player) override;
};

class EscapeOp : public ScriptOp {
public:
    ULONG escape = 0;
    std::vector<BYTE> in;
    ULONG outSize = 0;
    void Resolve(const Resolution&) override {}
    RECTL Bounds() const override { return RECTL{0, 0, 0, 0}; }
    bool IsEscape() const override { return true; }
    BOOL Play(Player& player) override;
};

class DrawEscapeOp : public ScriptOp {
public:
    ULONG escape = 0;
    LengthPoint at, size;
    std::vector<BYTE> in;
    bool eps = false;
    std::string postscript;
    LengthPoint points[3];
    DWORD level = 1;
    RECTL rect{};
    POINTL dots[3]{};
    void Resolve(const Resolution& r) override;
    RECTL Bounds() const override { return rect; }
    BOOL Play(Player& player) override;
};

// A length at a resolution in 1/parts of a dot, to nearest (halves away from
// zero), its size at most `limit`.
long long ScaleLength(const Length& l, ULONG dpi, long long parts, long long limit);
// A length in 28.4 at a resolution, to nearest, clamped like dots.
FIX FixOf(const Length& l, ULONG dpi);

class PathOp : public ScriptOp {
public:
    enum Kind { kFill, kStroke, kStrokeFill };
    Kind kind = kFill;
    bool winding = false;
    MIX mix = R2_COPYPEN | R2_COPYPEN << 8;
    std::shared_ptr<const BrushSpec> pen;  // the stroke of strokefill (the brush fills)
    struct Record {
        FLONG flags = 0;
        std::vector<LengthPoint> points;
    };
    std::vector<Record> records;
    std::shared_ptr<const LineSpec> line;
    std::optional<XFORML> xform;
    // After Resolve: page 28.4 points (a stroke and fill's figures closed), bounds, attributes and transform.
    std::vector<PathRecord> fix;
    RECTL bounds{};
    std::optional<LineAttrs> attrs;
    XformPtr xo;
    void Resolve(const Resolution& r) override;
    RECTL Bounds() const override { return bounds; }
    BOOL Play(Player& player) override;
};

class TextOp : public ScriptOp {
public:
    std::shared_ptr<const FontSpec> font;  // null: a device face
    ULONG face = 0;
    double points = 12;
    std::optional<XFORML> transform;  // a device face's (a TrueType font's is in its spec)
    LengthPoint at;
    std::u16string text;
    bool perGlyph = false;
    std::vector<Length> dx;
    ULONG batch = 0, codePage = 0;
    std::optional<FLONG> accel;
    bool hasOpaque = false;
    LengthPoint opaqueAt, opaqueSize;
    std::vector<std::pair<LengthPoint, LengthPoint>> extras;
    std::shared_ptr<const BrushSpec> fore, back;
    // After Resolve and Realize, in page dots.
    POINTL origin{0, 0};
    RECTL opaque{}, bounds{};
    std::vector<RECTL> extra;
    std::vector<LONG> steps;  // per-glyph advances
    FONTOBJ* fo = nullptr;
    std::vector<HGLYPH> handles;
    std::vector<POINTL> positions;
    FLONG flAccel = 0;
    std::string failure;
    void Resolve(const Resolution& r) override;
    void Realize(Player& player) override;
    RECTL Bounds() const override { return bounds; }
    BOOL Play(Player& player) override;
};

}  // namespace quorvel::gdi::script_detail
