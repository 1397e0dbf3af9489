// The library's module: its attach to a process and detach, its handle, and
// its texts (the string table kelduin.str beside the library).
#pragma once

#include <quorvel/core/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvel::driver::ui {

// The language block the library's records and the helper's language start from.
inline constexpr WORD kDefaultLanguageIndex = 11;
// The base id of each language block's own name.
inline constexpr UINT kLanguageNameId = 1060;

// The library's start in a process: its code kept loaded, the configuration
// lock made, no description kept, the spin class registered.
BOOL ProcessAttach(HANDLE module);
// The library's end in a process: the spin class and the kept description go.
BOOL ProcessDetach();
// The module handle the process attach was given.
HANDLE ModuleHandle();
// A text by its full id (language index × 1000 + base id); empty when missing.
std::u16string LoadText(UINT id);
// Whether the string table holds a text of that full id.
bool HasText(UINT id);
// A text with its markers filled: each `marker` in turn takes the next value,
// and what is left stands as written. A text of the string files is never a
// format, so a translation's other or extra markers cannot reach an argument.
std::u16string FillMarkers(std::u16string_view text, std::u16string_view marker,
                           std::initializer_list<std::u16string_view> values);
// Bit k for every language k (0..11) whose own name this library holds.
DWORD GetLanguageMask();
// kDefaultLanguageIndex, the language a new record starts with.
WORD GetDefaultLanguageIndex();

}  // namespace quorvel::driver::ui
