// Whether a file's bytes are a whole shared library this machine's loader
// takes, looked at before anything links or loads it: the hosts refuse a
// missing, cut or garbage library by name rather than install it (a loader
// maps a cut one and fails later, in a printer's call, or crashes).
#pragma once

#include "quorvel/core/wholefile.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::module {

// "" for a whole shared library of this machine; else what is wrong with it.
inline std::string LibraryImageFault(std::string_view image)
{
    Elf64_Ehdr h;
    if (image.size() < sizeof h || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0)
        return "not a shared library (no ELF header)";
    std::memcpy(&h, image.data(), sizeof h);
#if defined(__x86_64__)
    constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kMachine = EM_AARCH64;
#else
    constexpr unsigned kMachine = EM_NONE;
#endif
    if (h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_ident[EI_DATA] != ELFDATA2LSB ||
        (kMachine != EM_NONE && h.e_machine != kMachine))
        return "a library for another machine";
    if (h.e_type != ET_DYN) return "not a shared library (ELF type " + std::to_string(h.e_type) + ")";
    const std::uint64_t size = image.size();
    // A table of `count` entries of `entry` bytes at `offset` lies inside the file.
    auto inside = [size](std::uint64_t offset, std::uint64_t entry, std::uint64_t count) {
        return offset <= size && entry <= size && (count == 0 || (size - offset) / count >= entry);
    };
    auto cut = [size](std::uint64_t end) {
        return "cut short: it has " + std::to_string(size) + " bytes, its headers reach byte " + std::to_string(end);
    };
    if (h.e_phnum == 0 || h.e_phentsize != sizeof(Elf64_Phdr)) return "not a shared library (no program headers)";
    if (!inside(h.e_phoff, h.e_phentsize, h.e_phnum)) return cut(h.e_phoff + std::uint64_t(h.e_phentsize) * h.e_phnum);
    if (h.e_shnum != 0 && !inside(h.e_shoff, h.e_shentsize, h.e_shnum))
        return cut(h.e_shoff + std::uint64_t(h.e_shentsize) * h.e_shnum);
    bool load = false, dynamic = false;
    for (std::uint64_t i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr p;
        std::memcpy(&p, image.data() + h.e_phoff + i * sizeof p, sizeof p);
        if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC) continue;
        load = load || p.p_type == PT_LOAD;
        dynamic = dynamic || p.p_type == PT_DYNAMIC;
        if (!inside(p.p_offset, p.p_filesz, 1)) return cut(p.p_offset + p.p_filesz);
    }
    if (!load || !dynamic) return "not a shared library (nothing to load)";
    return {};
}

// The same for a library's file by host path, read whole: "" for a whole
// library; else what is wrong with it, or why it does not read ("No such
// file or directory"), for the caller to put after the name it knows.
inline std::string LibraryFileFault(const std::filesystem::path& host)
{
    std::string error;
    std::optional<std::string> image = file::ReadHostFile(host, &error);
    if (!image) return file::CauseAfter(error, host.string());
    return LibraryImageFault(*image);
}

}  // namespace quorvel::module
