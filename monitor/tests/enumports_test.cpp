/*
 * Checks what EnumPorts reports and how the scan for connected printers changes it. Level2 asks
 * for the size, fetches the records and copies them, so the tests can compare plain rows.
 * Connections are made and dropped through the network layer, and each scan's effect is seen in
 * the next enumeration. The scan is off by default and limited by a clock, so tests turn it on and
 * reset that clock whenever they need a fresh one.
 */
#include "fixture.h"

#include <cstring>
#include <vector>

using namespace quorvel::monitor;

class MonitorEnumPorts : public MonitorRoot {
protected:
    // Holds copies of the strings, because the pointers in the records lead into a buffer that is
    // gone when Level2 returns.
    struct Row {
        std::string name, monitor, description;
        DWORD type;
    };
    std::vector<Row> Level2()
    {
        DWORD needed = 0, returned = 0;
        // Its result is ignored on purpose: it only obtains the size, and fails in the normal case
        // where there are ports to list.
        EnumPorts(nullptr, 2, nullptr, 0, &needed, &returned);
        std::vector<BYTE> buf(needed);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(EnumPorts(nullptr, 2, buf.data(), needed, &needed, &returned))
            << GetLastError() << " " << needed << " " << buf.size();
        std::vector<Row> rows;
        auto* r = reinterpret_cast<PORT_INFO_2A*>(buf.data());
        for (DWORD i = 0; i < returned; ++i)
            rows.push_back({r[i].pPortName, r[i].pMonitorName, r[i].pDescription, r[i].fPortType});
        return rows;
    }
    // The result points into the vector passed in. With a temporary it may only be compared with
    // null in the same expression, and it has to be looked up again after the rows are reassigned.
    const Row* Find(const std::vector<Row>& rows, const std::string& name)
    {
        for (auto& r : rows)
            if (r.name == name) return &r;
        return nullptr;
    }
    // Counts the enumerations of connected resources, which is what a scan opens. The blank at the
    // end of the text keeps scope=1 from matching longer numbers.
    int ConnectedEnums() { return Count(NetLog(), "enum open scope=1 "); }
};

TEST_F(MonitorEnumPorts, LevelsAndBufferSizes)
{
    QntPort("QNT1", "\\\\SRV1\\LASER");
    CreatePortEntry("LPT1:", "Printer Port");
    // An unknown level must leave both counters alone, which the odd value 77 makes visible. Error
    // 124 is ERROR_INVALID_LEVEL.
    DWORD needed = 77, returned = 77;
    EXPECT_FALSE(EnumPorts(nullptr, 3, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), 124u);
    EXPECT_EQ(needed, 77u);
    EXPECT_EQ(returned, 77u);

    for (DWORD level : {1u, 2u}) {
        EnumPorts(nullptr, level, nullptr, 0, &needed, &returned);
        std::vector<BYTE> buf(needed);
        // Set to a wrong count so that the 0 checked after the short call must have been written
        // by it. The buffer is offered one byte too small, the tightest case that has to fail.
        returned = 5;
        EXPECT_FALSE(EnumPorts(nullptr, level, buf.data(), needed - 1, &needed, &returned));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(returned, 0u);
        ASSERT_TRUE(EnumPorts(nullptr, level, buf.data(), needed, &needed, &returned));
        EXPECT_EQ(returned, 2u);
        // Strings are packed at the end, records at the start.
        auto* first = reinterpret_cast<char**>(buf.data())[0];
        EXPECT_GE(first, reinterpret_cast<char*>(buf.data()) +
                             returned * (level == 1 ? sizeof(PORT_INFO_1A) : sizeof(PORT_INFO_2A)));
    }
    auto rows = Level2();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "QNT1");
    EXPECT_EQ(rows[0].monitor, "Local Port");
    EXPECT_EQ(rows[0].description, "Quorvel NetBIOS Port");
    // The port with a target is write-only, type 1, while the plain LPT1: has type 3, write and
    // read.
    EXPECT_EQ(rows[0].type, 1u);
    EXPECT_EQ(rows[1].type, 3u);
}

TEST_F(MonitorEnumPorts, ScanAddsAndPrunesConnectedPrinters)
{
    EnableScan(true);
    ASSERT_EQ(quorvel::net::wnet::Connect("LPT3", "\\\\SRV1\\LASER"), ERROR_SUCCESS);
    auto rows = Level2();
    const Row* lpt3 = Find(rows, "LPT3:");
    ASSERT_NE(lpt3, nullptr);
    EXPECT_EQ(lpt3->description, "\\\\SRV1\\LASER");
    EXPECT_EQ(lpt3->type, 5u);

    quorvel::net::wnet::Disconnect("LPT3");
    // Without the reset, the next enumeration would fall within the ten-second limit and still
    // list the port from the last scan.
    ResetScanClock();
    EXPECT_EQ(Find(Level2(), "LPT3:"), nullptr);

    // A port the spooler holds stays as a plain port.
    quorvel::net::wnet::Connect("LPT3", "\\\\SRV1\\LASER");
    ResetScanClock();
    Level2();
    HANDLE h = nullptr;
    // The open handle is what keeps the entry this time. After the connection is gone its type
    // goes from 5 to 3 and the remote name leaves the description.
    ASSERT_TRUE(OpenPort(const_cast<char*>("LPT3:"), &h));
    quorvel::net::wnet::Disconnect("LPT3");
    ResetScanClock();
    rows = Level2();
    lpt3 = Find(rows, "LPT3:");
    ASSERT_NE(lpt3, nullptr);
    EXPECT_EQ(lpt3->type, 3u);
    EXPECT_EQ(lpt3->description, "");
    ClosePort(h);
}

