// Version resources of program files: the platform's three calls over the
// RT_VERSION resource of a PE image (PE32 and PE32+).
//
// The block handed back has the 16-bit ANSI layout (keys and texts in single
// bytes, no type words), so the fixed part sits at byte 20: a caller that reads
// the file version at bytes 28 and 32 gets dwFileVersionMS and LS. Any other
// file (an LE driver, a text, a cut or bent image) answers 0 with the last
// error set.
#pragma once

#include "quorvel/core/types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel::shell {

// The signature that opens a VS_FIXEDFILEINFO.
inline constexpr DWORD kFixedFileInfoSignature = 0xFEEF04BD;
// Where VS_FIXEDFILEINFO starts in the block handed back.
inline constexpr size_t kFixedInfoOffset = 20;

// A file's fixed version record.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The block's size for a Windows path, 0 when it has none. *handle is set to 0.
QUORVEL_EXPORT DWORD GetFileVersionInfoSize(const char* path, DWORD* handle);
// Copies at most len bytes of the block into data.
QUORVEL_EXPORT BOOL GetFileVersionInfo(const char* path, DWORD handle, DWORD len, void* data);
// "\\" is the fixed part; "\\StringFileInfo\\040904B0\\FileVersion" and the
// like walk the children by key (any case). *buffer points into block.
QUORVEL_EXPORT BOOL VerQueryValue(const void* block, const char* subBlock, void** buffer, UINT* len);

// The block converted from a whole image's bytes; empty with *error set when
// there is none. The reader the calls above share, for tests and fuzzing.
QUORVEL_EXPORT std::vector<std::uint8_t> VersionBlockFromImage(std::span<const std::uint8_t> image, DWORD* error);

}  // namespace quorvel::shell
