// The platform's LZ expansion calls over libmspack. A file opened with
// LZOpenFile for reading is looked at once: an SZDD file (the compress.exe
// form, or the variant the QBasic disks used) is expanded whole into memory
// there, any other file reads as it is. Files are reached through CreateFile,
// so sharing modes hold. Results below zero are the platform's LZERROR codes.
#pragma once

#include "quorvel/core/file.h"
#include "quorvel/core/types.h"

#include <string>
#include <string_view>

using INT = int;

enum : INT {
    LZERROR_BADINHANDLE = -1,
    LZERROR_BADOUTHANDLE = -2,
    LZERROR_READ = -3,
    LZERROR_WRITE = -4,
    LZERROR_GLOBALLOC = -5,
    LZERROR_GLOBLOCK = -6,
    LZERROR_BADVALUE = -7,
    LZERROR_UNKNOWNALG = -8,
};

enum : WORD {
    OF_READ = 0x0000,
    OF_WRITE = 0x0001,
    OF_READWRITE = 0x0002,
    OF_SHARE_DENY_WRITE = 0x0020,
    OF_DELETE = 0x0200,
    OF_CREATE = 0x1000,
    OF_PROMPT = 0x2000,
    OF_EXIST = 0x4000,
};

enum : DWORD { OFS_MAXPATHNAME = 128 };

struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;  // the last error of a failed open
    WORD Reserved1;
    WORD Reserved2;
    char szPathName[OFS_MAXPATHNAME];
};

// OF_READ (with OF_PROMPT: a missing file asks the prompt hook, which may
// have the open tried again), OF_CREATE (a new empty file, truncating an old
// one), OF_WRITE / OF_READWRITE (an existing file). An LZ handle, or
// LZERROR_BADINHANDLE (the cause in ofs->nErrCode and the last error), or
// LZERROR_READ / LZERROR_UNKNOWNALG / LZERROR_GLOBALLOC for a compressed
// file that cannot be expanded (a cut file among them).
QUORVEL_EXPORT INT LZOpenFile(const char* path, OFSTRUCT* ofs, WORD style);
// An LZ handle over an open file (read from its start); the handle owns it.
QUORVEL_EXPORT INT LZInit(HANDLE file);
QUORVEL_EXPORT INT LZRead(INT handle, char* buf, INT count);
QUORVEL_EXPORT LONG LZSeek(INT handle, LONG offset, INT origin);
// Copies the rest of source (expanded) into target: the bytes written or an error.
QUORVEL_EXPORT LONG LZCopy(INT source, INT target);
QUORVEL_EXPORT void LZClose(INT handle);

namespace quorvel::lz {

// Asked when an OF_PROMPT open finds no file, with the file's name and the
// folder it was looked for in (a drive's root with its backslash): true tries
// again, false gives up. None installed: give up.
using PromptHook = bool (*)(const std::string& fileName, const std::string& folder);
QUORVEL_EXPORT void SetPromptHook(PromptHook hook);

// Whether an LZ handle expanded a compressed file.
QUORVEL_EXPORT bool IsCompressed(INT handle);

// Expands SZDD bytes held in memory: 0 with out filled, LZERROR_UNKNOWNALG
// when the bytes are no SZDD file, LZERROR_READ when they are damaged or cut.
QUORVEL_EXPORT INT Expand(std::string_view in, std::string& out);

}  // namespace quorvel::lz
