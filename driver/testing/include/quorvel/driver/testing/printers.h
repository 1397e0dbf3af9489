// A machine root of its own with our driver and printers in its spooler, for
// the fuzz targets and benchmarks that drive the configuration library outside
// a test fixture (driver/ui's kelduin_fixture.h is the gtest one). Its users
// link the spooler themselves.
#pragma once

#include <quorvel/core/machine.h>
#include <quorvel/core/path.h>
#include <quorvel/spooler/nt/spoolnt.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace quorvel::driver::printertest {

// The driver folder set-up makes, as the spooler names it.
inline constexpr const char16_t* kDriverFolderW = u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\";

// A fresh temporary machine root (QUORVEL_ROOT) laid out as set-up makes it;
// its driver folder, or an empty path when it cannot be made. `root` gets the root.
inline std::filesystem::path MakeMachineRoot(const char* prefix, std::string* root = nullptr)
{
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(dir.data())) return {};
    setenv("QUORVEL_ROOT", dir.c_str(), 1);
    if (root) *root = dir;
    if (!quorvel::machine::EnsureLayout()) return {};  // the folders in their own case
    fs::path folder = *quorvel::path::Resolve("C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2");
    std::error_code ec;
    fs::create_directories(folder, ec);
    return ec ? fs::path() : folder;
}

// Our driver NAME over the description `file` (a name in the driver folder)
// and a printer NAME of it on its own port file, with the built-in print
// processor: the printer open with every right, or null.
inline HANDLE AddDriverAndPrinter(std::u16string name, const std::u16string& file)
{
    std::u16string env = quorvel::spooler::nt::kEnvironment, render = u"KELRAST.DLL", data = kDriverFolderW + file,
                   config = std::u16string(kDriverFolderW) + u"KELDUIN.DLL", none, raw = u"RAW",
                   port = u"C:\\" + name + u".PRN", processor = u"WinPrint";
    WCHAR deps[] = u"\0";
    DRIVER_INFO_3W d{quorvel::spooler::nt::kDriverVersion,
                     name.data(),
                     env.data(),
                     render.data(),
                     data.data(),
                     config.data(),
                     none.data(),
                     deps,
                     none.data(),
                     raw.data()};
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&d))) return nullptr;
    PRINTER_INFO_2W p{};
    p.pPrinterName = name.data();
    p.pPortName = port.data();
    p.pDriverName = name.data();
    p.pPrintProcessor = processor.data();
    p.pDatatype = raw.data();
    return AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&p));
}

// A printer a test adds: its name and the description it is made from.
struct FixturePrinter {
    const char16_t* name;
    const char* fixture;  // a description in the fixtures' folder
};

// The printers of AddDriverAndPrinter over fixtures copied from `data` into
// the driver `folder`, their events' notes taken: false when one is refused.
inline bool AddFixturePrinters(const std::filesystem::path& folder, const std::filesystem::path& data,
                               std::initializer_list<FixturePrinter> printers)
{
    for (const FixturePrinter& p : printers) {
        std::filesystem::copy_file(data / p.fixture, folder / p.fixture);
        HANDLE h = AddDriverAndPrinter(p.name, std::u16string(p.fixture, p.fixture + std::strlen(p.fixture)));
        if (!h) return false;
        ClosePrinter(h);
    }
    quorvel::spooler::nt::TakeNotes();
    return true;
}

}  // namespace quorvel::driver::printertest
