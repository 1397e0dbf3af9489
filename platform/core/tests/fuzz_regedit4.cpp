// Fuzzes the REGEDIT4 reader: any text parses without fault, and what it kept
// writes out and reads back the same.
#include "../src/regfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel::core_private;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    RegHive hive = ParseRegedit4(text, "HKEY_LOCAL_MACHINE", "fuzz", errors);
    std::string out = WriteRegedit4(hive, "HKEY_LOCAL_MACHINE");
    std::vector<std::string> again;
    RegHive back = ParseRegedit4(out, "HKEY_LOCAL_MACHINE", "fuzz", again);
    if (!again.empty() || WriteRegedit4(back, "HKEY_LOCAL_MACHINE") != out) std::abort();
    return 0;
}
