// The script reader on any bytes: a clear error or steps, never a crash.
#include "quorvel/ui/script.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<quorvel::ui::ScriptStep> steps;
    QString error;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!quorvel::ui::ParseScriptText(text, &steps, &error) && error.isEmpty()) __builtin_trap();
    return 0;
}
