// The FreeType face behind a TrueType font object (font.cpp, fontinfo.cpp).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace quorvel::gdi::detail {

struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool symbol = false;  // a symbol cmap: characters at 0xF000 + code
    FT_Matrix matrix{0x10000, 0, 0, 0x10000};
    bool transformed = false;
    FreeTypeFace() = default;
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    ~FreeTypeFace()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

}  // namespace quorvel::gdi::detail
