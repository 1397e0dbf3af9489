// The description file reader: statements out of the mapped bytes, the
// parser's chunk heap and the value routines the keyword handlers share.
#include <quorvel/driver/description/reader.h>

#include "reader_private.h"
#include "policy.h"
#include "quorvel/core/hex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <iterator>
#include <new>

namespace quorvel::driver::description {

// ---- parser heap ----

struct HeapChunk {
    DWORD size;
    // freePos + freeBytes stays equal to size, because HeapAlloc moves the same n from one to the
    // other. The usable bytes are no field: they start right behind the struct, at c + 1.
    DWORD freeBytes;
    DWORD freePos;
    HeapChunk* next;
};

// The heap's head shares one block with its first chunk.
struct ParserHeap {
    // Newest chunk first. HeapAlloc links new chunks in front, so `first` stays at the tail.
    HeapChunk* chunks;
    HeapChunk first;
};

namespace {

constexpr DWORD kChunkBytes = 4080;
// Records hold host pointers, so pieces keep pointer alignment.
constexpr DWORD kAlign = alignof(void*);

// Chunks are zeroed when made and pieces are never reused, so every piece
// starts zeroed: one clearing a chunk instead of one a record.
void InitChunk(HeapChunk* c, DWORD bytes)
{
    c->size = bytes;
    c->freeBytes = bytes;
    c->freePos = 0;
    c->next = nullptr;
    std::memset(c + 1, 0, bytes);
}

HeapChunk* NewChunk(DWORD bytes)
{
    auto* c = static_cast<HeapChunk*>(policy::Alloc(sizeof(HeapChunk) + bytes));
    if (c) InitChunk(c, bytes);
    return c;
}

}  // namespace

ParserHeap* CreateParserHeap()
{
    // The usable bytes of `first` start at &first + 1, so `first` must be the last thing in
    // ParserHeap. A field or padding behind it would be overwritten by the first pieces.
    static_assert(sizeof(ParserHeap) == offsetof(ParserHeap, first) + sizeof(HeapChunk));
    auto* heap = static_cast<ParserHeap*>(policy::Alloc(sizeof(ParserHeap) + kChunkBytes));
    if (!heap) return nullptr;
    InitChunk(&heap->first, kChunkBytes);
    heap->chunks = &heap->first;
    return heap;
}

void FreeParserHeap(ParserHeap* heap)
{
    if (!heap) return;
    for (HeapChunk* c = heap->chunks; c;) {
        // The link is read before the chunk goes. `first` lies inside the heap's own block, so it
        // is passed over here and released with the heap below.
        HeapChunk* next = c->next;
        if (c != &heap->first) policy::Free(c);
        c = next;
    }
    policy::Free(heap);
}

// Takes n bytes from the first chunk in the list with enough room, else from a new one. A piece
// has no header and is not freed alone; it lives until FreeParserHeap. Returns null when memory
// runs out or n is beyond the limit.
void* HeapAlloc(ParserHeap* heap, DWORD n)
{
    // The limit keeps the rounding and the added chunk header below from overflowing.
    if (n > 0x7FFFFFF0u) return nullptr;
    HeapChunk* c = heap->chunks;
    while (c && c->freeBytes < n) c = c->next;
    if (!c) {
        // A large request gets a chunk of its own size. Rounding up to kAlign keeps freeBytes a
        // multiple of it: with 8-byte pointers, 5001 bytes make a chunk of 5008.
        c = NewChunk(((n > kChunkBytes ? n : kChunkBytes) + kAlign - 1) / kAlign * kAlign);
        if (!c) return nullptr;
        c->next = heap->chunks;
        heap->chunks = c;
    }
    if (n < c->freeBytes) {
        // Rounding the length keeps freePos aligned for the next piece: with 8-byte pointers, 13
        // bytes take 16. A request for exactly the rest of the chunk needs no rounding, since
        // freeBytes is already a multiple.
        DWORD rounded = (n + kAlign - 1) / kAlign * kAlign;
        n = rounded < c->freeBytes ? rounded : c->freeBytes;
    }
    void* p = reinterpret_cast<BYTE*>(c + 1) + c->freePos;
    c->freePos += n;
    c->freeBytes -= n;
    return p;
}

// Can be plain HeapAlloc only as long as InitChunk clears whole chunks and pieces are not handed
// out twice. Reusing memory would mean clearing it here.
void* HeapAllocZero(ParserHeap* heap, DWORD n) { return HeapAlloc(heap, n); }

void* HeapAllocRecord(ParserHeap* heap, DWORD bytes, std::initializer_list<const char*> texts)
{
    // The sum is kept in size_t and tested before the cast, so long strings cannot wrap it to a
    // small DWORD.
    size_t n = bytes;
    for (const char* t : texts)
        if (t) n += std::strlen(t) + 1;
    return n > 0x7FFFFFF0u ? nullptr : HeapAlloc(heap, DWORD(n));
}

// The caller must have reserved the room, normally by giving the same strings to HeapAllocRecord
// and starting the cursor behind the record. A null text returns null and leaves the cursor where
// it is.
char* PutText(char** cursor, const char* text)
{
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = *cursor;
    std::memcpy(copy, text, n);
    *cursor += n;
    return copy;
}

// ---- character classes ----

namespace {

enum : BYTE {
    kPrintable = 0x01,
    kKeywordChar = 0x02,
    kOptionChar = 0x04,
    kTranslationChar = 0x08,
    kBlank = 0x10,
    kLineEnd = 0x20,
    kHexLetter = 0x40,
    kDigit = 0x80,
};

// The three token classes differ in their separators. All leave out ':' (0x3A), which starts the
// value. Option characters also leave out '/' (0x2F), which starts the translation, and only
// translation characters take in blanks.
constexpr std::array<BYTE, 256> MakeClasses()
{
    std::array<BYTE, 256> t{};
    for (int c = 0; c < 256; ++c) {
        BYTE b = 0;
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E)) b |= kPrintable;
        if ((c >= 0x21 && c <= 0x39) || (c >= 0x3B && c <= 0x7E)) b |= kKeywordChar;
        if ((c >= 0x21 && c <= 0x2E) || (c >= 0x30 && c <= 0x39) || (c >= 0x3B && c <= 0x7E)) b |= kOptionChar;
        if (c == '\t' || (c >= 0x20 && c <= 0x39) || (c >= 0x3B && c <= 0x7E)) b |= kTranslationChar;
        if (c == '\t' || c == ' ') b |= kBlank;
        if (c == '\n' || c == '\r') b |= kLineEnd;
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) b |= kHexLetter;
        if (c >= '0' && c <= '9') b |= kDigit;
        t[c] = b;
    }
    return t;
}
constexpr std::array<BYTE, 256> kClass = MakeClasses();

