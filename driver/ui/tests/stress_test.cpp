// Four threads on two printers: capabilities, conversions and contexts share
// the one cached description under the configuration lock.
#include "loaded_description.h"
#include "caps.h"
#include "context.h"
#include "exports.h"
#include "kelduin_fixture.h"
#include "printerdata_io.h"
#include "sheet_context.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace kelduin_test;
using namespace quorvel::driver::ui;

TEST_F(KelduinTest, FourThreadsOnTwoPrinters)
{
    AddDriver("K41", "QV4100.PPD");
    AddDriver("H", "QV2100H.PPD");
    HANDLE printers[] = {AddPrinter("A", "K41"), AddPrinter("B", "H")};
    const char* env = std::getenv("KELDUIN_STRESS_SECONDS");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(env ? std::atoi(env) : 1);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            HANDLE p = printers[t % 2];
            std::u16string name = t % 2 ? u"B" : u"A";
            while (std::chrono::steady_clock::now() < until) {
                if (DeviceCapabilities(p, nullptr, 2, nullptr, nullptr) == 0xFFFFFFFF) ++failures;
                SheetContext* c = CreateSheetContext(p, nullptr);
                if (!c) {
                    ++failures;
                    continue;
                }
                std::vector<BYTE> out(772);
                LONG count = 772;
                if (!DrvConvertDevMode(name.data(), reinterpret_cast<DEVMODEW*>(c->devmode.raw),
                                       reinterpret_cast<DEVMODEW*>(out.data()), &count, CDM_DRIVER_DEFAULT))
                    ++failures;
                CloseSheetContext(c);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CacheUseCount(), 0);
}

// What made the run above fail now and then: a context on one printer registers its forms
// while another thread lists the forms, so the list grew between the size query and the
// fetch. The fetch asks again with the size the failed call reported.
TEST(KelduinFetch, DataThatGrewAfterTheSizeQueryIsFetchedAgain)
{
    std::vector<DWORD> sizes = {8, 16, 24};  // the data's size at each call
    std::vector<DWORD> given;
    auto call = [&](BYTE* buffer, DWORD size, DWORD* needed) -> BOOL {
        given.push_back(size);
        const DWORD now = sizes[std::min(given.size(), sizes.size()) - 1];
        *needed = now;
        if (!buffer || size < now) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memset(buffer, 0x5A, now);
        return TRUE;
    };
    Block block = FetchSized(call);
    ASSERT_TRUE(block);
    EXPECT_EQ(given, (std::vector<DWORD>{0, 8, 16, 24}));
    EXPECT_EQ(block.get()[23], 0x5A);

    // A call that fails for another reason, or keeps wanting what it was given, ends the fetch.
    given.clear();
    auto stuck = [&](BYTE*, DWORD size, DWORD* needed) -> BOOL {
        given.push_back(size);
        *needed = 8;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    };
    EXPECT_FALSE(FetchSized(stuck));
    EXPECT_EQ(given, (std::vector<DWORD>{0, 8}));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}
