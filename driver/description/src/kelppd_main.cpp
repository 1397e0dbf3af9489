// kelppd: the description library from the command line.
//   kelppd --dump FILE            the parsed description as text
//   kelppd --dump --via-bpd FILE  the same, read from FILE's cache file
//   kelppd --crc FILE             the description id
//   kelppd --write-bpd FILE       writes the cache file beside FILE
//   kelppd --default-devmode FILE the default devmode's 772 bytes on stdout
//   kelppd --edit-devmode IN OUT NAME=VALUE...
//                                 a copy of a devmode file with fields set: public
//                                 ones by their dm names, private ones by their
//                                 offset names (Flags, MultiplePage, ...)
// Exit 0 done; 1 a file that cannot be read or is no description or devmode, an
// output that cannot be written; 2 the cache file missing or not current; 64 usage.
#include <quorvel/driver/description/cache.h>
#include <quorvel/core/codepage.h>
#include <quorvel/core/wholefile.h>
#include <quorvel/driver/description/devmode.h>
#include <quorvel/driver/description/dump.h>
#include <quorvel/driver/description/reader.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quorvel::driver::description;

namespace {

// Decodes the command line's UTF-8 by hand into the UTF-16 name that the parser and the cache
// functions take. A sequence cut short ends at the first byte that is no continuation byte, so the
// loop cannot step over the terminating zero.
std::u16string Wide(const char* s)
{
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        char32_t c = *p++;
        // The lead byte tells how many continuation bytes follow, and the mask strips its length
        // bits: 0x1F, 0x0F or 0x07 for one, two or three. C3 A9 gives 3 from the lead byte, then 3
        // << 6 | 0x29, which is U+00E9.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        for (; more && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
        // Code points above the basic plane need a surrogate pair. U+1F600 less 0x10000 is 0xF600;
        // its upper ten bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string Narrow(const WCHAR* s) { return quorvel::codepage::Utf16ToUtf8(s); }

// A whole file through the platform's reader; false with "PATH: CAUSE" said.
bool ReadFile(const char* path, std::vector<BYTE>& data)
{
    std::string error;
    auto bytes = quorvel::file::ReadHostFile(path, &error);
    if (!bytes) {
        std::fprintf(stderr, "kelppd: cannot read %s\n", error.c_str());
        return false;
    }
    // An empty file is no failure here. Parse has its own message for it, and the --via-bpd path
    // tests for it before it looks at the cache.
    data.assign(bytes->begin(), bytes->end());
    return true;
}

// An output whole through the platform's writer, the old file kept when it cannot be written.
bool WriteFile(const std::string& path, const BYTE* data, size_t size)
{
    std::string error;
    if (quorvel::file::WriteHostFile(path, std::string_view(reinterpret_cast<const char*>(data), size), &error))
        return true;
    std::fprintf(stderr, "kelppd: cannot write %s\n", error.c_str());
    return false;
}

// Text on standard output in pieces smaller than stdio's buffer: the last stays buffered, so
// the final flush meets a failed write and says why.
void Print(const BYTE* data, size_t size)
{
    constexpr size_t kPiece = 1024;
    for (size_t at = 0; at < size; at += kPiece) std::fwrite(data + at, 1, std::min(kPiece, size - at), stdout);
}

// The reason comes from the result the last parse left behind, so call this before another parse
// replaces it. The byte count serves only to tell an empty file from one with no statement in it.
const char* ParseFailure(size_t bytes)
{
    switch (LastParseResult()) {
        case kResultNoMemory: return "out of memory or a keyword or option longer than 40 bytes";
        case kResultTooLarge:
            return "more than 64 UI or 64 installable features, or more than 254 options in one feature";
        case kResultNotDescription:
            return bytes ? "not a printer description: no statement of one in it"
                         : "an empty file is no printer description";
        default: return "cannot read the file";
    }
}

// The file's bytes parsed, packed and resolved; none with the reason said.
PrinterDescription* Parse(const char* file, const std::u16string& name)
{
    std::vector<BYTE> data;
    if (!ReadFile(file, data)) return nullptr;
    PrinterDescription* image =
        BuildPrinterDescription(ParsePrinterDescriptionFile(name.c_str(), data.data(), data.size()));
    // Packing leaves the image unresolved, so it has to pass this step before anyone reads it. An
    // image that fails is freed and nulled, which gives the caller one form of failure; an image
    // that is returned belongs to the caller, who ends it with FreePrinterDescription.
    if (image && !FixupDescriptionImage(image, DescView(image).size)) {
        FreePrinterDescription(image);
        image = nullptr;
    }
    if (!image) std::fprintf(stderr, "kelppd: %s: %s\n", file, ParseFailure(data.size()));
    return image;
}

// Writes to the error stream, since standard output may be carrying a dump or raw devmode bytes,
// and hands back the exit code so that callers can return the call itself.
int Usage()
{
    std::fprintf(stderr,
                 "usage: kelppd --dump [--via-bpd] FILE | --crc FILE | --write-bpd FILE | --default-devmode FILE\n"
                 "       kelppd --edit-devmode IN OUT NAME=VALUE...\n");
    return 64;
}

// ---- Devmode fields ---------------------------------------------------------

enum class FieldKind { Unsigned, Signed, Wide, Ansi, Bytes };

// One row says where a field lies and how SetField turns text into its bytes. Public offsets count
// from the start of the devmode, private ones from wherever its dmSize says the public part ends.
struct Field {
    const char* name;
    bool inPrivate;  // offset from the private part (which starts at dmSize)
    DWORD offset;
    DWORD width;  // bytes; characters for Wide
    FieldKind kind;
};

using K = FieldKind;
// Names are matched exactly, so case and the dm prefix matter: dmMediaType is the public field and
// MediaType the private one. Row order has no effect as long as names stay unique. The width must
// agree with the layout, because it sets the number range, the text limit and the bytes cleared.
constexpr Field kFields[] = {
    {"dmDeviceName", false, kDmDeviceName, 32, K::Wide},
    {"dmSpecVersion", false, kDmSpecVersion, 2, K::Unsigned},
    {"dmDriverVersion", false, kDmDriverVersion, 2, K::Unsigned},
    {"dmSize", false, kDmSize, 2, K::Unsigned},
    {"dmDriverExtra", false, kDmDriverExtra, 2, K::Unsigned},
    {"dmFields", false, kDmFields, 4, K::Unsigned},
    {"dmOrientation", false, kDmOrientation, 2, K::Signed},
    {"dmPaperSize", false, kDmPaperSize, 2, K::Signed},
    {"dmPaperLength", false, kDmPaperLength, 2, K::Signed},
    {"dmPaperWidth", false, kDmPaperWidth, 2, K::Signed},
    {"dmScale", false, kDmScale, 2, K::Signed},
    {"dmCopies", false, kDmCopies, 2, K::Signed},
    {"dmDefaultSource", false, kDmDefaultSource, 2, K::Signed},
    {"dmPrintQuality", false, kDmPrintQuality, 2, K::Signed},
    {"dmColor", false, kDmColor, 2, K::Signed},
    {"dmDuplex", false, kDmDuplex, 2, K::Signed},
    {"dmYResolution", false, kDmYResolution, 2, K::Signed},
    {"dmTTOption", false, kDmTTOption, 2, K::Signed},
    {"dmCollate", false, kDmCollate, 2, K::Signed},
    {"dmFormName", false, kDmFormName, 32, K::Wide},
    {"dmLogPixels", false, 166, 2, K::Unsigned},
    {"dmBitsPerPel", false, 168, 4, K::Unsigned},
    {"dmPelsWidth", false, 172, 4, K::Unsigned},
    {"dmPelsHeight", false, 176, 4, K::Unsigned},
    {"dmDisplayFlags", false, 180, 4, K::Unsigned},
    {"dmDisplayFrequency", false, 184, 4, K::Unsigned},
    {"dmICMMethod", false, 188, 4, K::Unsigned},
    {"dmICMIntent", false, 192, 4, K::Unsigned},
    {"dmMediaType", false, 196, 4, K::Unsigned},
    {"dmDitherType", false, 200, 4, K::Unsigned},
    {"dmReserved1", false, 204, 4, K::Unsigned},
    {"dmReserved2", false, 208, 4, K::Unsigned},
    {"dmPanningWidth", false, 212, 4, K::Unsigned},
    {"dmPanningHeight", false, 216, 4, K::Unsigned},
    {"SizeWord", true, kPrivSizeWord, 2, K::Unsigned},
    {"Signature", true, kPrivSignature, 4, K::Unsigned},
    {"Flags", true, kPrivFlags, 4, K::Unsigned},
    {"ColorAdjustment", true, kPrivColorAdjustment, 24, K::Bytes},
    {"DescriptionId", true, kPrivDescriptionId, 2, K::Unsigned},
    {"FeatureCount", true, kPrivFeatureCount, 2, K::Unsigned},
    {"Selections", true, kPrivSelections, 64, K::Bytes},
    {"SleepTime", true, kPrivSleepTime, 2, K::Unsigned},
    {"MultiplePage", true, kPrivMultiplePage, 2, K::Unsigned},
    {"TonerSave", true, kPrivTonerSave, 2, K::Unsigned},
    {"MediaType", true, kPrivMediaType, 2, K::Unsigned},
    {"Ztq", true, kPrivZtq, 2, K::Unsigned},
    {"PageProtect", true, kPrivPageProtect, 2, K::Unsigned},
    {"ErrorPrint", true, kPrivErrorPrint, 2, K::Unsigned},
    {"Caps", true, kPrivCaps, 2, K::Unsigned},
    {"1200Default", true, kPriv1200Default, 2, K::Unsigned},
    {"1200Substitute", true, kPriv1200Substitute, 2, K::Unsigned},
    {"LanguageMask", true, kPrivLanguageMask, 4, K::Unsigned},
    {"GraphicsMode", true, kPrivGraphicsMode, 2, K::Unsigned},
    {"MacroFlags", true, kPrivMacroFlags, 1, K::Unsigned},
    {"MacroId", true, kPrivMacroId, 4, K::Unsigned},
    {"MacroPage", true, kPrivMacroPage, 1, K::Unsigned},
    {"CollateEnabled", true, kPrivCollateEnabled, 4, K::Unsigned},
    {"ShowBias", true, kPrivShowBias, 1, K::Unsigned},
    {"Bias", true, kPrivBias, 1, K::Unsigned},
    {"PrintCardList", true, kPrivPrintCardList, 1, K::Unsigned},
    {"DefaultBias", true, kPrivDefaultBias, 1, K::Unsigned},
    {"ScaleCopy", true, kPrivScaleCopy, 2, K::Unsigned},
    {"CustomUnit", true, kPrivCustomUnit, 2, K::Unsigned},
    {"CustomWidth", true, kPrivCustomWidth, 2, K::Unsigned},
    {"CustomLength", true, kPrivCustomLength, 2, K::Unsigned},
    {"CustomName", true, kPrivCustomName, kCustomNameChars, K::Wide},
    {"ManualDuplexFlags", true, kPrivManualDuplexFlags, 1, K::Unsigned},
    {"QuickPrint", true, kPrivQuickPrint, 1, K::Unsigned},
    {"CompMode", true, kPrivCompMode, 2, K::Unsigned},
    {"HelperName", true, kPrivHelperName, 32, K::Wide},
    {"HelperBlock", true, kPrivHelperBlock, 2, K::Unsigned},
    {"ManualDuplex", true, kPrivManualDuplex, 2, K::Unsigned},
    {"BindingOffset", true, kPrivBindingOffset, 2, K::Unsigned},
    {"PagesPerSheet", true, kPrivPagesPerSheet, 4, K::Signed},
    {"NoMakerProcessor", true, kPrivNoMakerProcessor, 1, K::Unsigned},
    {"HelperCollate", true, kPrivHelperCollate, 1, K::Unsigned},
    {"HelperCopies", true, kPrivHelperCopies, 1, K::Unsigned},
    {"HelperNeeded", true, kPrivHelperNeeded, 1, K::Unsigned},
    {"Rotation", true, kPrivRotation, 2, K::Unsigned},
    {"WatermarkOn", true, kPrivWatermarkOn, 4, K::Unsigned},
    {"WatermarkText", true, kPrivWatermarkText, 32, K::Ansi},
    {"WatermarkFont", true, kPrivWatermarkFont, 92, K::Bytes},
    {"WatermarkDarkness", true, kPrivWatermarkDarkness, 4, K::Unsigned},
    {"WatermarkX", true, kPrivWatermarkX, 4, K::Signed},
    {"WatermarkY", true, kPrivWatermarkY, 4, K::Signed},
    {"WatermarkRop", true, kPrivWatermarkRop, 4, K::Unsigned},
    {"WatermarkOutline", true, kPrivWatermarkOutline, 1, K::Unsigned},
    {"WatermarkScale", true, kPrivWatermarkScale, 2, K::Unsigned},
    {"WatermarkFirstPage", true, kPrivWatermarkFirstPage, 4, K::Unsigned},
    {"BorderLine", true, kPrivBorderLine, 1, K::Unsigned},
    {"Caps12", true, kPrivCaps12, 1, K::Unsigned},
};

// The result points into the static table, so it stays valid for the whole run and must not be
// freed.
const Field* FindField(const std::string& name)
{
    for (const Field& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

// A whole number in decimal or 0x hexadecimal, in the range of its width.
bool ParseNumber(const std::string& text, const Field& f, unsigned long long* out)
{
    if (text.empty()) return false;
    const bool negative = text[0] == '-';
    // A minus sign is accepted for Signed fields alone; dmCopies=-1 can be stored, while
    // dmFields=-1 is refused.
    if (negative && f.kind != K::Signed) return false;
    const std::string digits = negative ? text.substr(1) : text;
    // strtoull would itself skip blanks and accept a sign, so the first character is checked here.
    // That refuses " 5", "+5" and "--5" before the conversion sees them.
    if (digits.empty() || !(digits[0] >= '0' && digits[0] <= '9')) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // make a good number fail. The end pointer then refuses trailing text such as "12x".
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
    if (errno || *end) return false;
    const unsigned bits = 8 * f.width;
    // Two bytes give a top of 65535. The test for 64 bits is there because shifting a 64-bit value
    // by its full width is undefined.
    const unsigned long long top = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    if (negative) {
        // A two-byte field goes down to -32768, so a magnitude of 32769 is refused. Negation is
        // done in unsigned arithmetic and cut to the width: -1 becomes 0xFFFF.
        if (v > (1ull << (bits - 1))) return false;
        *out = (~v + 1) & top;
        return true;
    }
    // The limit for a value without a minus is the full unsigned range, for Signed fields too;
    // 65535 in a two-byte one stores the same bytes as -1.
    if (v > top) return false;
    *out = v;
    return true;
}

// Sets one NAME=VALUE in the devmode's bytes; a message when it cannot.
std::string SetField(std::vector<BYTE>& dm, const std::string& assignment)
{
    // The split is at the first equals sign, so a text value may contain more of them:
    // WatermarkText=a=b stores "a=b".
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) return "not NAME=VALUE: " + assignment;
    const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    const Field* f = FindField(name);
    if (!f) return "no devmode field " + name;
    // The private part is located from the devmode's own dmSize, read afresh for every assignment.
    // NotADevmode must have accepted the bytes first, or this read could fall outside them.
    const DWORD base = f->inPrivate ? LoadWord(dm.data() + kDmSize) : 0;
    const DWORD bytes = f->kind == K::Wide ? 2 * f->width : f->width;
    // A public field ends within the public part, a private one within the devmode.
    const size_t end = f->inPrivate ? dm.size() : LoadWord(dm.data() + kDmSize);
    // The sum is made in size_t, and the whole field has to fit, not just its start. A
    // 32-character Wide field counts as 64 bytes, so it needs all 64 before the limit.
    if (size_t(base) + f->offset + bytes > end) return name + " lies past the end of the devmode";
    BYTE* at = dm.data() + base + f->offset;
    switch (f->kind) {
        case K::Unsigned:
        case K::Signed: {
            unsigned long long v = 0;
            if (!ParseNumber(value, *f, &v)) return "not a value for " + name + ": " + value;
            // Bytes go out lowest first whatever the host's own order: 0x1234 in a two-byte field
            // is stored as 34 12.
            for (DWORD i = 0; i < f->width; ++i) at[i] = BYTE(v >> (8 * i));
            break;
        }
        case K::Wide: {
            // Stored as the UTF-16 of the text: bytes that are no UTF-8 have no characters to store.
            const std::u16string w = quorvel::codepage::Utf8ToUtf16(value);
            if (quorvel::codepage::Utf16ToUtf8(w) != value) return name + " is not valid UTF-8";
            // One place is kept for the terminating zero, so a field of 32 takes 31. The count is
            // in UTF-16 units, and a character outside the basic plane uses two of them.
            if (w.size() >= f->width) return name + " holds at most " + std::to_string(f->width - 1) + " characters";
            // Clearing the whole field first supplies the terminator and removes the tail of a
            // longer text that stood there before.
            std::memset(at, 0, bytes);
            for (size_t i = 0; i < w.size(); ++i) StoreWord(at + 2 * i, w[i]);
            break;
        }
        case K::Ansi:
            // The limit is in bytes, because the argument is copied as it came, without
            // conversion. A field of 32 holds 31 bytes and its zero.
            if (value.size() >= f->width) return name + " holds at most " + std::to_string(f->width - 1) + " bytes";
            std::memset(at, 0, bytes);
            std::memcpy(at, value.data(), value.size());
            break;
        case K::Bytes: {
            // Two digits make a byte, so an odd count is refused. A shorter value is allowed and
            // the rest becomes zero: 0A0B in the 24-byte ColorAdjustment gives 0A, 0B and 22
            // zeros.
            if (value.size() % 2 || value.size() / 2 > f->width)
                return name + " takes up to " + std::to_string(f->width) + " hex bytes";
            std::memset(at, 0, bytes);
            for (size_t i = 0; i < value.size(); i += 2) {
                auto nibble = [](char c) {
                    return c >= '0' && c <= '9'   ? c - '0'
                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
                };
                const int hi = nibble(value[i]), lo = nibble(value[i + 1]);
                // A bad digit may be met after part of the field has been overwritten. That does
                // no harm to the output, since EditDevmode drops the buffer on any message.
                if (hi < 0 || lo < 0) return name + " takes hex bytes";
                at[i / 2] = BYTE(hi << 4 | lo);
            }
            break;
        }
    }
    return {};
}

// Why the bytes are no devmode, or nothing: a devmode file is one devmode, its dmSize and
// dmDriverExtra making its length.
std::string NotADevmode(const std::vector<BYTE>& dm)
{
    const std::string bytes = std::to_string(dm.size()) + " bytes";
    // The minimum covers the header up to and including dmFields, which puts dmSize and
    // dmDriverExtra inside the buffer before they are read below.
    if (dm.size() < kDmFields + 4) return "too short for a devmode (" + bytes + ")";
    const DWORD size = LoadWord(dm.data() + kDmSize), extra = LoadWord(dm.data() + kDmDriverExtra);
    // The two lengths must add up to exactly the file: 220 and 552 make 772 bytes, and one byte
    // more or less is refused. SetField relies on this when it finds the private part.
    if (size < kDmFields + 4 || size_t(size) + extra != dm.size())
        return "not a devmode: its dmSize " + std::to_string(size) + " and dmDriverExtra " + std::to_string(extra) +
               " do not make its " + bytes;
    return {};
}

// The edits are made in memory and written once, after the last has succeeded, so a refused
// assignment leaves OUT untouched and IN and OUT may be the same file.
int EditDevmode(int argc, char** argv)
{
    if (argc < 4) return Usage();
    std::vector<BYTE> dm;
    if (!ReadFile(argv[2], dm)) return 1;
    if (const std::string why = NotADevmode(dm); !why.empty()) {
        std::fprintf(stderr, "kelppd: %s: %s\n", argv[2], why.c_str());
        return 1;
    }
    // Assignments start at the fifth argument and apply from left to right, so a later one for the
    // same field wins. With none given, OUT is a checked copy of IN.
    for (int i = 4; i < argc; ++i) {
        const std::string why = SetField(dm, argv[i]);
        if (!why.empty()) {
            std::fprintf(stderr, "kelppd: %s\n", why.c_str());
            return 1;
        }
    }
    return WriteFile(argv[3], dm.data(), dm.size()) ? 0 : 1;
}

// The command line's work; main checks standard output after it.
int Run(int argc, char** argv)
{
    // Taken before the option loop because that loop accepts a single plain argument, whereas this
    // mode needs IN, OUT and a list of assignments.
    if (argc >= 2 && std::strcmp(argv[1], "--edit-devmode") == 0) return EditDevmode(argc, argv);
    bool dump = false, viaBpd = false, crc = false, writeBpd = false, devmode = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dump")
            dump = true;
        else if (a == "--via-bpd")
            viaBpd = true;
        else if (a == "--crc")
            crc = true;
        else if (a == "--write-bpd")
            writeBpd = true;
        else if (a == "--default-devmode")
            devmode = true;
        else if (!a.empty() && a[0] == '-')
            return Usage();
        else if (!file)
            file = argv[i];
        else
            return Usage();
    }
    // Exactly one job may be asked for. --via-bpd alone or together with --dump counts as one,
    // while --dump with --crc adds up to two and ends in the usage text.
    if (!file || int(dump || viaBpd) + int(crc) + int(writeBpd) + int(devmode) != 1) return Usage();
    std::u16string name = Wide(file);

    if (crc) {
        // The id of whatever bytes the file holds.
        std::vector<BYTE> data;
        if (!ReadFile(file, data)) return 1;
        std::printf("%04x\n", DescriptionCrc(data.data(), data.size()));
        return 0;
    }

    PrinterDescription* image = nullptr;
    if (viaBpd) {
        // The description itself is read even though the dump comes from the cache: its checksum
        // is what decides whether the cache is current.
        std::vector<BYTE> data;
        if (!ReadFile(file, data)) return 1;
        if (data.empty()) {
            std::fprintf(stderr, "kelppd: %s: an empty file is no printer description\n", file);
            return 1;
        }
        DWORD bytes = 0;
        BYTE* copy = ReadBpdFile(name.c_str(), &bytes);
        // The file name and the checksum of the present bytes must both suit the cached image. On
        // refusal the buffer is released here; once accepted it is owned like a parsed image and
        // freed at the end of Run.
        if (!copy || !AcceptCacheImage(copy, bytes, name.c_str(), DescriptionCrc(data.data(), data.size()))) {
            FreePrinterDescription(reinterpret_cast<PrinterDescription*>(copy));
            std::fprintf(stderr, "kelppd: the cache file of %s is missing or not current\n", file);
            return 2;
        }
        image = reinterpret_cast<PrinterDescription*>(copy);
    } else {
        image = Parse(file, name);
        if (!image) return 1;
    }

    // From here on failures set rc and do not return, so that the one release of the image below
    // is reached on every path.
    int rc = 0;
    if (dump || viaBpd) {
        std::string text = DumpDescription(image);
        Print(reinterpret_cast<const BYTE*>(text.data()), text.size());
    } else if (writeBpd) {
        // The cache holds the image as packed: kind slots empty.
        DescView v(image);
        // The slots are cleared in a copy, because Parse has resolved the live image and it has to
        // stay usable until it is freed.
        std::vector<BYTE> bytes(v.base, v.base + v.size);
        std::memset(bytes.data() + 248, 0, 4 * kKindCount);
        WCHAR cacheName[kBpdNameChars];
        if (!MakeBpdFileName(cacheName, name.c_str())) {
            std::fprintf(stderr, "kelppd: %s: no name for its cache file\n", file);
            rc = 1;
        } else if (!WriteFile(Narrow(cacheName), bytes.data(), bytes.size())) {
            rc = 1;
        }
    } else if (devmode) {
        // The devmode is built as a structure and then serialized into a buffer of the fixed file
        // size, so the structure's own padding and layout do not reach the output.
        DriverDevmode dm;
        SetDefaultDevmode(&dm, nullptr, image, false, nullptr);
        BYTE raw[kDriverDevmodeSize];
        WriteDevmode(raw, dm);
        Print(raw, sizeof raw);
    }
    FreePrinterDescription(image);
    return rc;
}

}  // namespace

// Run is evaluated first as an argument, so all output has been produced by the time standard
// output is finished and the exit code settled.
int main(int argc, char** argv) { return quorvel::file::FinishStandardOutput("kelppd", Run(argc, argv)); }
