// Setup scripts come from the install disk: any bytes must parse, and every
// lookup on the result must stay inside the block.
#include "script.h"

#include <cstdint>
#include <string>

using namespace quorvel::installer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string_view in(reinterpret_cast<const char*>(data), size);
    // The check a script file passes before it is parsed.
    ScriptFault(in);
    ParseResult r = ParseScriptBytes(in);
    if (!r.script) return 0;
    // Section names from the input itself, and the installer's own.
    const char* names[] = {"Manufacturer", "SourceDisksFiles", "DISK1", "a", "", "[", "Sec"};
    char out[144];
    for (const char* name : names) {
        const char* s = FindScriptSection(r.script.get(), name);
        CountScriptLines(s);
        GetScriptKeyValue(s, "CopyFiles", out, sizeof out);
        GetScriptKeyValue(s, "", out, sizeof out);
        for (const char* l = s; l; l = NextScriptLine(l))
            for (int n = 0; n < 4; ++n) GetScriptField(l, n, out, sizeof out);
    }
    GetScriptDottedValue(r.script.get(), std::string(in.substr(0, 40)), out, sizeof out);
    GetScriptDottedValue(r.script.get(), "PRINTERDRIVER.PATH", out, 2);
    return 0;
}
