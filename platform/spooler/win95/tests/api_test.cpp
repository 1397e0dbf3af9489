// The Windows 95 spooler's driver side in-process: the records as read back,
// the buffer rule of every buffer call, the default printer and the refusals.
#include "quorvel/spooler/win95/spool95.h"

#include "quorvel/core/machine.h"
#include "quorvel/testing/saves.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives the calls the writable char* they take, from the string's own storage. It binds only to a
// named string, not a temporary, and the pointer is good only while that string lives unchanged.
char* C(std::string& s) { return s.data(); }

// GoogleTest builds a new fixture object for each test, so each one gets its own root and sees
// none of another test's printers or drivers.
class Spool95 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        ::setenv("QUORVEL_ROOT", dir_.Text().c_str(), 1);
        // The layout goes under the root named by QUORVEL_ROOT, so the variable must be set first.
        // A fatal failure here also keeps the test body from running.
        ASSERT_TRUE(quorvel::machine::EnsureLayout());
    }

    // The strings come by value because the record needs writable pointers that last for the call.
    // An empty env is passed as null. The dependent list must carry its own NULs: one after each
    // name and one more to end the list.
    BOOL AddDriver(std::string name, std::string env, const std::string& dependent, std::string help = "QL.HLP")
    {
        std::string file = "QL5380.DRV", monitor = "Quorvel LM", type = "RAW";
        DRIVER_INFO_3A d{1024,    C(name), env.empty() ? nullptr : C(env),      C(file),    C(file),
                         C(file), C(help), const_cast<char*>(dependent.data()), C(monitor), C(type)};
        return AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&d));
    }
    // Returns the new printer's handle, which the caller must close, or null with the reason left
    // in GetLastError. Fields not set here stay null or zero through p{}.
    HANDLE AddPrinter(std::string name, std::string port, std::string driver, DWORD attributes,
                      std::string processor = "WinPrint")
    {
        std::string type = "RAW";
        PRINTER_INFO_2A p{};
        p.pPrinterName = C(name);
        p.pPortName = C(port);
        p.pDriverName = C(driver);
        p.pPrintProcessor = C(processor);
        p.pDatatype = C(type);
        p.Attributes = attributes;
        p.Priority = 1;
        p.DefaultPriority = 1;
        return AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&p));
    }
    HANDLE Open(std::string name)
    {
        HANDLE h = nullptr;
        return OpenPrinterA(C(name), &h, nullptr) ? h : nullptr;
    }
    // A buffer call made with no buffer first, then one byte short, then the size it asked for.
    std::vector<BYTE> Fill(const std::function<BOOL(BYTE*, DWORD, DWORD*)>& call)
    {
        // The checks here are EXPECT because ASSERT works only in a function returning void.
        DWORD need = 0;
        EXPECT_FALSE(call(nullptr, 0, &need));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // A call with nothing to list succeeds without a buffer, so Fill suits only calls that
        // have at least one record to give.
        EXPECT_GT(need, 0u);
        // The vector is larger than the size passed next, so the refusal has to come from the
        // stated size, need - 1.
        std::vector<BYTE> buf(need + 64, 0xEE);
        DWORD again = 0;
        EXPECT_FALSE(call(buf.data(), need - 1, &again));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(again, need);
        // Cut to exactly the size asked for and filled again with 0xEE, so a field the call leaves
        // unwritten does not read back as null or zero.
        buf.assign(need, 0xEE);
        EXPECT_TRUE(call(buf.data(), need, &again)) << GetLastError();
        // The records point into this vector's memory. Returning the local moves it or builds it
        // in place, which keeps that memory; a copy would leave the pointers aimed at the old
        // block.
        return buf;
    }
    // Strings lie inside the buffer, after the records.
    static void Within(const std::vector<BYTE>& buf, size_t records, const char* s)
    {
        // A failure here leaves only this helper, and the test goes on. Only the address given is
        // checked, not the rest of the string.
        ASSERT_NE(s, nullptr);
        auto at = reinterpret_cast<const BYTE*>(s);
        EXPECT_GE(at, buf.data() + records);
        EXPECT_LT(at, buf.data() + buf.size());
    }

    quorvel::testing::TempDir dir_{"spool95-api"};
};

