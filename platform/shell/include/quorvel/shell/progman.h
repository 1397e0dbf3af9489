// The shell's Program Manager stand-in: its command reader and the groups it
// keeps. A command text is one or more "[name(arg,arg,...)]" with nothing
// between or after them; arguments split at commas, double quotes group (the
// quotes are dropped) and blanks are kept as sent.
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

// One command of a DDE execute string: "[Name(arg,arg)]".
struct ProgmanCommand {
    std::string name;
    std::vector<std::string> args;
    bool operator==(const ProgmanCommand&) const = default;
};

// The commands of a text; empty when the text does not read (an empty text too).
QUORVEL_EXPORT std::vector<ProgmanCommand> ParseProgmanCommands(std::string_view text);

// A program item of a group.
struct ProgmanItem {
    std::string command, title, icon, index;  // as received
    bool operator==(const ProgmanItem&) const = default;
};

// A group: its name, its file, and its items.
struct ProgmanGroup {
    std::string name;
    std::string file;  // the group file's Windows path; empty when none
    int show = 0;      // the last showgroup number
    std::vector<ProgmanItem> items;
    bool operator==(const ProgmanGroup&) const = default;
};

// What Program Manager holds: its groups, and where additem and replaceitem go.
struct ProgmanState {
    std::vector<ProgmanGroup> groups;
    int current = -1;  // the group last created or shown
    // Where the next additem goes in the current group after a replaceitem.
    std::optional<std::size_t> replaceAt;
    bool operator==(const ProgmanState&) const = default;
};

// Our file of the groups (text lines); Read answers nullopt when it does not read.
QUORVEL_EXPORT std::string WriteProgmanGroups(const ProgmanState& state);
QUORVEL_EXPORT std::optional<ProgmanState> ReadProgmanGroups(std::string_view bytes);

// Carries out one command on the state. False leaves it as it was: an unknown
// command, wrong arguments, a group or item that does not exist, or a group
// file path that `usablePath` refuses (null takes every path).
using PathCheck = std::function<bool(const std::string& windowsPath)>;
QUORVEL_EXPORT bool ApplyProgmanCommand(ProgmanState& state, const ProgmanCommand& command,
                                        const PathCheck& usablePath = {});

}  // namespace quorvel::shell
