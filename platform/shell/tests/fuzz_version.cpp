// Any bytes as a program image: the version reader and a lookup in what it gives.
#include "quorvel/shell/version.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    DWORD error = 0;
    auto block = quorvel::shell::VersionBlockFromImage({data, size}, &error);
    if (block.empty()) return 0;
    void* value = nullptr;
    UINT len = 0;
    for (const char* q : {"\\", "\\StringFileInfo\\040904E4\\FileVersion", "\\VarFileInfo\\Translation"})
        if (quorvel::shell::VerQueryValue(block.data(), q, &value, &len) &&
            (static_cast<std::uint8_t*>(value) < block.data() ||
             static_cast<std::uint8_t*>(value) + len > block.data() + block.size()))
            __builtin_trap();
    return 0;
}