// One result per thread, so parses on different threads do not overwrite each other's. The next
// parse on the same thread replaces it.
thread_local int tLastParseResult = 0;

bool Is(BYTE c, BYTE cls) { return (kClass[c] & cls) != 0; }

}  // namespace

int LastParseResult() { return tLastParseResult; }

// ---- statement reader ----

namespace {

struct DescriptionFileView {
    const BYTE* pos;
    const BYTE* end;
    bool AtEnd() const { return pos >= end; }
    BYTE Peek() const { return *pos; }
};

// The first CR or LF at or after p, or end. Comment lines and long values make
// this the reader's busiest loop, so it tests eight bytes a step.
const BYTE* FindLineEnd(const BYTE* p, const BYTE* end)
{
    // XOR with a repeated CR or LF turns matching bytes into zero. Adding 0x7F to the low seven
    // bits gives at most 0xFE, so no carry reaches the next byte and each byte is judged alone.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // 0x80 in every byte of v that is zero, nothing elsewhere.
    auto zeroBytes = [](std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t hit = zeroBytes(w ^ (kOnes * '\n')) | zeroBytes(w ^ (kOnes * '\r'));
        if (hit) {
            // The first byte in memory is the lowest of the word on little-endian machines and the
            // highest on big-endian ones. Each hit is bit 7 of its byte, so dividing the count by
            // 8 gives the byte's index.
            if constexpr (std::endian::native == std::endian::little)
                return p + (std::countr_zero(hit) >> 3);
            else
                return p + (std::countl_zero(hit) >> 3);
        }
    }
    while (p < end && *p != '\n' && *p != '\r') ++p;
    return p;
}

// Skips to the end of the line (the line end stays for the next read).
int SkipToLineEnd(DescriptionFileView& v)
{
    v.pos = FindLineEnd(v.pos, v.end);
    return v.AtEnd() ? kResultEndOfFile : kResultOk;
}

int SkipBlanks(DescriptionFileView& v)
{
    while (!v.AtEnd() && (v.Peek() == ' ' || v.Peek() == '\t')) ++v.pos;
    return v.AtEnd() ? kResultEndOfFile : kResultOk;
}

// A run of bytes of one class into a 40-byte token, with its keyword hash
// when `kHash`. Over-long runs fail, unless `truncate`: then the rest of the
// run is passed over.
template <BYTE kCls, bool kHighBytes, bool kHash>
int ReadToken(DescriptionFileView& v, TokenBuffer& t, bool truncate)
{
    auto taken = [](BYTE c) { return Is(c, kCls) || (kHighBytes && c >= 0x80); };
    const BYTE* start = v.pos;
    const BYTE* p = start;
    // Compared by distance, so no pointer past the end of the data is formed. Forty bytes plus the
    // terminator fill TokenBuffer's 41.
    const BYTE* copyEnd = v.end - start > 40 ? start + 40 : v.end;
    DWORD hash = 0;
    for (; p < copyEnd && taken(*p); ++p) {
        t.text[p - start] = char(*p);
        // Must give the same value as KeywordHashOf, since lists store that one and lookups
        // compare the two. "Ba" gives 0x42, then 0x61 ^ 0x84 = 0xE5.
        if (kHash) hash = *p ^ (2 * hash);
    }
    DWORD kept = DWORD(p - start);
    while (p < v.end && taken(*p)) ++p;
    t.text[kept] = 0;
    t.length = kept;
    t.hash = hash;
    v.pos = p;
    // Tested first: callers peek at the next byte after kResultOk, so that result promises that
    // there is one.
    if (v.AtEnd()) return kResultEndOfFile;
    if (p == start) return kResultSyntax;
    // Exactly 40 bytes still fit. The result for more is not kResultSyntax, so
    // ReadDescriptionStatements ends the whole parse on it instead of passing over the line.
    if (p > start + 40 && !truncate) return kResultNoMemory;
    return kResultOk;
}

// The reader and its first value buffer are one block.
constexpr DWORD kFirstValueBytes = 1024;

char* FirstValueBuffer(LineReader* r) { return reinterpret_cast<char*>(r + 1); }

// The value buffer keeps a whole multiple of 1024 bytes (plus terminator).
int AppendValue(LineReader* r, const BYTE* bytes, size_t n)
{
    size_t need = size_t(r->valueLength) + n;
    if (need > r->valueCapacity) {
        if (need > 0x7FFFF000u) return kResultNoMemory;
        // A need of 1025 gives 2048. The limit above keeps this rounding within a DWORD, and the
        // extra byte allocated is for the terminator. A grown buffer is kept for later statements.
        DWORD capacity = DWORD((need + 1023) / 1024 * 1024);
        auto* grown = static_cast<char*>(policy::Alloc(capacity + 1));
        if (!grown) return kResultNoMemory;
        std::memcpy(grown, r->value, r->valueLength);
        // The first buffer is part of the reader's own block and must not be freed by itself;
        // FreeLineReader makes the same test.
        if (r->value != FirstValueBuffer(r)) policy::Free(r->value);
        r->value = grown;
        r->valueCapacity = capacity;
    }
    std::memcpy(r->value + r->valueLength, bytes, n);
    r->valueLength = DWORD(need);
    r->value[need] = 0;
    return kResultOk;
}

// Called with the position on ':'. A quoted value runs to the next quote, even across line ends.
// Any other ends at '/' or the line end and keeps its trailing blanks, which TrimValueBlanks can
// remove. A leading '^' only sets the kind and stays in the text.
int ReadStatementValue(DescriptionFileView& v, LineReader* r)
{
    ++v.pos;  // the ':'
    if (int rc = SkipBlanks(v)) return rc;
    if (v.Peek() == '"') {
        const BYTE* start = v.pos + 1;
        auto* close = static_cast<const BYTE*>(std::memchr(start, '"', size_t(v.end - start)));
        if (!close) {
            // Without a closing quote the rest of the data belongs to this value, so the position
            // goes to the end and the parse stops here.
            v.pos = v.end;
            return kResultEndOfFile;
        }
        if (int rc = AppendValue(r, start, size_t(close - start))) return rc;
        v.pos = close + 1;
        r->valueKind = kValueQuoted;
        return SkipToLineEnd(v);
    }
    r->valueKind = v.Peek() == '^' ? kValueSymbol : kValueUnquoted;
    const BYTE* start = v.pos;
    const BYTE* p = start;
    while (p < v.end && *p != '/' && *p != '\n' && *p != '\r') ++p;
    if (int rc = AppendValue(r, start, size_t(p - start))) return rc;
    v.pos = p;
    if (v.AtEnd()) return kResultEndOfFile;
    if (v.Peek() == '/') return SkipToLineEnd(v);
    return kResultOk;
}

// Passes over line ends, comments and lines that are no statement; leaves the
// position on the byte after the statement's '*'.
int FindStatementStart(DescriptionFileView& v)
{
    for (;;) {
        if (v.AtEnd()) return kResultEndOfFile;
        // Each pass starts at the beginning of a line or at a line end, so '*' counts only as a
        // line's first byte. An indented '*' is passed over with its line, as is "*%".
        BYTE c = *v.pos++;
        if (c == '\n' || c == '\r') continue;
        if (c == '*') {
            if (v.AtEnd()) return kResultEndOfFile;
            if (v.Peek() != '%') return kResultOk;
        }
        if (int rc = SkipToLineEnd(v)) return rc;
    }
}

int ReadStatement(DescriptionFileView& v, LineReader* r)
{
    // The reader is used again for every statement, and the returns below can leave later parts
    // unread. Clearing them first keeps the last statement's option or value from showing up in
    // this one.
    r->keyword.length = r->option.length = r->translation.length = 0;
    r->keyword.text[0] = r->option.text[0] = r->translation.text[0] = 0;
    r->keyword.hash = r->option.hash = 0;
    r->valueLength = 0;
    r->value[0] = 0;
    r->valueKind = kValueNone;
    if (int rc = FindStatementStart(v)) return rc;
    if (int rc = ReadToken<kKeywordChar, false, true>(v, r->keyword, false)) return rc;
    if (int rc = SkipBlanks(v)) return rc;
    // A keyword alone on its line is a whole statement, with kValueNone as its value kind.
    if (Is(v.Peek(), kLineEnd)) return kResultOk;
    // For `*PageSize Letter/US Letter: "x"` the option is "Letter", the translation "US Letter"
    // and the value x. An option that is empty, as in `*Key /Text:`, is a syntax error.
    if (v.Peek() != ':') {
        if (int rc = ReadToken<kOptionChar, false, true>(v, r->option, false)) return rc;
        if (int rc = SkipBlanks(v)) return rc;
        if (v.Peek() == '/') {
            ++v.pos;
            // A translation is only a display label: an over-long one is cut.
            if (int rc = ReadToken<kTranslationChar, true, false>(v, r->translation, true)) return rc;
        }
    }
    if (v.Peek() != ':') return kResultSyntax;
    return ReadStatementValue(v, r);
}

LineReader* CreateLineReader()
{
    auto* r = static_cast<LineReader*>(policy::Alloc(sizeof(LineReader) + kFirstValueBytes + 1));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof *r);
    r->valueCapacity = kFirstValueBytes;
    r->value = FirstValueBuffer(r);
    r->value[0] = 0;
    return r;
}

