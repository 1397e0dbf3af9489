// Fuzzes what the port monitor reads from outside: port names from the spooler and the
// registry (with their ServAddr targets), win.ini [ports] modes, the network's answers
// (connected printers, and the workgroups, servers and shares the browse wizard lists),
// the job bytes it passes on, and what the user types into its dialogs. Each input is a
// list of steps: a step byte, a length byte, then that many bytes of text.
// After every input the port list holds no name twice, and EnumPorts packs exactly the
// ports it counts into the buffer it was given.
#include "dialogs.h"
#include "monitor.h"

#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"
#include "quorvel/net/wnet/wnet.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int ConfigNetBEUICommandBrowse(void* hDlg);

using namespace quorvel::monitor;
namespace fs = std::filesystem;

namespace {

fs::path g_root;

// A user at the dialogs: what to type and which buttons to press come from the step's bytes.
class FuzzHost : public DialogHost {
public:
    std::string script;
    std::size_t at = 0;

    int MessageBox(void*, const std::string&, const std::string&, unsigned) override { return IDOK; }
    int RunDialog(int templateId, void*, ControlTexts texts,
                  const std::function<int(void*, int, ControlTexts&)>& onCommand) override
    {
        for (int presses = 0; presses < 32 && at < script.size(); ++presses) {
            const int r = onCommand(&texts, Press(templateId, texts), texts);
            if (r != kStayOpen) return r;
        }
        const int r = onCommand(&texts, IDCANCEL, texts);
        return r == kStayOpen ? IDCANCEL : r;
    }
    bool SetControlText(void*, int, const std::string&) override { return false; }
    void Help(void*, const std::string&, unsigned) override {}

private:
    unsigned char Byte() { return at < script.size() ? static_cast<unsigned char>(script[at++]) : 0; }
    // The text up to the next '|' (or the end).
    std::string Field()
    {
        std::size_t end = script.find('|', at);
        if (end == std::string::npos) end = script.size();
        std::string f = script.substr(at, end - at);
        at = end < script.size() ? end + 1 : end;
        return f;
    }
    int Press(int templateId, ControlTexts& t)
    {
        switch (templateId) {
            case 107: {  // the browse wizard: select a line, Next, Back, a double click, OK
                const unsigned char b = Byte();
                std::size_t lines =
                    t[1014].empty() ? 0 : 1 + std::size_t(std::count(t[1014].begin(), t[1014].end(), '\n'));
                const std::size_t pick = Byte() % (lines + 1);
                t[-1014] = pick < lines ? std::to_string(pick) : std::string();
                static const int kPresses[] = {1014, 4, 3, 0x10000 | 1014, 5, IDOK};
                return kPresses[b % 6];
            }
            case 200: t[201] = Field(); return IDOK;                         // the new port's name
            case 103: t[1008] = Field(); return Byte() % 4 == 3 ? 3 : IDOK;  // its target, or Browse
            default: return IDCANCEL;                                        // the output file and comm dialogs
        }
    }
};

FuzzHost g_host;

// A name a folder can carry: no '/', no NUL, not "." or "..", at most 40 bytes.
std::string FolderName(std::string s)
{
    std::string out;
    for (char c : s)
        if (c != '/' && c != '\0' && out.size() < 40) out += c;
    if (out.empty() || out == "." || out == "..") out = "X";
    return out;
}

std::vector<std::string> Split(const std::string& s, std::size_t n)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        std::size_t bar = s.find('|', from);
        if (bar == std::string::npos) break;
        out.push_back(s.substr(from, bar - from));
        from = bar + 1;
    }
    out.push_back(s.substr(from));
    out.resize(n);
    return out;
}

void CheckPortList()
{
    DWORD needed = 0, count = 0;
    for (DWORD level = 1; level <= 2; ++level) {
        EnumPorts(nullptr, level, nullptr, 0, &needed, &count);
        std::vector<BYTE> buf(needed ? needed : 1);
        if (!EnumPorts(nullptr, level, buf.data(), needed, &needed, &count)) std::abort();
        DWORD ports = 0;
        for (PortEntry* e = FirstPort(); e; e = e->next) {
            ++ports;
            for (PortEntry* o = e->next; o; o = o->next)
                if (quorvel::path::EqualNoCase(o->name, e->name)) std::abort();  // one port, one entry
        }
        if (count != ports) std::abort();
        const char* lo = reinterpret_cast<const char*>(buf.data());
        const char* hi = lo + needed;
        const std::size_t rec = level == 1 ? sizeof(PORT_INFO_1A) : sizeof(PORT_INFO_2A);
        for (DWORD i = 0; i < count; ++i) {
            char* name = nullptr;
            std::memcpy(&name, buf.data() + i * rec, sizeof name);
            if (name < lo + count * rec || name >= hi || !std::memchr(name, '\0', std::size_t(hi - name))) std::abort();
        }
        if (needed && EnumPorts(nullptr, level, buf.data(), needed - 1, &needed, &count)) std::abort();
    }
}

