// Text inside a JSON string, as the event and call logs write it: quotes,
// backslashes and control characters escaped. Logs of UTF-8 text keep bytes
// from 0x80 as they are; logs of raw bytes (a device's names and replies) turn
// each of them into \u00XX too, so the line stays ASCII whatever it carries.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quorvel {

// How bytes from 0x80 are written: kept (UTF-8 text) or escaped (raw bytes).
enum class JsonBytes { Utf8, Ascii };

// The text escaped, without the quotes around it.
inline std::string JsonEscape(std::string_view text, JsonBytes bytes = JsonBytes::Utf8)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || (bytes == JsonBytes::Ascii && c >= 0x7F)) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace quorvel
