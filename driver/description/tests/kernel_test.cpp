// The kernel build on the engine's services: allocation failure at every
// point frees all, and devices loading on two threads share one lock.
#include "desc_test_util.h"

#include <quorvel/driver/description/dump.h>
#include <quorvel/gdi/engine.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace desc_test;
namespace fs = std::filesystem;

TEST(DescKernel, ExactUnitConversions)
{
    EXPECT_EQ(PointsToMicrons(26537), 36568u);
    EXPECT_EQ(PointsToMicrons(202752), 279400u);
    EXPECT_EQ(MicronsToPoints(279400), 202752u);
}

TEST(DescKernel, AllocationFailureAtEveryPointFreesEverything)
{
    const std::u16string name = Wide(DataFile("QV4100.PPD"));
    ASSERT_EQ(EngLiveAllocations(0), 0);
    // Count the allocations of one whole load, then fail each one in turn.
    long k = 1;
    for (;; ++k) {
        EngFailAllocationAt(k);
        LoadSource source;
        PrinterDescription* p = LoadPrinterDescription(name.c_str(), &source);
        EngFailAllocationAt(0);
        if (p) {
            EXPECT_EQ(source, LoadSource::Parse);
            FreePrinterDescription(p);
            EXPECT_EQ(EngLiveAllocations(0), 0) << "after a full load at k=" << k;
            break;
        }
        ASSERT_EQ(EngLiveAllocations(0), 0) << "leak when allocation " << k << " fails";
    }
    EXPECT_GT(k, 3);  // the loader, reader, heap chunks and image all allocate
    // The engine's pool is costly per call: the parse takes its memory by the
    // chunk, not by the record or string (QV4100 has some 200 statements).
    EXPECT_LE(k - 1, 8);
}

TEST(DescKernel, TwoDevicesLoadUnderOneSemaphore)
{
    fs::path dir = fs::temp_directory_path() / ("desc_kernel_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(DataFile("QV2100H.PPD"), dir / "QV2100H.PPD", fs::copy_options::overwrite_existing);
    const std::u16string name = Wide((dir / "QV2100H.PPD").string());
    PrinterDescription* reference = LoadPrinterDescription(name.c_str());
    ASSERT_NE(reference, nullptr);
    const std::string expected = DumpDescription(reference);
    FreePrinterDescription(reference);

    HSEMAPHORE lock = EngCreateSemaphore();
    std::atomic<int> inside{0}, overlap{0}, good{0};
    auto device = [&] {
        for (int i = 0; i < 40; ++i) {
            EngAcquireSemaphore(lock);
            if (inside.fetch_add(1) != 0) overlap++;
            PrinterDescription* p = LoadPrinterDescription(name.c_str());
            inside.fetch_sub(1);
            EngReleaseSemaphore(lock);
            if (p && DumpDescription(p) == expected) good++;
            FreePrinterDescription(p);
        }
    };
    std::thread a(device), b(device);
    a.join();
    b.join();
    EngDeleteSemaphore(lock);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(good.load(), 80);
    EXPECT_EQ(EngLiveAllocations(0), 0);
    fs::remove_all(dir);
}

TEST(DescKernel, ParsesKeepNoSharedState)
{
    // The once-only marks live in each parse, so two parses of different
    // descriptions at the same time cannot see each other's keywords.
    const std::u16string pcl = Wide(DataFile("QV4100.PPD")), host = Wide(DataFile("QV2100H.PPD"));
    auto dumpOf = [](const std::u16string& name) {
        PrinterDescription* p = BuildPrinterDescription(ParsePrinterDescription(name.c_str()));
        std::string d = p ? DumpDescription(p) : "";
        FreePrinterDescription(p);
        return d;
    };
    const std::string a = dumpOf(pcl), b = dumpOf(host);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    std::atomic<int> good{0};
    auto run = [&](const std::u16string& name, const std::string& expected) {
        for (int i = 0; i < 40; ++i) good += dumpOf(name) == expected;
    };
    std::thread t1(run, pcl, a), t2(run, host, b);
    t1.join();
    t2.join();
    EXPECT_EQ(good.load(), 80);
    EXPECT_EQ(EngLiveAllocations(0), 0);
}
