// The NetWare server handle over the client's connection calls.

#include "quorvel/admin/model/netware/nw_server_handle.h"

#include "quorvel/netware/client.h"

namespace quorvel::admin {

NwServerHandle::NwServerHandle(DWORD reference)
{
    DWORD handle = 0;
    open_ = netware::OpenConnectionByReference(reference, netware::kOpenPrivate, 0, &handle) == 0;
    if (open_) handle_ = handle;
}

NwServerHandle::~NwServerHandle()
{
    if (open_) netware::CloseConnection(handle_);
}

}  // namespace quorvel::admin
