// Fuzz target: the resource-section reader. The first byte picks what the
// rest is: a whole library (its ELF section table, then the section), or a
// section by itself; each entry found is read to its last byte.
#include <quorvel/gdi/resources.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

volatile BYTE gSink;

void ReadEach(const BYTE* section, size_t size)
{
    std::vector<quorvel::gdi::ResourceEntry> entries;
    std::string why;
    if (!quorvel::gdi::ReadResources(section, size, &entries, &why)) return;
    for (const quorvel::gdi::ResourceEntry& e : entries) {
        const quorvel::gdi::ResourceEntry* found = quorvel::gdi::FindResourceEntry(entries, e.type, e.id);
        if (!found) __builtin_trap();
        for (ULONG i = 0; i < found->size; ++i) gSink = section[found->offset + i];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // A copy of exactly the input's length, so a read past it is seen.
    const std::vector<BYTE> bytes(data + 1, data + size);
    if (data[0] & 1) {
        ReadEach(bytes.data(), bytes.size());
        return 0;
    }
    const BYTE* section = nullptr;
    size_t sectionSize = 0;
    std::string why;
    if (quorvel::gdi::FindResourceSection(bytes.data(), bytes.size(), &section, &sectionSize, &why))
        ReadEach(section, sectionSize);
    return 0;
}
