// The script reader: the packed block a file gives, and the lookups on it.
#include "script.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvel::installer;
using namespace std::string_literals;

namespace {

// EXPECT is used because ASSERT cannot stand in a function that returns a value. A failed parse
// therefore goes on and gives an empty string, which then differs from the row's block.
std::string Packed(const std::string& file)
{
    ParseResult r = ParseScriptBytes(file);
    EXPECT_EQ(r.status, ParseStatus::kOk);
    return r.script ? std::string(r.script->bytes()) : std::string();
}

// Both texts are std::string, made with the s suffix, because they hold NUL bytes in the middle
// and a plain C string would end at the first.
struct ParseRow {
    const char* what;
    std::string file;
    std::string packed;
};

TEST(InstallerScript, ParsesIntoPackedLines)
{
    // In the packed form each line ends with a NUL, one more NUL closes a section, and 0x1A ends
    // the block. So "[A]\n[B]\nx\n" gives [A], two NULs, [B], NUL, x, two NULs and 0x1A. A
    // carriage return ends a comment but not the line, which is why "k;c\rz" packs to "kz".
    const ParseRow rows[] = {
        {"sections, quotes, comment, blank line", "[Sec]\r\nkey = \"a b\" ; c\r\n\r\n[Two]\r\nx=1\r\n"s,
         "[Sec]\0key=\"a b\"\0\0[Two]\0x=1\0\0\x1A"s},
        {"last line without a break kept whole", "[S]\nA.DRV"s, "[S]\0A.DRV\0\0\x1A"s},
        {"semicolon inside quotes starts a comment", "[S]\nk=\"a;b\"\n"s, "[S]\0k=\"a\0\0\x1A"s},
        {"tabs dropped outside quotes", "[S]\n\tk\t=\t\"x\ty\"\n"s, "[S]\0k=\"x\ty\"\0\0\x1A"s},
        {"comment lines and blank lines vanish", ";top\n\n[S]\n  ; c\n a\n\n\n;d\nb\n"s, "[S]\0a\0b\0\0\x1A"s},
        {"empty section before a header", "[A]\n[B]\nx\n"s, "[A]\0\0[B]\0x\0\0\x1A"s},
        {"comment ended by a carriage return", "[S]\nk;c\rz\nn\n"s, "[S]\0kz\0n\0\0\x1A"s},
        {"NUL bytes dropped", "[S]\na\0b\n"s, "[S]\0ab\0\0\x1A"s},
        {"only comments", ";x\r\n;y"s, "\0\0\x1A"s},
    };
    for (const auto& row : rows) EXPECT_EQ(Packed(row.file), row.packed) << row.what;
}

TEST(InstallerScript, SizeLimits)
{
    EXPECT_EQ(ParseScriptBytes("").status, ParseStatus::kEmpty);
    // The largest size allowed still parses; the one byte added below takes it over the limit, and
    // then the result carries no script.
    std::string big(kMaxScriptBytes, 'a');
    EXPECT_EQ(ParseScriptBytes(big).status, ParseStatus::kOk);
    big.push_back('b');  // 65,536 bytes: past what 16 bits hold
    ParseResult r = ParseScriptBytes(big);
    EXPECT_EQ(r.status, ParseStatus::kTooLarge);
    EXPECT_FALSE(r.script);
}

// The order matters here. KeyLong stands before Key, so a lookup by prefix alone would stop at the
// wrong line; the second Key line must lose to the first; and [Empty] has a header right after it.
// [A.B] has a dot in its own name for the dotted lookup, and [Br{] comes last so that its line has
// no successor.
const std::string kScript =
    "[PRINTERDRIVER]\n"
    "PATH=\n"
    "[A.B]\n"
    "C=dotted\n"
    "[Keys]\n"
    "Quoted = \"a b\"\n"
    "Comma = \"x\",y\n"
    "Equal = a=b\n"
    "KeyLong=second\n"
    "Key=first\n"
    "Key=shadowed\n"
    "[Empty]\n"
    "[Lines]\n"
    "one,two\n"
    "key=v1,\"v,2\"\n"
    "\"q=x\",y\n"
    "lone\n"
    "a,,c\n"
    "[Br{]\n"
    "z\n"s;

class InstallerLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParseResult r = ParseScriptBytes(kScript);
        ASSERT_EQ(r.status, ParseStatus::kOk);
        script_ = std::move(r.script);
    }
    // The buffer starts as "junk", so an expected "" for a missing key proves that the lookup
    // itself cleared it.
    std::string Key(const char* section, const char* key, bool* found = nullptr)
    {
        const char* s = FindScriptSection(script_.get(), section);
        EXPECT_NE(s, nullptr) << section;
        char out[64] = "junk";
        bool ok = GetScriptKeyValue(s, key, out, sizeof out);
        if (found) *found = ok;
        return out;
    }
    // line counts from 0 below the [Lines] header, so 2 is the line with "q=x". The buffer starts
    // as "junk" for the same reason as in Key.
    std::string Field(int line, int n, bool* found = nullptr)
    {
        const char* l = FindScriptSection(script_.get(), "Lines");
        for (int i = 0; i < line; ++i) l = NextScriptLine(l);
        char out[64] = "junk";
        bool ok = GetScriptField(l, n, out, sizeof out);
        if (found) *found = ok;
        return out;
    }
    std::unique_ptr<InstallScript> script_;
};