void FreeLineReader(LineReader* r)
{
    if (!r) return;
    if (r->value != FirstValueBuffer(r)) policy::Free(r->value);
    policy::Free(r);
}

void SetHeaderDefaults(DescriptionHeader& h)
{
    std::memset(&h, 0, sizeof h);
    h.languageLevel = 1;
    h.suggestedWaitTimeout = 240;
    // Fixed point with 8 fraction bits, the scale ParseFixedNumber returns: 45 is stored as 11520.
    h.screenAngle = 45 * 256;
    h.screenFreq = 60 * 256;
    h.defaultFontSetting = 1;
    h.defaultQuickPrintSetup = 1;
}

// The selection bytes of the devmode and the printer data hold 64 features
// of each group, and an option index must stay below 255 (none).
int CheckFeatureCounts(ParserState* s)
{
    // Runs after the last statement, when the lists are complete. Exactly 64 features of a group
    // and 254 options pass; one more fails the parse with kResultTooLarge.
    int ui = 0, installable = 0;
    for (PFeature* f = s->features; f; f = f->next) {
        (f->installable ? installable : ui)++;
        if (f->optionCount > 254) return kResultTooLarge;
    }
    return ui > 64 || installable > 64 ? kResultTooLarge : kResultOk;
}

int ReadDescriptionStatements(ParserState* s, LineReader* r, const BYTE* data, size_t size)
{
    DescriptionFileView v{data, data + size};
    for (;;) {
        int rc = ReadStatement(v, r);
        if (rc == kResultOk) rc = DispatchStatement(s, r);
        // A syntax error costs only its own statement: FindStatementStart skips what is left of
        // the line. End of file stops the loop before dispatch, so the last statement counts only
        // when a line end follows it.
        if (rc == kResultOk || rc == kResultSyntax) continue;
        if (rc != kResultEndOfFile) return rc;
        break;
    }
    return CheckFeatureCounts(s);
}

}  // namespace

