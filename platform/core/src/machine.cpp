/*
 * Places a Windows machine in a host folder tree: a root taken from the environment, a one-letter
 * lowercase folder per drive and the system folders below drive c. The path functions just compose
 * names; EnsureLayout and StateDir also create folders. The two API calls at the end report
 * constant Windows-side names through CopyOut.
 */
#include "quorvel/core/machine.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace quorvel::machine {

fs::path Root()
{
    // An empty variable counts as unset, here and for HOME.
    if (const char* r = std::getenv("QUORVEL_ROOT"); r && *r) return fs::path(r);
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/quorvel/machine";
}

fs::path Drive(char letter)
{
    char l = letter;
    if (l >= 'A' && l <= 'Z') l = static_cast<char>(l - 'A' + 'a');
    return Root() / std::string(1, l);
}

fs::path WindowsDir() { return Drive('c') / "windows"; }
fs::path SystemDir() { return WindowsDir() / "system"; }
fs::path PrinterDriverDir() { return SystemDir() / "spool" / "drivers" / "w32x86"; }

bool EnsureLayout()
{
    std::error_code ec;
    for (const fs::path& p : {Drive('a'), PrinterDriverDir(), WindowsDir() / "temp"}) {
        fs::create_directories(p, ec);
        if (ec) return false;
    }
    return true;
}

fs::path StateDir()
{
    fs::path p = Root() / ".quorvel";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

}  // namespace quorvel::machine

namespace {
UINT CopyOut(const char* text, char* buf, UINT size)
{
    UINT n = static_cast<UINT>(std::strlen(text));
    // For a 10-character text, size 10 returns 11, the room needed with the terminator; size 11
    // copies and returns 10.
    if (!buf || size <= n) return n + 1;
    std::memcpy(buf, text, n + 1);
    return n;
}
}  // namespace

UINT GetWindowsDirectory(char* buf, UINT size) { return CopyOut(quorvel::machine::kWindowsDir, buf, size); }
UINT GetSystemDirectory(char* buf, UINT size) { return CopyOut(quorvel::machine::kSystemDir, buf, size); }
