// The resource section of a module: packing it, finding it in an ELF64 image
// and reading its entries, every offset and size checked before it is used.
#include <quorvel/gdi/resources.h>

#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "module_private.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace quorvel::gdi {

namespace {

// ELF64 file header and section header fields used here.
constexpr size_t kElfHeaderSize = 64;
constexpr size_t kElfClassAt = 4, kElfDataAt = 5;
constexpr BYTE kElfClass64 = 2, kElfDataLittle = 1;
constexpr size_t kShoffAt = 0x28, kShentsizeAt = 0x3A, kShnumAt = 0x3C, kShstrndxAt = 0x3E;
constexpr size_t kSectionHeaderSize = 64;
constexpr size_t kShNameAt = 0, kShTypeAt = 4, kShOffsetAt = 24, kShSizeAt = 32;
constexpr std::uint32_t kShtNobits = 8;

// Copies the bytes out, as p need not be aligned for T; the value comes in the host's byte order.
template <class T>
T Read(const BYTE* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes without a bounds check: the string must already reach at + sizeof v.
template <class T>
void Put(std::string* s, size_t at, T v)
{
    std::memcpy(s->data() + at, &v, sizeof v);
}

// [offset, offset + length) inside [0, size), without overflow.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    // After the first test size - offset cannot wrap, whereas offset + length could: 16 plus 2^64
    // - 8 would come out as 8.
    return offset <= size && length <= size - offset;
}

std::tuple<WORD, WORD, WORD> KeyOf(const ResourceEntry& e) { return {e.type, e.id, e.language}; }

}  // namespace

// Sorts the blobs, lays out their offsets, then writes the header, the table of entries and the
// padded blobs. *section is set only on success; the reason for a failure goes to *why.
bool PackResources(std::vector<ResourceBlob> blobs, std::string* section, std::string* why)
{
    // ReadResources rejects entries out of this order and FindResourceEntry searches by it.
    std::sort(blobs.begin(), blobs.end(), [](const ResourceBlob& a, const ResourceBlob& b) {
        return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
    });
    for (size_t i = 1; i < blobs.size(); ++i)
        if (std::tie(blobs[i].type, blobs[i].id, blobs[i].language) ==
            std::tie(blobs[i - 1].type, blobs[i - 1].id, blobs[i - 1].language)) {
            *why = "resource " + std::to_string(blobs[i].type) + ":" + std::to_string(blobs[i].id) + ":" +
                   std::to_string(blobs[i].language) + " given twice";
            return false;
        }
    // Rounds up to a multiple: with an alignment of 8, 13 becomes 20 / 8 * 8 = 16 and 16 stays 16.
    auto align = [](std::uint64_t v) { return (v + kResourceAlignment - 1) / kResourceAlignment * kResourceAlignment; };
    std::uint64_t at = align(kResourceHeaderSize + kResourceEntrySize * blobs.size());
    std::vector<std::uint64_t> offsets;
    for (const ResourceBlob& b : blobs) {
        offsets.push_back(at);
        at = align(at + b.bytes.size());
        // Entries hold offsets and sizes in 32 bits; with the check after each blob, no later cast
        // can cut one short.
        if (at > 0xFFFFFFFFull) {
            *why = "resources larger than 4 GiB";
            return false;
        }
    }
    std::string s(size_t(at), '\0');
    std::memcpy(s.data(), kResourceMagic, 4);
    Put<std::uint32_t>(&s, 4, kResourceVersion);
    Put<std::uint32_t>(&s, 8, std::uint32_t(blobs.size()));
    for (size_t i = 0; i < blobs.size(); ++i) {
        const size_t e = kResourceHeaderSize + kResourceEntrySize * i;
        Put<WORD>(&s, e, blobs[i].type);
        Put<WORD>(&s, e + 2, blobs[i].id);
        Put<WORD>(&s, e + 4, blobs[i].language);
        Put<WORD>(&s, e + 6, 0);
        Put<std::uint32_t>(&s, e + 8, std::uint32_t(offsets[i]));
        Put<std::uint32_t>(&s, e + 12, std::uint32_t(blobs[i].bytes.size()));
        std::memcpy(s.data() + offsets[i], blobs[i].bytes.data(), blobs[i].bytes.size());
    }
    *section = std::move(s);
    return true;
}

