// The reader's parse in progress: records with real pointers, all in the parser heap.
#pragma once

#include <quorvel/driver/description/image.h>
#include <quorvel/driver/description/reader.h>

#include <initializer_list>

namespace quorvel::driver::description {

struct ParserHeap;

// Records of the parse. Every list record starts with next, keyword, hash.
struct POption {
    POption* next;
    char* keyword;
    DWORD hash;
    char* translation;
    char* invocation;
    char* str[2];     // PageSize and Resolution: the strings at 20 and 24
    DWORD extra[16];  // the kind's numbers at the image's offsets 20.. (see OptionNode)
};

struct PFeature {
    PFeature* next;
    char* keyword;
    DWORD hash;
    char* translation;
    char* defaultKeyword;
    WORD kind;
    WORD flags;
    WORD uiType;
    WORD groupIndex;
    DWORD installable;
    DWORD optionCount;
    POption* options;
    POption* lastOption;  // where the next option is appended
};

struct PFont {
    PFont* next;
    char* keyword;  // the font name
    DWORD hash;
    char* value;
    WORD resourceId;
};

struct POrder {
    POrder* next;
    DWORD order;
    WORD section;
    char* keyword;
    char* option;
};

struct PConstraint {
    PConstraint* next;
    char* keywordA;
    char* optionA;
    char* keywordB;
    char* optionB;
};

// Header strings kept by the parse, in the order they are packed.
enum HeaderString {
    kStrNickName,
    kStrPassword,
    kStrExitServer,
    kStrCustomPageSize,
    kStrJclBegin,
    kStrJclToPS,
    kStrJclEnd,
    kStrSleepMode,
    kStrDefaultLanguage,
    kHeaderStringCount
};

inline constexpr int kKeywordCount = 92;

struct ParserState {
    DescriptionHeader header;  // numbers; links are filled at packing
    char* strings[kHeaderStringCount];
    WCHAR* fileName;
    ParserHeap* heap;
    PFeature* features;
    PFeature* kindFeature[kKindCount];
    PFont* fonts;
    POrder* orders;
    PConstraint* constraints;
    // Tails of the lists while they grow (the feature list is rebuilt at packing).
    PFeature* lastFeature;
    PFont* lastFont;
    POrder* lastOrder;
    PConstraint* lastConstraint;
    PFeature* openFeature;     // generic feature of the last OpenUI, none when closed
    bool installableOptions;   // inside the InstallableOptions group
    bool seen[kKeywordCount];  // once-only keywords already taken in this parse
};

// The statement just read.
struct TokenBuffer {
    DWORD length;
    DWORD hash;  // KeywordHashOf(text)
    char text[41];
};
struct LineReader {
    TokenBuffer keyword, option, translation;
    DWORD valueCapacity;
    DWORD valueLength;
    char* value;  // valueCapacity + 1 bytes
    WORD valueKind;
};
enum : WORD { kValueNone = 0, kValueQuoted = 2, kValueSymbol = 3, kValueUnquoted = 4 };

// The parse of bytes whose description id is already known.
ParserState* ParseDescriptionWithId(const WCHAR* fileName, const BYTE* data, size_t size, WORD id);
// The same for a whole file: none (kResultNotDescription) when no statement of a description was in it.
ParserState* ParseDescriptionFileWithId(const WCHAR* fileName, const BYTE* data, size_t size, WORD id);
// The description id by tables alone (the portable path of DescriptionCrc).
WORD DescriptionCrcTables(const BYTE* data, size_t size, WORD crc);

ParserHeap* CreateParserHeap();
void FreeParserHeap(ParserHeap* heap);
// Pieces start zeroed (chunks are cleared when made); HeapAllocZero says a
// caller relies on it.
void* HeapAlloc(ParserHeap* heap, DWORD bytes);
void* HeapAllocZero(ParserHeap* heap, DWORD bytes);
// A record followed by room for copies of the given strings (none takes no
// room), in one piece; PutText copies one at the cursor and moves it on.
void* HeapAllocRecord(ParserHeap* heap, DWORD bytes, std::initializer_list<const char*> texts);
char* PutText(char** cursor, const char* text);

// Keyword table (keywords.cpp).
void BuildKeywordHash(ParserState* state);
int FindKeyword(const char* keyword);  // entry index or -1
int FindKeyword(const char* keyword, DWORD hash);
int DispatchStatement(ParserState* state, LineReader* reader);
int FindOrAddFeature(ParserState* state, WORD kind, const char* name, PFeature** out);
int FindOrAddOption(ParserState* state, LineReader* reader, WORD kind, POption** out);

// Value routines (reader.cpp).
struct ValueName {
    const char* name;
    WORD value;
};
bool MatchWord(const char* expected, const char* text);
bool LookupValueName(const ValueName* table, const char* text, WORD* value);
int ParseBool(DWORD* out, const char* text);
int ParseInteger(DWORD* out, const char* text);
int ParseFixedNumber(DWORD* out, const char* text);
DWORD NextWord(const char** text, DWORD bufferSize, char* buffer);
const char* StripStar(const char* text);
void TrimValueBlanks(LineReader* reader);
enum : int { kStorePlain = 1, kStoreDecoded = 2 };
int StoreString(char** field, const char* text, ParserHeap* heap, int mode);
int DecodeHexString(const char* source, char* destination);
int HexDigitValue(char c);

template <class Node>
Node* FindParserNode(Node* first, const char* keyword, DWORD hash)
{
    for (Node* n = first; n; n = n->next)
        if (n->hash == hash && std::strcmp(n->keyword, keyword) == 0) return n;
    return nullptr;
}

template <class Node>
Node* FindParserNode(Node* first, const char* keyword)
{
    return FindParserNode(first, keyword, KeywordHashOf(keyword));
}

// Stores the hash and appends at the tail, which `last` keeps.
template <class Node>
void AppendNode(Node** list, Node** last, Node* node)
{
    node->hash = KeywordHashOf(node->keyword);
    node->next = nullptr;
    if (*last)
        (*last)->next = node;
    else
        *list = node;
    *last = node;
}

}  // namespace quorvel::driver::description
