// gdihost font: a TrueType file as the engine realizes it for a driver, with
// the handle and advance of each code of code page 1252 asked for.
#include "gdihost.h"

#include "quorvel/core/cnumber.h"
#include <quorvel/gdi/ifimetrics.h>

#include <iostream>

namespace quorvel::gdi::gdihost {

// The command line is checked before the file is opened, then the font is made once and its
// identity, transform, metrics and codes are printed from that one object.
int Font(int argc, char** argv)
{
    if (argc < 3) return Bad(kUsage);
    const std::string file = argv[2];
    const Options o = Parse(argc, argv, 3, {"--size", "--dpi", "--codes", "--handles"}, {"--bold", "--italic"});
    if (!o.error.empty()) return Bad(o.error + "\n" + kUsage);
    for (const char* k : {"--size", "--dpi"})
        if (!o.Has(k)) return Bad(std::string("font needs ") + k + "\n" + kUsage);
    char* end = nullptr;
    const std::string sizeText = o.Get("--size");
    const double points = quorvel::cnumber::ToDouble(sizeText.c_str(), &end);
    // Empty text is tested apart, since its end pointer also rests on a closing zero. Writing
    // !(points > 0) turns away NaN as well, which points <= 0 would let through.
    if (sizeText.empty() || *end || !(points > 0) || points > 720) return Bad("--size needs points up to 720");
    // Without --codes the range is 32 to 126, the printable ASCII characters.
    unsigned long long dpi = 0, from = 32, to = 126;
    if (!Number(o.Get("--dpi"), &dpi) || !dpi || dpi > 4800) return Bad("--dpi needs a resolution up to 4800");
    if (o.Has("--codes")) {
        const std::string c = o.Get("--codes");
        const size_t dash = c.find('-');
        // "65-90" splits at the dash into 65 and 90. The limit of 255 lets the loop below cast
        // each code to BYTE without loss.
        if (dash == std::string::npos || !Number(c.substr(0, dash), &from) || !Number(c.substr(dash + 1), &to) ||
            from > to || to > 255)
            return Bad("--codes needs A-B within 0-255");
    }
    FontSetup setup;
    if (o.Has("--handles")) {
        if (o.Get("--handles") != "index" && o.Get("--handles") != "codes") return Bad("--handles is index or codes");
        // Without --handles the default of FontSetup stands.
        setup.handles = o.Get("--handles") == "codes" ? HandleKind::kCode1252 : HandleKind::kGlyphIndex;
    }
    std::string error;
    auto bytes = ReadFile(file, &error);
    if (!bytes) return Bad(error);
    setup.file = std::make_shared<const std::string>(std::move(*bytes));
    setup.points = points;
    setup.dpiX = setup.dpiY = ULONG(dpi);
    setup.bold = o.Flag("--bold");
    setup.italic = o.Flag("--italic");
    std::string why;
    FontPtr font = MakeFont(setup, nullptr, &why);
    if (!font) return Bad(file + ": " + why);
    const FONTOBJ* fo = font.get();
    std::cout << "font " << file << ": iUniq " << fo->iUniq << ", iTTUniq " << fo->iTTUniq << ", iFace " << fo->iFace
              << ", type " << Hex(fo->flFontType) << ", cxMax " << fo->cxMax << "\n";
    XFORML m{};
    XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(font.get()), &m);
    std::cout << "transform " << m.eM11 << " " << m.eM12 << " " << m.eM21 << " " << m.eM22 << "\n";
    Indent(IfiMetricsText(FONTOBJ_pifi(font.get())), "");
    // Per code of code page 1252: its character's handle and advance.
    for (unsigned long long c = from; c <= to; ++c) {
        const std::u16string ch(1, Code1252ToUnicode(BYTE(c)));
        // Code 0 maps to the zero character itself, so a zero result means "no character" only for
        // the other codes.
        if (!ch[0] && c) {
            std::cout << "code " << c << ": no character\n";
            continue;
        }
        HGLYPH hg = GlyphHandles(font.get(), ch)[0];
        // Starts as null so that a call that delivers nothing is seen, and the advance is then
        // printed as 0.
        void* data = nullptr;
        FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &hg, &data);
        const auto* gd = static_cast<const GLYPHDATA*>(data);
        std::cout << "code " << c << ": handle " << hg << ", fxD " << (gd ? gd->fxD : 0) << "\n";
    }
    return kOk;
}

}  // namespace quorvel::gdi::gdihost