void Reset()
{
    ClearPortsForTest();
    RegDeleteTree(HKEY_LOCAL_MACHINE, kMonitorRegistryKey);
    quorvel::registry::SetDword(HKEY_LOCAL_MACHINE, kMonitorRegistryKey, "TargetWait", 0);
    WriteProfileString("ports", nullptr, nullptr);
    std::error_code ec;
    fs::remove_all(g_root / "net", ec);
    fs::create_directories(g_root / "net" / ".connections", ec);
}

bool SetUp()
{
    // Every registry and profile write is synced to disk: in memory where the machine has it.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string dir = (base / "monitor-fuzz-XXXXXX").string();
    if (!mkdtemp(dir.data())) return false;
    g_root = dir;
    std::atexit([] {
        std::error_code gone;
        fs::remove_all(g_root, gone);
    });
    setenv("QUORVEL_ROOT", dir.c_str(), 1);
    SetDialogHost(&g_host);
    EnableScan(false);
    return true;
}

void Step(unsigned char op, const std::string& text)
{
    char* name = const_cast<char*>(text.c_str());
    switch (op % 10) {
        case 0: {  // a port left in the registry by anyone, with its target
            auto f = Split(text, 2);
            HKEY key = nullptr;
            if (RegCreateKey(HKEY_LOCAL_MACHINE, (std::string(kMonitorRegistryKey) + "\\" + f[0]).c_str(), &key) ==
                ERROR_SUCCESS) {
                RegSetValueEx(key, "ServAddr", 0, REG_SZ, reinterpret_cast<const BYTE*>(f[1].data()),
                              DWORD(f[1].size()));
                RegCloseKey(key);
            }
            LoadPortsFromRegistry();
            break;
        }
        case 1: {  // a COM or LPT port's mode in win.ini [ports]
            const std::string port = std::string(text.size() % 2 ? "COM" : "LPT") + char('1' + op / 10 % 9) + ":";
            WriteProfileString("ports", port.c_str(), text.c_str());
            DCB dcb{};
            GetPortDcb(port.c_str(), &dcb);
            break;
        }
        case 2: {  // a job through a port the spooler names: its bytes go to the target whole
            HANDLE h = nullptr;
            auto f = Split(text, 2);
            if (!OpenPort(f[0].data(), &h)) break;
            const DWORD flags = static_cast<PortEntry*>(h)->flags;
            if (!(flags & (PF_COM | PF_FILE)) && StartDocPort(h, const_cast<char*>("P"), 1, 1, nullptr)) {
                DWORD written = 0;
                WritePort(h, reinterpret_cast<BYTE*>(f[1].data()), DWORD(f[1].size()), &written);
                if (written > f[1].size()) std::abort();
                EndDocPort(h);
            }
            ClosePort(h);
            break;
        }
        case 3: DeletePort(nullptr, nullptr, name); break;
        case 4: {  // a printer Windows has connected, found by the scan
            auto f = Split(text, 2);
            std::ofstream(g_root / "net" / ".connections" / FolderName(f[0]), std::ios::binary) << f[1] << "\n";
            EnableScan(true);
            ResetScanClock();
            DWORD needed = 0, count = 0;
            EnumPorts(nullptr, 1, nullptr, 0, &needed, &count);
            EnableScan(false);
            break;
        }
        case 5: {  // a share on the network: workgroup, server, share and its description file
            auto f = Split(text, 4);
            const fs::path share = g_root / "net" / FolderName(f[0]) / FolderName(f[1]) / FolderName(f[2]);
            std::error_code ec;
            fs::create_directories(share, ec);
            std::ofstream(share / ".share", std::ios::binary) << f[3];
            break;
        }
        case 6:  // the browse wizard over what the network answers
            g_host.script = text;
            g_host.at = 0;
            ConfigNetBEUICommandBrowse(nullptr);
            break;
        case 7:  // a new port: its name and target as typed
            g_host.script = text;
            g_host.at = 0;
            AddPort(nullptr, nullptr, nullptr);
            break;
        case 8:  // a port's target as typed
            g_host.script = text.substr(text.find('|') == std::string::npos ? 0 : text.find('|') + 1);
            g_host.at = 0;
            ConfigurePort(nullptr, nullptr, Split(text, 2)[0].data());
            break;
        default: {  // the spooler's names looked up
            // A port is found by its name in any case, with or without its final colon.
            const std::string asked = name;
            const std::string bare = !asked.empty() && asked.back() == ':' ? asked.substr(0, asked.size() - 1) : asked;
            PortEntry* e = FindPortEntry(name);
            if (e && !quorvel::path::EqualNoCase(e->name, asked) && !quorvel::path::EqualNoCase(e->name, bare) &&
                !quorvel::path::EqualNoCase(e->name, bare + ":"))
                std::abort();
            IsComLptPortName(name, PortKind::COM);
            IsQntName(name);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = SetUp();
    if (!ready) {
        std::fprintf(stderr, "the machine root could not be made\n");
        std::abort();
    }
    Reset();
    std::size_t at = 0;
    for (int steps = 0; steps < 24 && at + 2 <= size; ++steps) {
        const unsigned char op = data[at];
        const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
        Step(op, std::string(reinterpret_cast<const char*>(data + at + 2), n));
        at += 2 + n;
    }
    CheckPortList();
    return 0;
}
