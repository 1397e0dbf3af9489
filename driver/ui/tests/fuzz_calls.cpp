// Callers' devmodes and stored printer data, as anyone may leave them, through
// the conversion, the silent document properties, the document option set
// (built without a sheet) and the job query.
// Input: byte 0 picks the stored value (bit 0 PrinterData, bit 1
// TrayFormTable) and the printer (bit 2); byte 1 is the value's length; then
// the value, then the devmode.
#include "conflict_marks.h"
#include "context.h"
#include "doctree.h"
#include "exports.h"
#include "item_devmode.h"
#include "quorvel/driver/testing/printers.h"
#include "sheet_items.h"
#include "printerdata_io.h"
#include "query.h"
#include "sheet_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

const char16_t* const kPrinters[] = {u"PCL", u"HBP"};

bool SetUp()
{
    const fs::path folder = quorvel::driver::printertest::MakeMachineRoot("kelduin-fuzz");
    return !folder.empty() &&
           quorvel::driver::printertest::AddFixturePrinters(
               folder, KELDUIN_TEST_DATA, {{kPrinters[0], "QV4100.PPD"}, {kPrinters[1], "QV2100H.PPD"}});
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
    if (size < 2) return 0;
    const BYTE what = data[0];
    size_t valueBytes = data[1] < size - 2 ? data[1] : size - 2;
    const BYTE* value = data + 2;
    const BYTE* dmBytes = value + valueBytes;
    size_t dmSize = size - 2 - valueBytes;

    HANDLE printer = nullptr;
    std::u16string name = kPrinters[(what >> 2) & 1];
    if (!OpenPrinterW(name.c_str(), &printer, nullptr)) std::abort();  // one of the fixture printers
    DeletePrinterDataW(printer, u"PrinterData");
    DeletePrinterDataW(printer, u"TrayFormTable");
    if (what & 1)
        driver::ui::WritePrinterDataValue(printer, value, DWORD(valueBytes), driver::description::kPairPrinterData);
    if (what & 2)
        driver::ui::WritePrinterDataValue(printer, value, DWORD(valueBytes), driver::description::kPairTrayForm);

    // A caller's devmode is as long as it says; the rest of a short input is zeros.
    std::vector<BYTE> in(dmSize < 76 ? 76 : dmSize, 0);
    std::memcpy(in.data(), dmBytes, dmSize);
    auto* dm = reinterpret_cast<DEVMODEW*>(in.data());
    size_t claimed = size_t(dm->dmSize) + dm->dmDriverExtra;
    if (claimed > in.size()) in.resize(claimed, 0);
    dm = reinterpret_cast<DEVMODEW*>(in.data());

    std::vector<BYTE> out(1024, 0);
    for (DWORD mode : {DWORD(CDM_CONVERT), DWORD(CDM_CONVERT351), DWORD(CDM_DRIVER_DEFAULT)}) {
        std::memcpy(out.data(), in.data(), in.size() < out.size() ? in.size() : out.size());
        if (mode == CDM_CONVERT) {
            reinterpret_cast<DEVMODEW*>(out.data())->dmSize = 220;
            reinterpret_cast<DEVMODEW*>(out.data())->dmDriverExtra = 552;
        }
        LONG count = LONG(out.size());
        DrvConvertDevMode(name.data(), dm, reinterpret_cast<DEVMODEW*>(out.data()), &count, mode);
    }
    std::fill(out.begin(), out.end(), 0);
    DrvDocumentProperties(0, printer, name.data(), reinterpret_cast<DEVMODEW*>(out.data()), dm, DM_COPY);

    // The document option set from the caller's devmode, as a sheet would
    // build it: every item shows a choice it has, or a number in its range.
    if (driver::ui::SheetContext* c = driver::ui::CreateSheetContext(printer, dm)) {
        c->updatePermission = 1;
        if (COMPROPSHEETUI* set =
                driver::ui::BuildOptionSheet(c, driver::ui::kDocumentPages, &driver::ui::BuildDocumentTree)) {
            driver::ui::MapPublicFieldsToSelections(&c->devmode, c->devmode.Fields(), c->description);
            driver::ui::UpdateConflictMarks(c, set->pOptItem, set->cOptItem);
            for (WORD i = 0; i < set->cOptItem; ++i) {
                const OPTITEM& item = set->pOptItem[i];
                const OPTTYPE* t = item.pOptType;
                if (!t || t->Type == OPTTYPE_PUSHBUTTON) continue;
                const bool inRange = t->Type == OPTTYPE_UPDOWN
                                         ? item.Sel >= t->pOptParam[1].Low && item.Sel <= t->pOptParam[1].High
                                         : item.Sel >= 0 && item.Sel < t->Count;
                if (!inRange) std::abort();
            }
            driver::ui::ApplyItemsToDevmode(c, &c->devmode, set->pOptItem, set->cOptItem);
        }
        driver::ui::CloseSheetContext(c);
    }

    WCHAR reason[spooler::nt::kQueryReasonChars];
    DEVQUERYPRINT_INFO query{sizeof query, 1, printer, dm, reason, spooler::nt::kQueryReasonChars, 0};
    ::DevQueryPrintEx(&query);
    ClosePrinter(printer);
    return 0;
}
