// The records a process keeps from the store: a second read of an unchanged
// record opens no file, and every change (by this process, another one, or a
// hand on the file) is seen by the next call.
#include "quorvel/spooler/nt/spoolnt.h"

#include "spooler_root.h"
#include "quorvel/testing/opens.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

using namespace quorvel::spooler::nt;
using quorvel::testing::Opens;
namespace fs = std::filesystem;

namespace {

class SpoolerCache : public SpoolerRoot {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SpoolerRoot::SetUp());
        AddDriver(u"Fix", u"KEL.PPD");
        AddDriver(u"Other", u"OTHER.PPD");
        std::u16string name = u"Laser 1", port = u"C:\\LASER1.PRN", driver = u"Fix";
        PRINTER_INFO_2W info{};
        info.pPrinterName = name.data();
        info.pPortName = port.data();
        info.pDriverName = driver.data();
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
        ASSERT_NE(h, nullptr) << GetLastError();
        ClosePrinter(h);
        TakeNotes();  // the fixture driver is not there: its events are refused
    }
    static void AddDriver(std::u16string name, std::u16string data)
    {
        std::u16string env = kEnvironment, path = u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\";
        std::u16string render = path + u"KELRAST.DLL", file = path + data, config = path + u"KELDUIN.DLL", none,
                       raw = u"RAW";
        WCHAR deps[] = u"\0";
        DRIVER_INFO_3W info{kDriverVersion, name.data(), env.data(), render.data(), file.data(),
                            config.data(),  none.data(), deps,       none.data(),   raw.data()};
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&info))) << GetLastError();
    }

    // The printer's attributes and driver's data file, as a program reads them (0 / "" on failure).
    static DWORD Attributes(HANDLE h)
    {
        DWORD needed = 0;
        GetPrinterW(h, 2, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        if (!GetPrinterW(h, 2, buf.data(), needed, &needed)) return 0;
        return reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Attributes;
    }
    static std::u16string DataFile(HANDLE h)
    {
        DWORD needed = 0;
        GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        if (!GetPrinterDriverW(h, nullptr, 2, buf.data(), needed, &needed)) return u"";
        return reinterpret_cast<DRIVER_INFO_2W*>(buf.data())->pDataFile;
    }
    static bool SetAttributes(HANDLE h, DWORD attributes, const char16_t* driver = nullptr)
    {
        DWORD needed = 0;
        GetPrinterW(h, 2, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        if (!GetPrinterW(h, 2, buf.data(), needed, &needed)) return false;
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
        info->Attributes = attributes;
        std::u16string d = driver ? driver : u"";
        if (driver) info->pDriverName = d.data();
        return SetPrinterW(h, 2, buf.data(), 0);
    }
    HANDLE Open()
    {
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(u"Laser 1", &h, nullptr)) << GetLastError();
        return h;
    }
    fs::path PrinterFile() const
    {
        for (auto& e : fs::directory_iterator(root_ / "spool/nt/printers")) return e.path();
        return {};
    }
};

