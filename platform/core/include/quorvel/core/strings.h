// String resources: a deliverable's table of id -> text, loaded from a data
// file shipped in its data/ folder (copied beside the program or library).
// Format, one entry a line, UTF-8 free: bytes in the block's ANSI code page:
//     # comment
//     [LANG 0409]          starts a language block (hex language id)
//     1042<TAB>text        id (decimal) and text; \n \t \r \\ are escapes
// Entries before the first [LANG] line are language-neutral. A lookup uses the
// block of the locale's language, then the neutral entries, then the blocks
// in file order. Bad lines are reported ("path:line: message") and skipped.
#pragma once

#include "quorvel/core/types.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::strings {

// One deliverable's string table.
class QUORVEL_EXPORT Table {
public:
    // Loads a file; false (and errors()) when it cannot be read.
    bool Load(const std::filesystem::path& file);
    // Loads fileName from the folder of the module that holds `address`
    // (pass the address of any function of the deliverable).
    bool LoadBeside(const void* address, const std::string& fileName);
    // Loads from text, for tests.
    void Parse(const std::string& text, const std::string& where = "<text>");

    // The language whose block lookups prefer (default: the locale's).
    void SetLanguage(WORD langId) { lang_ = langId; }

    // The text of an id in the preferred language's order; none when no block has it.
    std::optional<std::string> Find(UINT id) const;
    // The text or an empty one.
    std::string Get(UINT id) const;
    // The LoadString rule: copies at most size-1 characters and a zero,
    // answers the number copied; a missing id gives an empty text and 0.
    int Load(UINT id, char* buf, int size) const;

    // What the loads found wrong, "path:line: message".
    const std::vector<std::string>& errors() const { return errors_; }

private:
    std::map<WORD, std::map<UINT, std::string>> blocks_;  // 0: neutral
    std::vector<WORD> order_;
    std::vector<std::string> errors_;
    int lang_ = -1;
};

}  // namespace quorvel::strings

// The platform's LoadString over a table: the text cut to the buffer, its length.
QUORVEL_EXPORT int LoadString(const quorvel::strings::Table& table, UINT id, char* buf, int size);
