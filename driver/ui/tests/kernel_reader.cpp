// What the renderer's build of the description library reads of a printer's
// data: kernel_reader PRINTER DESCRIPTION [--slots] prints the record, the
// tray-form table and the halftone information, one line each; with --slots
// each tray line ends with the InputSlot option the renderer finds for it
// ("manual" for the manual feed, -1 for none).
#include <quorvel/core/codepage.h>
#include <quorvel/driver/description/cache.h>
#include <quorvel/driver/description/printer_data.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/spooler/printerdata/printerdata.h>

#include <cstdio>
#include <string>

using namespace quorvel;

int main(int argc, char** argv)
{
    const bool slots = argc == 4 && std::string(argv[3]) == "--slots";
    if (argc != 3 && !slots) return 2;
    std::u16string printer = codepage::Utf8ToUtf16(argv[1]), file = codepage::Utf8ToUtf16(argv[2]);
    spooler::printerdata::Printer* p = spooler::printerdata::OpenPrinterData(printer.c_str());
    driver::description::PrinterDescription* image = driver::description::LoadPrinterDescription(file.c_str());
    if (!p || !image) return 1;
    if (driver::description::PrinterDataRecord* r = driver::description::GetPrinterDataRecord(p, image)) {
        std::printf("record %x %u flags %x memory %u language %u\n", r->version, r->size, r->flags, r->memory,
                    r->languageIndex);
        driver::description::FreePrinterDataRecord(r);
    }
    if (const BYTE* table = driver::description::ReadTrayFormTable(p)) {
        const WCHAR *tray, *form, *printerForm;
        WORD flag;
        for (const BYTE* e = table; driver::description::LoadWord(e) != 0;) {
            e = driver::description::NextTrayFormEntry(e, &tray, &form, &printerForm, &flag);
            const std::string name = codepage::Utf16ToUtf8(tray);
            std::printf("tray %s form %s printer form %s flag %u", name.c_str(), codepage::Utf16ToUtf8(form).c_str(),
                        codepage::Utf16ToUtf8(printerForm).c_str(), flag);
            if (slots) {
                int index = -1;
                const bool found = driver::description::FindInputSlotOption(image, name.c_str(), &index) != 0;
                if (name == "Manual Feed" && !found)
                    std::printf(" slot manual");
                else
                    std::printf(" slot %d", found ? index : -1);
            }
            std::printf("\n");
        }
        driver::description::FreeTrayFormTable(table);
    }
    driver::description::DeviceHalftoneInfo ht;
    if (driver::description::ReadDeviceHalftoneInfo(p, &ht))
        std::printf("halftone %u %u %u %d\n", ht.flags, ht.patternSize, ht.pelsPerInch, ht.colorInfo[29]);
    driver::description::FreePrinterDescription(image);
    spooler::printerdata::ClosePrinterData(p);
    return 0;
}