TEST_F(Spool95, RecordsReadBack)
{
    std::string none;
    // The length is given because a plain C string would end at the first NUL. The names with
    // their NULs take 11 + 9 + 7 bytes, and the closing NUL makes 28.
    std::string dependent("QL5380.DRV\0QLUI.DLL\0QL.HLP\0\0", 28);
    ASSERT_TRUE(AddDriver("QL-5380N", "Windows 4.0", dependent));
    HANDLE h = AddPrinter("QL-5380N", "LPT1:", "QL-5380N", 0x804);
    ASSERT_NE(h, nullptr) << GetLastError();

    auto p2 = Fill([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterA(h, 2, b, n, need); });
    auto& p = *reinterpret_cast<PRINTER_INFO_2A*>(p2.data());
    EXPECT_STREQ(p.pPrinterName, "QL-5380N");
    EXPECT_STREQ(p.pPortName, "LPT1:");
    EXPECT_STREQ(p.pDriverName, "QL-5380N");
    EXPECT_STREQ(p.pPrintProcessor, "WinPrint");
    EXPECT_STREQ(p.pDatatype, "RAW");
    EXPECT_EQ(p.Attributes, 0x804u);
    EXPECT_EQ(p.Priority, 1u);
    EXPECT_EQ(p.DefaultPriority, 1u);
    EXPECT_EQ(p.pServerName, nullptr);
    Within(p2, sizeof(PRINTER_INFO_2A), p.pPrinterName);
    Within(p2, sizeof(PRINTER_INFO_2A), p.pDatatype);

    auto d3 = Fill([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterDriverA(h, nullptr, 3, b, n, need); });
    auto& d = *reinterpret_cast<DRIVER_INFO_3A*>(d3.data());
    EXPECT_EQ(d.cVersion, 1024u);
    EXPECT_STREQ(d.pName, "QL-5380N");
    EXPECT_STREQ(d.pEnvironment, "Windows 4.0");
    // The driver was added with bare file names. They come back as full Windows paths, while the
    // dependent list below keeps the names as given.
    EXPECT_STREQ(d.pDriverPath, "C:\\WINDOWS\\SYSTEM\\QL5380.DRV");
    EXPECT_STREQ(d.pDataFile, "C:\\WINDOWS\\SYSTEM\\QL5380.DRV");
    EXPECT_STREQ(d.pConfigFile, "C:\\WINDOWS\\SYSTEM\\QL5380.DRV");
    EXPECT_STREQ(d.pHelpFile, "C:\\WINDOWS\\SYSTEM\\QL.HLP");
    EXPECT_STREQ(d.pMonitorName, "Quorvel LM");
    EXPECT_STREQ(d.pDefaultDataType, "RAW");
    ASSERT_NE(d.pDependentFiles, nullptr);
    EXPECT_EQ(std::string(d.pDependentFiles, dependent.size()), dependent);
    // Offset 27 is the list's last NUL, so this shows that the list ends inside the buffer.
    Within(d3, sizeof(DRIVER_INFO_3A), d.pDependentFiles + dependent.size() - 1);

    // A driver without a help file answers an empty one, not the folder.
    ASSERT_TRUE(AddDriver("Other", "Windows 95 x86", std::string("\0", 1), ""));
    auto e1 = Fill([&](BYTE* b, DWORD n, DWORD* need) {
        DWORD got = 0;
        // A null environment takes in both drivers, though they were added under different
        // environment names.
        BOOL ok = EnumPrinterDriversA(nullptr, nullptr, 1, b, n, need, &got);
        // Fill makes this call three times and the first two must fail, so the count is looked at
        // only after a success.
        if (ok) {
            EXPECT_EQ(got, 2u);
        }
        return ok;
    });
    auto* names = reinterpret_cast<DRIVER_INFO_1A*>(e1.data());
    EXPECT_STREQ(names[0].pName, "QL-5380N");
    EXPECT_STREQ(names[1].pName, "Other");
    auto e3 = Fill([&](BYTE* b, DWORD n, DWORD* need) {
        DWORD got = 0;
        return EnumPrinterDriversA(nullptr, nullptr, 3, b, n, need, &got);
    });
    auto* full = reinterpret_cast<DRIVER_INFO_3A*>(e3.data());
    EXPECT_STREQ(full[1].pEnvironment, "Windows 95 x86");
    EXPECT_STREQ(full[1].pHelpFile, "");
    EXPECT_EQ(full[1].pDependentFiles[0], '\0');

    for (DWORD level : {2u, 5u}) {
        auto all = Fill([&](BYTE* b, DWORD n, DWORD* need) {
            DWORD got = 0;
            BOOL ok = EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, level, b, n, need, &got);
            if (ok) {
                EXPECT_EQ(got, 1u);
            }
            return ok;
        });
        // The bytes must be read as the record type of the level asked for, since the two levels
        // lay out their fields differently.
        if (level == 5) {
            auto& r = *reinterpret_cast<PRINTER_INFO_5A*>(all.data());
            EXPECT_STREQ(r.pPrinterName, "QL-5380N");
            EXPECT_STREQ(r.pPortName, "LPT1:");
            EXPECT_EQ(r.Attributes, 0x804u);
        } else {
            EXPECT_STREQ(reinterpret_cast<PRINTER_INFO_2A*>(all.data())->pDriverName, "QL-5380N");
        }
    }
    // Only local printers are asked for.
    DWORD need = 7, got = 7;
    // Both counters start at 7, so the zeros below show that the call wrote them.
    EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_DEFAULT, nullptr, 2, nullptr, 0, &need, &got));
    EXPECT_EQ(need, 0u);
    EXPECT_EQ(got, 0u);
    ClosePrinter(h);
    // The handle AddPrinter returned counts as open, so the count reaches zero only after the
    // close above.
    EXPECT_EQ(quorvel::spooler::win95::OpenPrinterHandles(), 0);
}

