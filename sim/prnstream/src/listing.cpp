// The stable texts of a decode: the command list, the fonts, a fault.
#include "decoder_private.h"

#include <cstdio>

namespace quorvel::sim::prnstream {

// Turns the results of a decode into plain text, appending to a string in the order the decode
// stored its items. A fault becomes a single line without a newline, a command list has one line
// per command, and a font gets a heading line followed by indented lines for its fields, name,
// segments and glyphs. The functions only read their input and share no state.
std::string FaultText(const Fault& fault) { return "offset " + std::to_string(fault.offset) + ": " + fault.reason; }

std::string ListText(const Decoded& decoded)
{
    std::string s;
    char head[40];
    for (const Command& c : decoded.commands) {
        // Only the prefix goes through the fixed buffer: at most 20 offset digits, a four-letter
        // language name, two spaces and the terminator, 27 bytes of the 40. The command text has
        // no such bound, so it is appended separately.
        std::snprintf(head, sizeof head, "%08zu %-4s ", c.offset, LanguageName(c.language));
        s += head;
        s += c.text;
        s += '\n';
    }
    return s;
}

std::string FontsText(const Decoded& decoded)
{
    std::string s;
    for (const SoftFont& f : decoded.fonts) {
        s += "font " + std::to_string(f.id) + " at offset " + std::to_string(f.offset) + ": format " +
             (f.format < 0 ? std::string("none (a copy or too short)") : std::to_string(f.format)) +
             (f.live ? ", live" : ", deleted") + (f.permanent ? ", permanent" : "") + ", " +
             std::to_string(f.header.size()) + " header bytes\n";
        for (const FontField& field : f.fields) {
            s += "  " + field.name + " " + std::to_string(field.value);
            // The value packs a number and a letter as number * 32 + letter: 277 is 8 * 32 + 21,
            // and '@' + 21 is 'U', so it prints (8U).
            if (field.name == "symbol set" && field.value >= 32)
                s += " (" + std::to_string(field.value / 32) + static_cast<char>('@' + field.value % 32) + ")";
            s += '\n';
        }
        // A font without decoded fields gets no name line at all.
        if (!f.fields.empty()) s += "  font name " + detail::Quote(f.name) + "\n";
        for (const FontSegment& seg : f.segments)
            s += "  segment " + seg.id + " " + std::to_string(seg.data.size()) + " bytes at offset " +
                 std::to_string(seg.offset) + "\n";
        for (const Glyph& g : f.glyphs) {
            s += "  glyph code " + std::to_string(g.code) + " at offset " + std::to_string(g.offset) + ": ";
            if (g.format == 15) {
                s += "TrueType glyph " + std::to_string(g.glyphId) + ", " + std::to_string(g.data.size()) + " bytes";
            } else {
                s += "bitmap " + std::to_string(g.width) + "x" + std::to_string(g.height) + " class " +
                     std::to_string(g.glyphClass) + " left " + std::to_string(g.left) + " top " +
                     std::to_string(g.top) + " delta " + std::to_string(g.deltaX) + " orientation " +
                     std::to_string(g.orientation) + ", " + std::to_string(g.data.size()) + " bytes" +
                     (g.complete ? "" : ", incomplete");
            }
            s += '\n';
        }
    }
    return s;
}

}  // namespace quorvel::sim::prnstream
