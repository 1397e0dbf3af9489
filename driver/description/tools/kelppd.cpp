// kelppd: the description library from the command line.
//   kelppd --dump FILE            the parsed description as text
//   kelppd --dump --via-bpd FILE  the same, read from FILE's cache file
//   kelppd --crc FILE             the description id
//   kelppd --write-bpd FILE       writes the cache file beside FILE
//   kelppd --default-devmode FILE the default devmode's 772 bytes on stdout
#include <quorvel/description/cache.h>
#include <quorvel/core/codepage.h>
#include <quorvel/description/devmode.h>
#include <quorvel/description/dump.h>
#include <quorvel/description/reader.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quorvel::desc;

namespace {

// Runs one task per call on a printer description: print it, print its id, write its cache file or
// write its default devmode. The id needs only the file's raw bytes. The other tasks work on an
// image, which comes either from parsing the file or from a cache file whose id matches the file's
// current bytes, and main frees it at the end. The exit code is 64 for wrong usage, 2 for a
// missing or outdated cache and 1 for other failures.
std::u16string Wide(const char* s)
{
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        char32_t c = *p++;
        // The lead byte tells how many bytes follow: 0xE2 gives 2. The mask on the next line then
        // keeps its payload bits, 0x0F for that case.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        // The loop ends early at a byte that is not a continuation byte. The terminating zero is
        // such a byte, so a sequence cut short does not run past the end of the string.
        for (; more && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            // Code points above 0xFFFF need two units: U+1F600 leaves 0xF600 after the
            // subtraction, which splits into 0xD83D and 0xDE00.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string Narrow(const WCHAR* s) { return quorvel::codepage::Utf16ToUtf8(s); }

// Appends to data without clearing it first. After a read error the bytes already read stay there,
// so the contents count only when the result is true.
bool ReadFile(const char* path, std::vector<BYTE>& data)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    BYTE buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before the stream is closed.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Temporary file and rename, so a good cache file is never half overwritten.
bool WriteFileAtomic(const std::string& path, const BYTE* data, size_t size)
{
    // The temporary file lies beside the target, so the rename stays within one directory, and the
    // process id keeps two running copies from sharing a name.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write counts as a failure. The data is synced before the rename, so the final name
    // is not given to contents still waiting to be written.
    bool ok = ::write(fd, data, size) == ssize_t(size) && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when the write
    // has failed.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// Reads the result of the latest parse, so call it before another parse runs.
const char* ParseFailure()
{
    switch (LastParseResult()) {
        case kResultNoMemory: return "out of memory or a keyword or option longer than 40 bytes";
        case kResultTooLarge:
            return "more than 64 UI or 64 installable features, or more than 254 options in one feature";
        default: return "cannot read the file";
    }
}

PrinterDescription* Parse(const std::u16string& name)
{
    PrinterDescription* image = BuildPrinterDescription(ParsePrinterDescription(name.c_str()));
    // The fixup works on the image in place; an image it rejects is freed here, so callers get
    // either a usable image or null.
    if (image && !FixupDescriptionImage(image, DescView(image).size)) {
        FreePrinterDescription(image);
        return nullptr;
    }
    return image;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: kelppd --dump [--via-bpd] FILE | --crc FILE | --write-bpd FILE | --default-devmode FILE\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv)
{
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
    // --dump and --via-bpd count as one task, so --via-bpd alone also prints the dump. No task, or
    // two different ones, gives the usage text.
    if (!file || int(dump || viaBpd) + int(crc) + int(writeBpd) + int(devmode) != 1) return Usage();
    std::u16string name = Wide(file);

    if (crc) {
        std::vector<BYTE> data;
        if (!ReadFile(file, data)) {
            std::fprintf(stderr, "kelppd: cannot read %s\n", file);
            return 1;
        }
        std::printf("%04x\n", DescriptionCrc(data.data(), data.size()));
        return 0;
    }

    PrinterDescription* image = nullptr;
    if (viaBpd) {
        std::vector<BYTE> data;
        DWORD bytes = 0;
        // The description itself is read as well, because the cache is accepted only against the
        // id of the file's present bytes.
        BYTE* copy = ReadFile(file, data) ? ReadBpdFile(name.c_str(), &bytes) : nullptr;
        if (!copy || !AcceptCacheImage(copy, bytes, name.c_str(), DescriptionCrc(data.data(), data.size()))) {
            FreePrinterDescription(reinterpret_cast<PrinterDescription*>(copy));
            std::fprintf(stderr, "kelppd: the cache file of %s is missing or not current\n", file);
            return 2;
        }
        image = reinterpret_cast<PrinterDescription*>(copy);
    } else {
        image = Parse(name);
        if (!image) {
            std::fprintf(stderr, "kelppd: %s: %s\n", file, ParseFailure());
            return 1;
        }
    }

    int rc = 0;
    if (dump || viaBpd) {
        std::string text = DumpDescription(image);
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else if (writeBpd) {
        // The cache holds the image as packed: kind slots empty.
        DescView v(image);
        // The slots are cleared in a copy, which leaves the image in use unchanged.
        std::vector<BYTE> bytes(v.base, v.base + v.size);
        std::memset(bytes.data() + 248, 0, 4 * kKindCount);
        WCHAR cacheName[kBpdNameChars];
        // The order matters: cacheName is filled by the first call, and the write runs only if
        // that succeeded.
        if (!MakeBpdFileName(cacheName, name.c_str()) ||
            !WriteFileAtomic(Narrow(cacheName), bytes.data(), bytes.size())) {
            std::fprintf(stderr, "kelppd: cannot write the cache file of %s\n", file);
            rc = 1;
        }
    } else if (devmode) {
        DriverDevmode dm;
        SetDefaultDevmode(&dm, nullptr, image, false, nullptr);
        BYTE raw[kDriverDevmodeSize];
        // The devmode is written out into a buffer of fixed size, so the output does not depend on
        // how the compiler lays out the struct.
        WriteDevmode(raw, dm);
        std::fwrite(raw, 1, sizeof raw, stdout);
    }
    FreePrinterDescription(image);
    return rc;
}
