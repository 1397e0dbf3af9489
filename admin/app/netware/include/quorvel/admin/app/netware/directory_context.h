// A directory context of the NetWare client, with its names turned into full names.
// The first failing call clears the ok flag for good.
#pragma once

#include "quorvel/core/types.h"

#include <memory>
#include <string>

namespace quorvel::admin::app {

// One context of the client (its handle), for the NDS browsing of the queue editor.
class DirectoryContext {
public:
    // A new context (on the client's default tree, "[Root]").
    DirectoryContext();
    // Frees the context unless Free already did.
    ~DirectoryContext();
    DirectoryContext(const DirectoryContext&) = delete;
    DirectoryContext& operator=(const DirectoryContext&) = delete;

    // A duplicate with this context's settings.
    std::unique_ptr<DirectoryContext> Duplicate() const;
    void Free();

    // The context's flags, its tree and its name context; false when the client refused.
    bool GetFlags(DWORD& flags);
    bool SetFlags(DWORD flags);
    bool ClearFlags(DWORD bits);
    bool SetTreeName(const std::string& name);
    bool SetNameContext(const std::string& name);
    // The full (typed) name of a name read relative to the name context.
    bool FullName(const std::string& name, std::string& full);

    // Whether every call so far succeeded, the last call's result, and the client's handle.
    bool IsOk() const { return ok_; }
    int LastResult() const { return last_; }
    DWORD Handle() const { return handle_; }

private:
    struct DuplicateTag {};
    DirectoryContext(DuplicateTag, DWORD source);
    bool Note(int result);

    DWORD handle_ = 0;
    int last_ = 0;
    bool ok_ = true;
    bool live_ = false;
};

}  // namespace quorvel::admin::app