// An empty list needs no buffer in every enumeration, monitors too: a caller's
// second call with the size it was told would fail again.
TEST_F(Spool95, AnEmptyListNeedsNoBuffer)
{
    const fs::path monitors = quorvel::machine::Root() / "spool95" / "monitors";
    fs::create_directories(monitors.parent_path());
    // The table exists but has no rows, and the port list is expected to be empty along with the
    // monitor list.
    std::ofstream(monitors, std::ios::trunc).close();
    for (DWORD level : {1u, 2u}) {
        DWORD need = 7, got = 7;
        EXPECT_TRUE(EnumMonitorsA(nullptr, level, nullptr, 0, &need, &got)) << level << " " << GetLastError();
        EXPECT_EQ(need, 0u);
        EXPECT_EQ(got, 0u);
        // Set back to 7 so that zeros left by EnumMonitorsA cannot pass for the port call's own.
        need = got = 7;
        EXPECT_TRUE(EnumPortsA(nullptr, level, nullptr, 0, &need, &got)) << level << " " << GetLastError();
        EXPECT_EQ(need, 0u);
        EXPECT_EQ(got, 0u);
    }
}

TEST_F(Spool95, Environments)
{
    struct Case {
        const char* environment;
        DWORD error;  // 0: accepted
    } cases[] = {
        {"Windows 4.0", 0}, {"windows 95 X86", 0}, {nullptr, 0}, {"Windows NT x86", ERROR_INVALID_ENVIRONMENT}};
    for (const auto& c : cases) {
        // A null environment becomes an empty string here, and AddDriver turns it back into null.
        // That case's driver is named just D.
        std::string env = c.environment ? c.environment : "";
        std::string name = "D" + env;
        // A BOOL is compared with a bool, so success has to be exactly 1 and not merely non-zero.
        EXPECT_EQ(AddDriver(name, env, std::string("\0", 1)), c.error == 0) << env;
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        DWORD need = 0, got = 0;
        std::string e = env;
        // With no buffer, an accepted environment that has drivers fails too, for want of room.
        // Only the refused case is checked, and its error code tells the two apart.
        BOOL listed = EnumPrinterDriversA(nullptr, c.environment ? e.data() : nullptr, 1, nullptr, 0, &need, &got);
        if (c.error) {
            EXPECT_FALSE(listed);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    std::string nt = "Windows NT x86", name = "DWindows 4.0";
    // The driver exists, so it is the environment that is refused. The deletion that follows
    // succeeds, which shows that this refusal removed nothing.
    EXPECT_FALSE(DeletePrinterDriverA(nullptr, nt.data(), name.data()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ENVIRONMENT);
    EXPECT_TRUE(DeletePrinterDriverA(nullptr, nullptr, name.data()));
    EXPECT_FALSE(DeletePrinterDriverA(nullptr, nullptr, name.data()));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
}

TEST_F(Spool95, ProcessorsAndPorts)
{
    std::string winprint = "winprint", dll = "QVPP.DLL", qvpp = "QVPP", env = "Windows 4.0";
    // No processor has been added yet, so winprint counts as installed from the start.
    // ListProcessors below still shows only the added one.
    EXPECT_FALSE(AddPrintProcessorA(nullptr, env.data(), dll.data(), winprint.data()));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED);
    EXPECT_EQ(AddPrinter("P1", "LPT1:", "", 0, "QVPP"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTPROCESSOR);
    ASSERT_TRUE(AddPrintProcessorA(nullptr, env.data(), dll.data(), qvpp.data()));
    EXPECT_FALSE(AddPrintProcessorA(nullptr, env.data(), dll.data(), qvpp.data()));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED);
    EXPECT_EQ(quorvel::spooler::win95::ListProcessors(), "QVPP | Windows 4.0 | QVPP.DLL\n");
    // The refused add above must have stored nothing, or P1 would be taken. Port and processor are
    // written in lower case and still have to match.
    HANDLE h = AddPrinter("P1", "lpt1:", "", 0, "qvpp");
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    // The local ports: LPT1-3 and COM1-4, nothing else.
    for (const char* port : {"LPT3:", "COM1:", "COM4:"}) {
        HANDLE p = AddPrinter(std::string("On") + port, port, "", 0);
        EXPECT_NE(p, nullptr) << port;
        if (p) ClosePrinter(p);
    }
    for (const char* port : {"LPT4:", "COM5:", "FILE:", "LPT1"}) {
        EXPECT_EQ(AddPrinter(std::string("On") + port, port, "", 0), nullptr) << port;
        EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT) << port;
    }
}

TEST_F(Spool95, OneDefaultPrinter)
{
    ASSERT_TRUE(AddDriver("D", "", std::string("\0", 1)));
    // Both ask for 0x804, which includes the default bit 0x4. Adding B takes that bit from A, so
    // A's row falls to 0x800.
    for (const char* n : {"A", "B"}) {
        HANDLE h = AddPrinter(n, "LPT1:", "D", 0x804);
        ASSERT_NE(h, nullptr);
        ClosePrinter(h);
    }
    EXPECT_EQ(quorvel::spooler::win95::ListPrinters(),
              "A | LPT1: | D | WinPrint | RAW | 0x800 | 1 | 1\nB | LPT1: | D | WinPrint | RAW | 0x804 | 1 | 1\n");
    // A's record read back, the default added, written back.
    HANDLE a = Open("A");
    ASSERT_NE(a, nullptr);
    auto rec = Fill([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterA(a, 2, b, n, need); });
    auto* p = reinterpret_cast<PRINTER_INFO_2A*>(rec.data());
    // A's 0x800 with 0x4 added is 0x804. The set must also clear the bit in B, whose row falls
    // from 0x804 to 0x800.
    p->Attributes |= PRINTER_ATTRIBUTE_DEFAULT;
    ASSERT_TRUE(SetPrinterA(a, 2, rec.data(), 0)) << GetLastError();
    EXPECT_EQ(quorvel::spooler::win95::ListPrinters(),
              "A | LPT1: | D | WinPrint | RAW | 0x804 | 1 | 1\nB | LPT1: | D | WinPrint | RAW | 0x800 | 1 | 1\n");
    // A set checks as an add does, and keeps the name.
    std::string other = "B";
    // The record holds only a pointer, so the string must outlive the SetPrinterA call.
    p->pPrinterName = other.data();
    EXPECT_FALSE(SetPrinterA(a, 2, rec.data(), 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    // A null name is not refused, so the next error can come from the driver's name.
    p->pPrinterName = nullptr;
    std::string missing = "Nobody";
    p->pDriverName = missing.data();
    EXPECT_FALSE(SetPrinterA(a, 2, rec.data(), 0));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
    // A deleted printer is gone for this process too.
    ASSERT_TRUE(DeletePrinter(a));
    ClosePrinter(a);
    EXPECT_EQ(Open("A"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(Spool95, DamagedTablesAreNotUsed)
{
    struct Case {
        const char* table;
        const char* text;
    } cases[] = {
        {"printers", "A|LPT1:|D|WinPrint|RAW|804|1|1\n"},       // attributes without 0x
        {"printers", "A|LPT1:\n\nB|LPT2:\n"},                   // an empty row
        {"printers", "A|LPT1:\na|LPT2:\n"},                     // one name twice
        {"drivers", "D|Windows 4.0|x|A|A|A||||\n"},             // a version that is no number
        {"drivers", "D|Windows 4.0|1024|A|A|A||||A.DLL,,B\n"},  // an empty dependent name
        {"monitors", "M|Windows 4.0\n"},
        {"processors", "|Windows 4.0|P.DLL\n"},
    };
    for (const auto& c : cases) {
        fs::path file = quorvel::machine::Root() / "spool95" / c.table;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << c.text;
        DWORD need = 0, got = 0;
        // Starting at TRUE makes a table name that matches no branch below fail the test instead
        // of passing unseen.
        BOOL ok = TRUE;
        std::string t = c.table;
        // No buffer is needed: a readable table with rows would answer ERROR_INSUFFICIENT_BUFFER,
        // and a damaged one must answer ERROR_BADDB.
        if (t == "printers") ok = EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &got);
        if (t == "drivers") ok = EnumPrinterDriversA(nullptr, nullptr, 1, nullptr, 0, &need, &got);
        if (t == "monitors") ok = EnumMonitorsA(nullptr, 1, nullptr, 0, &need, &got);
        // Processors are reached through an add, which would save the table, so the comparison
        // below also shows that the damaged text is not replaced.
        if (t == "processors") {
            std::string n = "P", dll = "P.DLL";
            ok = AddPrintProcessorA(nullptr, nullptr, dll.data(), n.data());
        }
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(GetLastError(), ERROR_BADDB) << c.text;
        std::ifstream in(file);
        std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(back, c.text) << "saved over";
        // Keeps this case's damaged table out of the next case's calls.
        fs::remove(file);
    }
}

// A table's save that fails at any step, or is killed before its rename, leaves the old
// table whole and no temporary; the next one goes through.
TEST_F(Spool95, TablesAreSavedWholeOrNotAtAll)
{
    // The path is worked out while the root is still dir_, so it keeps naming this table after
    // QUORVEL_ROOT changes below.
    const fs::path table = quorvel::machine::Root() / "spool95" / "drivers";
    quorvel::testing::TempDir other("spool95-other");
    ::setenv("QUORVEL_ROOT", other.Text().c_str(), 1);
    ASSERT_TRUE(quorvel::machine::EnsureLayout());
    // Eight bytes are the six of QL.HLP, the NUL written out and the literal's own, which together
    // end the list.
    ASSERT_TRUE(AddDriver("QL A", "", std::string("QL.HLP\0", 8)));
    ASSERT_TRUE(AddDriver("QL B", "", std::string("QL.HLP\0", 8)));
    // Both drivers are added under the second root to learn the exact text a finished save should
    // leave. Root() is called again because the root has moved.
    const std::string written = quorvel::testing::Contents(quorvel::machine::Root() / "spool95" / "drivers");
    ::setenv("QUORVEL_ROOT", dir_.Text().c_str(), 1);
    ASSERT_TRUE(AddDriver("QL A", "", std::string("QL.HLP\0", 8)));
    const std::string old = quorvel::testing::Contents(table);
    // If the two texts were equal, a kept table could not be told from a saved one.
    ASSERT_NE(old, written);
    quorvel::testing::ExpectSaveWholeUnderFaults(
        [&] { return AddDriver("QL B", "", std::string("QL.HLP\0", 8)) != FALSE; }, table, old, written);
}

}  // namespace
