// Loading a driver library and its entry table.
#include <quorvel/core/codepage.h>
#include <quorvel/core/path.h>
#include <quorvel/core/wholefile.h>
#include <quorvel/gdi/host.h>

#include "host_private.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quorvel::gdi {

namespace {

struct Name {
    ULONG index;
    const char* name;
};
constexpr Name kNames[] = {
    {INDEX_DrvEnablePDEV, "DrvEnablePDEV"},
    {INDEX_DrvCompletePDEV, "DrvCompletePDEV"},
    {INDEX_DrvDisablePDEV, "DrvDisablePDEV"},
    {INDEX_DrvEnableSurface, "DrvEnableSurface"},
    {INDEX_DrvDisableSurface, "DrvDisableSurface"},
    {INDEX_DrvResetPDEV, "DrvResetPDEV"},
    {INDEX_DrvDisableDriver, "DrvDisableDriver"},
    {INDEX_DrvRealizeBrush, "DrvRealizeBrush"},
    {INDEX_DrvDitherColor, "DrvDitherColor"},
    {INDEX_DrvStrokePath, "DrvStrokePath"},
    {INDEX_DrvFillPath, "DrvFillPath"},
    {INDEX_DrvStrokeAndFillPath, "DrvStrokeAndFillPath"},
    {INDEX_DrvBitBlt, "DrvBitBlt"},
    {INDEX_DrvCopyBits, "DrvCopyBits"},
    {INDEX_DrvStretchBlt, "DrvStretchBlt"},
    {INDEX_DrvTextOut, "DrvTextOut"},
    {INDEX_DrvEscape, "DrvEscape"},
    {INDEX_DrvDrawEscape, "DrvDrawEscape"},
    {INDEX_DrvQueryFont, "DrvQueryFont"},
    {INDEX_DrvQueryFontTree, "DrvQueryFontTree"},
    {INDEX_DrvQueryFontData, "DrvQueryFontData"},
    {INDEX_DrvSendPage, "DrvSendPage"},
    {INDEX_DrvStartPage, "DrvStartPage"},
    {INDEX_DrvEndDoc, "DrvEndDoc"},
    {INDEX_DrvStartDoc, "DrvStartDoc"},
    {INDEX_DrvGetGlyphMode, "DrvGetGlyphMode"},
    {INDEX_DrvQueryAdvanceWidths, "DrvQueryAdvanceWidths"},
    {INDEX_DrvStartBanding, "DrvStartBanding"},
    {INDEX_DrvNextBand, "DrvNextBand"},
};

// Entries a table may hold at most; a larger count is a broken table.
constexpr ULONG kMaxEntries = 1024;

// Why an ELF64 library is cut short of what its headers say it holds (its program headers,
// the segments the loader maps, its section headers), or nothing. Anything else is left to the
// loader, which says why it is no library.
std::string CutShort(const std::string& bytes)
{
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64)
        return {};
    Elf64_Ehdr h;
    std::memcpy(&h, bytes.data(), sizeof h);
    const std::uint64_t size = bytes.size();
    // Where a range of the file ends, saturated rather than wrapped.
    auto reach = [](std::uint64_t at, std::uint64_t length) { return at > ~length ? ~std::uint64_t(0) : at + length; };
    std::uint64_t end = reach(h.e_phoff, std::uint64_t(h.e_phnum) * h.e_phentsize);
    if (end <= size && h.e_phentsize >= sizeof(Elf64_Phdr)) {
        for (std::uint64_t i = 0; i < h.e_phnum; ++i) {
            Elf64_Phdr ph;
            std::memcpy(&ph, bytes.data() + h.e_phoff + i * h.e_phentsize, sizeof ph);
            if (ph.p_type == PT_LOAD) end = std::max(end, reach(ph.p_offset, ph.p_filesz));
        }
    }
    if (h.e_shoff && h.e_shnum) end = std::max(end, reach(h.e_shoff, std::uint64_t(h.e_shnum) * h.e_shentsize));
    if (end <= size) return {};
    return "cut short: its headers say it holds " + std::to_string(end) + " bytes, the file has " +
           std::to_string(size);
}

bool IsWindowsPath(const std::string& name)
{
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return drive || (!name.empty() && name[0] == '\\');
}

}  // namespace

const char* EntryName(ULONG index)
{
    for (const Name& n : kNames)
        if (n.index == index) return n.name;
    return nullptr;
}

std::unique_ptr<Driver> Driver::Load(const std::string& path, CallLog* log, std::string* error)
{
    std::string host = path;
    if (IsWindowsPath(path)) {
        auto resolved = path::Resolve(path);
        if (!resolved) {
            *error = "cannot resolve the driver path " + path;
            return nullptr;
        }
        host = resolved->string();
    }
    // A path (not a name the loader searches for) is read first: the loader maps a library cut
    // short and dies of the first page past its end, so such a file is refused here.
    if (host.find('/') != std::string::npos) {
        std::string why;
        auto bytes = file::ReadHostFile(host, &why);
        if (!bytes) {
            *error = "cannot load " + (host == path ? why : path + ": " + why);
            return nullptr;
        }
        if (const std::string cut = CutShort(*bytes); !cut.empty()) {
            *error = "cannot load " + path + ": " + cut;
            return nullptr;
        }
    }
    std::unique_ptr<Driver> d(new Driver);
    d->path_ = path;
    d->inside_ = std::make_unique<Internals>();
    d->inside_->log = log;
    d->library_ = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!d->library_) {
        const char* why = ::dlerror();
        *error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(::dlsym(d->library_, "DrvEnableDriver"));
    if (!enable) {
        *error = path + " has no DrvEnableDriver";
        return nullptr;
    }
    detail::CallContext ctx;
    ctx.driver = &d->inside_->loaded;
    ctx.log = log;
    detail::ContextScope scope(&ctx);
    DRVENABLEDATA data{};
    BOOL ok;
    {
        detail::DriverCall call("DrvEnableDriver");
        if (call.Logging()) call.Args().Hex("engineVersion", DDI_DRIVER_VERSION_NT4).Int("size", sizeof data);
        ok = enable(DDI_DRIVER_VERSION_NT4, sizeof data, &data);
        if (call.Logging()) call.Out().Hex("version", data.iDriverVersion).Int("entries", data.c);
        call.Finish(detail::AnswerText(ok), !ok);
    }
    if (!ok) {
        *error = path + ": DrvEnableDriver refused (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    if (data.c > kMaxEntries || (data.c && !data.pdrvfn)) {
        *error = path + ": DrvEnableDriver gave a broken entry table";
        return nullptr;
    }
    d->version_ = data.iDriverVersion;
    d->table_.assign(data.pdrvfn, data.pdrvfn + data.c);
    return d;
}

Driver::~Driver()
{
    if (library_ && !table_.empty()) {
        if (auto disable = reinterpret_cast<PFN_DrvDisableDriver>(Entry(INDEX_DrvDisableDriver))) {
            detail::CallContext ctx;
            ctx.driver = &inside_->loaded;
            ctx.log = inside_->log;
            detail::ContextScope scope(&ctx);
            detail::DriverCall call("DrvDisableDriver");
            disable();
            call.Finish("null", false);
        }
    }
    if (inside_)
        for (void* p : inside_->loaded.engineMemory) std::free(p);
    if (library_) ::dlclose(library_);
}

PFN Driver::Entry(ULONG index) const
{
    for (const DRVFN& f : table_)
        if (f.iFunc == index) return f.pfn;
    return nullptr;
}

}  // namespace quorvel::gdi
