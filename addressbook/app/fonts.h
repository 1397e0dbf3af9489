// The font rule of every window of the address book: a pair of specs chosen
// by the machine's double-byte support, the second taken only when the first
// face is not installed. The platform's faces stand for fonts we ship.
#pragma once

#include <QFont>

#include <cstdint>
#include <string>

namespace quorvel::addressbook {

struct FontSpec {
    std::int32_t height = 0;  // negative: character height in pixels; positive: points
    std::int32_t weight = 400;
    std::uint8_t italic = 0;
    std::uint8_t charSet = 0;
    std::uint8_t pitchAndFamily = 0;
    std::string face;  // bytes in the ANSI code page of its character set
};

// The font a spec makes; the face mapped to the installed one that stands for it.
QFont CreateFontFromSpec(const FontSpec& spec);
// Whether the face a spec names (through the map) is installed.
bool FaceInstalled(const std::string& face);

enum class FontUse { List, Status, Header };
// The list rows, dialogs and recipient box; the status bar; the column header.
QFont FontFor(FontUse use);
// Text height + 2.
int LineHeight(const QFont& font);

}  // namespace quorvel::addressbook
