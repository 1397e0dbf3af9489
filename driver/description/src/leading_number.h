// The number an option's text starts with, shared by the packing and the queries.
#pragma once

#include <quorvel/core/types.h>

namespace quorvel::driver::description {

// The leading decimal digits of `text` as a number; 0 when it starts with none.
inline DWORD LeadingNumber(const char* text)
{
    DWORD v = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text) v = v * 10 + DWORD(*text - '0');
    return v;
}

}  // namespace quorvel::driver::description
