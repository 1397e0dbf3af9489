// A machine root of its own with the spooler holding our drivers and
// printers, for tests of the library's parts.
#pragma once

#include "loaded_description.h"
#include "context.h"
#include "printerdata_io.h"
#include "sheet_context.h"

#include <quorvel/core/codepage.h>
#include <quorvel/core/machine.h>
#include <quorvel/core/path.h>
#include <quorvel/testing/loop.h>
#include <quorvel/testing/tempdir.h>
#include <quorvel/ui/services.h>

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelduin_test {

namespace fs = std::filesystem;
using namespace quorvel;

inline const char16_t* kDriverFolder = u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\";

inline std::u16string W(const std::string& s) { return codepage::Utf8ToUtf16(s); }
inline std::string U(std::u16string_view s) { return codepage::Utf16ToUtf8(s); }

// A file's bytes ("" when it cannot be read).
inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The message boxes the script facility answered, in order.
inline std::vector<quorvel::ui::RecordEntry> MessageBoxes()
{
    std::vector<quorvel::ui::RecordEntry> boxes;
    for (const auto& e : quorvel::ui::Record())
        if (e.kind == "messagebox") boxes.push_back(e);
    return boxes;
}

class KelduinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        setenv("QUORVEL_ROOT", dir_.Text().c_str(), 1);
        unsetenv("QUORVEL_SPOOL_IDENTITY");
        spooler::nt::SetProcessIdentity(spooler::nt::Identity::kAdmin);
        spooler::nt::FailCallAt(0);
        driver::ui::Arena::FailAt(0);
        driver::ui::FreeDescriptionCache();
        // The machine's folders in their own case first, as set-up makes them,
        // so the Windows directory is one folder for the profile and the spooler.
        ASSERT_TRUE(machine::EnsureLayout());
        fs::create_directories(DriverDir());
    }
    void TearDown() override
    {
        spooler::nt::FailCallAt(0);
        driver::ui::Arena::FailAt(0);
        for (HANDLE h : handles_) ClosePrinter(h);
        driver::ui::FreeDescriptionCache();
        unsetenv("QUORVEL_ROOT");
    }

    fs::path DriverDir() const { return *path::Resolve("C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2"); }

    // The fixture's description in the driver folder; its host path.
    fs::path CopyDescription(const std::string& fixture, const std::string& as = "")
    {
        fs::path to = DriverDir() / (as.empty() ? fixture : as);
        fs::copy_file(fs::path(KELDUIN_TEST_DATA) / fixture, to, fs::copy_options::overwrite_existing);
        return to;
    }

    void AddDriver(const std::string& name, const std::string& fixture, const std::string& help = "")
    {
        fs::path data = CopyDescription(fixture);
        std::u16string n = W(name), env = spooler::nt::kEnvironment, folder = kDriverFolder;
        std::u16string render = folder + u"KELRAST.DLL", dataFile = folder + W(data.filename().string()),
                       config = folder + u"KELDUIN.DLL", helpFile = help.empty() ? u"" : folder + W(help), none,
                       raw = u"RAW";
        WCHAR deps[] = u"\0";
        DRIVER_INFO_3W info{spooler::nt::kDriverVersion,
                            n.data(),
                            env.data(),
                            render.data(),
                            dataFile.data(),
                            config.data(),
                            helpFile.data(),
                            deps,
                            none.data(),
                            raw.data()};
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&info)));
    }

    // The host-based model's driver K21 and its printer P21 with the maker's
    // print processor (whose document sheet shows the Watermark page).
    HANDLE AddMakersPrinter()
    {
        AddDriver("K21", "QV2100H.PPD");
        return AddPrinter("P21", "K21", "Saldren");
    }

    // A printer on its own port file, opened with every right.
    HANDLE AddPrinter(const std::string& name, const std::string& driver, const std::string& processor = "WinPrint")
    {
        std::u16string n = W(name), port = u"C:\\" + W(name) + u".PRN", d = W(driver), p = W(processor), raw = u"RAW";
        if (processor != "WinPrint") AddPrintProcessorA(nullptr, nullptr, "Saldren.DLL", processor.c_str());
        PRINTER_INFO_2W info{};
        info.pPrinterName = n.data();
        info.pPortName = port.data();
        info.pDriverName = d.data();
        info.pPrintProcessor = p.data();
        info.pDatatype = raw.data();
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
        EXPECT_NE(h, nullptr) << GetLastError();
        if (h) handles_.push_back(h);
        spooler::nt::TakeNotes();
        return h;
    }

    DWORD Dword(HANDLE printer, const char16_t* name)
    {
        DWORD v = 0xDEADBEEF;
        driver::ui::ReadDwordValue(printer, name, &v);
        return v;
    }

    void WriteMachineIni(const std::string& text) { std::ofstream(dir_.Path() / "machine.ini") << text; }

    quorvel::testing::TempDir dir_{"kelduin-test"};
    std::vector<HANDLE> handles_;
};

// The maker's printer (AddMakersPrinter) and a sheet context on it, in the
// application named, message boxes answered by script. A derived SetUp goes
// on only without a fatal failure here (ASSERT_NO_FATAL_FAILURE).
class MakersContextTest : public KelduinTest {
protected:
    explicit MakersContextTest(const char* application) : application_(application) {}
    void SetUp() override
    {
        KelduinTest::SetUp();
        quorvel::testing::Application<QApplication>(application_);
        printer_ = AddMakersPrinter();
        context_ = driver::ui::CreateSheetContext(printer_, nullptr);
        ASSERT_NE(context_, nullptr);
        quorvel::ui::UseScript({});
        quorvel::ui::ClearRecord();
    }
    void TearDown() override
    {
        driver::ui::CloseSheetContext(context_);
        quorvel::ui::UseProduct();
        KelduinTest::TearDown();
    }

    HANDLE printer_ = nullptr;
    driver::ui::SheetContext* context_ = nullptr;

private:
    const char* application_;
};

}  // namespace kelduin_test
