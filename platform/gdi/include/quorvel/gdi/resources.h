// Module resources: a section ".winres" in a shared library (ELF64, little
// endian) holding "QRES", version 1, the entry count, then entries of
// {type, id, language, reserved: u16; offset, size: u32} sorted by (type, id,
// language), then the blobs, each at an offset (from the section's start)
// that is a multiple of 8. EngFindResource reads it from a loaded module; the
// tool qres and the build's quorvel_add_resources write it.
#pragma once

#include <quorvel/core/types.h>

#include <string>
#include <vector>

namespace quorvel::gdi {

// The section's name, its header's magic and version, and its record sizes.
inline constexpr char kResourceSection[] = ".winres";
inline constexpr char kResourceMagic[4] = {'Q', 'R', 'E', 'S'};
inline constexpr ULONG kResourceVersion = 1;
inline constexpr size_t kResourceHeaderSize = 12;
inline constexpr size_t kResourceEntrySize = 16;
inline constexpr size_t kResourceAlignment = 8;

// One entry of the section's table.
struct ResourceEntry {
    WORD type = 0, id = 0, language = 0;
    ULONG offset = 0, size = 0;
};

// A resource to pack: its keys and bytes.
struct ResourceBlob {
    WORD type = 0, id = 0, language = 0;
    std::string bytes;
};

// The section's bytes for these blobs (any order; a (type, id, language)
// given twice is refused).
QUORVEL_EXPORT bool PackResources(std::vector<ResourceBlob> blobs, std::string* section, std::string* why);

// The entries of a section, every offset and size checked against it and the
// order checked. False with the reason.
QUORVEL_EXPORT bool ReadResources(const BYTE* section, size_t size, std::vector<ResourceEntry>* entries,
                                  std::string* why);

// The ".winres" section of an ELF64 image, with the file header, the section
// table and the section names checked against the image. False with the
// reason when the image is damaged or has no such section.
QUORVEL_EXPORT bool FindResourceSection(const BYTE* image, size_t size, const BYTE** section, size_t* sectionSize,
                                        std::string* why);

// The first entry of (type, id) in language order; null when there is none.
QUORVEL_EXPORT const ResourceEntry* FindResourceEntry(const std::vector<ResourceEntry>& entries, WORD type, WORD id);

}  // namespace quorvel::gdi
