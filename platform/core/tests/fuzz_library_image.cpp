// The hosts' look at a library before it is loaded: any bytes answer a
// reason or none, and an image taken as whole has its headers inside it.
#include "quorvel/core/library_image.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    if (!quorvel::module::LibraryImageFault(image).empty()) return 0;
    Elf64_Ehdr h;
    std::memcpy(&h, data, sizeof h);
    if (h.e_phoff + std::uint64_t(h.e_phnum) * h.e_phentsize > size) std::abort();
    return 0;
}
