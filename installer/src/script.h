// The setup script reader: INSTALL.INF and the printer INF are read into one
// packed block of filtered lines (InstallScript) that the lookups walk. A line
// is addressed by a pointer to its first byte; a section by its first line.
#pragma once

#include "quorvel/core/types.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::installer {

// Offsets inside a script fit 16 bits, so a script holds at most this much.
inline constexpr DWORD kMaxScriptBytes = 65535;
inline constexpr char kScriptEnd = 0x1A;

class InstallScript {
public:
    explicit InstallScript(std::vector<char> bytes);
    // The first byte of the block: the first line (or the end marker).
    const char* data() const { return bytes_.data(); }
    // The packed bytes up to and including the closing 0x1A.
    std::string_view bytes() const { return {bytes_.data(), bytes_.size() - 1}; }

private:
    std::vector<char> bytes_;  // the block and one guard NUL past 0x1A
};

enum class ParseStatus {
    kOk,
    kEmpty,       // a file of size 0: callers report text 131
    kTooLarge,    // more than kMaxScriptBytes: reported as text 131 too
    kNoMemory,    // text 133
    kCannotOpen,  // LoadScript only: no such file
    kReadError,   // LoadScript only: a folder, a read that fails
    kNotScript,   // LoadScript only: bytes that are no text, or no section at all
};

struct ParseResult {
    ParseStatus status = ParseStatus::kCannotOpen;
    std::unique_ptr<InstallScript> script;
    // What is wrong with the file when the status is not kOk ("Is a directory",
    // "the file is empty", ...), for a message that names the file before it.
    std::string cause;
};

// Filters the bytes of a script file into the packed block.
ParseResult ParseScriptBytes(std::string_view file);
// Why bytes are no setup script: a control character that no text holds, or
// no section header line; empty when they may be one.
std::string ScriptFault(std::string_view file);
// A script file by Windows path, read whole and checked before it is parsed.
ParseResult ReadScript(const std::string& path);

// The current script that lookups use when none is given. One slot per run,
// owned by the run's state.
class ScriptSlot {
public:
    // Reads a Windows path (ReadScript) and parses it; a script becomes the
    // current one when the slot is empty. The result keeps the script only
    // when it did not go into the slot. *cause tells a failure's cause.
    ParseStatus LoadScript(const char* path, const InstallScript** loaded = nullptr, std::string* cause = nullptr);
    // Frees the given script (the current one when null); empties the slot
    // when it held that script.
    void FreeScript(const InstallScript* script = nullptr);
    const InstallScript* current() const { return current_.get(); }
    // Puts a parsed script in the slot (replacing the one there).
    void Set(std::unique_ptr<InstallScript> script) { current_ = std::move(script); }

private:
    std::unique_ptr<InstallScript> current_;
    std::vector<std::unique_ptr<InstallScript>> others_;
};

// Lookups. Every text out goes into the caller's buffer of `capacity` bytes
// (the NUL included); a text that does not fit gives false, an empty buffer
// and ERROR_INSUFFICIENT_BUFFER as last error.
const char* FindScriptSection(const InstallScript* script, std::string_view name);
const char* NextScriptLine(const char* line);
int CountScriptLines(const char* firstLine);
bool GetScriptKeyValue(const char* firstLine, std::string_view key, char* out, size_t capacity);
bool GetScriptField(const char* line, int n, char* out, size_t capacity);
bool GetScriptDottedValue(const InstallScript* script, std::string_view text, char* out, size_t capacity);
bool HasUnquotedSeparator(std::string_view text);
bool PrefixMatchNoCase(std::string_view a, std::string_view b, size_t n);

// The script's own case rule: bit 0x20 set in both bytes ("[" equals "{").
inline bool FoldEqual(char a, char b)
{
    return (static_cast<unsigned char>(a) | 0x20) == (static_cast<unsigned char>(b) | 0x20);
}
bool FoldEqual(std::string_view a, std::string_view b);

// The same lookups into a std::string, for our own code (bounded by `limit`).
bool ScriptKeyValue(const char* firstLine, std::string_view key, std::string& out, size_t limit = 1024);
bool ScriptField(const char* line, int n, std::string& out, size_t limit = 1024);

}  // namespace quorvel::installer
