// Packing a parse into the image, the cache file beside the description, and
// loading a description through it.
#pragma once

#include <quorvel/driver/description/image.h>

namespace quorvel::driver::description {

struct ParserState;

inline constexpr DWORD kBpdNameChars = 260;  // cache name buffer, terminator included
inline constexpr DWORD kBpdMinimumSize = 345;

// Completes and packs a parse; the state is freed in every case.
PrinterDescription* BuildPrinterDescription(ParserState* state);
// Bytes of the packed image; with no block it only measures.
DWORD PackDescription(BYTE* block, ParserState* state);
void OrderFeatures(ParserState* state);

// The description's path with the extension of its file name replaced by BPD
// (or ".BPD" appended). False when it does not fit the buffer.
bool MakeBpdFileName(WCHAR* cacheName, const WCHAR* descriptionName);
// A private copy of the cache file when it is at least 345 bytes long and
// its first DWORD equals its size; *bytes gets the size.
BYTE* ReadBpdFile(const WCHAR* descriptionName, DWORD* bytes);

// Where a loaded description came from.
enum class LoadSource { None, Cache, Parse };
// The resolved description: from its cache file when that is sound and made
// from this very description (name and id), else parsed anew.
PrinterDescription* LoadPrinterDescription(const WCHAR* descriptionName, LoadSource* source = nullptr);
// Checks a cache copy against a description file's name and id; resolves it.
bool AcceptCacheImage(BYTE* copy, DWORD bytes, const WCHAR* descriptionName, WORD descriptionId);
void FreePrinterDescription(PrinterDescription* image);

// The part after the last path separator ('\' or '/').
const WCHAR* FileNamePart(const WCHAR* path);

}  // namespace quorvel::driver::description