// Entry offsets stay relative to the section's start. On failure *entries may hold the ones
// accepted before the bad one, so only a true result makes it usable.
bool ReadResources(const BYTE* section, size_t size, std::vector<ResourceEntry>* entries, std::string* why)
{
    entries->clear();
    if (!section || size < kResourceHeaderSize) {
        *why = "resource section of " + std::to_string(size) + " bytes is shorter than its header";
        return false;
    }
    if (std::memcmp(section, kResourceMagic, 4) != 0) {
        *why = "resource section does not start with QRES";
        return false;
    }
    if (Read<std::uint32_t>(section + 4) != kResourceVersion) {
        *why = "resource section version " + std::to_string(Read<std::uint32_t>(section + 4)) + " is not 1";
        return false;
    }
    // Widened to 64 bits so that the product with the entry size cannot wrap and slip past the
    // check.
    const std::uint64_t count = Read<std::uint32_t>(section + 8);
    if (!Inside(kResourceHeaderSize, count * kResourceEntrySize, size)) {
        *why = std::to_string(count) + " resource entries do not fit in " + std::to_string(size) + " bytes";
        return false;
    }
    const std::uint64_t blobsFrom = kResourceHeaderSize + count * kResourceEntrySize;
    for (std::uint64_t i = 0; i < count; ++i) {
        const BYTE* p = section + kResourceHeaderSize + i * kResourceEntrySize;
        ResourceEntry e;
        e.type = Read<WORD>(p);
        e.id = Read<WORD>(p + 2);
        e.language = Read<WORD>(p + 4);
        e.offset = Read<std::uint32_t>(p + 8);
        e.size = Read<std::uint32_t>(p + 12);
        const std::string name = std::to_string(e.type) + ":" + std::to_string(e.id) + ":" + std::to_string(e.language);
        // An offset below blobsFrom would point into the header or the table. An empty blob right
        // at the section's end passes.
        if (e.offset % kResourceAlignment || e.offset < blobsFrom || !Inside(e.offset, e.size, size)) {
            *why = "resource " + name + " at " + std::to_string(e.offset) + " of " + std::to_string(e.size) +
                   " bytes lies outside the section's blobs";
            return false;
        }
        // The >= refuses a repeated key as well as a wrong order, so the binary search can rely on
        // strictly rising keys.
        if (!entries->empty() && KeyOf(entries->back()) >= KeyOf(e)) {
            *why = "resource " + name + " is out of order";
            return false;
        }
        entries->push_back(e);
    }
    return true;
}

