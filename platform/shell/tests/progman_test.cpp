// The Program Manager stand-in's command reader, its groups file and what
// each command does to the groups.
#include "quorvel/shell/progman.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel::shell;

namespace {

using Commands = std::vector<ProgmanCommand>;

TEST(ProgmanCommands, ReadOrNot)
{
    const struct {
        const char* text;
        Commands want;  // empty: the text does not read
    } cases[] = {
        {"[a(x,y)][b()]", {{"a", {"x", "y"}}, {"b", {}}}},
        {"[creategroup(\"Printer, Tools\",C:\\WINDOWS\\Q.GRP)]",
         {{"creategroup", {"Printer, Tools", "C:\\WINDOWS\\Q.GRP"}}}},
        {"[additem(C:\\A.EXE ,T,,0)]", {{"additem", {"C:\\A.EXE ", "T", "", "0"}}}},
        {"[showgroup(Main,1)]", {{"showgroup", {"Main", "1"}}}},
        {"[a(,)]", {{"a", {"", ""}}}},
        {"[a( x )]", {{"a", {" x "}}}},
        {"[a(\"(x)[y]\")]", {{"a", {"(x)[y]"}}}},  // brackets in quotes are text
        {"[a(p\"q,r\"s)]", {{"a", {"pq,rs"}}}},    // quotes group inside an argument too
        {"[exitprogman(1)]", {{"exitprogman", {"1"}}}},
        {"[a(x", {}},
        {"a(x)", {}},
        {"[a(x))]", {}},
        {"[]", {}},
        {"", {}},
        {"[a(x)] ", {}},
        {"[a(x)]junk", {}},
        {"[a(x)", {}},
        {"[a(\"x)]", {}},  // a quote left open
        {"[a(x(y))]", {}},
        {"[ a(x)]", {}},
        {"[a b(x)]", {}},
        {"[a]", {}},
        {"[(x)]", {}},
        {"[a(x)][", {}},
        {"[a(x])", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseProgmanCommands(c.text), c.want);
    }
}

// The groups as `progman groups` shows them, for the table below.
std::string Show(const ProgmanState& s)
{
    std::string out;
    for (const auto& g : s.groups) {
        out += g.name + "|" + g.file + "|" + std::to_string(g.show) + "\n";
        for (const auto& i : g.items) out += "  " + i.command + "|" + i.title + "|" + i.icon + "|" + i.index + "\n";
    }
    return out;
}

TEST(ProgmanCommands, WhatEachCommandDoes)
{
    const struct {
        const char* text;
        bool ok;
        const char* groups;  // after it
    } steps[] = {
        {"[creategroup(Tools,C:\\WINDOWS\\TOOLS.GRP)]", true, "Tools|C:\\WINDOWS\\TOOLS.GRP|0\n"},
        {"[showgroup(Tools,1)]", true, "Tools|C:\\WINDOWS\\TOOLS.GRP|1\n"},
        {"[additem(C:\\A.EXE ,Alpha,,0)]", true, "Tools|C:\\WINDOWS\\TOOLS.GRP|1\n  C:\\A.EXE |Alpha||0\n"},
        {"[additem(C:\\B.EXE C:\\B.TXT,Beta,C:\\B.ICO,2)]", true,
         "Tools|C:\\WINDOWS\\TOOLS.GRP|1\n  C:\\A.EXE |Alpha||0\n  C:\\B.EXE C:\\B.TXT|Beta|C:\\B.ICO|2\n"},
        // replaceitem takes the item out; the next additem goes in its place
        {"[replaceitem(alpha)]", true, "Tools|C:\\WINDOWS\\TOOLS.GRP|1\n  C:\\B.EXE C:\\B.TXT|Beta|C:\\B.ICO|2\n"},
        {"[additem(C:\\A2.EXE ,Alpha,,1)]", true,
         "Tools|C:\\WINDOWS\\TOOLS.GRP|1\n  C:\\A2.EXE |Alpha||1\n  C:\\B.EXE C:\\B.TXT|Beta|C:\\B.ICO|2\n"},
        {"[creategroup(Extra)]", true,
         "Tools|C:\\WINDOWS\\TOOLS.GRP|1\n  C:\\A2.EXE |Alpha||1\n  C:\\B.EXE C:\\B.TXT|Beta|C:\\B.ICO|2\n"
         "Extra||0\n"},
        {"[additem(X.EXE)]", true,
         "Tools|C:\\WINDOWS\\TOOLS.GRP|1\n  C:\\A2.EXE |Alpha||1\n  C:\\B.EXE C:\\B.TXT|Beta|C:\\B.ICO|2\n"
         "Extra||0\n  X.EXE|||\n"},
        // refused, each leaving everything as it was
        {"[deletegroup(Nothing)]", false, nullptr},
        {"[showgroup(Nothing,1)]", false, nullptr},
        {"[showgroup(Tools,x)]", false, nullptr},
        {"[showgroup(Tools)]", false, nullptr},
        {"[replaceitem(Nothing)]", false, nullptr},
        {"[frobnicate(1)]", false, nullptr},
        {"[creategroup()]", false, nullptr},
        {"[creategroup(Y)][frobnicate(1)]", false, nullptr},  // a text is carried out whole or not at all
        // groups are found without case; deleting the current one leaves none current
        {"[showgroup(tools,2)][deletegroup(EXTRA,0)]", true,
         "Tools|C:\\WINDOWS\\TOOLS.GRP|2\n  C:\\A2.EXE |Alpha||1\n  C:\\B.EXE C:\\B.TXT|Beta|C:\\B.ICO|2\n"},
        {"[deletegroup(Tools)]", true, ""},
        {"[additem(X.EXE)]", false, ""},  // no group to take it
        {"[exitprogman(1)]", true, ""},
    };
    ProgmanState s;
    std::string last;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        std::vector<ProgmanCommand> cmds = ParseProgmanCommands(step.text);
        ASSERT_FALSE(cmds.empty());
        ProgmanState next = s;
        bool ok = true;
        for (const auto& c : cmds) ok = ok && ApplyProgmanCommand(next, c);
        EXPECT_EQ(ok, step.ok);
        if (ok) s = next;
        EXPECT_EQ(Show(s), step.groups ? std::string(step.groups) : last);
        last = Show(s);
    }
}