TEST_F(InstallerLookup, Sections)
{
    EXPECT_EQ(FindScriptSection(script_.get(), "Empty"), nullptr);  // a header follows
    EXPECT_EQ(FindScriptSection(script_.get(), "Missing"), nullptr);
    EXPECT_EQ(FindScriptSection(script_.get(), "Key"), nullptr);  // "]" must follow the name
    ASSERT_NE(FindScriptSection(script_.get(), "keys"), nullptr);
    // The name matches in either case, and the result is the first line after the header, already
    // packed: the blanks around "=" are gone, the one inside the quotes stays.
    EXPECT_STREQ(FindScriptSection(script_.get(), "keys"), "Quoted=\"a b\"");
    // Both Key lines count; duplicates are not merged.
    EXPECT_EQ(CountScriptLines(FindScriptSection(script_.get(), "Keys")), 6);
    // Folding ORs 0x20 into both bytes, so "[" and "{" are one.
    EXPECT_STREQ(FindScriptSection(script_.get(), "bR["), "z");
    EXPECT_EQ(NextScriptLine(FindScriptSection(script_.get(), "Br{")), nullptr);
    EXPECT_EQ(CountScriptLines(FindScriptSection(script_.get(), "Lines")), 5);
    EXPECT_EQ(FindScriptSection(nullptr, "Keys"), nullptr);
}

TEST_F(InstallerLookup, KeyValues)
{
    struct Row {
        const char* key;
        const char* value;
        bool found;
    };
    const Row rows[] = {
        {"Quoted", "a b", true},     // unquoted, blank kept
        {"Comma", "\"x\",y", true},  // a comma: the text whole, quotes included
        {"Equal", "a=b", true},      // an unquoted "=": whole
        {"Key", "first", true},      // the first line with "=" after the key wins
        {"KeyLong", "second", true}, {"Missing", "", false},
    };
    for (const auto& r : rows) {
        bool found = false;
        EXPECT_EQ(Key("Keys", r.key, &found), r.value) << r.key;
        EXPECT_EQ(found, r.found) << r.key;
    }
    // A dotted name is section, dot, key: "A.B.C" looks for C in [A.B]. An empty value still
    // returns true, so the return value, not the text, tells a present key from a missing one.
    char out[64];
    EXPECT_TRUE(GetScriptDottedValue(script_.get(), "PRINTERDRIVER.PATH", out, sizeof out));
    EXPECT_STREQ(out, "");                                                       // present, empty
    EXPECT_TRUE(GetScriptDottedValue(script_.get(), "A.B.C", out, sizeof out));  // the last dot splits
    EXPECT_STREQ(out, "dotted");
    EXPECT_FALSE(GetScriptDottedValue(script_.get(), "NoDot", out, sizeof out));
    EXPECT_FALSE(GetScriptDottedValue(script_.get(), "PRINTERDRIVER.NAME", out, sizeof out));
}

TEST_F(InstallerLookup, Fields)
{
    struct Row {
        int line, n;
        const char* field;
        bool found;
    };
    // Field 0 is the key and fields from 1 on are split at commas. In key=v1,"v,2" field 1 starts
    // after the "=". In "q=x",y the "=" is inside quotes, so field 1 is the whole q=x although
    // field 0 still gives q. Fields past the end and empty fields both give "", and only the found
    // flag tells them apart.
    const Row rows[] = {
        {0, 0, "", false},  // no "=": no key
        {0, 1, "one", true}, {0, 2, "two", true},  {0, 3, "", false},
        {1, 0, "key", true}, {1, 1, "v1", true},   {1, 2, "v,2", true},  // a quoted comma stays, the quotes go
        {2, 0, "q", true},    // the key is the text before the first "=", quoted or not
        {2, 1, "q=x", true},  // counted from the line start
        {2, 2, "y", true},   {3, 1, "lone", true}, {4, 2, "", true},  // an empty field exists
        {4, 3, "c", true},
    };
    for (const auto& r : rows) {
        bool found = false;
        EXPECT_EQ(Field(r.line, r.n, &found), r.field) << r.line << "/" << r.n;
        EXPECT_EQ(found, r.found) << r.line << "/" << r.n;
    }
}

