/*
 * Sends jobs through the monitor's port calls and checks what reached the share or device, the
 * return values and last errors, and the order of operations in the network log. The usual path
 * makes a port, opens it for a handle, starts a document, writes, ends and closes; PrintThrough
 * bundles that path for tests that need just its outcome. The calls share the port list and the
 * registry key, so a port must exist before it is opened and a wait setting must be stored before
 * the job starts. The last test checks the function table handed to the spooler.
 */
#include "fixture.h"
#include "quorvel/testing/loop.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace quorvel::monitor;

using MonitorJobPath = MonitorRoot;

namespace {

// The port functions take char*, so literals need the cast; writing through the result would be
// undefined behaviour.
char* S(const char* s) { return const_cast<char*>(s); }

// One job through a port: open, start, one write of all bytes, end, close.
BOOL PrintThrough(const char* port, const std::string& data, DWORD* written)
{
    // `written` is handed to WritePort alone, so after a failed open or start it still holds the
    // caller's value.
    HANDLE h = nullptr;
    if (!OpenPort(S(port), &h)) return FALSE;
    BOOL ok = StartDocPort(h, S("NoSuchPrinter"), 7, 1, nullptr);
    if (ok)
        ok = WritePort(h, reinterpret_cast<BYTE*>(const_cast<char*>(data.data())), static_cast<DWORD>(data.size()),
                       written);
    // Runs after a failed start too. EndDocPort answers TRUE for a port that is not started, so
    // its result is dropped and `ok` speaks for the start and the write.
    EndDocPort(h);
    ClosePort(h);
    return ok;
}

}  // namespace

TEST_F(MonitorJobPath, QntJobIsWrittenInFlushedChunks)
{
    QntPort("QNT1", "\\\\SRV1\\LASER");
    std::string data = Pattern(4000);
    DWORD written = 0;
    ASSERT_TRUE(PrintThrough("QNT1", data, &written));
    EXPECT_EQ(written, 4000u);
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Read(jobs[0]), data);
    std::string log = NetLog();
    auto at = [&](const char* s) { return log.find(s); };
    // 4000 bytes split as 1344 + 1344 + 1312, at offsets 0, 1344 and 2688. Each pattern spans the
    // line break, so the flush has to come straight after its write.
    ASSERT_NE(at("write \\\\SRV1\\LASER 1344@0\nflush"), std::string::npos) << log;
    ASSERT_NE(at("write \\\\SRV1\\LASER 1344@1344\nflush"), std::string::npos) << log;
    ASSERT_NE(at("write \\\\SRV1\\LASER 1312@2688\nflush"), std::string::npos) << log;
    EXPECT_LT(at("1344@0"), at("1344@1344"));
    EXPECT_LT(at("1344@1344"), at("1312@2688"));
    EXPECT_EQ(Count(log, "close \\\\SRV1\\LASER"), 1);
}

TEST_F(MonitorJobPath, ShortChunkIsWrittenAgainInPlace)
{
    QntPort("QNT1", "\\\\SRV1\\LASER");
    Set("short_write", "2");
    std::string data = Pattern(4000);
    DWORD written = 0;
    ASSERT_TRUE(PrintThrough("QNT1", data, &written));
    EXPECT_EQ(written, 4000u);
    EXPECT_EQ(Read(Jobs()[0]), data);
    // The second write is cut to 672 bytes, half of 1344. The retry sends the whole chunk again
    // from offset 1344, not the missing half from 2016, so both sizes appear once at the same
    // offset.
    EXPECT_EQ(Count(NetLog(), "672@1344"), 1);
    EXPECT_EQ(Count(NetLog(), "1344@1344"), 1);
}

TEST_F(MonitorJobPath, ChunkThatNeverFitsFailsWithWhatArrived)
{
    QntPort("QNT1", "\\\\SRV1\\LASER");
    Set("short_write", "2");
    Set("short_write_all", "1");
    // Starts at 99 so the 1344 below can come only from the call, not from the initial value.
    DWORD written = 99;
    EXPECT_FALSE(PrintThrough("QNT1", Pattern(4000), &written));
    // Only the first whole chunk counts; the 672 bytes that each failed try put at offset 1344 are
    // left out of the total.
    EXPECT_EQ(written, 1344u);
    EXPECT_EQ(Count(NetLog(), "672@1344"), static_cast<int>(kChunkTries));
}