ParserState* ParseDescriptionWithId(const WCHAR* fileName, const BYTE* data, size_t size, WORD id)
{
    // Set ahead, so that the early returns below report lack of memory.
    tLastParseResult = kResultNoMemory;
    LineReader* reader = CreateLineReader();
    if (!reader) return nullptr;
    ParserHeap* heap = CreateParserHeap();
    if (!heap) {
        FreeLineReader(reader);
        return nullptr;
    }
    // The state lives in the heap it points to. FreeParserState therefore releases the state, its
    // name and its records with one call.
    auto* s = static_cast<ParserState*>(HeapAllocZero(heap, sizeof(ParserState)));
    size_t nameLength = 0;
    while (fileName && fileName[nameLength]) ++nameLength;
    WCHAR* name = s ? static_cast<WCHAR*>(HeapAlloc(heap, DWORD((nameLength + 1) * sizeof(WCHAR)))) : nullptr;
    int rc = kResultNoMemory;
    if (s && name) {
        s->heap = heap;
        std::memcpy(name, fileName, nameLength * sizeof(WCHAR));
        name[nameLength] = 0;
        s->fileName = name;
        SetHeaderDefaults(s->header);
        BuildKeywordHash(s);
        rc = ReadDescriptionStatements(s, reader, data, size);
        // The id covers every byte of the file.
        s->header.descriptionId = id;
    }
    // Handlers see the statement only through this reader, so text they keep must have been copied
    // into the parser heap by now.
    FreeLineReader(reader);
    tLastParseResult = rc;
    if (rc != kResultOk) {
        FreeParserHeap(heap);
        return nullptr;
    }
    return s;
}