// Reads the section table, takes the names from the section the header designates, and stops at
// the first section with the wanted name. *section points into image, not to a copy, so it lives
// as long as image; on failure it is null and *sectionSize 0.
bool FindResourceSection(const BYTE* image, size_t size, const BYTE** section, size_t* sectionSize, std::string* why)
{
    *section = nullptr;
    *sectionSize = 0;
    // The magic is split in two literals, because the E would otherwise be read as another digit
    // of the hex escape.
    if (!image || size < kElfHeaderSize ||
        std::memcmp(image,
                    "\x7F"
                    "ELF",
                    4) != 0) {
        *why = "not an ELF file";
        return false;
    }
    // Read copies bytes as they lie, and the field offsets above are those of the 64-bit layout.
    if (image[kElfClassAt] != kElfClass64 || image[kElfDataAt] != kElfDataLittle) {
        *why = "not a little-endian ELF64 file";
        return false;
    }
    const std::uint64_t shoff = Read<std::uint64_t>(image + kShoffAt);
    const std::uint64_t shentsize = Read<WORD>(image + kShentsizeAt);
    const std::uint64_t shnum = Read<WORD>(image + kShnumAt);
    const std::uint64_t shstrndx = Read<WORD>(image + kShstrndxAt);
    if (shnum == 0) {
        *why = "the file has no section table";
        return false;
    }
    if (shentsize < kSectionHeaderSize || !Inside(shoff, shnum * shentsize, size)) {
        *why = "the section table lies outside the file";
        return false;
    }
    if (shstrndx >= shnum) {
        *why = "the section names' index is outside the table";
        return false;
    }
    auto header = [&](std::uint64_t i) { return image + shoff + i * shentsize; };
    const BYTE* names = header(shstrndx);
    const std::uint64_t namesAt = Read<std::uint64_t>(names + kShOffsetAt);
    const std::uint64_t namesSize = Read<std::uint64_t>(names + kShSizeAt);
    // A section of type kShtNobits takes no bytes in the file, so its offset and size describe
    // nothing to read.
    if (Read<std::uint32_t>(names + kShTypeAt) == kShtNobits || !Inside(namesAt, namesSize, size)) {
        *why = "the section names lie outside the file";
        return false;
    }
    // Comparing the NUL too makes the match exact: a name that only begins with the wanted one
    // fails.
    const size_t want = sizeof kResourceSection;  // with its NUL
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const BYTE* h = header(i);
        const std::uint64_t name = Read<std::uint32_t>(h + kShNameAt);
        if (!Inside(name, want, namesSize) || std::memcmp(image + namesAt + name, kResourceSection, want) != 0)
            continue;
        const std::uint64_t at = Read<std::uint64_t>(h + kShOffsetAt), length = Read<std::uint64_t>(h + kShSizeAt);
        if (Read<std::uint32_t>(h + kShTypeAt) == kShtNobits || !Inside(at, length, size)) {
            *why = "the resource section lies outside the file";
            return false;
        }
        *section = image + at;
        *sectionSize = size_t(length);
        return true;
    }
    *why = "the file has no " + std::string(kResourceSection) + " section";
    // AddSection in qres looks for "no " and the section's name in this message to tell a missing
    // section from a bad file, so the wording matters.
    return false;
}

const ResourceEntry* FindResourceEntry(const std::vector<ResourceEntry>& entries, WORD type, WORD id)
{
    // Sorted by (type, id, language): the first of the pair is the lowest language.
    auto it = std::lower_bound(
        entries.begin(), entries.end(), std::make_pair(type, id),
        [](const ResourceEntry& e, const std::pair<WORD, WORD>& k) { return std::make_pair(e.type, e.id) < k; });
    // Without an equal pair lower_bound stops at the next larger one: with (3, 1) and (5, 1),
    // asking for (4, 1) lands on (5, 1), hence the test. The pointer goes into entries.
    return it != entries.end() && it->type == type && it->id == id ? &*it : nullptr;
}

}  // namespace quorvel::gdi

void* EngFindResource(HANDLE module, int id, int type, ULONG* size)
{
    quorvel::gdi::detail::EngineCall call("EngFindResource");
    if (call.Logging()) call.Args().Int("id", id).Int("type", type);
    // Set first, so that the failures below leave a size of 0.
    if (size) *size = 0;
    const BYTE* image = nullptr;
    size_t imageSize = 0;
    // The range is checked on the ints, since the WORD casts later would turn 65539 into 3.
    if (!quorvel::gdi::detail::ModuleBytes(module, &image, &imageSize) || id < 0 || id > 0xFFFF || type < 0 ||
        type > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(static_cast<void*>(nullptr));
    }
    const BYTE* section = nullptr;
    size_t sectionSize = 0;
    std::vector<quorvel::gdi::ResourceEntry> entries;
    std::string why;
    if (!quorvel::gdi::FindResourceSection(image, imageSize, &section, &sectionSize, &why) ||
        !quorvel::gdi::ReadResources(section, sectionSize, &entries, &why)) {
        if (call.Logging()) call.Out().Str("why", why);
        // A missing or malformed section gives the same error as a missing entry; the reason goes
        // only to the log.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return call.Return(static_cast<void*>(nullptr));
    }
    const quorvel::gdi::ResourceEntry* e = quorvel::gdi::FindResourceEntry(entries, WORD(type), WORD(id));
    if (!e) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return call.Return(static_cast<void*>(nullptr));
    }
    if (size) *size = e->size;
    if (call.Logging()) call.Out().Int("size", e->size).Int("language", e->language);
    // Points into the module's image, not to a copy, so it is good only while those bytes are.
    return call.Return(static_cast<void*>(const_cast<BYTE*>(section + e->offset)));
}
