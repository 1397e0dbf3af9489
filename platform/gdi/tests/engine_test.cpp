/*
 * Checks the engine calls a driver uses outside drawing: tagged pool memory, semaphores, mapped
 * files, printer data and code page conversion. Allocation counts and an armed allocation failure
 * outlive the call that made them, so the pool test disarms the failure and frees its blocks
 * before it ends. The file and printer data tests work in temporary directories named after the
 * process id, which keeps runs side by side apart, and remove them at the end.
 */
#include <quorvel/gdi/engine.h>
#include <quorvel/spooler/printerdata/printerdata.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

TEST(GdiPool, LiveCountsPerTagAndFailureInjection)
{
    const ULONG a = EngPoolTag("Tsta"), b = EngPoolTag("Tstb");
    // The first letter lands in the lowest byte: 'T' is 0x54 and 'a' is 0x61.
    EXPECT_EQ(a, 0x61747354u);
    void* p = EngAllocMem(FL_ZERO_MEMORY, 100, a);
    void* q = EngAllocMem(0, 10, b);
    ASSERT_TRUE(p && q);
    EXPECT_EQ(static_cast<BYTE*>(p)[99], 0);
    EXPECT_EQ(EngLiveAllocations(a), 1);
    EXPECT_EQ(EngLiveAllocations(b), 1);
    EngFreeMem(p);
    EXPECT_EQ(EngLiveAllocations(a), 0);

    // Arms the third allocation from here: r1 and r2 succeed, r3 is null and r4 succeeds again, so
    // one failure does not stick. The 0 below disarms it.
    EngFailAllocationAt(3);
    void* r1 = EngAllocMem(0, 1, a);
    void* r2 = EngAllocMem(0, 1, a);
    void* r3 = EngAllocMem(0, 1, a);
    void* r4 = EngAllocMem(0, 1, a);
    EXPECT_TRUE(r1 && r2 && r4);
    EXPECT_EQ(r3, nullptr);
    EngFailAllocationAt(0);
    EngFreeMem(r1);
    EngFreeMem(r2);
    EngFreeMem(r4);
    EngFreeMem(q);
    EngFreeMem(nullptr);
    EXPECT_EQ(EngLiveAllocations(a), 0);
    EXPECT_EQ(EngLiveAllocations(b), 0);
}

TEST(GdiSemaphore, GuardsACounterAcrossThreads)
{
    HSEMAPHORE s = EngCreateSemaphore();
    ASSERT_NE(s, nullptr);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            EngAcquireSemaphore(s);
            EngAcquireSemaphore(s);  // re-entrant for its holder
            ++counter;
            EngReleaseSemaphore(s);
            EngReleaseSemaphore(s);
        }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    // Two threads of 10000 rounds each: a lost increment would leave the sum short.
    EXPECT_EQ(counter, 20000);
    EngDeleteSemaphore(s);
}

TEST(GdiModule, MapsAFileReadOnly)
{
    fs::path dir = fs::temp_directory_path() / ("gdi_mod_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "x.bin", std::ios::binary) << "hello";
    std::ofstream(dir / "empty.bin", std::ios::binary);
    std::u16string path;
    for (char c : (dir / "x.bin").string()) path += char16_t(c);
    HANDLE m = EngLoadModule(path.c_str());
    ASSERT_NE(m, nullptr);
    ULONG size = 0;
    const char* base = static_cast<const char*>(EngMapModule(m, &size));
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(base, "hello", 5), 0);
    EngFreeModule(m);

    std::u16string empty;
    for (char c : (dir / "empty.bin").string()) empty += char16_t(c);
    m = EngLoadModule(empty.c_str());
    ASSERT_NE(m, nullptr);
    // An empty file still maps to a non-null address; its size of 0 is what tells it apart.
    EXPECT_NE(EngMapModule(m, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EngFreeModule(m);

    EXPECT_EQ(EngLoadModule(u"/no/such/file"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::u16string folder;
    for (char c : dir.string()) folder += char16_t(c);
    EXPECT_EQ(EngLoadModule(folder.c_str()), nullptr);
    fs::remove_all(dir);
}

TEST(GdiPrinterData, AnswersFromTheSpoolerStore)
{
    fs::path root = fs::temp_directory_path() / ("gdi_pd_" + std::to_string(::getpid()));
    fs::remove_all(root);
    ::setenv("QUORVEL_ROOT", root.c_str(), 1);
    using namespace quorvel::spooler::printerdata;
    Printer* p = OpenPrinterData(u"P");
    DWORD v = 77;
    ASSERT_EQ(SetPrinterDataValue(p, u"FreeMem", kTypeDword, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    DWORD type = 0, needed = 0, got = 0;
    EXPECT_EQ(EngGetPrinterData(p, u"FreeMem", &type, reinterpret_cast<BYTE*>(&got), 4, &needed), ERROR_SUCCESS);
    EXPECT_EQ(got, 77u);
    // A null buffer of 0 bytes asks for the size: the answer is ERROR_MORE_DATA, with needed set
    // to the 4 bytes of a DWORD.
    EXPECT_EQ(EngGetPrinterData(p, u"FreeMem", &type, nullptr, 0, &needed), ERROR_MORE_DATA);
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(EngGetPrinterData(p, u"Missing", &type, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
    ClosePrinterData(p);
    fs::remove_all(root);
}

TEST(GdiCodePage, WindowsLatin1BothWays)
{
    const char ansi[] = "A\x80\xE9";
    WCHAR wide[4] = {};
    ULONG n = 0;
    EngMultiByteToUnicodeN(wide, sizeof wide, &n, ansi, 3);
    // Sizes count bytes, not characters: 3 characters make 6 bytes of UTF-16.
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(wide[1], 0x20AC);
    EXPECT_EQ(wide[2], 0xE9);
    char back[4] = {};
    EngUnicodeToMultiByteN(back, 3, &n, wide, 6);
    EXPECT_EQ(std::string(back, 3), std::string(ansi, 3));
    // This character has no place in the ANSI code page, so '?' comes back.
    const WCHAR cjk[] = {0x4E2D};
    EngUnicodeToMultiByteN(back, 1, &n, cjk, 2);
    EXPECT_EQ(back[0], '?');
}
