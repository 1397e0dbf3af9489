// The fonts of the renderer's font tests: the system fonts they name and the
// fonts the scripts in fonts/ make, each set once for the run.
#pragma once

#include "render_fixture.h"

#include <map>
#include <sstream>
#include <string>

namespace render_test {

inline const std::string kFontScripts = RENDER_TEST_FONTS;
inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

inline std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Runs a script of fonts/ into the folder's fonts/; its failure fails the test that asked.
inline bool MakeFonts(const Folder& folder, const std::string& script)
{
    const Ran r = folder.Run({Python(), kFontScripts + "/" + script, folder / "fonts"});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.code == 0;
}

// The renamed copies of system fonts.
inline const Folder& Copies()
{
    static Folder folder;
    static const bool made = MakeFonts(folder, "font_copies.py");
    (void)made;
    return folder;
}
inline std::string Copy(const std::string& name) { return Copies() / ("fonts/" + name); }

// The made-up test fonts.
inline const Folder& TestFonts()
{
    static Folder folder;
    static const bool made = MakeFonts(folder, "test_fonts.py");
    (void)made;
    return folder;
}
inline std::string TestFont(const std::string& name) { return TestFonts() / ("fonts/" + name); }

// The glyph of each character code of the test fonts (their codes.txt).
inline std::map<int, int> GlyphOfCodes()
{
    std::map<int, int> out;
    std::istringstream in(ReadText(TestFont("codes.txt")));
    for (int code, glyph, advance; in >> code >> glyph >> advance;) out[code] = glyph;
    return out;
}

}  // namespace render_test
