// Reading a printer description file (PPD syntax) into a parse state.
#pragma once

#include <quorvel/core/types.h>

#include <cstddef>

namespace quorvel::driver::description {

// Results of the reader, the dispatcher and every keyword handler.
enum : int {
    kResultOk = 0,
    kResultEndOfFile = 1,
    kResultSyntax = 3,
    kResultNoMemory = 4,  // also a keyword or option token longer than 40 bytes
    kResultTooLarge = 5,  // more features or options than the selection bytes can carry
    // A file that holds no statement the library knows (an empty file, another kind of file).
    kResultNotDescription = 6,
};

struct ParserState;

// Parses a description file (a host path, wide). None on failure: also for a file that holds
// no statement of a description (kResultNotDescription), which would make an empty one.
ParserState* ParsePrinterDescription(const WCHAR* fileName);
// The same over a file's bytes already read, under its name.
ParserState* ParsePrinterDescriptionFile(const WCHAR* fileName, const BYTE* data, size_t size);
// The statements of bytes in memory, under the given file name, with no rule on the whole
// (a piece of a description parses).
ParserState* ParsePrinterDescriptionBytes(const WCHAR* fileName, const BYTE* data, size_t size);
void FreeParserState(ParserState* state);

// Why the last parse of this thread failed (a result code above; 0 after success).
int LastParseResult();

// A decimal number as 24.8 fixed point ("1.25" -> 320); kResultSyntax
// without digits.
int ParseFixedNumber(DWORD* out, const char* text);

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no final XOR): the description id.
WORD DescriptionCrc(const BYTE* data, size_t size, WORD crc = 0);

}  // namespace quorvel::driver::description
