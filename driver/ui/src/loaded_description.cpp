// The user-side loader of a description with its cache file, and the one
// description the library keeps loaded for all its callers.
#include "loaded_description.h"

#include "printerdata_io.h"

#include <quorvel/core/codepage.h>
#include <quorvel/core/file.h>
#include <quorvel/driver/description/cache.h>
#include <quorvel/driver/description/reader.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvel::driver::ui {

using namespace description;

namespace {

constexpr DWORD kHeaderFileVersion = 196;
constexpr DWORD kKindSlots = 248;

// A wide host path as the file system's UTF-8.
std::string HostPath(const WCHAR* s) { return codepage::Utf16ToUtf8(s ? s : u""); }

bool ReadWholeFile(const std::string& path, std::vector<BYTE>* data)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 0x7FFFFFFF;
    if (ok) {
        data->resize(size_t(st.st_size) + 1);  // and a terminator for the text search
        size_t got = 0;
        while (got < size_t(st.st_size)) {
            ssize_t r = ::read(fd, data->data() + got, size_t(st.st_size) - got);
            if (r <= 0) break;
            got += size_t(r);
        }
        ok = got == size_t(st.st_size);
        data->resize(got + 1);
        data->back() = 0;
    }
    ::close(fd);
    return ok;
}

struct Cache {
    PrinterDescription* image = nullptr;
    WORD useCount = 0;
    std::u16string windowsName;  // the data file it was loaded for, as the spooler names it
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

bool SameTextNoCase(const std::u16string& a, const WCHAR* b)
{
    auto fold = [](WCHAR c) { return c >= 'a' && c <= 'z' ? WCHAR(c - 32) : c; };
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return i == a.size() && !b[i];
}

}  // namespace

std::recursive_mutex& ConfigLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool FindFileVersion(const char* text, size_t length, DWORD* value)
{
    std::string_view all(text, length);
    size_t at = all.find("FileVersion");
    if (at == std::string_view::npos) return false;
    size_t open = all.find('"', at);
    if (open == std::string_view::npos) return false;
    size_t close = all.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    std::string quoted(all.substr(open + 1, close - open - 1));
    DWORD v = 0;
    if (ParseFixedNumber(&v, quoted.c_str()) != kResultOk) return false;
    *value = v;
    return true;
}

bool WriteBpdFile(const WCHAR* descriptionName, const PrinterDescription* image)
{
    WCHAR cacheName[kBpdNameChars];
    if (!image || !MakeBpdFileName(cacheName, descriptionName)) return false;
    DescView v(image);
    std::vector<BYTE> bytes(v.base, v.base + v.size);
    if (bytes.size() >= kKindSlots + 4 * kKindCount) std::memset(bytes.data() + kKindSlots, 0, 4 * kKindCount);
    // A reader may have the old file open or mapped: the new one comes in by a
    // rename, never by truncating the old. A torn write fails the size check.
    return file::SaveHostFileAtomically(HostPath(cacheName),
                                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

PrinterDescription* LoadPrinterDescription(const WCHAR* descriptionName, LoadSource* source)
{
    if (source) *source = LoadSource::None;
    std::vector<BYTE> text;
    if (!ReadWholeFile(HostPath(descriptionName), &text)) return nullptr;
    const size_t length = text.size() - 1;
    const WORD id = DescriptionCrc(text.data(), length);

    // The cache is current when its FileVersion is the text's and it was made
    // from these very bytes (an edit that keeps the FileVersion changes the id).
    DWORD version = 0;
    if (FindFileVersion(reinterpret_cast<const char*>(text.data()), length, &version) && version) {
        DWORD bytes = 0;
        if (BYTE* copy = ReadBpdFile(descriptionName, &bytes)) {
            if (LoadDword(copy + kHeaderFileVersion) == version && AcceptCacheImage(copy, bytes, descriptionName, id)) {
                if (source) *source = LoadSource::Cache;
                return reinterpret_cast<PrinterDescription*>(copy);
            }
            FreePrinterDescription(reinterpret_cast<PrinterDescription*>(copy));
        }
    }
    PrinterDescription* image =
        BuildPrinterDescription(ParsePrinterDescriptionBytes(descriptionName, text.data(), length));
    if (!image) return nullptr;
    WriteBpdFile(descriptionName, image);  // a failed write only costs the next load a parse
    if (!FixupDescriptionImage(image, DescView(image).size)) {
        FreePrinterDescription(image);
        return nullptr;
    }
    if (source) *source = LoadSource::Parse;
    return image;
}

PrinterDescription* LoadDescriptionForPrinter(HANDLE printer, bool useCache)
{
    Block info = GetPrinterDriverInfo(printer, 2);
    if (!info) return nullptr;
    auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.get());
    if (!driver->pDataFile || !*driver->pDataFile) return nullptr;
    std::lock_guard lock(ConfigLock());
    Cache& c = TheCache();
    // The same Windows name is the same file: the cache answers without a
    // walk of the folders.
    if (useCache && c.image && c.useCount < 0xFFFF && SameTextNoCase(c.windowsName, driver->pDataFile)) {
        ++c.useCount;
        return c.image;
    }
    std::u16string dataFile = DataFileHostPath(driver);
    if (dataFile.empty()) return nullptr;
    if (useCache && c.image && c.useCount < 0xFFFF) {
        const char16_t* cachedName =
            reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(c.image) + DescView(c.image).Dword(4));
        if (SameTextNoCase(dataFile, cachedName)) {
            ++c.useCount;
            return c.image;
        }
    }
    PrinterDescription* image = driver::ui::LoadPrinterDescription(dataFile.c_str());
    if (image && c.useCount == 0) {
        FreePrinterDescription(c.image);
        c.image = image;
        c.useCount = 1;
        c.windowsName = driver->pDataFile;
    }
    return image;
}

void ReleaseDescription(PrinterDescription* image)
{
    if (!image) return;
    std::lock_guard lock(ConfigLock());
    Cache& c = TheCache();
    if (image == c.image) {
        if (c.useCount) --c.useCount;
    } else {
        FreePrinterDescription(image);
    }
}

void ResetDescriptionCache() { TheCache() = Cache{}; }

void FreeDescriptionCache()
{
    std::lock_guard lock(ConfigLock());
    Cache& c = TheCache();
    if (c.image) {
        c.useCount = 0;
        FreePrinterDescription(c.image);
        c.image = nullptr;
        c.windowsName.clear();
    }
}

const PrinterDescription* CachedDescription()
{
    std::lock_guard lock(ConfigLock());
    return TheCache().image;
}

WORD CacheUseCount()
{
    std::lock_guard lock(ConfigLock());
    return TheCache().useCount;
}

}  // namespace quorvel::driver::ui