TEST_F(MonitorJobPath, StartTwiceIsBusy)
{
    QntPort("QNT1", "\\\\SRV1\\LASER");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPort(S("QNT1"), &h));
    ASSERT_TRUE(StartDocPort(h, S("P"), 1, 1, nullptr));
    EXPECT_FALSE(StartDocPort(h, S("P"), 2, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    // Asking for printer data fails on this port even while a job is started.
    EXPECT_FALSE(GetPrinterDataFromPort(h, 1, S("Value"), nullptr, 0, nullptr, 0, nullptr));
    EXPECT_TRUE(EndDocPort(h));
    EXPECT_TRUE(EndDocPort(h)) << "a port that is not started";
    ClosePort(h);
}

TEST_F(MonitorJobPath, ReadChannelIsRefused)
{
    QntPort("QNT1", "\\\\SRV1\\LASER");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPort(S("QNT1"), &h));
    DOC_INFO_2A info{S("doc"), nullptr, S("RAW"), 1, 0};
    EXPECT_FALSE(StartDocPort(h, S("P"), 1, 2, reinterpret_cast<BYTE*>(&info)));
    EXPECT_EQ(GetLastError(), ERROR_CANTREAD);
    // A refused start must not leave the port marked as started, or the next job would find it
    // busy.
    EXPECT_EQ(FindPortEntry("QNT1")->flags & PF_STARTED, 0u);
    ClosePort(h);
}

TEST_F(MonitorJobPath, WaitWithoutPrinterGivesUpAfterItsSetting)
{
    // With the manual clock the five seconds of waiting are measured in ticks the test controls,
    // not in real time.
    quorvel::clock::SetManual(true);
    ASSERT_EQ(quorvel::registry::SetDword(HKEY_LOCAL_MACHINE, kMonitorRegistryKey, "TargetWait", 5), ERROR_SUCCESS);
    QntPort("QNT1", "\\\\NOSRV\\LASER");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPort(S("QNT1"), &h));
    auto t0 = quorvel::clock::TickCount64();
    EXPECT_FALSE(StartDocPort(h, S("NoSuchPrinter"), 1, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    auto waited = quorvel::clock::TickCount64() - t0;
    EXPECT_GE(waited, 5000u);
    EXPECT_LE(waited, 6000u);
    // Tries at seconds 0, 1, 2, 3, 4 and 5 make six for a wait of 5. Error 53 in the log is
    // ERROR_BAD_NETPATH, the code the start returned.
    EXPECT_EQ(Count(NetLog(), "open \\\\NOSRV\\LASER error 53"), 6) << "one try a second";
    ClosePort(h);
    quorvel::clock::SetManual(false);
}

// A port configured while its job waits sends the job to the new target, also when the
// port was loaded before its target was written.
TEST_F(MonitorJobPath, WaitingJobFollowsTheTargetItIsGiven)
{
    struct Case {
        const char* before;  // the target while the job starts
        const char* wait;    // what shows the job is waiting
    } cases[] = {{"\\\\NOSRV\\LASER", "open \\\\NOSRV\\LASER error 53"}, {"", nullptr}};
    // A job left on its old target gives up after this, so a regression fails instead of hanging.
    ASSERT_EQ(quorvel::registry::SetDword(HKEY_LOCAL_MACHINE, kMonitorRegistryKey, "TargetWait", 60), ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        PortEntry* e = QntPort("QNT1", c.before);
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPort(S("QNT1"), &h));
        // -1 is neither TRUE nor FALSE, so a start that never stored its result cannot pass for
        // either.
        std::atomic<int> started{-1};
        std::thread job([&] { started = StartDocPort(h, S("NoSuchPrinter"), 3, 1, nullptr); });
        // An empty target leaves no failed open in the log to wait for, so that case goes straight
        // on and the job may meet the new target at any point of its start.
        if (c.wait) {
            ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return NetLog().find(c.wait) != std::string::npos; }));
        }
        {
            // The job thread may be reading the target, so it is replaced under the port lock,
            // which is released before the join so the waiting job can go on.
            PortGuard guard(PortLock());
            std::snprintf(e->targetPath, sizeof e->targetPath, "%s", "\\\\SRV1\\LASER");
        }
        job.join();
        EXPECT_EQ(started.load(), TRUE);
        std::string data = Pattern(100);
        DWORD written = 0;
        EXPECT_TRUE(WritePort(h, reinterpret_cast<BYTE*>(data.data()), 100, &written));
        EndDocPort(h);
        ClosePort(h);
        // Drops the port so the next case builds QNT1 afresh with its own starting target.
        ClearPortsForTest();
    }
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (auto& f : jobs) EXPECT_EQ(Read(f), Pattern(100)) << f;
}

