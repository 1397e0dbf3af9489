// Block lists, the command formatter and text helpers.
#include <quorvel/driver/description/helpers.h>

#include "policy.h"

#include <cstring>

namespace quorvel::driver::description {

// Owner of a chain of allocations that can be released one at a time or all together.
struct BlockList {
    void* first;  // newest block first; each block begins with the link to the next
};

namespace {

// The alignment pads the head to 16 bytes, so the caller's memory behind it keeps the 16-byte
// alignment of the block itself.
struct alignas(16) BlockHead {
    BlockHead* next;
};

}  // namespace

// Returns null when memory runs out. BlockListAlloc accepts a null list and returns null in turn,
// so a caller may test just the later result.
BlockList* CreateBlockList()
{
    auto* head = static_cast<BlockList*>(policy::Alloc(sizeof(BlockList), policy::kTagBlockList));
    if (head) head->first = nullptr;
    return head;
}

void* BlockListAlloc(BlockList* head, DWORD bytes)
{
    // The limit leaves room to add the head without wrapping a 32-bit size.
    if (!head || bytes > 0xFFFFFF00u) return nullptr;
    auto* block = static_cast<BlockHead*>(policy::Alloc(sizeof(BlockHead) + bytes, policy::kTagBlockList));
    if (!block) return nullptr;
    block->next = static_cast<BlockHead*>(head->first);
    head->first = block;
    // The caller gets the memory just behind the head; BlockListFree finds the block again by the
    // same step of one head.
    return block + 1;
}

// Searches the chain for the block, so the cost grows with the list. A pointer that is not in the
// list is ignored.
void BlockListFree(BlockList* head, void* pointer)
{
    if (!head || !pointer) return;
    // link addresses the place that holds the current block's pointer, either the list's first or
    // the previous block's next, so unlinking the first block needs no special case.
    for (BlockHead** link = reinterpret_cast<BlockHead**>(&head->first); *link; link = &(*link)->next) {
        if (*link + 1 == pointer) {
            BlockHead* block = *link;
            *link = block->next;
            policy::Free(block);
            return;
        }
    }
}

// Releases the blocks and the list itself; every pointer handed out from it is invalid afterwards.
void FreeBlockList(BlockList* head)
{
    if (!head) return;
    for (auto* b = static_cast<BlockHead*>(head->first); b;) {
        // The link lives inside the block, so it must be read before the block is freed.
        BlockHead* next = b->next;
        policy::Free(b);
        b = next;
    }
    policy::Free(head);
}

namespace {

// The formatter's walk over a format, each character handed to `put`; it
// stops as soon as `put` says there is no more room.
template <class Put>
bool FormatWalk(Put&& put, const char* format, va_list args)
{
    // A null string prints as nothing.
    auto text = [&](const char* s) {
        for (; s && *s; ++s)
            if (!put(*s)) return false;
        return true;
    };
    auto decimal = [&](unsigned long long v) {
        char digits[24];
        int n = 0;
        // Digits come out lowest first and are put in reverse: 305 is stored as 5, 0, 3. Testing
        // at the end lets zero yield one digit.
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n)
            if (!put(digits[--n])) return false;
        return true;
    };
    auto signedDecimal = [&](long long v) {
        if (v < 0 && !put('-')) return false;
        // The int argument was widened to long long, so even the lowest int can be negated.
        return decimal(static_cast<unsigned long long>(v < 0 ? -v : v));
    };
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            if (!put(*f)) return false;
            continue;
        }
        // One character after the percent sign is the whole specifier; there are no widths or
        // flags. A percent sign at the very end of the format is dropped.
        char c = *++f;
        if (!c) break;
        bool ok = true;
        switch (c) {
            case 'd':
            // The letter l alone takes an int, so a d written after it is printed as plain text.
            case 'l': ok = signedDecimal(va_arg(args, int)); break;
            case 'u': ok = decimal(va_arg(args, unsigned)); break;
            case 'x':
            case 'X': {
                unsigned v = va_arg(args, unsigned);
                char digits[9];
                int n = 0;
                do {
                    digits[n++] = "0123456789ABCDEF"[v & 15];
                    v >>= 4;
                } while (v);
                // Hex is upper case for both letters and at least two digits long: 5 gives 05,
                // 0x1A3 gives 1A3.
                if (n < 2) digits[n++] = '0';
                while (ok && n) ok = put(digits[--n]);
                break;
            }
            case 'c': ok = put(char(va_arg(args, int))); break;
            case 's': ok = text(va_arg(args, const char*)); break;
            case 'b': ok = text(va_arg(args, int) ? "true" : "false"); break;
            // Takes an int with 8 fraction bits, rounds to thousandths and drops trailing zeros:
            // 384 gives 1.5, -64 gives -0.25, 256 gives 1 with no point. The largest fraction,
            // 255, rounds to 996, so it never carries into the whole part.
            case 'f': {
                long long v = va_arg(args, int);
                if (v < 0) {
                    ok = put('-');
                    v = -v;
                }
                ok = ok && decimal(static_cast<unsigned long long>(v >> 8));
                unsigned thousandths = unsigned(((v & 0xFF) * 1000 + 128) / 256);
                if (ok && thousandths) {
                    char digits[3] = {char('0' + thousandths / 100), char('0' + thousandths / 10 % 10),
                                      char('0' + thousandths % 10)};
                    int n = 3;
                    while (n > 0 && digits[n - 1] == '0') --n;
                    ok = put('.');
                    for (int i = 0; ok && i < n; ++i) ok = put(digits[i]);
                }
                break;
            }
            // An unknown letter prints itself and takes no argument, which is also how a doubled
            // percent sign gives one.
            default: ok = put(c); break;
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Writes without a limit: the buffer must hold the whole text and its zero. The returned length
// leaves out the zero.
int FormatStringV(char* buffer, const char* format, va_list args)
{
    char* out = buffer;
    FormatWalk(
        [&](char c) {
            *out++ = c;
            return true;
        },
        format, args);
    *out = 0;
    return int(out - buffer);
}

// Measured first, so that a text too long for the buffer leaves it untouched.
int FormatStringVN(char* buffer, size_t size, const char* format, va_list args)
{
    if (!buffer || size == 0) return -1;
    va_list measure;
    // Measuring uses up an argument list, so it runs on a copy and args stays unread for the real
    // pass.
    va_copy(measure, args);
    size_t length = 0;
    // Strictly less keeps a place for the zero: with size 4, three characters fit and the fourth
    // stops the walk.
    const bool fits = FormatWalk([&](char) { return ++length < size; }, format, measure);
    va_end(measure);
    if (!fits) return -1;
    return FormatStringV(buffer, format, args);
}

// Returns the length without the zero, or -1 when the text does not fit or there is no buffer.
int FormatStringN(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatStringVN(buffer, size, format, args);
    va_end(args);
    return n;
}

int FormatString(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatStringV(buffer, format, args);
    va_end(args);
    return n;
}

// size counts wide characters including the zero. Zero or less means the buffer has room for
// strlen + 1 of them.
int AnsiToWide(WCHAR* wide, const char* ansi, int size)
{
    size_t length = std::strlen(ansi) + 1;
    if (size <= 0) size = int(length);
    size_t n = policy::AnsiToWideUnits(wide, size_t(size), ansi, length < size_t(size) ? length : size_t(size));
    // Ends a cut-off text. It writes the last element even when the text is shorter, so the buffer
    // must really have size elements.
    wide[size - 1] = 0;
    return int(n);
}

// Mirrors AnsiToWide; with size zero or less the buffer is taken to have one byte per wide
// character, zero included.
int WideToAnsi(char* ansi, const WCHAR* wide, int size)
{
    size_t length = 0;
    while (wide[length]) ++length;
    ++length;
    if (size <= 0) size = int(length);
    size_t n = policy::WideToAnsiUnits(ansi, size_t(size), wide, length < size_t(size) ? length : size_t(size));
    ansi[size - 1] = 0;
    return int(n);
}

// Copies at most n - 1 characters and fills the rest with zeros: n = 4 turns abcdef into abc and a
// zero. A null source clears the buffer, and n = 0 leaves it untouched.
void CopyWideString(WCHAR* dst, const WCHAR* src, DWORD n)
{
    if (!n) return;
    DWORD i = 0;
    for (; src && src[i] && i + 1 < n; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
}

void CopyAnsiString(char* dst, const char* src, DWORD n)
{
    if (!n) return;
    DWORD i = 0;
    for (; src && src[i] && i + 1 < n; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
}

// On success the caller holds the mapping until UnmapModuleFile; on failure the record is cleared,
// so no stale values remain.
bool MapModuleFile(const WCHAR* fileName, MappedModule* out)
{
    policy::FileView view;
    if (!policy::MapFile(fileName, &view)) {
        *out = {};
        return false;
    }
    out->module = view.handle;
    out->base = view.base;
    out->size = view.size;
    return true;
}

void UnmapModuleFile(MappedModule* mapped)
{
    // Rebuilds the view from the three saved fields, so they must still be as MapModuleFile set
    // them.
    policy::FileView view;
    view.handle = mapped->module;
    view.base = mapped->base;
    view.size = mapped->size;
    policy::UnmapFile(&view);
    *mapped = {};
}

}  // namespace quorvel::driver::description
