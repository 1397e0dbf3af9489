// The spooler queries the library makes, and the writers of the printer data
// both drivers read.
#include "printerdata_io.h"

#include <quorvel/core/codepage.h>
#include <quorvel/core/locale.h>
#include <quorvel/core/path.h>
#include <quorvel/core/registry.h>
#include <quorvel/driver/description/queries.h>

#include <cstdlib>
#include <cstring>

namespace quorvel::driver::ui {

using description::DescView;
using description::kDeviceHalftoneInfoSize;
using description::kPrinterDataSize;
using description::kPrinterDataVersion;
using description::LoadDword;
using description::LoadWord;
using description::StoreDword;

namespace {

// The pair number passed to WritePrinterDataValue indexes both arrays, so a name and its size name
// must stay at the same position, and a new pair also needs the range check there widened.
const WCHAR* const kSizeNames[] = {u"TTFontSubTableSize", u"TrayFormSize", u"PrinterDataSize"};
const WCHAR* const kDataNames[] = {u"TTFontSubTable", u"TrayFormTable", u"PrinterData"};

constexpr DWORD kRecordMinimum = 22;  // through the language index

// Rounds of a fetch whose data keeps growing before it gives up.
constexpr int kFetchRounds = 8;

}  // namespace

// Between the size query and the fetch another thread may add to the data (a context
// registers its printer's forms): the fetch then fails for want of room and says how much it
// needs now, so it asks again with that.
Block FetchSized(const std::function<BOOL(BYTE* buffer, DWORD size, DWORD* needed)>& call)
{
    DWORD needed = 0;
    // The sizing call is meant to fail for want of room. A success with no buffer means there is
    // nothing to fetch, and it gives nullptr just as a refusal does.
    if (call(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return nullptr;
    for (int round = 0; round < kFetchRounds; ++round) {
        // Zeroed, so bytes the call leaves unwritten read as zero.
        Block block(static_cast<BYTE*>(std::calloc(1, needed)));
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Kept apart because the call overwrites needed. If 100 bytes were asked for and the data
        // grew to 140, the first round fails with needed at 140 and the second allocates 140.
        const DWORD given = needed;
        if (call(block.get(), given, &needed)) return block;
        // An answer that asks for no more than was given cannot be met by a larger block, so the
        // loop ends instead of repeating the same request.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= given) return nullptr;
    }
    return nullptr;
}

Block GetPrinterInfo(HANDLE printer, DWORD level)
{
    return FetchSized([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(printer, level, b, n, need); });
}

Block GetPrinterDriverInfo(HANDLE printer, DWORD level)
{
    return FetchSized([&](BYTE* b, DWORD n, DWORD* need) {
        return GetPrinterDriverW(printer, spooler::nt::kEnvironment, level, b, n, need);
    });
}

Block GetPrinterForms(HANDLE printer, DWORD* count)
{
    *count = 0;
    // FetchSized has no place for a record count, so the lambda writes it here. The caller's count
    // stays 0 unless the fetch succeeds.
    DWORD returned = 0;
    Block forms =
        FetchSized([&](BYTE* b, DWORD n, DWORD* need) { return EnumFormsW(printer, 1, b, n, need, &returned); });
    if (forms) *count = returned;
    return forms;
}

std::u16string DataFileHostPath(const DRIVER_INFO_2W* info)
{
    // Without a data file name the result is an empty string, the same answer as for a path that
    // does not resolve to the host.
    if (!info || !info->pDataFile || !*info->pDataFile) return {};
    auto host = path::Resolve(codepage::Utf16ToUtf8(info->pDataFile));
    return host ? codepage::Utf8ToUtf16(host->string()) : std::u16string();
}

bool IsMetricCountry()
{
    // Country 49 gives true, while 1, 52 and 507 give false.
    int c = locale::CountryCode();
    return !(c == 1 || c == 2 || (c >= 50 && c <= 59) || (c >= 500 && c <= 599));
}

PrinterDataRecord* BuildDefaultPrinterData(HANDLE printer, const PrinterDescription* image)
{
    // The description library fills the record. Only the two flags that depend on the user's
    // machine are added here, and a null record is passed on.
    PrinterDataRecord* r = description::BuildDefaultPrinterData(printer, image);
    if (!r) return nullptr;
    if (IsMetricCountry()) r->flags |= description::kPdMetric;
    if (GetACP() != 1252) r->flags |= description::kPdNotCp1252;
    return r;
}

// The record returned is separately allocated in either case, and the caller releases it with
// FreePrinterDataRecord. Null means that memory ran out or that the default could not be built.
PrinterDataRecord* ReadStoredPrinterData(HANDLE printer, const PrinterDescription* image)
{
    DWORD size = 0;
    BYTE* block = description::ReadPrinterDataValue(printer, &size, description::kPairPrinterData);
    // The length test comes before the version is loaded, so the header fields are read only from
    // a value long enough to hold them.
    if (!block || size < kRecordMinimum || LoadWord(block) > kPrinterDataVersion) {
        description::FreePrinterDataValue(block);
        // The qualified name picks this library's builder, with its metric and code page flags,
        // over the description library's function of the same name.
        return driver::ui::BuildDefaultPrinterData(printer, image);
    }
    BYTE raw[kPrinterDataSize] = {};
    // The smallest of the three lengths wins. A 60-byte value whose size field says 108 copies 60
    // bytes, and the other 48 stay zero from the initialiser.
    DWORD n = size < LoadWord(block + 2) ? size : LoadWord(block + 2);
    if (n > kPrinterDataSize) n = kPrinterDataSize;
    std::memcpy(raw, block, n);
    description::FreePrinterDataValue(block);
    auto* r = static_cast<PrinterDataRecord*>(std::malloc(sizeof(PrinterDataRecord)));
    if (!r) return nullptr;
    r->Read(raw);
    // Installed options chosen for another description are not ours.
    WORD id = DescView(image).Header().descriptionId;
    // On a mismatch the record takes the current description's id, and the selections are cleared
    // before the installable defaults are worked out into them. The other settings of the stored
    // record are kept.
    if (r->descriptionId != id) {
        r->descriptionId = id;
        std::memset(r->selections, 0, sizeof r->selections);
        r->installableCount = WORD(description::ResolveInstallableDefaults(image, r->selections));
    }
    return r;
}

bool ReadDwordValue(HANDLE printer, const WCHAR* name, DWORD* value)
{
    DWORD type = 0, needed = 0;
    BYTE raw[4];
    // Both a shorter and a longer value are refused, and the caller's value is left untouched on
    // failure.
    if (GetPrinterDataW(printer, name, &type, raw, 4, &needed) != ERROR_SUCCESS || needed != 4) return false;
    *value = LoadDword(raw);
    return true;
}

bool WritePrinterDataValue(HANDLE printer, const BYTE* data, DWORD size, int pair)
{
    if (pair < 0 || pair > 2) return false;
    BYTE raw[4];
    StoreDword(raw, size);
    // The size goes first, and the data is not written when the size is refused.
    if (SetPrinterDataW(printer, kSizeNames[pair], REG_DWORD, raw, 4) != ERROR_SUCCESS) return false;
    return SetPrinterDataW(printer, kDataNames[pair], REG_BINARY, data, size) == ERROR_SUCCESS;
}

bool WriteTrayFormTable(HANDLE printer, const BYTE* table, DWORD size)
{
    return WritePrinterDataValue(printer, table, size, description::kPairTrayForm);
}

bool WritePrinterDataRecord(HANDLE printer, const PrinterDataRecord& record)
{
    BYTE raw[4];
    // Memory goes out divided by 1024, so 4194304 becomes 4096. The results of the two side values
    // are ignored; only the record's own pair decides the return value.
    StoreDword(raw, record.memory >> 10);
    SetPrinterDataW(printer, u"FreeMem", REG_DWORD, raw, 4);
    StoreDword(raw, (record.flags & description::kPdPrinterHT) ? 1 : 0);
    // Stored as four binary bytes, unlike FreeMem, which is a REG_DWORD.
    SetPrinterDataW(printer, u"PrinterHT", REG_BINARY, raw, 4);
    BYTE bytes[kPrinterDataSize];
    record.Write(bytes);
    return WritePrinterDataValue(printer, bytes, kPrinterDataSize, description::kPairPrinterData);
}

bool WriteDeviceHalftoneInfo(HANDLE printer, const BYTE* info132)
{
    // The length is fixed, so the caller must pass at least kDeviceHalftoneInfoSize readable
    // bytes.
    return SetPrinterDataW(printer, u"CurDevHTInfo", REG_BINARY, info132, kDeviceHalftoneInfoSize) == ERROR_SUCCESS;
}

}  // namespace quorvel::driver::ui
