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
};

struct ParserState;

// Parses a description file (a host path, wide). None on failure.
ParserState* ParsePrinterDescription(const WCHAR* fileName);
// The same over bytes already in memory, under the given file name.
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
