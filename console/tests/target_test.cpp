// The console command line.
#include "quorvel/console/testing/support.h"

#include "quorvel/console/services.h"
#include "quorvel/console/target.h"
#include "quorvel/core/cmdline.h"

#include <gtest/gtest.h>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;

namespace {

// Runs command lines through ParseConsoleArguments and checks the result, the message box and the
// target's text fields, first from a table and then through the overload that reads the process's
// own command line. A line carries family, IP address, IPX address and node name in that order,
// each behind a dash, with an optional fifth argument. A refused line shows one box and leaves the
// target alone. The last test looks up texts by id, among them one shown on refusal.
TEST(ConsoleArguments, Table)
{
    ScriptBoxes();
    struct Case {
        const char* line;
        int result;
        const char* message;  // nullptr: none
        const char* family;
        const char* ip;
        const char* ipx;
        const char* node;
    } cases[] = {
        {"", 1, "Please execute from Marovin32.", "", "", "", ""},
        {"-2 -192.168.1.20", 1, "Please execute from Marovin32.", "", "", "", ""},
        {"-2 -127.0.0.10 -00000000:000000000000 -NODE1", 0, nullptr, "2", "127.0.0.10", "", "NODE1"},
        {"-2 -127.0.0.10 -00000000:000000000000 -NODE1 -1", 99, nullptr, "2", "127.0.0.10", "", "NODE1"},
        {"-2 -127.0.0.10 -00000000:000000000000 -NODE1 -2", 0, nullptr, "2", "127.0.0.10", "", "NODE1"},
        {"-2 -127.0.0.10 -00000000:000000000000 -", 0, nullptr, "2", "127.0.0.10", "", ""},
        {"-2 -0.0.0.0 -00000000:000000000000 -N", 1, "IP Address Error", "", "", "", ""},
        {"-2 -300.1.1.1 -00000000:000000000000 -N", 1, "IP Address Error", "", "", "", ""},
        {"-2 -1.2.3 -00000000:000000000000 -N", 1, "IP Address Error", "", "", "", ""},
        {"-6 -0.0.0.0 -00000000:000000000000 -N", 1, "IPX Address Error", "", "", "", ""},
        {"-6 -0.0.0.0 -00000000:00007f00000a -N6", 0, nullptr, "6", "0.0.0.0", "00000000:00007f00000a", "N6"},
        {"-6 - -00000000:00007f00000a -N6", 0, nullptr, "6", "", "00000000:00007f00000a", "N6"},
        {"-6 -0.0.0.0 -0000000g:00007f00000a -N", 1, "IPX Address Error", "", "", "", ""},
        {"-6 -0.0.0.0 -00000000-00007f00000a -N", 1, "IPX Address Error", "", "", "", ""},
        {"-3 -127.0.0.1 -00000000:000000000000 -N", 1, "Unknown Error", "", "", "", ""},
        {"-2 -1.2.3.4.5 -00000000:000000000000 -N", 1, "IP Address Error", "", "", "", ""},
        {"-2 -1.2.3.x -00000000:000000000000 -N", 1, "IP Address Error", "", "", "", ""},
        {"-6 -abc -00000000:00007f00000a -N", 1, "IPX Address Error", "", "", "", ""},
        {"-6 -0.0.0.0 -00000000:00007f00000 -N", 1, "IPX Address Error", "", "", "", ""},
        {"-6 -0.0.0.0 -0000000:00007f00000a0 -N", 1, "IPX Address Error", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // A new target for each row, so the empty fields expected after a refusal cannot be hidden
        // by values from the row before.
        ConsoleTarget target;
        // BoxTexts reads the record, so boxes from earlier rows must be cleared first.
        quorvel::ui::ClearRecord();
        EXPECT_EQ(c.result, ParseConsoleArguments(c.line, target)) << c.line;
        if (c.message) {
            EXPECT_EQ(std::vector<std::string>{c.message}, BoxTexts(quorvel::ui::MB_OK)) << c.line;
        } else {
            EXPECT_TRUE(BoxTexts().empty()) << c.line;
        }
        EXPECT_EQ(c.family, target.family) << c.line;
        EXPECT_EQ(c.ip, target.ip) << c.line;
        EXPECT_EQ(c.ipx, target.ipx) << c.line;
        EXPECT_EQ(c.node, target.node) << c.line;
    }
    // From the process's command line.
    quorvel::cmdline::Set("\"C:\\Program Files\\Tessik.exe\" -2 -127.0.0.15 -00000000:000000000000 -QL5 -1");
    ConsoleTarget target;
    // Unlike the table's lines, this one starts with the program's path; its quotes keep the space
    // in the folder name from splitting it into arguments.
    EXPECT_EQ(kArgumentsNoPassword, ParseConsoleArguments(target));
    EXPECT_EQ("127.0.0.15", target.ip);
    EXPECT_EQ("QL5", target.node);
    EXPECT_TRUE(target.IsUdp());
    quorvel::cmdline::Set("tessik");
    quorvel::ui::ClearRecord();
    // The target still holds QL5 from the accepted line, so a refusal that cleared or overwrote
    // the node would show.
    ConsoleTarget untouched = target;
    EXPECT_EQ(kArgumentsRefused, ParseConsoleArguments(target));
    EXPECT_EQ(std::vector<std::string>{"Please execute from Marovin32."}, BoxTexts());
    EXPECT_EQ(untouched.node, target.node) << "a refusal leaves the target as it was";
}

}  // namespace

namespace {

// The string table is the shipped file beside the program.
TEST(ConsoleStrings, FromTheDataFile)
{
    // Texts are compared whole, line breaks included. 61419 is the message the refused lines above
    // expect, and 61499 must yield an empty string.
    struct Case {
        unsigned id;
        const char* text;
    } cases[] = {
        {61403, "Communication Error! Retry?"},
        {61406, "Could not open this File because it is not a valid Tessik setting file."},
        {61407,
         "This File is for different printer model.\r\nAre you sure you want to proceed?\r\n"
         "Some settings may not load correctly."},
        {61419, "Please execute from Marovin32."},
        {61499, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, LoadConsoleString(c.id)) << c.id;
}

}  // namespace