TEST_F(MonitorEnumPorts, ScanEveryTenSecondsByTheClock)
{
    quorvel::clock::SetManual(true);
    EnableScan(true);
    Level2();
    // Level2 calls EnumPorts twice, yet only one scan is counted, since the second call comes at
    // the same clock time.
    EXPECT_EQ(ConnectedEnums(), 1);
    quorvel::clock::Advance(5000);
    Level2();
    EXPECT_EQ(ConnectedEnums(), 1);
    // 5000 + 6000 = 11000 ms since the first scan, past the ten seconds, so a second one is due.
    quorvel::clock::Advance(6000);
    Level2();
    EXPECT_EQ(ConnectedEnums(), 2);
    // The clock is shared by the whole process, so it goes back to running by itself for the tests
    // that follow.
    quorvel::clock::SetManual(false);
}

TEST_F(MonitorEnumPorts, SlowScanIsNotAwaitedPastThreeSeconds)
{
    if (quorvel::clock::Scale() > 0.05) GTEST_SKIP() << "runs with QUORVEL_TIME_SCALE";
    EnableScan(true);
    ASSERT_EQ(quorvel::net::wnet::Connect("LPT3", "\\\\SRV1\\LASER"), ERROR_SUCCESS);
    // Far longer than the wait, so a busy machine cannot blur the two.
    Set("delay_ms", "20000");
    auto t0 = quorvel::clock::TickCount64();
    auto rows = Level2();
    auto waited = quorvel::clock::TickCount64() - t0;
    // Only the lower bound is checked, because a loaded machine may add any amount to the wait.
    // The missing port in the next check shows that the scan was not waited for.
    EXPECT_GE(waited, 3000u);
    EXPECT_EQ(Find(rows, "LPT3:"), nullptr) << "back before the scan ended";
    // The scan finishes in the background; its port shows in a later enumeration.
    quorvel::clock::Sleep(21000);
    // Allows up to 200 rounds of 100 ms for a scan that takes longer than the sleep above.
    for (int i = 0; i < 200 && ScanRunning(); ++i) quorvel::clock::Sleep(100);
    EXPECT_NE(Find(Level2(), "LPT3:"), nullptr);
}

TEST_F(MonitorEnumPorts, FailedBatchPrunesNothing)
{
    EnableScan(true);
    quorvel::net::wnet::Connect("LPT3", "\\\\SRV1\\LASER");
    quorvel::net::wnet::Connect("LPT4", "\\\\SRV1\\LASER");
    ASSERT_NE(Find(Level2(), "LPT4:"), nullptr);
    quorvel::net::wnet::Disconnect("LPT4");
    // LPT3 arrives in the first batch and the next read fails. A scan cut short cannot tell a
    // dropped connection from one not yet read, so LPT4 has to stay although it is disconnected.
    Set("batch", "1");
    Set("fail_enum", "2");
    ResetScanClock();
    auto rows = Level2();
    EXPECT_NE(Find(rows, "LPT3:"), nullptr);
    EXPECT_NE(Find(rows, "LPT4:"), nullptr);
}

// A connection whose record is larger than the scan's buffer: asked again at the size
// the enumeration names, it is listed like any other.
TEST_F(MonitorEnumPorts, RecordLargerThanTheBufferIsReadAtItsSize)
{
    EnableScan(true);
    // The name is 7 + 5000 = 5007 characters long, and it must come back whole in the description.
    std::string remote = "\\\\SRV1\\" + std::string(5000, 'L');
    ASSERT_EQ(quorvel::net::wnet::Connect("LPT5", remote), ERROR_SUCCESS);
    ASSERT_EQ(quorvel::net::wnet::Connect("LPT3", "\\\\SRV1\\LASER"), ERROR_SUCCESS);
    auto rows = Level2();
    const Row* lpt5 = Find(rows, "LPT5:");
    ASSERT_NE(lpt5, nullptr) << NetLog();
    EXPECT_EQ(lpt5->description, remote);
    EXPECT_EQ(lpt5->type, 5u);
    EXPECT_NE(Find(rows, "LPT3:"), nullptr);
}
