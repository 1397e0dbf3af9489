// Loading a driver library and its entry table.
#include <quorvel/core/codepage.h>
#include <quorvel/core/library_image.h>
#include <quorvel/core/path.h>
#include <quorvel/core/wholefile.h>
#include <quorvel/gdi/host.h>

#include "host_private.h"

#include <dlfcn.h>

#include <cstdlib>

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

}  // namespace

// Linear search of kNames. An index outside the table gives null, so callers need their own text
// for it.
const char* EntryName(ULONG index)
{
    for (const Name& n : kNames)
        if (n.index == index) return n.name;
    return nullptr;
}

// Every refusal returns null with the reason in *error, which is written unchecked and so must not
// be null. The Driver object exists before the library is opened, so each later early return runs
// its destructor, which closes whatever was opened by then.
std::unique_ptr<Driver> Driver::Load(const std::string& path, CallLog* log, std::string* error)
{
    // host is what gets opened; path keeps the caller's spelling for messages and path_.
    std::string host = path;
    if (quorvel::path::IsWindowsPath(path)) {
        auto resolved = path::Resolve(path);
        if (!resolved) {
            *error = "cannot resolve the driver path " + path;
            return nullptr;
        }
        host = resolved->string();
    }
    // A path (not a name the loader searches for) is read first: the loader maps a library cut
    // short and dies of the first page past its end, so such a file (or one that is no library of
    // this machine) is refused here.
    if (host.find('/') != std::string::npos) {
        std::string why;
        auto bytes = file::ReadHostFile(host, &why);
        if (!bytes) {
            *error = "cannot load " + (host == path ? why : path + ": " + why);
            return nullptr;
        }
        if (const std::string fault = module::LibraryImageFault(*bytes); !fault.empty()) {
            *error = "cannot load " + path + ": " + fault;
            return nullptr;
        }
    }
    std::unique_ptr<Driver> d(new Driver);
    d->path_ = path;
    // Needed before the first driver call: the call context points at inside_->loaded, and the
    // destructor frees the engine memory listed there.
    d->inside_ = std::make_unique<Internals>();
    d->inside_->log = log;
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
    // later call. RTLD_LOCAL keeps the driver's symbols from resolving references in libraries
    // loaded afterwards.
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
    // The context must be in place before the driver runs. Its scope lasts until the function
    // returns, so GetLastError in the refusal message is still read under it.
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
    // The table is checked before it is copied. A count of 0 passes even with a null pointer and
    // leaves table_ empty; a count above 0 needs a pointer.
    if (data.c > kMaxEntries || (data.c && !data.pdrvfn)) {
        *error = path + ": DrvEnableDriver gave a broken entry table";
        return nullptr;
    }
    d->version_ = data.iDriverVersion;
    // The entries are copied, so lookups don't depend on the driver's own array. The function
    // pointers in them are good only while the library stays open.
    d->table_.assign(data.pdrvfn, data.pdrvfn + data.c);
    return d;
}

// The order matters: DrvDisableDriver runs while its code is mapped and its memory exists, then
// the memory goes, then the library. After a failed load table_ is empty, so a driver that refused
// to enable is not asked to disable.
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

// The first match wins if the driver lists an index twice. Null means the driver doesn't offer the
// entry, and callers must test for it.
PFN Driver::Entry(ULONG index) const
{
    for (const DRVFN& f : table_)
        if (f.iFunc == index) return f.pfn;
    return nullptr;
}

}  // namespace quorvel::gdi