TEST_F(InstallerLookup, BoundedCopies)
{
    const char* s = FindScriptSection(script_.get(), "Keys");
    char out[4] = "xyz";
    // Cleared first so that the error checked below can only come from the lookup.
    SetLastError(0);
    EXPECT_FALSE(GetScriptKeyValue(s, "Quoted", out, 3));  // "a b" needs 4
    EXPECT_STREQ(out, "");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(GetScriptKeyValue(s, "Quoted", out, 4));
    // A missing key also returns false, but leaves ERROR_SUCCESS, so the last error separates it
    // from a buffer that is too small.
    EXPECT_FALSE(GetScriptKeyValue(s, "Missing", out, 4));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // "one" needs 4 bytes with its end mark, so 3 are too few for a field as well.
    EXPECT_FALSE(GetScriptField(FindScriptSection(script_.get(), "Lines"), 1, out, 3));
}

TEST(InstallerScript, Helpers)
{
    EXPECT_TRUE(HasUnquotedSeparator("a,b"));
    EXPECT_TRUE(HasUnquotedSeparator("a=b"));
    EXPECT_FALSE(HasUnquotedSeparator("\"a,b=c\""));
    // The third argument limits the comparison: only the first four letters count, in either case,
    // so the rest of "Francais" does not matter.
    EXPECT_TRUE(PrefixMatchNoCase("FRAN", "Francais", 4));
    EXPECT_TRUE(PrefixMatchNoCase("Fr", "Francais", 4));  // ends early: a match
    EXPECT_TRUE(PrefixMatchNoCase("", "x", 4));
    EXPECT_FALSE(PrefixMatchNoCase("Espa", "Deut", 4));
}

TEST(InstallerScript, BytesThatAreNoScript)
{
    // Offsets in the reason count bytes from 0: "[S]\nk=" takes up 0 to 5, which puts the 0x07 at
    // 6. A header counts only when nothing but blanks stands before it on its line, so "x[S]" is
    // no section.
    const struct {
        const char* what;
        std::string file;
        std::string fault;  // a piece of the reason; empty: may be a script
    } rows[] = {
        {"sections and keys", "[S]\r\nk=v\r\n"s, ""},
        {"a header after blanks", "  \t[S]\nx\n"s, ""},
        {"NUL bytes and the old end mark", "[S]\na\0b\n\x1A"s, ""},
        {"form feeds and tabs", "[S]\n\f\tk=v\n"s, ""},
        {"a control byte", "[S]\nk=\x07\n"s, "0x07 at offset 6"},
        {"an escape", "\x1B[S]\n"s, "0x1B at offset 0"},
        {"lines without a section", "k=v\nx\n"s, "no [section]"},
        {"only comments", ";x\r\n;y"s, "no [section]"},
        {"a bracket inside a line", "x[S]\n"s, "no [section]"},
    };
    for (const auto& row : rows) {
        const std::string fault = ScriptFault(row.file);
        // Rows that may be a script need their own comparison, since a search for an empty piece
        // succeeds in any text.
        if (row.fault.empty())
            EXPECT_EQ(fault, "") << row.what;
        else
            EXPECT_NE(fault.find(row.fault), std::string::npos) << row.what << ": " << fault;
    }
}

TEST(InstallerScript, SlotKeepsTheFirstLoaded)
{
    ScriptSlot slot;
    slot.Set(ParseScriptBytes("[A]\nx\n").script);
    const InstallScript* first = slot.current();
    ASSERT_NE(first, nullptr);
    // After this the slot gives null, and the load that follows starts from an empty slot and
    // reports a file it cannot open by its status.
    slot.FreeScript();
    EXPECT_EQ(slot.current(), nullptr);
    EXPECT_EQ(slot.LoadScript("C:\\NO\\SUCH.INF"), ParseStatus::kCannotOpen);
}

}  // namespace
