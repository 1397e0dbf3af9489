// Writes the fixture driver's two device faces with the engine's IFIMETRICS
// writer: face 1 "Fake Sans", and face 2, whose face-name offset lies past
// its record's end, for the engine to refuse.
//   make_faces FACE1.bin FACE2.bin
#include <quorvel/gdi/host.h>
#include <quorvel/gdi/ifimetrics.h>

#include "fakedrv_fonts.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds one face blob in the order the header's offsets give: widths at 0, pairs at 512, metrics
// record at 532. The two faces differ only in the record's face-name offset.
std::string Face(bool broken)
{
    IFIMETRICS f{};
    f.jWinCharSet = ANSI_CHARSET;
    f.jWinPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    f.usWinWeight = 400;
    f.flInfo = FM_INFO_ARB_XFORMS;
    f.fsSelection = FM_SEL_REGULAR;
    f.fwdUnitsPerEm = 1000;
    f.fwdWinAscender = 800;
    // Positive here but negative in the Mac and Typo fields below: all three put the descent 200
    // units under the baseline.
    f.fwdWinDescender = 200;
    f.fwdMacAscender = 800;
    f.fwdMacDescender = -200;
    f.fwdTypoAscender = 800;
    f.fwdTypoDescender = -200;
    f.fwdAveCharWidth = 500;
    f.fwdMaxCharInc = 1000;
    f.fwdCapHeight = 700;
    f.fwdXHeight = 500;
    f.fwdUnderscoreSize = 50;
    f.fwdUnderscorePosition = -100;
    f.fwdStrikeoutSize = 50;
    f.fwdStrikeoutPosition = 250;
    f.chFirstChar = 0x20;
    f.chLastChar = 0xFF;
    f.chDefaultChar = 0x20;
    f.chBreakChar = 0x20;
    f.wcFirstChar = 0x20;
    f.wcLastChar = 0xFF;
    f.wcDefaultChar = 0x20;
    f.wcBreakChar = 0x20;
    f.ptlBaseline = POINTL{1, 0};
    f.ptlAspect = POINTL{300, 300};
    f.ptlCaret = POINTL{0, 1};
    f.rclFontBox = RECTL{0, 800, 1000, -200};
    std::memcpy(f.achVendId, "FAKE", 4);
    // Counts the two real pairs, not the zero pair that ends the list.
    f.cKerningPairs = fakedrv::kPairs;
    quorvel::gdi::IfiNames names{u"Fake Sans", u"Regular", u"Fake Sans", u"Fake Sans 1"};
    std::vector<BYTE> ifi = quorvel::gdi::WriteIfiMetrics(f, names);
    if (broken) {
        // The fields are edited in a copy and written back over the fixed structure alone, so
        // bytes after it stay as they were.
        IFIMETRICS bad = quorvel::gdi::ReadIfiFields(ifi.data());
        bad.dpwszFaceName = LONG(bad.cjThis + 16);
        std::memcpy(ifi.data(), &bad, sizeof bad);
    }
    // The zero fill also ends the kerning list: two 6-byte pairs fill 512 to 523, leaving 524 to
    // 531 zero.
    std::string blob(fakedrv::kIfiAt, '\0');
    for (int c = 0; c < 256; ++c) {
        // Narrow lower case, wide capitals, the rest between.
        const USHORT w = c >= 'a' && c <= 'z' ? 500 : c >= 'A' && c <= 'Z' ? 700 : 600;
        // Two bytes per code, so 'A' (65) puts 700 at byte 130, and code 255 ends just before the
        // pairs at 512.
        std::memcpy(&blob[fakedrv::kWidthsAt + 2 * size_t(c)], &w, 2);
    }
    const FD_KERNINGPAIR pairs[fakedrv::kPairs] = {{u'A', u'V', -80}, {u'V', u'A', -80}};
    std::memcpy(&blob[fakedrv::kPairsAt], pairs, sizeof pairs);
    blob.append(reinterpret_cast<const char*>(ifi.data()), ifi.size());
    return blob;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_faces FACE1.bin FACE2.bin\n");
        return 2;
    }
    // If the first write fails, the second is not tried.
    const bool ok =
        quorvel::gdi::WriteFileAtomic(argv[1], Face(false)) && quorvel::gdi::WriteFileAtomic(argv[2], Face(true));
    if (!ok) std::fprintf(stderr, "make_faces: cannot write the faces\n");
    return ok ? 0 : 1;
}
