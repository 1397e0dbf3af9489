// Description loading with its cache file, and the one description the
// library keeps loaded for all its callers.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/driver/description/cache.h>
#include <quorvel/driver/description/image.h>

#include <cstddef>
#include <mutex>

namespace quorvel::driver::ui {

using description::PrinterDescription;

// The configuration lock: guards the cached description and every load.
std::recursive_mutex& ConfigLock();

// The 24.8 value of the first FileVersion's quoted text, or false.
bool FindFileVersion(const char* text, size_t length, DWORD* value);
// A description file (a host path) as an image: its cache file when that is
// current, else parsed and the cache file rewritten; `source` says which.
PrinterDescription* LoadPrinterDescription(const WCHAR* descriptionName, description::LoadSource* source = nullptr);
// The packed image (kind slots zeroed), saved whole by the platform's atomic save.
bool WriteBpdFile(const WCHAR* descriptionName, const PrinterDescription* image);

// The description of a printer's driver: the kept one when it is that file
// (and `useCache`), else loaded, and kept when the kept one is not in use.
// Each one taken is given back with ReleaseDescription.
PrinterDescription* LoadDescriptionForPrinter(HANDLE printer, bool useCache);
// Gives a description back: the kept one's use count goes down, another is freed.
void ReleaseDescription(PrinterDescription* image);
// Forgets the kept description (a process starts with none).
void ResetDescriptionCache();
// Frees the kept description (the process detach).
void FreeDescriptionCache();
// For the tests: the cached description and its use count.
const PrinterDescription* CachedDescription();
WORD CacheUseCount();

}  // namespace quorvel::driver::ui
