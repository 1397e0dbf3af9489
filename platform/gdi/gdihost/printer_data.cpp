// gdihost printer-data: a printer's data values set, read or deleted as the
// driver finds them, a value with a size value beside it kept with that too.
#include "gdihost.h"

#include <quorvel/core/codepage.h>
#include <quorvel/core/hex.h>
#include <quorvel/spooler/printerdata/printerdata.h>

#include <cstring>
#include <iostream>

namespace quorvel::gdi::gdihost {

namespace {

using namespace quorvel::spooler::printerdata;

// Data values that come with a value holding their size.
const std::pair<const char16_t*, const char16_t*> kPairs[] = {
    {u"TTFontSubTable", u"TTFontSubTableSize"},
    {u"TrayFormTable", u"TrayFormSize"},
    {u"PrinterData", u"PrinterDataSize"},
};

// Compares with A to Z folded to lower case, so ttfontsubtable finds TTFontSubTableSize; other
// letters must match exactly. The result is the table's own spelling, or null for a name without a
// size value, which Set, Get and Delete take as nothing more to do.
const char16_t* SizeValueOf(const std::u16string& name)
{
    for (auto& [data, size] : kPairs) {
        std::u16string a = data, b = name;
        auto fold = [](std::u16string s) {
            for (auto& c : s)
                if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            return s;
        };
        if (fold(a) == fold(b)) return size;
    }
    return nullptr;
}

// Prints what the store holds, not what the command line gave, so after a set it shows the value
// as read back. The first call passes no buffer and learns the size, the second fetches the bytes.
void PrintValue(const Printer* p, const std::u16string& name)
{
    DWORD type = 0, needed = 0;
    const std::string n = quorvel::codepage::Utf16ToUtf8(name);
    if (GetPrinterDataValue(p, name.c_str(), &type, nullptr, 0, &needed) == ERROR_FILE_NOT_FOUND) {
        std::cout << n << ": absent\n";
        return;
    }
    std::vector<BYTE> data(needed);
    GetPrinterDataValue(p, name.c_str(), &type, data.data(), needed, &needed);
    // A dword of another length falls through to the binary branch, so memcpy reads four bytes
    // only where there are four.
    if (type == kTypeDword && needed == 4) {
        DWORD v;
        std::memcpy(&v, data.data(), 4);
        std::cout << n << ": dword " << v << "\n";
    } else if (type == kTypeSz) {
        std::u16string text;
        // Joins bytes low one first and stops at the first zero unit: 41 00 42 00 00 00 prints as
        // AB. The i + 1 bound leaves out an odd last byte.
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            const char16_t c = char16_t(data[i] | data[i + 1] << 8);
            if (!c) break;
            text += c;
        }
        std::cout << n << ": sz \"" << quorvel::codepage::Utf16ToUtf8(text) << "\"\n";
    } else {
        std::cout << n << ": binary " << data.size() << " bytes";
        // Rows of 32 bytes, the last cut to what remains: 70 bytes print as 32, 32 and 6.
        for (size_t i = 0; i < data.size(); i += 32)
            std::cout << "\n " << quorvel::HexString(data.data() + i, std::min<size_t>(32, data.size() - i));
        std::cout << "\n";
    }
}

// A value to set: its type and bytes from the type's word and the value (or @FILE's bytes).
int ReadValue(const std::string& kind, const std::string& value, DWORD* type, std::vector<BYTE>* bytes)
{
    std::optional<std::string> raw;
    std::string error;
    // The @ is looked at before the type, so it means a file for all three; a text that itself
    // begins with @ has to come from a file.
    if (!value.empty() && value[0] == '@') {
        raw = ReadFile(value.substr(1), &error);
        if (!raw) return Bad(error);
    }
    if (kind == "dword") {
        *type = kTypeDword;
        unsigned long long v = 0;
        if (raw) {
            if (raw->size() != 4)
                return Bad(value.substr(1) + ": a dword file holds 4 bytes, not " + std::to_string(raw->size()));
            bytes->assign(raw->begin(), raw->end());
        } else {
            // Number accepts 64 bits, so the range needs its own test: 4294967295 passes,
            // 4294967296 does not.
            if (!Number(value, &v) || v > 0xFFFFFFFFull) return Bad("not a dword: " + value);
            // Low byte first: 258 is 0x102 and becomes 02 01 00 00. The bytes are appended, so the
            // caller passes an empty vector.
            for (int i = 0; i < 4; ++i) bytes->push_back(BYTE(v >> (8 * i)));
        }
    } else if (kind == "sz") {
        *type = kTypeSz;
        // Each UTF-16 unit goes in low byte first and a zero unit closes the text, so A becomes 41
        // 00 00 00, four bytes with the terminator counted.
        for (char16_t c : quorvel::codepage::Utf8ToUtf16(raw ? *raw : value)) {
            bytes->push_back(BYTE(c));
            bytes->push_back(BYTE(c >> 8));
        }
        bytes->push_back(0);
        bytes->push_back(0);
    } else if (kind == "binary") {
        *type = kTypeBinary;
        if (raw) {
            bytes->assign(raw->begin(), raw->end());
        } else {
            // With an even length each substr below yields two characters. The 0x prefix makes
            // Number read them as hex: 1F gives 31, while 1G leaves a character over and is
            // refused.
            if (value.size() % 2) return Bad("binary values are hex bytes");
            for (size_t i = 0; i < value.size(); i += 2) {
                unsigned long long b;
                if (!Number("0x" + value.substr(i, 2), &b)) return Bad("binary values are hex bytes");
                bytes->push_back(BYTE(b));
            }
        }
    } else {
        return Bad("the type is dword, sz or binary");
    }
    return kOk;
}

int Set(Printer* p, const std::u16string& name, DWORD type, const std::vector<BYTE>& bytes)
{
    const char16_t* sizeName = SizeValueOf(name);
    DWORD r = SetPrinterDataValue(p, name.c_str(), type, bytes.data(), DWORD(bytes.size()));
    // The size follows only once the value is stored, so a refused value leaves the old size
    // alone. A TrayFormTable of 12 bytes sets TrayFormSize to 12.
    if (r == ERROR_SUCCESS && sizeName) {
        const DWORD size = DWORD(bytes.size());
        r = SetPrinterDataValue(p, sizeName, kTypeDword, reinterpret_cast<const BYTE*>(&size), 4);
    }
    if (r != ERROR_SUCCESS) {
        std::cout << "set failed, error " << r << "\n";
        return kFailed;
    }
    PrintValue(p, name);
    if (sizeName) PrintValue(p, sizeName);
    return kOk;
}

int Get(Printer* p, const std::u16string& name)
{
    const char16_t* sizeName = SizeValueOf(name);
    DWORD needed = 0;
    // This call only settles the exit code. PrintValue reports a missing value as absent without
    // returning anything, and a missing size value does not count as failure.
    const int rc =
        GetPrinterDataValue(p, name.c_str(), nullptr, nullptr, 0, &needed) == ERROR_FILE_NOT_FOUND ? kFailed : kOk;
    PrintValue(p, name);
    if (sizeName) PrintValue(p, sizeName);
    return rc;
}

int Delete(Printer* p, const std::u16string& name, const char* word)
{
    const char16_t* sizeName = SizeValueOf(name);
    DWORD r = DeletePrinterDataValue(p, name.c_str());
    // The result is dropped because the size value may not exist; the report and the exit code
    // speak for the named value alone.
    if (sizeName) DeletePrinterDataValue(p, sizeName);
    std::cout << word << (r == ERROR_SUCCESS ? ": deleted" : ": absent") << "\n";
    return r == ERROR_SUCCESS ? kOk : kFailed;
}

}  // namespace

