// The script reader's state and the ops its lines make (private to the host).
#pragma once

#include <quorvel/gdi/script.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::gdi::script_detail {

using Args = std::vector<std::string>;

// Holds what carries over from one script line to the next, and the drawing and escape ops made
// from those lines. An op keeps positions and sizes as lengths, since dots depend on the
// resolution. Resolve turns them into page dots, Bounds then hands back the stored rectangle, and
// Play acts through the given player. Resolve has to come before Bounds, because the rectangle
// starts out as all zeros.
struct Parser {
    Script* script = nullptr;
    FileReader files;
    std::string error;
    int lineNumber = 0;
    std::string keyword;
    Unit unit = Unit::kDots;
    // Shared and const, so a holder of this pointer keeps its clip unchanged when another one is
    // put here.
    std::shared_ptr<const ClipSpec> clip;  // null: none
    std::shared_ptr<const BrushSpec> brush;
    LengthPoint origin;
    bool pageOpen = false;
    std::map<std::string, std::shared_ptr<const Image>> images;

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
    bool InPage();
    void Add(std::unique_ptr<ScriptOp> op);
};

POINTL PointOf(const LengthPoint& p, const Resolution& r);
RECTL RectOf(const LengthPoint& at, const LengthPoint& size, const Resolution& r);

class FillRectOp : public ScriptOp {
public:
    LengthPoint at, size;
    // In a ROP4 the low byte applies where the mask is 1 and the high byte where it is 0; 0xF0 in
    // both copies the brush either way.
    ROP4 rop4 = 0xF0F0;
    RECTL rect{};
    // The lengths stay as they are, so the op can be resolved again at another resolution.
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
    // An escape has no place on the page, so its bounds are empty and Resolve has nothing to work
    // out.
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
    // Three corners can place a turned or skewed image, which a rectangle cannot; EPSDATA takes
    // upper-left, upper-right and lower-left.
    LengthPoint points[3];
    DWORD level = 1;
    RECTL rect{};
    POINTL dots[3]{};
    void Resolve(const Resolution& r) override;
    RECTL Bounds() const override { return rect; }
    BOOL Play(Player& player) override;
};

}  // namespace quorvel::gdi::script_detail
