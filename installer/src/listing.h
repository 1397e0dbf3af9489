// The spooler's listing calls as the installer makes them: asked once for
// the size, once more with a buffer of it.
#pragma once

#include "quorvel/core/types.h"

#include <vector>

namespace quorvel::installer {

// The records of a call(buffer, size, &needed, &count); none when either call fails.
template <class Call>
std::vector<BYTE> Listing(Call call, DWORD& count)
{
    DWORD need = 0;
    count = 0;
    std::vector<BYTE> buf;
    if (call(nullptr, 0, &need, &count)) return buf;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return buf;
    buf.resize(need);
    if (!call(buf.data(), need, &need, &count)) {
        count = 0;
        buf.clear();
    }
    return buf;
}

}  // namespace quorvel::installer
