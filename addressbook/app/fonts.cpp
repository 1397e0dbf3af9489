// Fonts by the rule, with the platform's faces mapped to installed ones.

#include "fonts.h"

#include "quorvel/addressbook/frame_rules.h"
#include "quorvel/core/locale.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include <cstring>

namespace quorvel::addressbook {
namespace {

// Turns a use, the list, the status bar or the column header, into a QFont. PairFor offers two
// specs by use and double-byte support; FontFor takes the first when its face is installed and
// otherwise the second, unchecked; CreateFontFromSpec builds the font. Specs keep the platform's
// face names, and Installed swaps them for the families that stand in at the moment of lookup.
constexpr std::uint8_t kAnsiCharset = 0;
constexpr std::uint8_t kShiftJisCharset = 128;
constexpr std::uint8_t kVariableSwiss = 0x22;  // VARIABLE_PITCH | FF_SWISS
constexpr std::int32_t kNormal = 400;
constexpr std::int32_t kBold = 700;
constexpr std::int32_t kRowHeight = -14;
constexpr std::int32_t kHeaderPoints = 8;

// "MS P Gothic" and "MS Mincho" as the Japanese system names them (Shift-JIS).
const char kGothic[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
const char kMincho[] = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";
const char kArial[] = "Arial";
const char kSansSerif[] = "MS Sans Serif";

// The raster face's smallest size (8 points, a 13-pixel cell at 96 dpi).
constexpr int kHeaderTextHeight = 13;

struct FaceMap {
    const char* face;
    const char* installed;
} const kFaces[] = {
    {kGothic, "WenQuanYi Micro Hei"},
    {kMincho, "Droid Sans Fallback"},
    {kArial, "Liberation Sans"},
    {kSansSerif, "DejaVu Sans"},
};

QString Installed(const std::string& face)
{
    for (const FaceMap& m : kFaces)
        if (face == m.face) return QString::fromLatin1(m.installed);
    // A name without an entry passes through unchanged, so a spec may also name an installed
    // family directly.
    return QString::fromLatin1(face.c_str());
}

struct Pair {
    FontSpec first, second;
};

Pair PairFor(FontUse use, bool dbcs)
{
    if (use == FontUse::Header) {
        // Both candidates are the same, so the header has no second face to fall back on.
        FontSpec h{kHeaderPoints, kBold, 0, kAnsiCharset, 0, kSansSerif};
        return {h, h};
    }
    const std::int32_t weight = use == FontUse::Status ? kBold : kNormal;
    if (dbcs)
        return {{kRowHeight, weight, 0, kShiftJisCharset, 0, kGothic},
                {kRowHeight, weight, 0, kShiftJisCharset, 0, kMincho}};
    if (use == FontUse::Status)
        return {{kRowHeight, kBold, 0, kAnsiCharset, 0, kSansSerif}, {kRowHeight, kBold, 0, kAnsiCharset, 0, kArial}};
    return {{kRowHeight, kNormal, 0, kAnsiCharset, kVariableSwiss, kArial},
            {kRowHeight, kNormal, 0, kAnsiCharset, kVariableSwiss, kSansSerif}};
}

}  // namespace

bool FaceInstalled(const std::string& face) { return QFontDatabase::families().contains(Installed(face)); }

QFont CreateFontFromSpec(const FontSpec& spec)
{
    QFont f(Installed(spec.face));
    f.setStyleStrategy(QFont::PreferQuality);
    // Two weights are told apart: 600 still comes out as normal, 700 as bold.
    f.setWeight(spec.weight >= kBold ? QFont::Bold : QFont::Normal);
    f.setItalic(spec.italic != 0);
    if (spec.height < 0) {
        f.setPixelSize(-spec.height);
    } else if (spec.face == kSansSerif && spec.height == kHeaderPoints) {
        // The largest size whose text height is the raster face's cell.
        int px = kHeaderTextHeight;
        // Steps down from 13 until the line fits: if 13, 12 and 11 pixels measure 16, 15 and 13
        // high, 11 is kept. Should nothing fit, the loop ends with the last size tried, 7.
        for (; px > 6; --px) {
            f.setPixelSize(px);
            if (QFontMetrics(f).height() <= kHeaderTextHeight) break;
        }
    } else {
        // Qt wants a point size above 0, so a height of 0 becomes 8.
        f.setPointSize(spec.height > 0 ? spec.height : 8);
    }
    return f;
}

QFont FontFor(FontUse use)
{
    Pair p = PairFor(use, locale::DbcsEnabled());
    return CreateFontFromSpec(FaceInstalled(p.first.face) ? p.first : p.second);
}

int LineHeight(const QFont& font) { return QFontMetrics(font).height() + kLinePadding; }

}  // namespace quorvel::addressbook
