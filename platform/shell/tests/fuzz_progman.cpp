// Any bytes as a Program Manager command text and as its groups file: every
// text that reads is carried out on a state, and a groups file that reads
// writes back to the same groups.
#include "quorvel/shell/progman.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quorvel::shell::ProgmanState state;
    for (const auto& c : quorvel::shell::ParseProgmanCommands(bytes)) {
        if (c.name.empty()) __builtin_trap();
        quorvel::shell::ApplyProgmanCommand(state, c);
    }
    auto saved = quorvel::shell::ReadProgmanGroups(quorvel::shell::WriteProgmanGroups(state));
    if (!saved || saved->groups != state.groups) __builtin_trap();
    if (auto read = quorvel::shell::ReadProgmanGroups(bytes)) {
        auto again = quorvel::shell::ReadProgmanGroups(quorvel::shell::WriteProgmanGroups(*read));
        if (!again || again->groups != read->groups) __builtin_trap();
    }
    return 0;
}