int PrinterData(int argc, char** argv)
{
    // Program, subcommand, printer, verb and value name make five words, which is all get and
    // delete take; set adds a type and a value for seven.
    if (argc < 5) return Bad(kUsage);
    const std::u16string printerName = quorvel::codepage::Utf8ToUtf16(argv[2]);
    const std::string verb = argv[3];
    const std::u16string name = quorvel::codepage::Utf8ToUtf16(argv[4]);
    if (printerName.empty() || name.empty()) return Bad("the printer and the value need names");
    std::vector<BYTE> bytes;
    DWORD type = 0;
    if (verb == "set") {
        if (argc != 7) return Bad("set needs a type and a value\n" + std::string(kUsage));
        if (const int rc = ReadValue(argv[5], argv[6], &type, &bytes); rc != kOk) return rc;
    } else if ((verb != "get" && verb != "delete") || argc != 5) {
        return Bad(kUsage);
    }
    // Names, verb and value have been checked by now, so bad input ends before the printer's data
    // is opened.
    Printer* p = OpenPrinterData(printerName.c_str());
    if (!p) return Bad("cannot open the printer data of " + std::string(argv[2]));
    // The result is kept rather than returned, so that ClosePrinterData runs whichever verb was
    // used and however it ended.
    const int rc = verb == "set" ? Set(p, name, type, bytes) : verb == "get" ? Get(p, name) : Delete(p, name, argv[4]);
    ClosePrinterData(p);
    return rc;
}

}  // namespace quorvel::gdi::gdihost
