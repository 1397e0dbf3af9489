// A connection handle to one NetWare file server for as long as the object lives.
#pragma once

#include "quorvel/core/types.h"

namespace quorvel::admin {

// A handle of the NetWare client for one file-server connection, closed with the object.
class NwServerHandle {
public:
    // Opens a handle for a connection reference of the NetWare client (the value -1 names
    // no connection and leaves the handle closed).
    explicit NwServerHandle(DWORD reference);
    virtual ~NwServerHandle();

    NwServerHandle(const NwServerHandle&) = delete;
    NwServerHandle& operator=(const NwServerHandle&) = delete;

    // Whether the client gave a handle.
    bool IsOpen() const { return open_; }
    // The handle for the client's bindery and print-service calls; meaningful only while open.
    DWORD GetHandle() const { return handle_; }

private:
    DWORD handle_ = 0;
    bool open_ = false;
};

}  // namespace quorvel::admin