ParserState* ParsePrinterDescriptionBytes(const WCHAR* fileName, const BYTE* data, size_t size)
{
    return ParseDescriptionWithId(fileName, data, size, DescriptionCrc(data, size));
}

ParserState* ParseDescriptionFileWithId(const WCHAR* fileName, const BYTE* data, size_t size, WORD id)
{
    ParserState* s = ParseDescriptionWithId(fileName, data, size, id);
    // A file none of whose statements the keywords know (an empty file, a picture, a text of
    // another kind) would pass for a description with nothing in it.
    if (s && std::none_of(std::begin(s->seen), std::end(s->seen), [](bool seen) { return seen; })) {
        // The parse itself ended with kResultOk, so its result is replaced after the state is
        // freed.
        FreeParserState(s);
        tLastParseResult = kResultNotDescription;
        return nullptr;
    }
    return s;
}

ParserState* ParsePrinterDescriptionFile(const WCHAR* fileName, const BYTE* data, size_t size)
{
    return ParseDescriptionFileWithId(fileName, data, size, DescriptionCrc(data, size));
}

ParserState* ParsePrinterDescription(const WCHAR* fileName)
{
    policy::FileView view;
    if (!policy::MapFile(fileName, &view)) {
        tLastParseResult = kResultEndOfFile;
        return nullptr;
    }
    ParserState* s = ParsePrinterDescriptionFile(fileName, view.base, view.size);
    // The reader copies tokens and values out of the mapping and the state holds no pointer into
    // it, so the view can go before the state is used.
    policy::UnmapFile(&view);
    return s;
}

void FreeParserState(ParserState* state)
{
    if (state) FreeParserHeap(state->heap);
}

// ---- value routines ----

bool MatchWord(const char* expected, const char* text)
{
    // Text that ends early differs at its terminator, so the loop does not run past it. "True"
    // matches "True" and "True x", but not "Truest".
    for (; *expected; ++expected, ++text)
        if (*expected != *text) return false;
    BYTE next = BYTE(*text);
    return next == 0 || Is(next, kBlank);
}

// The entry with the null name ends the table and also holds the value stored when nothing
// matches, so *value is set either way.
bool LookupValueName(const ValueName* table, const char* text, WORD* value)
{
    for (; table->name; ++table) {
        if (MatchWord(table->name, text)) {
            *value = table->value;
            return true;
        }
    }
    *value = table->value;
    return false;
}

