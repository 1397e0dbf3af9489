// Status code, alert level, busy test, Roman-8 and the clock.
#include "quorvel/console/testing/support.h"

#include "quorvel/console/services.h"
#include "quorvel/console/settings.h"

#include "quorvel/testing/tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ctime>
#include <string>
#include <vector>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;

namespace {

// Checks how CPrinterSettings turns stored printer values into a status code and an alert level,
// which values count as busy, how Roman-8 bytes convert, and how the clock and its time zone are
// decoded and edited. Each fixture test gets its own engine and settings: it names a printer,
// fills in statuses or items, and reads the result from the same object. Steps within a test share
// that object, so in the clock tests later checks depend on the edits before them. The busy and
// Roman-8 tests call static functions and need no fixture.
struct StatusFixture : ::testing::Test {
    SnmpEngine engine;
    std::unique_ptr<CPrinterSettings> ps = std::make_unique<CPrinterSettings>(engine);
    void SetUp() override
    {
        ScriptBoxes();
        ps->LoadOidDat();
    }
    // Identity 4 is written even when v is left out, so a text from an earlier call does not carry
    // over to the next printer.
    void Printer(const char* d, const char* v = "")
    {
        ps->SetIdentity(1, 0, d);
        ps->SetIdentity(4, 0, v);
    }
    void Values(std::initializer_list<std::pair<int, int>> values)
    {
        // The table tests reuse one settings object, so all statuses go back to 0 before a row's
        // own are set. An entry such as {2, 0} only repeats that 0.
        for (int i = 0; i < kStatusCount; ++i) ps->SetStatus(i, 0, "");
        for (auto [i, v] : values) ps->SetStatus(i, v, "");
    }
};

TEST_F(StatusFixture, OwnStatusCodes)
{
    // Each row sets either status 19 (detail) or status 17 (code) and leaves the other at 0. The
    // printer name matters too: detail 10006 gives status 9 with alert 1 on the QL-5380N, but
    // status 0 with alert 2 on the QL-6610Ce.
    struct Case {
        const char* printer;
        int detail, code, status, alert;
    } cases[] = {
        {"Quorvel QL-5380N", 10006, 0, 9, 1}, {"Quorvel QL-6610Ce", 10006, 0, 0, 2},
        {"Quorvel QL-6610Ce", 0, 250, 1, 0},  {"Quorvel QL-7720C", 60005, 0, 15, 0},
        {"Quorvel QL-5380N", 0, 12, 4, 0},    {"Quorvel QL-5380N", 0, 147, 18, 1},
        {"Quorvel QL-5380N", 0, 213, 32, 0},  {"Quorvel QL-5380N", 0, 109, 10, 2},
        {"Quorvel QL-5380N", 0, 64, 0, 1},    {"Quorvel QL-5380N", 0, 130, 9, 1},
    };
    for (const auto& c : cases) {
        Printer(c.printer);
        Values({{19, c.detail}, {17, c.code}});
        EXPECT_EQ(c.status, ps->GetStatusCode()) << c.printer << " " << c.detail << " " << c.code;
        EXPECT_EQ(c.alert, ps->GetAlertLevel()) << c.printer << " " << c.detail << " " << c.code;
    }
}

TEST_F(StatusFixture, HostResourcesCodes)
{
    // Neighbouring rows often differ in one value to show what decides the result: adding {16, 1}
    // to {0, 1}, {8, 1}, {2, 1} moves status 1 to 16 and the alert from 0 to 1. The lists are
    // written inside the initializer of cases, so their backing arrays live as long as cases; a
    // list assigned to a row later would not.
    struct Case {
        const char* printer;
        std::initializer_list<std::pair<int, int>> values;
        int status, alert;
    } cases[] = {
        {"Quorvel QL-3390e", {{10, 1}, {15, 1}, {2, 0}, {0, 2}, {6, 1}, {8, 1}}, 15, 1},
        {"Quorvel QL-3390e", {{0, 2}, {6, 1}, {8, 1}, {7, 0}, {2, 1}}, 7, 1},
        {"Quorvel QL-3390e", {{0, 2}, {6, 1}, {8, 1}, {7, 1}, {2, 1}}, 1, 0},
        {"Quorvel QL-3390e", {{2, 0}, {7, 1}, {9, 1}, {0, 1}, {8, 1}}, 25, 0},
        // Values 7 and 9 give 25 only while tray 1 is empty.
        {"Quorvel QL-3390e", {{2, 1}, {7, 1}, {9, 1}, {0, 1}, {8, 1}}, 1, 0},
        {"Quorvel QL-3390e", {{11, 1}, {0, 5}, {2, 1}}, 8, 0},
        {"Quorvel QL-6610C", {{11, 1}, {0, 3}, {2, 1}}, 4, 0},
        {"Quorvel QL-4450", {{11, 1}, {0, 3}, {2, 1}}, 11, 1},
        {"Quorvel QL-3390e", {{0, 1}, {8, 1}, {2, 1}}, 1, 0},
        {"Quorvel QL-3390e", {{0, 1}, {8, 1}, {16, 1}, {2, 1}}, 16, 1},
        {"Quorvel QL-3390e", {{0, 3}, {14, 1}, {2, 1}}, 5, 2},
        {"Quorvel QL-3390e", {{0, 5}, {1, 5}, {2, 1}}, 0, 2},
        {"Quorvel QL-3390e", {{0, 5}, {1, 4}, {2, 1}, {8, 1}}, 1, 0},
        {"Quorvel QL-3390e", {{0, 2}, {2, 1}}, 0, 2},
    };
    for (const auto& c : cases) {
        Printer(c.printer, "1.10");
        Values(c.values);
        // The distance from the start of the array names the failing row, counted from 0; it needs
        // c to be a reference into cases, not a copy.
        EXPECT_EQ(c.status, ps->GetStatusCode()) << c.printer << " case " << (&c - cases);
        EXPECT_EQ(c.alert, ps->GetAlertLevel()) << c.printer << " case " << (&c - cases);
    }
    // A locked panel shows 6.
    Printer("Quorvel QL-3390e", "1.10");
    Values({{0, 2}, {2, 1}});
    // The statuses are those of the table's last row, which gave 0, so the 6 comes from item 10
    // alone.
    ps->GetItem(10).var.integer = 4;
    EXPECT_EQ(6, ps->GetStatusCode());
}

TEST(Busy, Values)
{
    for (int v : {1, 3, 40, 43, 62, 77, 107, 111, 113}) EXPECT_TRUE(CPrinterSettings::IsBusyValue(5, v)) << v;
    // The first argument counts as well: 2 is not busy for 7 here, yet it is for 0 below.
    for (int v : {0, 2, 44, 112, 114}) EXPECT_FALSE(CPrinterSettings::IsBusyValue(7, v)) << v;
    EXPECT_TRUE(CPrinterSettings::IsBusyValue(0, 2));
    EXPECT_FALSE(CPrinterSettings::IsBusyValue(4, 0));
    EXPECT_STREQ("1.3.6.1.4.1.11.2.3.9.1.1.2.18.0", CPrinterSettings::BusyObject(3));
}

TEST(Roman8, MatchesIconvOffTheExceptions)
{
    // One iconv run: every byte on a line of its own; -c leaves a byte it cannot map out.
    std::string input;
    for (int i = 0x80; i < 256; ++i) input += {static_cast<char>(i), '\n'};
    quorvel::testing::ToolOptions options;
    options.input = input;
    const quorvel::testing::ToolRun run =
        quorvel::testing::RunTool("iconv", {"-c", "-f", "HP-ROMAN8", "-t", "CP1252"}, options);
    ASSERT_TRUE(run.finished);
    std::vector<int> bytes;
    for (unsigned char c : run.out) bytes.push_back(c);
    int byte = 0x80, checked = 0;
    // Walks the output and the byte values in step. A mapped byte left two characters, itself and
    // its line end; a dropped one left the line end alone. Byte moves on in both cases, which
    // keeps later bytes matched to their own output.
    for (size_t k = 0; k < bytes.size() && byte < 256; ++byte) {
        if (bytes[k] == '\n') {  // nothing before the line end: iconv has no mapping
            ++k;
            continue;
        }
        int out = bytes[k];
        k += 2;
        // For these bytes the converter is not held to iconv's answer; several of them are pinned
        // by hand below.
        bool exception = (byte >= 0x80 && byte <= 0xA0) || byte == 0xA9 || byte == 0xAF || byte == 0xF6 ||
                         byte == 0xFC || byte == 0xFF;
        if (exception) continue;
        EXPECT_EQ(out, CPrinterSettings::ConvertRoman8(static_cast<std::uint8_t>(byte))) << std::hex << byte;
        ++checked;
    }
    // Guards against a run that printed little or nothing, where the loop would pass without
    // comparing. Of the 128 bytes sent, 38 are exceptions, so at most 90 can be checked.
    EXPECT_GT(checked, 60);
    EXPECT_EQ(0xE0, CPrinterSettings::ConvertRoman8(0xC8));
    EXPECT_EQ(0x91, CPrinterSettings::ConvertRoman8(0x60));
    EXPECT_EQ(' ', CPrinterSettings::ConvertRoman8(0x90));
    EXPECT_EQ(0x60, CPrinterSettings::ConvertRoman8(0xA9));
    EXPECT_EQ(0xA3, CPrinterSettings::ConvertRoman8(0xAF));
    EXPECT_EQ('-', CPrinterSettings::ConvertRoman8(0xF6));
    EXPECT_EQ(' ', CPrinterSettings::ConvertRoman8(0xFF));
    EXPECT_EQ('A', CPrinterSettings::ConvertRoman8('A'));
}

void SetClock(CSettingItem& it, std::initializer_list<int> bytes)
{
    int n = 0;
    for (int b : bytes) it.currentBytes[n++] = static_cast<std::uint8_t>(b);
    // The length tells a clock with a zone (11 bytes) from one without (8 bytes).
    it.current.length = static_cast<std::uint16_t>(n);
}

TEST_F(StatusFixture, ClockZones)
{
    CSettingItem& clock = ps->GetItem(62);
    // The year is big-endian: 0x07EA is 2026. With no zone bytes the decoded zone is 13.
    SetClock(clock, {0x07, 0xEA, 12, 15, 9, 5, 0, 0});
    ps->DecodeClockZone();
    EXPECT_EQ(13, ps->GetClockEdit().currentZone);
    SetClock(clock, {0x07, 0xEA, 12, 15, 9, 5, 0, 0, '+', 9, 30});
    ps->DecodeClockZone();
    EXPECT_EQ(26, ps->GetClockEdit().currentZone);
    EXPECT_EQ(26, ps->GetClockEdit().chosenZone);
    EXPECT_TRUE(ps->HasClockZone(0));
    // Item 63 picks the date order: 2 puts the day first, 0 the year.
    ps->GetItem(63).var.integer = 2;
    EXPECT_EQ("15/12/2026 09:05", ps->GetClockText(0));
    ps->GetItem(63).var.integer = 0;
    EXPECT_EQ("2026/12/15 09:05", ps->GetClockText(0));
    EXPECT_EQ("", ps->GetClockText(1));
    ps->PrepareClockEdit();
    ps->SetClockZone(25);
    EXPECT_EQ(1, clock.changed);
    EXPECT_EQ("+9:00", ps->GetClockText(1));
    // Zone 26 is what the printer reported (+9:30), so choosing it again clears the change mark.
    // The same holds for the time below: 10:00 marks the clock, 09:05 unmarks it.
    ps->SetClockZone(26);
    EXPECT_EQ(0, clock.changed);
    ClockDateTime t{2026, 12, 15, 10, 0, 0};
    ps->SetClockFromEditor(t, 0);
    EXPECT_EQ(1, clock.changed);
    EXPECT_EQ("2026/12/15 10:00", ps->GetClockText(1));
    t.hour = 9;
    t.minute = 5;
    ps->SetClockFromEditor(t, 0);
    EXPECT_EQ(0, clock.changed);
    ps->SetClockZoneOn(false);
    EXPECT_EQ(1, clock.changed);
    // Switching the zone off drops the sign, hours and minutes, leaving 8 of the 11 bytes to send.
    EXPECT_EQ(8, clock.update.length);
}

TEST_F(StatusFixture, ZoneFromThePc)
{
    struct Case {
        const char* tz;
        int zone;
    } cases[] = {{"Asia/Tokyo", 25}, {"Asia/Kathmandu", 13}, {"UTC", 13}, {"Asia/Kolkata", 21}};
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        // Starts from 2 so that the expected 1 is a real change in every row.
        ps->GetItem(64).var.integer = 2;
        EXPECT_EQ(c.zone, ps->TakeZoneFromPc()) << c.tz;
        EXPECT_EQ(1, ps->GetItem(64).updateInteger) << c.tz;
        EXPECT_EQ(1, ps->GetItem(64).changed) << c.tz;
    }
    unsetenv("TZ");
    tzset();
    // -540 is the number of minutes from local time to UTC, so it means +9:00 and gives 25, as
    // Tokyo did. The true flag turns item 64's update into 2.
    SetTimeZoneSource([] { return TimeZoneFacts{-540, true}; });
    EXPECT_EQ(25, ps->TakeZoneFromPc());
    EXPECT_EQ(2, ps->GetItem(64).updateInteger);
    SetTimeZoneSource([] { return TimeZoneFacts{-345, false}; });
    ps->SetClockZone(3);
    EXPECT_EQ(13, ps->TakeZoneFromPc());
    EXPECT_EQ(3, ps->GetClockEdit().chosenZone) << "no zone has -345: the chosen zone stays";
    SetTimeZoneSource(nullptr);
}

}  // namespace
