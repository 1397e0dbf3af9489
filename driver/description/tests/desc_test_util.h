// Small helpers shared by the description tests.
#pragma once

#include <quorvel/driver/description/cache.h>
#include <quorvel/driver/description/image.h>
#include <quorvel/driver/description/reader.h>

#include <string>

namespace desc_test {

using namespace quorvel::driver::description;

// Parses, packs and resolves a description given as text.
inline PrinterDescription* Build(const std::string& text, const char16_t* name = u"TEST.PPD")
{
    // A null result from the builder skips the fix-up and is returned as null; an image that fails
    // the fix-up is freed here, so the caller owns only what it receives.
    auto* image = BuildPrinterDescription(
        ParsePrinterDescriptionBytes(name, reinterpret_cast<const BYTE*>(text.data()), text.size()));
    if (image && !FixupDescriptionImage(image, DescView(image).size)) {
        FreePrinterDescription(image);
        return nullptr;
    }
    return image;
}

// Widens byte by byte: the cast through unsigned char turns 0xE9 into U+00E9, where a signed char
// would give 0xFFE9.
inline std::u16string Wide(const std::string& s)
{
    std::u16string w;
    for (char c : s) w += char16_t(static_cast<unsigned char>(c));
    return w;
}

inline std::string DataFile(const char* name) { return std::string(DESC_TEST_DATA) + "/" + name; }

}  // namespace desc_test