TEST(ProgmanCommands, AGroupFileOutsideAFolderIsRefused)
{
    ProgmanState s;
    auto usable = [](const std::string& p) { return p.rfind("C:\\WINDOWS\\", 0) == 0; };
    EXPECT_FALSE(ApplyProgmanCommand(s, {"creategroup", {"A", "Z:\\NOWHERE\\A.GRP"}}, usable));
    EXPECT_TRUE(s.groups.empty());
    EXPECT_TRUE(ApplyProgmanCommand(s, {"creategroup", {"A", "C:\\WINDOWS\\A.GRP"}}, usable));
    EXPECT_EQ(Show(s), "A|C:\\WINDOWS\\A.GRP|0\n");
}

TEST(ProgmanGroupsFile, ReadsBackWhatItWroteAndRefusesDamage)
{
    ProgmanState s;
    s.groups.push_back({"Tab\there %41", "C:\\WINDOWS\\T.GRP", 2, {{"C:\\A.EXE ", "Line\nbreak", "", "0"}}});
    s.groups.push_back({"Empty", "", 0, {}});
    std::string bytes = WriteProgmanGroups(s);
    std::optional<ProgmanState> back = ReadProgmanGroups(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->groups, s.groups);

    const char* damaged[] = {
        "",
        "G\tA\t\t0\n",                        // no header
        "QUORVEL PROGMAN 1\nG\tA\t\t0",       // cut short
        "QUORVEL PROGMAN 1\nI\tC\tT\t\t0\n",  // an item before any group
        "QUORVEL PROGMAN 1\nG\tA\t\tx\n",     // show not a number
        "QUORVEL PROGMAN 1\nG\tA\t\n",        // a field missing
        "QUORVEL PROGMAN 1\nG\tA%4\t\t0\n",   // an escape cut short
        "QUORVEL PROGMAN 1\nG\tA%zz\t\t0\n",  // not hex
        "QUORVEL PROGMAN 1\nG\t\t\t0\n",      // a group without a name
        "QUORVEL PROGMAN 1\nX\n",
    };
    for (const char* d : damaged) {
        SCOPED_TRACE(d);
        EXPECT_FALSE(ReadProgmanGroups(d).has_value());
    }
    EXPECT_TRUE(ReadProgmanGroups("QUORVEL PROGMAN 1\n").has_value());
}

}  // namespace
