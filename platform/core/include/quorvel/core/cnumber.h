// Numbers in the fixed form that files, registry and INI values, device lists, printer
// streams, wire messages and the programs' texts hold, whatever the user's locale. A Qt
// program takes the C library's locale from the environment (LANG), after which printf's
// "%.1f" writes "95,5" and strtod stops at the '.' under a German locale: these keep the
// C locale's rules (a '.' decimal point, no grouping) on the calling thread alone.
#pragma once

#include "quorvel/core/types.h"

#include <cstdarg>
#include <cstddef>
#include <string>

namespace quorvel::cnumber {

// snprintf with the C locale's rules: the characters the whole text needs, as snprintf.
QUORVEL_EXPORT int FormatTo(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
QUORVEL_EXPORT int VFormatTo(char* buffer, std::size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// The same as a string.
QUORVEL_EXPORT std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// strtod with the C locale's rules (the same end, range and special values).
QUORVEL_EXPORT double ToDouble(const char* text, char** end = nullptr);

}  // namespace quorvel::cnumber
