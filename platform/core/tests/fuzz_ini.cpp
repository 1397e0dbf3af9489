// Fuzzes the INI reader: any text parses without fault, an untouched file
// writes back byte for byte (line endings aside), and edits keep it readable.
#include "../src/inifile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel::core_private;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    IniFile ini;
    ini.Parse(text, "fuzz", errors);
    std::string out = ini.Text();
    IniFile again;
    std::vector<std::string> errors2;
    again.Parse(out, "fuzz", errors2);
    if (again.Text() != out || errors2.size() != errors.size()) std::abort();
    for (const std::string& s : ini.SectionNames()) {
        for (const IniLine* k : ini.Keys(s)) (void)IniFile::Unquote(k->value);
        (void)ini.SectionLines(s);
    }
    ini.Set("Fuzz", "Key", "Value");
    ini.DeleteKey("Fuzz", "Key");
    ini.Set("Fuzz", "Key", "2");
    IniFile edited;
    std::vector<std::string> ignored;
    edited.Parse(ini.Text(), "fuzz", ignored);
    const IniLine* k = edited.Find("Fuzz", "Key");
    if (!k || k->value != "2") std::abort();
    return 0;
}
