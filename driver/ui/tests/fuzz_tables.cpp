// Stored tray tables and printer-data records, as anyone may leave them,
// through the upgrade (which repairs old tables) and the printer sheet's
// trays (which load the table and write it back).
// Input: byte 0 picks the values (bit 0 PrinterData, bit 1 TrayFormTable,
// bit 2 a TrayFormSize of its own, bit 3 the printer); byte 1 is the first
// value's length, byte 2 the claimed table size; then the record, then the table.
#include "context.h"
#include "devsheet.h"
#include "exports.h"
#include "sheet_items.h"
#include "printerdata_io.h"
#include "sheet_context.h"
#include "trays.h"
#include "quorvel/driver/testing/printers.h"

#include <quorvel/driver/description/printer_data.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

const char16_t* const kPrinters[] = {u"DEV", u"PCL"};

bool SetUp()
{
    const fs::path folder = quorvel::driver::printertest::MakeMachineRoot("kelduin-fuzz-tables");
    return !folder.empty() &&
           quorvel::driver::printertest::AddFixturePrinters(
               folder, KELDUIN_TEST_DATA, {{kPrinters[0], "QVDEV.PPD"}, {kPrinters[1], "QV4100.PPD"}});
}

void Put(HANDLE printer, const char16_t* name, const BYTE* data, size_t size)
{
    SetPrinterDataW(printer, name, REG_BINARY, data, DWORD(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fuzz run over printers that were never made would pass on every input.
    static const bool ready = SetUp();
    if (!ready) {
        std::fprintf(stderr, "the fixture printers could not be made\n");
        std::abort();
    }
    if (size < 3) return 0;
    const BYTE what = data[0];
    const size_t recordBytes = data[1] < size - 3 ? data[1] : size - 3;
    const BYTE* record = data + 3;
    const BYTE* table = record + recordBytes;
    const size_t tableBytes = size - 3 - recordBytes;

    std::u16string name = kPrinters[(what >> 3) & 1];
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.c_str(), &printer, nullptr)) std::abort();  // one of the fixture printers
    for (const char16_t* v : {u"PrinterData", u"PrinterDataSize", u"TrayFormTable", u"TrayFormSize"})
        DeletePrinterDataW(printer, v);
    if (what & 1)
        driver::ui::WritePrinterDataValue(printer, record, DWORD(recordBytes), driver::description::kPairPrinterData);
    if (what & 2) {
        Put(printer, u"TrayFormTable", table, tableBytes);
        BYTE claimed[4] = {BYTE((what & 4) ? data[2] : tableBytes), BYTE((what & 4) ? 0 : tableBytes >> 8), 0, 0};
        SetPrinterDataW(printer, u"TrayFormSize", REG_DWORD, claimed, 4);
    }

    DRIVER_UPGRADE_INFO_1 info{name.data(), nullptr};
    DrvUpgradePrinter(1, reinterpret_cast<BYTE*>(&info));

    // The printer sheet's trays over whatever is stored now.
    if (driver::ui::SheetContext* c = driver::ui::CreateSheetContext(printer, nullptr)) {
        c->updatePermission = 1;
        if (driver::ui::BuildOptionSheet(c, driver::ui::kPrinterPages, &driver::ui::BuildDeviceTree)) {
            driver::ui::UpdateTrayAvailability(c);
            const BYTE* stored = driver::description::ReadTrayFormTable(printer);
            driver::ui::LoadTrayFormSelections(c, stored);
            driver::description::FreeTrayFormTable(stored);
            driver::ui::RefreshTrayItems(c, -1);
            // What the sheet would write back is a table of the current form.
            const DWORD n = driver::ui::BuildTrayFormTable(c, nullptr);
            std::vector<BYTE> out(n);
            if (driver::ui::BuildTrayFormTable(c, out.data()) != n || driver::description::LoadWord(out.data()) != n)
                std::abort();
        }
        driver::ui::CloseSheetContext(c);
    }
    ClosePrinter(printer);
    return 0;
}