int ParseBool(DWORD* out, const char* text)
{
    static const ValueName kBooleans[] = {{"True", 1}, {"False", 0}, {nullptr, 0}};
    WORD v = 0;
    bool known = LookupValueName(kBooleans, text, &v);
    *out = v;
    return known ? kResultOk : kResultSyntax;
}

// Reads leading digits and ignores what follows: "12pt" gives 12. Negative numbers are stored as
// 0. With no digit first, the result is kResultSyntax and *out is left alone.
int ParseInteger(DWORD* out, const char* text)
{
    bool negative = *text == '-';
    if (negative) ++text;
    if (!Is(BYTE(*text), kDigit)) return kResultSyntax;
    DWORD v = 0;
    for (; Is(BYTE(*text), kDigit); ++text) v = v * 10 + DWORD(*text - '0');
    *out = negative ? 0 : v;
    return kResultOk;
}

int ParseFixedNumber(DWORD* out, const char* text)
{
    bool negative = *text == '-';
    if (negative) ++text;
    bool any = false;
    DWORD whole = 0;
    for (; Is(BYTE(*text), kDigit); ++text, any = true) whole = whole * 10 + DWORD(*text - '0');
    DWORD fraction = 0, d = 1;
    if (*text == '.') {
        ++text;
        int used = 0;
        for (; Is(BYTE(*text), kDigit); ++text, any = true) {
            // Digits after the fifth are read but not used, which keeps d at 100000 or less.
            if (used < 5) {
                fraction = fraction * 10 + DWORD(*text - '0');
                d *= 10;
                ++used;
            }
        }
    }
    if (!any) return kResultSyntax;
    // Adding d / 2 rounds to the nearest 1/256. "8.5" gives (5 + 5 * 256) / 10 = 128, so 2176 in
    // all. "0.999" gives f = 256, which carries into the whole part as 1.0.
    DWORD f = DWORD((std::uint64_t(d) / 2 + std::uint64_t(fraction) * 256) / d);
    *out = negative ? 0 : whole * 256 + f;
    return kResultOk;
}

// Copies at most bufferSize - 1 characters but steps over the whole word, so the next call starts
// behind it. Returns the length kept; with a buffer of two bytes or more, 0 means no word was
// left.
DWORD NextWord(const char** text, DWORD bufferSize, char* buffer)
{
    const char* p = *text;
    while (*p && Is(BYTE(*p), kBlank)) ++p;
    DWORD n = 0;
    while (*p && !Is(BYTE(*p), kBlank)) {
        if (n + 1 < bufferSize) buffer[n++] = *p;
        ++p;
    }
    if (bufferSize) buffer[n] = 0;
    *text = p;
    return n;
}

// Null when nothing is left, so callers must test the result even for text that is not null.
const char* StripStar(const char* text)
{
    if (*text == '*') ++text;
    return *text ? text : nullptr;
}

void TrimValueBlanks(LineReader* r)
{
    while (r->valueLength && Is(BYTE(r->value[r->valueLength - 1]), kBlank)) r->value[--r->valueLength] = 0;
}

// Text outside <...> is copied and hex digits inside become bytes: "a<4243>d" gives "aBCd". A lone
// last digit in a run is dropped. The output is no longer than the input, so dst needs strlen(src)
// + 1 bytes at most.
int DecodeHexString(const char* src, char* dst)
{
    bool inRun = false;
    int high = -1;
    for (; *src; ++src) {
        char c = *src;
        if (!inRun) {
            if (c == '<') {
                inRun = true;
                high = -1;
            } else {
                *dst++ = c;
            }
            continue;
        }
        if (c == '>') {
            inRun = false;
            continue;
        }
        int d = HexDigit(c);
        if (d < 0) return kResultSyntax;
        if (high < 0) {
            high = d;
        } else {
            *dst++ = char(high * 16 + d);
            high = -1;
        }
    }
    *dst = 0;
    return kResultOk;
}

int StoreString(char** field, const char* text, ParserHeap* heap, int mode)
{
    // The first value stays: a later one for the same field is ignored and still counts as
    // success.
    if (*field) return kResultOk;
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(HeapAlloc(heap, DWORD(n + 1)));
    if (!copy) return kResultNoMemory;
    if (mode == kStoreDecoded && std::memchr(text, '<', n)) {
        // On bad hex the field stays null, so a later statement can still fill it. The piece
        // already taken remains in the heap until that is freed.
        if (int rc = DecodeHexString(text, copy)) return rc;
    } else {
        std::memcpy(copy, text, n + 1);
    }
    *field = copy;
    return kResultOk;
}

}  // namespace quorvel::driver::description
