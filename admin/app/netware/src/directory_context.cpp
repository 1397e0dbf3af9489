// Directory contexts over the client's context calls.

#include "quorvel/admin/app/netware/directory_context.h"

#include "quorvel/netware/client.h"

#include <vector>

namespace quorvel::admin::app {

namespace nw = quorvel::netware;

// Wraps one client context handle so that a run of calls can be made and judged once at the end.
// Every client call goes through Note, which stores the result and drops ok_ on a failure. live_
// says whether there is a handle to free; it stays false when creating or duplicating failed, and
// Free then does nothing.
DirectoryContext::DirectoryContext() { live_ = Note(nw::CreateContext(&handle_)); }

DirectoryContext::DirectoryContext(DuplicateTag, DWORD source) { live_ = Note(nw::DuplicateContext(source, &handle_)); }

DirectoryContext::~DirectoryContext() { Free(); }

std::unique_ptr<DirectoryContext> DirectoryContext::Duplicate() const
{
    // Never null: a failed duplicate comes back as an object whose IsOk is false.
    return std::unique_ptr<DirectoryContext>(new DirectoryContext(DuplicateTag{}, handle_));
}

void DirectoryContext::Free()
{
    if (!live_) return;
    // Cleared before the call, so the destructor does not free the handle again after an explicit
    // Free.
    live_ = false;
    Note(nw::FreeContext(handle_));
}

bool DirectoryContext::Note(int result)
{
    last_ = result;
    if (result != 0) ok_ = false;
    return result == 0;
}

bool DirectoryContext::GetFlags(DWORD& flags)
{
    DWORD value = 0;
    if (!Note(nw::GetContextValue(handle_, nw::kContextFlags, &value, sizeof value))) return false;
    flags = value;
    return true;
}

bool DirectoryContext::SetFlags(DWORD flags) { return Note(nw::SetContextValue(handle_, nw::kContextFlags, &flags)); }

bool DirectoryContext::ClearFlags(DWORD bits)
{
    DWORD flags = 0;
    // Other bits are kept: flags 7 with bits 2 gives 5. Nothing is written when the read fails.
    return GetFlags(flags) && SetFlags(flags & ~bits);
}

bool DirectoryContext::SetTreeName(const std::string& name)
{
    return Note(nw::SetContextValue(handle_, nw::kContextTreeName, name.c_str()));
}

bool DirectoryContext::SetNameContext(const std::string& name)
{
    return Note(nw::SetContextValue(handle_, nw::kContextNameContext, name.c_str()));
}

bool DirectoryContext::FullName(const std::string& name, std::string& full)
{
    std::vector<char> buffer(nw::kFullNameSize, '\0');
    if (Note(nw::CanonicalizeName(handle_, name.c_str(), buffer.data(), nw::kFullNameSize))) {
        // Ends the text even if the name fills the whole buffer.
        buffer.back() = '\0';
        full = buffer.data();
    }
    // The answer covers the context's whole history, so an earlier failure gives false even when
    // full was set.
    return ok_;
}

}  // namespace quorvel::admin::app