TEST_F(MonitorJobPath, LocalPortJobsStartAtOffsetZero)
{
    CreatePortEntry("LPT1:", "");
    DWORD written = 0;
    ASSERT_TRUE(PrintThrough("LPT1:", Pattern(3000), &written));
    ASSERT_TRUE(PrintThrough("LPT1:", "second", &written));
    auto dev = fs::path(root_) / "dev";
    std::string content;
    // The device file is matched in any case. Its content must be exactly the 6 bytes of the
    // second job, with nothing left of the 3000 before it.
    for (auto& e : fs::directory_iterator(dev))
        if (quorvel::path::EqualNoCase(e.path().filename().string(), "LPT1")) content = Read(e.path());
    EXPECT_EQ(content, "second");
}

TEST_F(MonitorJobPath, ConnectedLptGoesToItsShare)
{
    // The connection is made to the device name without a colon, while the port carries one; the
    // two must still be matched for the job to reach the share.
    ASSERT_EQ(quorvel::net::wnet::Connect("LPT3", "\\\\SRV1\\LASER"), ERROR_SUCCESS);
    CreatePortEntry("LPT3:", nullptr);
    DWORD written = 0;
    ASSERT_TRUE(PrintThrough("LPT3:", Pattern(100), &written));
    ASSERT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(Read(Jobs()[0]), Pattern(100));
}

// The spooler's entry: the ports of the key, the 13 slots in order, the scan on,
// the network made ready by one global enumeration.
TEST_F(MonitorJobPath, InitializeFillsTheTableInOrder)
{
    ASSERT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, (std::string(kMonitorRegistryKey) + "\\QNT1").c_str(),
                                           "ServAddr", "\\\\SRV1\\LASER"),
              ERROR_SUCCESS);
    MONITOR95 table;
    // Filling with 0xAB makes a slot that was never written differ from every expected value,
    // including the one that must be null.
    std::memset(&table, 0xAB, sizeof table);
    ASSERT_TRUE(InitializeMonitorEx(nullptr, &table));
    EnableScan(false);
    void* const want[] = {
        reinterpret_cast<void*>(&EnumPorts),
        reinterpret_cast<void*>(&OpenPort),
        nullptr,
        reinterpret_cast<void*>(&StartDocPort),
        reinterpret_cast<void*>(&WritePort),
        reinterpret_cast<void*>(&ReadPort),
        reinterpret_cast<void*>(&EndDocPort),
        reinterpret_cast<void*>(&ClosePort),
        reinterpret_cast<void*>(&AddPort),
        reinterpret_cast<void*>(&ConfigurePort),
        reinterpret_cast<void*>(&DeletePort),
        reinterpret_cast<void*>(&GetPrinterDataFromPort),
        reinterpret_cast<void*>(&SetPortTimeOuts),
    };
    // The table is compared as raw pointers, which works only if it is 13 pointers with no
    // padding.
    static_assert(sizeof table == sizeof want, "13 slots");
    void* got[13];
    std::memcpy(got, &table, sizeof got);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(got[i], want[i]) << "slot " << i;
    ASSERT_NE(FindPortEntry("QNT1"), nullptr);
    EXPECT_STREQ(FindPortEntry("QNT1")->targetPath, "\\\\SRV1\\LASER");
    // The first count matches the full line, the second any enumeration at all; both being 1 means
    // the global one was the only one.
    EXPECT_EQ(Count(NetLog(), "enum open scope=2 type=0\n"), 1) << NetLog();
    EXPECT_EQ(Count(NetLog(), "enum open"), 1) << "no scan before the first enumeration";
}
