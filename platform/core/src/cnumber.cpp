/*
 * Formats and parses numbers under the C locale whatever locale the process has set, so the
 * decimal mark stays a point. Formatting switches the calling thread's locale for one vsnprintf
 * call and restores it on return; parsing passes the locale straight to strtod_l.
 */
#include "quorvel/core/cnumber.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace quorvel::cnumber {

namespace {

// Made once and never freed: a thread may format while the process exits.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// The C locale on this thread for as long as it lives.
class InCLocale {
public:
    InCLocale() : old_(uselocale(CLocale())) {}
    ~InCLocale() { uselocale(old_); }
    InCLocale(const InCLocale&) = delete;
    InCLocale& operator=(const InCLocale&) = delete;

private:
    locale_t old_;
};

}  // namespace

int VFormatTo(char* buffer, std::size_t size, const char* format, va_list args)
{
    InCLocale c;
    return std::vsnprintf(buffer, size, format, args);
}

int FormatTo(char* buffer, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = VFormatTo(buffer, size, format, args);
    va_end(args);
    return n;
}

std::string Format(const char* format, ...)
{
    // vsnprintf returns the full length without the terminator, so 63 characters still fit here
    // and 64 need the second pass.
    char small[64];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = VFormatTo(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n >= 0 && std::size_t(n) < sizeof small) {
        out.assign(small, std::size_t(n));
    } else if (n > 0) {
        // The string's own terminator takes the final NUL, hence size() + 1 below. The second pass
        // reads `again` because the first has used up `args`.
        out.resize(std::size_t(n));
        VFormatTo(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}

double ToDouble(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

}  // namespace quorvel::cnumber
