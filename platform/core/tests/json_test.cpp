#include "quorvel/core/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quorvel::JsonBytes;

// What each log needs of one escaper: the UTF-8 logs keep text outside ASCII as it
// is, the byte logs turn every byte outside printable ASCII into \u00XX.
TEST(CoreJson, Escapes)
{
    struct Case {
        std::string text;
        JsonBytes bytes;
        std::string want;
    } cases[] = {
        {"", JsonBytes::Utf8, ""},
        {"plain text", JsonBytes::Ascii, "plain text"},
        {"a \"quoted\" \\ path", JsonBytes::Utf8, "a \\\"quoted\\\" \\\\ path"},
        {"tab\tcr\rlf\n", JsonBytes::Ascii, "tab\\tcr\\rlf\\n"},
        {std::string("\x00\x01\x1f", 3), JsonBytes::Utf8, "\\u0000\\u0001\\u001f"},
        {"caf\xc3\xa9", JsonBytes::Utf8, "caf\xc3\xa9"},
        {"caf\xc3\xa9", JsonBytes::Ascii, "caf\\u00c3\\u00a9"},
        {"\x7f", JsonBytes::Utf8, "\x7f"},
        {"\x7f", JsonBytes::Ascii, "\\u007f"},
    };
    for (const Case& c : cases) EXPECT_EQ(quorvel::JsonEscape(c.text, c.bytes), c.want) << c.want;
}

}  // namespace