TEST_F(SpoolerCache, AnUnchangedRecordIsReadOnce)
{
    HANDLE h = Open();
    Opens printers(root_ / "spool/nt/printers"), drivers(root_ / "spool/nt/drivers");
    ASSERT_TRUE(printers.Valid() && drivers.Valid());
    EXPECT_EQ(DataFile(h), u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\KEL.PPD");
    EXPECT_LE(printers.Take() + drivers.Take(), 2);  // at most each file once
    for (int i = 0; i < 10; ++i) EXPECT_EQ(DataFile(h), u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\KEL.PPD");
    EXPECT_EQ(Attributes(h), 0u);
    EXPECT_EQ(printers.Take(), 0);
    EXPECT_EQ(drivers.Take(), 0);
    // A change: the changed file is read again, once.
    ASSERT_TRUE(SetAttributes(h, PRINTER_ATTRIBUTE_ENABLE_DEVQ));
    printers.Take();
    drivers.Take();
    EXPECT_EQ(Attributes(h), DWORD(PRINTER_ATTRIBUTE_ENABLE_DEVQ));
    EXPECT_EQ(DataFile(h), u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\KEL.PPD");
    EXPECT_EQ(Attributes(h), DWORD(PRINTER_ATTRIBUTE_ENABLE_DEVQ));
    EXPECT_EQ(printers.Take(), 1);
    EXPECT_LE(drivers.Take(), 1);
    // Another driver: its record comes with the printer's new one.
    ASSERT_TRUE(SetAttributes(h, 0, u"Other"));
    EXPECT_EQ(DataFile(h), u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\OTHER.PPD");
    EXPECT_EQ(Attributes(h), 0u);
    ClosePrinter(h);
}

TEST_F(SpoolerCache, EveryChangeIsSeenByTheNextCall)
{
    HANDLE h = Open();
    ASSERT_EQ(Attributes(h), 0u);
    const fs::path file = PrinterFile();
    const std::string record = [&] {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    auto withAttributes = [&](const char* value) {
        std::string text = record;
        const std::size_t at = text.find("\nattributes 0\n");
        return text.replace(at, 14, std::string("\nattributes ") + value + "\n");
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        DWORD attributes;  // 0 with `error`: the call fails
        DWORD error;
    };
    // Each within the same second as the one before, the first three of one size.
    const Case cases[] = {
        {"set through the calls", [&] { ASSERT_TRUE(SetAttributes(h, 1)); }, 1, 0},
        {"set again, same size", [&] { ASSERT_TRUE(SetAttributes(h, 2)); }, 2, 0},
        {"rewritten in place by hand, same size", [&] { std::ofstream(file, std::ios::binary) << withAttributes("3"); },
         3, 0},
        {"replaced by a rename by hand",
         [&] {
             std::ofstream(file.string() + ".new", std::ios::binary) << withAttributes("4");
             fs::rename(file.string() + ".new", file);
         },
         4, 0},
        {"damaged", [&] { std::ofstream(file, std::ios::binary) << record.substr(0, 20); }, 0, ERROR_BADDB},
        {"mended", [&] { std::ofstream(file, std::ios::binary) << withAttributes("5"); }, 5, 0},
        {"removed", [&] { fs::remove(file); }, 0, ERROR_INVALID_PRINTER_NAME},
        {"back", [&] { std::ofstream(file, std::ios::binary) << withAttributes("6"); }, 6, 0},
    };
    for (const Case& c : cases) {
        c.change();
        DWORD needed = 0;
        GetPrinterW(h, 2, nullptr, 0, &needed);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            HANDLE other = nullptr;
            EXPECT_FALSE(OpenPrinterW(u"Laser 1", &other, nullptr)) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        } else {
            EXPECT_EQ(Attributes(h), c.attributes) << c.what;
        }
    }
    ClosePrinter(h);
}

// Two processes take turns over pipes: one writes, the other reads what it wrote,
// then the other way round, every turn well within one second.
TEST_F(SpoolerCache, TwoProcessesTakingTurnsSeeEachOthersWrites)
{
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    constexpr int kTurns = 8;
    HANDLE h = Open();
    ASSERT_EQ(Attributes(h), 0u);  // both start with the record read
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child: waits for a turn, checks the parent's write, answers with its own.
        close(toChild[1]);  // else its own end keeps the turns from ending
        close(toParent[0]);
        int bad = 0;
        for (char turn; read(toChild[0], &turn, 1) == 1;) {
            if (Attributes(h) != DWORD(turn) * 2) ++bad;
            if (!SetAttributes(h, DWORD(turn) * 2 + 1)) ++bad;
            char answer = char(bad);
            if (write(toParent[1], &answer, 1) != 1) _exit(2);
        }
        _exit(bad ? 1 : 0);
    }
    close(toChild[0]);
    close(toParent[1]);
    for (char turn = 1; turn <= kTurns; ++turn) {
        ASSERT_TRUE(SetAttributes(h, DWORD(turn) * 2));
        ASSERT_EQ(write(toChild[1], &turn, 1), 1);
        char bad = 0;
        ASSERT_EQ(read(toParent[0], &bad, 1), 1);
        EXPECT_EQ(bad, 0) << "the child missed the parent's write of turn " << int(turn);
        EXPECT_EQ(Attributes(h), DWORD(turn) * 2 + 1) << "turn " << int(turn);
    }
    close(toChild[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(toParent[0]);
    ClosePrinter(h);
}

}  // namespace
