// Printer-data readers over the host's printer-data call.
#include <quorvel/driver/description/printer_data.h>
#include <quorvel/driver/description/queries.h>

#include "policy.h"

namespace quorvel::driver::description {

namespace {

// Reads a printer's stored values and turns their bytes into checked records and tables. A block
// value is stored under two names, one for its size and one for its bytes: ReadPrinterDataValue
// asks for the size first, then fetches the block, and the tray table and printer record readers
// validate what it returns. A printer record that is absent or does not fit is replaced by
// defaults built from the description. Results are allocated through the policy layer, and the
// caller hands them back to the matching Free function.
const WCHAR* const kSizeNames[] = {u"TTFontSubTableSize", u"TrayFormSize", u"PrinterDataSize"};
// Kept in the order of kSizeNames, since one pair number indexes both arrays.
const WCHAR* const kDataNames[] = {u"TTFontSubTable", u"TrayFormTable", u"PrinterData"};

bool ReadDword(void* printer, const WCHAR* name, DWORD* out)
{
    DWORD type = 0, needed = 0;
    BYTE raw[4];
    // The value's type is not looked at; four bytes of whatever type are taken, and on failure
    // *out keeps its old value.
    if (policy::GetPrinterData(printer, name, &type, raw, 4, &needed) != ERROR_SUCCESS || needed != 4) return false;
    *out = LoadDword(raw);
    return true;
}

}  // namespace

// Decodes the stored layout field by field, so the struct's own padding does not matter. Offsets
// here and in Write must stay equal; the reserved bytes from 22 up to 40 are carried through
// unchanged.
void PrinterDataRecord::Read(const BYTE* p)
{
    version = LoadWord(p);
    size = LoadWord(p + 2);
    flags = LoadDword(p + 4);
    memory = LoadDword(p + 8);
    jobTimeout = LoadDword(p + 12);
    waitTimeout = LoadDword(p + 16);
    languageIndex = LoadWord(p + 20);
    std::memcpy(reserved, p + 22, sizeof reserved);
    descriptionId = LoadWord(p + 40);
    installableCount = LoadWord(p + 42);
    std::memcpy(selections, p + 44, sizeof selections);
}

void PrinterDataRecord::Write(BYTE* p) const
{
    StoreWord(p, version);
    StoreWord(p + 2, size);
    StoreDword(p + 4, flags);
    StoreDword(p + 8, memory);
    StoreDword(p + 12, jobTimeout);
    StoreDword(p + 16, waitTimeout);
    StoreWord(p + 20, languageIndex);
    std::memcpy(p + 22, reserved, sizeof reserved);
    StoreWord(p + 40, descriptionId);
    StoreWord(p + 42, installableCount);
    std::memcpy(p + 44, selections, sizeof selections);
}

// Returns a new block, or null when the pair number is out of range, the size value is missing,
// zero or above 16 MB, memory runs out or the data cannot be read. *size is set only on success.
BYTE* ReadPrinterDataValue(void* printer, DWORD* size, int pair)
{
    if (pair < 0 || pair > 2) return nullptr;
    DWORD bytes = 0;
    if (!ReadDword(printer, kSizeNames[pair], &bytes) || bytes == 0 || bytes > 0x1000000) return nullptr;
    auto* block = static_cast<BYTE*>(policy::Alloc(bytes));
    if (!block) return nullptr;
    DWORD type = 0, needed = 0;
    if (policy::GetPrinterData(printer, kDataNames[pair], &type, block, bytes, &needed) != ERROR_SUCCESS) {
        policy::Free(block);
        return nullptr;
    }
    // The stored data may be shorter than its size value claims, so the smaller count is reported;
    // the rest of the block is uninitialised.
    if (size) *size = needed < bytes ? needed : bytes;
    return block;
}

void FreePrinterDataValue(void* block) { policy::Free(block); }

// Returns a private copy that starts at the first entry, or null when the table is missing or
// malformed. The checks here are what let NextTrayFormEntry walk the entries without knowing where
// they end.
const BYTE* ReadTrayFormTable(void* printer)
{
    DWORD size = 0;
    BYTE* block = ReadPrinterDataValue(printer, &size, kPairTrayForm);
    if (!block) return nullptr;
    // The table must say its own size, and its last entry must end inside it:
    // an even size ending in the empty tray name.
    bool ok = size >= 2 && LoadWord(block) == size && size % 2 == 0;
    if (ok) {
        ok = false;
        const BYTE* p = block + 2;
        const BYTE* end = block + size;
        // An entry is three zero-terminated strings (tray, form, printer form) and a flag WORD.
        // With the names A, B and C, one entry takes 4 + 4 + 4 + 2 = 14 bytes; the size WORD and
        // the closing empty tray name bring the table to 18.
        for (;;) {
            if (end - p < 2) break;
            if (LoadWord(p) == 0) {
                ok = true;
                break;
            }
            int strings = 0;
            while (strings < 3 && end - p >= 2) {
                if (LoadWord(p) == 0) ++strings;
                p += 2;
            }
            // Fewer than three strings, or no room for the flag, means the entry is cut off and
            // the table is refused.
            if (strings < 3 || end - p < 2) break;
            p += 2;  // the flag
        }
        if (size == 2) ok = true;  // no entries at all
    }
    // A table of no entries may omit the empty tray name; a zero WORD kept
    // past the end gives every table its terminator.
    BYTE* table = ok ? static_cast<BYTE*>(policy::Alloc(size + 2)) : nullptr;
    if (table) {
        std::memcpy(table, block, size);
        StoreWord(table + size, 0);
    }
    policy::Free(block);
    // The pointer skips the size WORD, so it is not the start of the allocation and must go back
    // through FreeTrayFormTable.
    return table ? table + 2 : nullptr;
}

void FreeTrayFormTable(const BYTE* entries)
{
    // Steps back over the size WORD to the address that Alloc returned.
    if (entries) policy::Free(const_cast<BYTE*>(entries - 2));
}

// Returns the position after the entry, or p itself at the closing empty tray name, with the
// outputs untouched; a caller sees the end by comparing the two. The strings point into the table
// and last no longer than it does.
const BYTE* NextTrayFormEntry(const BYTE* p, const WCHAR** tray, const WCHAR** form, const WCHAR** printerForm,
                              WORD* flag)
{
    // Captures p by reference, so each call leaves p at the start of the next string.
    auto text = [&](const WCHAR** out) {
        *out = reinterpret_cast<const WCHAR*>(p);
        while (LoadWord(p)) p += 2;
        p += 2;
    };
    if (LoadWord(p) == 0) return p;
    text(tray);
    text(form);
    text(printerForm);
    *flag = LoadWord(p);
    return p + 2;
}

PrinterDataRecord* BuildDefaultPrinterData(void* printer, const PrinterDescription* image)
{
    auto* r = static_cast<PrinterDataRecord*>(policy::Alloc(sizeof(PrinterDataRecord)));
    if (!r) return nullptr;
    // Alloc does not clear memory, and flags, the reserved bytes and unused selections must start
    // at zero.
    std::memset(r, 0, sizeof *r);
    DescView v(image);
    DescriptionHeader h = v.Header();
    r->version = kPrinterDataVersion;
    r->size = kPrinterDataSize;
    // The first VMOption option supplies the memory size until the printer's own FreeMem value, if
    // present, replaces it below.
    DWORD first = FirstFeatureOption(v, v.KindFeature(kKindVMOption));
    r->memory = first ? v.Option(first).extra[0] : 0;
    r->jobTimeout = h.suggestedJobTimeout;
    r->waitTimeout = h.suggestedWaitTimeout;
    r->languageIndex = 11;
    r->descriptionId = h.descriptionId;
    r->installableCount = WORD(ResolveInstallableDefaults(image, r->selections));
    DWORD value = 0;
    if (ReadDword(printer, u"FreeMem", &value)) {
        // FreeMem counts units of 1024 bytes. 0x3FFFFF still fits as 0xFFFFFC00, while one more
        // would overflow to 0, so larger values become 0xFFFFFFFF. The floor is 100 units: a value
        // of 50 gives 51200 and is raised to 102400.
        DWORD bytes = value > 0x3FFFFF ? 0xFFFFFFFF : value * 1024;
        r->memory = bytes < 102400 ? 102400 : bytes;
    }
    if (ReadDword(printer, u"PrinterHT", &value) && value) r->flags |= kPdPrinterHT;
    return r;
}

// Returns the stored record, or a default one when none fits; null means that memory ran out. The
// caller frees it with FreePrinterDataRecord.
PrinterDataRecord* GetPrinterDataRecord(void* printer, const PrinterDescription* image)
{
    DWORD size = 0;
    BYTE* block = ReadPrinterDataValue(printer, &size, kPairPrinterData);
    // Only the 108-byte record of our version is taken; anything else is as absent.
    if (!block || size != kPrinterDataSize || LoadWord(block) != kPrinterDataVersion ||
        LoadWord(block + 2) != kPrinterDataSize) {
        policy::Free(block);
        return BuildDefaultPrinterData(printer, image);
    }
    auto* r = static_cast<PrinterDataRecord*>(policy::Alloc(sizeof(PrinterDataRecord)));
    if (r) r->Read(block);
    policy::Free(block);
    if (!r) return nullptr;
    DescView v(image);
    WORD id = v.Header().descriptionId;
    // Selections are option positions within one description, so those saved under another id mean
    // nothing here. They are cleared and resolved again, while the memory, timeouts and flags are
    // kept.
    if (r->descriptionId != id) {
        r->descriptionId = id;
        std::memset(r->selections, 0, sizeof r->selections);
        r->installableCount = WORD(ResolveInstallableDefaults(image, r->selections));
    }
    return r;
}

void FreePrinterDataRecord(PrinterDataRecord* record) { policy::Free(record); }

bool ReadDeviceHalftoneInfo(void* printer, BYTE* out)
{
    DWORD type = 0, needed = 0;
    // With one spare byte, a value one byte too long can be read whole and is then refused by its
    // length.
    BYTE buf[kDeviceHalftoneInfoSize + 1];
    if (policy::GetPrinterData(printer, u"CurDevHTInfo", &type, buf, sizeof buf, &needed) != ERROR_SUCCESS ||
        needed != kDeviceHalftoneInfoSize)
        return false;
    std::memcpy(out, buf, kDeviceHalftoneInfoSize);
    return true;
}

// Takes 12 bytes of leading fields and 30 LONGs of 4 bytes, 132 in total; Write mirrors the same
// offsets.
void DeviceHalftoneInfo::Read(const BYTE* p)
{
    flags = LoadDword(p);
    patternSize = LoadDword(p + 4);
    pelsPerInch = LoadDword(p + 8);
    for (int i = 0; i < 30; ++i) colorInfo[i] = LONG(LoadDword(p + 12 + 4 * i));
}

void DeviceHalftoneInfo::Write(BYTE* p) const
{
    StoreDword(p, flags);
    StoreDword(p + 4, patternSize);
    StoreDword(p + 8, pelsPerInch);
    for (int i = 0; i < 30; ++i) StoreDword(p + 12 + 4 * i, DWORD(colorInfo[i]));
}

bool ReadDeviceHalftoneInfo(void* printer, DeviceHalftoneInfo* out)
{
    BYTE raw[kDeviceHalftoneInfoSize];
    if (!ReadDeviceHalftoneInfo(printer, raw)) return false;
    out->Read(raw);
    return true;
}

}  // namespace quorvel::driver::description
