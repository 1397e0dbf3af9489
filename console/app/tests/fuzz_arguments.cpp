// The command line as the program reads it: the node key for the single
// instance, then the core's reader (its boxes answered by script).
#include "quorvel/console/app/app.h"

#include "quorvel/ui/services.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool scripted = (quorvel::ui::UseScript({}), true);
    (void)scripted;
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string node = quorvel::console::NodeKey(line);
    if (node.size() > line.size()) __builtin_trap();
    quorvel::console::ConsoleTarget target;
    quorvel::console::ParseConsoleArguments(line, target);
    quorvel::ui::ClearRecord();
    return 0;
}
