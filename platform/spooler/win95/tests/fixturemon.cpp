// A port monitor for testing the spooler stand-in: two ports, FIX1: and FIX2:,
// and a line in $FIXTURE_MONITOR_LOG for every call (with the thread's id for jobs).
#include "quorvel/spooler/win95/spool95.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// Guards the log file, since jobs of different ports may log from different threads.
std::mutex g_lock;
const char* kPorts[] = {"FIX1:", "FIX2:"};

// The file is opened and closed for each line, so a line is handed over in full before the monitor
// call goes on. Without the variable, or if the file does not open, the line is dropped.
void Log(const std::string& line)
{
    const char* path = std::getenv("FIXTURE_MONITOR_LOG");
    if (!path) return;
    std::lock_guard<std::mutex> g(g_lock);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

struct Port {
    const char* name;
};
// A port's handle is the address of its entry here. The entries last as long as the library, so
// closing a port frees nothing.
Port g_ports[2] = {{kPorts[0]}, {kPorts[1]}};

Port* P(HANDLE h) { return static_cast<Port*>(h); }

BOOL EnumPorts(char*, DWORD level, BYTE* buf, DWORD cb, DWORD* needed, DWORD* returned)
{
    Log("EnumPorts " + std::to_string(level));
    std::size_t rec = level == 1 ? sizeof(PORT_INFO_1A) : sizeof(PORT_INFO_2A);
    std::size_t total = 0;
    // With 8-byte pointers, level 1 needs 2 * (8 + 6) = 28 bytes. Level 2 adds 8 and 13 bytes of
    // fixed text for each port.
    for (auto* n : kPorts)
        total += rec + std::strlen(n) + 1 + (level == 2 ? sizeof "Fixture" + sizeof "Fixture Port" : 0);
    *needed = static_cast<DWORD>(total);
    *returned = 0;
    // The size is already in *needed, so a caller with no buffer learns it here before buf is
    // touched.
    if (cb < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Strings are packed downwards from the buffer's end while records fill its front. At level 1
    // with 28 bytes they start at 22 and 16, just past the 16 bytes of records.
    std::size_t end = cb;
    auto put = [&](const char* s) {
        end -= std::strlen(s) + 1;
        std::memcpy(buf + end, s, std::strlen(s) + 1);
        return reinterpret_cast<char*>(buf + end);
    };
    for (int i = 0; i < 2; ++i) {
        if (level == 1) {
            reinterpret_cast<PORT_INFO_1A*>(buf)[i].pName = put(kPorts[i]);
        } else {
            auto& r = reinterpret_cast<PORT_INFO_2A*>(buf)[i];
            r = PORT_INFO_2A{put(kPorts[i]), put("Fixture"), put("Fixture Port"), 1, 0};
        }
    }
    *returned = 2;
    return TRUE;
}

BOOL OpenPort(char* name, HANDLE* h)
{
    Log(std::string("OpenPort ") + name);
    // The name must match exactly, case included. On a miss *h is left as it was.
    for (auto& p : g_ports)
        if (std::strcmp(p.name, name) == 0) {
            *h = &p;
            return TRUE;
        }
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
}

// With $FIXTURE_MONITOR_MEET set, a port's first document waits until the other port has
// one started too (or ten seconds have passed): jobs of two printers that run at once meet
// there, and one printer's jobs running after the other's wait out the ten seconds.
void MeetTheOtherPort(const Port* port)
{
    if (!std::getenv("FIXTURE_MONITOR_MEET")) return;
    // Shared by all calls, and the set is never emptied: once both ports are in it, later
    // documents pass without waiting.
    static std::mutex lock;
    static std::condition_variable started;
    static std::set<const Port*> ports;
    std::unique_lock<std::mutex> l(lock);
    ports.insert(port);
    started.notify_all();
    // The wait gives up the lock, so the other port can add itself. The second to arrive finds the
    // condition true and goes straight on, and a timeout lets the job continue too.
    started.wait_for(l, std::chrono::seconds(10), [] { return ports.size() == 2; });
}

BOOL StartDocPort(HANDLE h, char* printer, DWORD job, DWORD, BYTE*)
{
    // Logged before the wait, so the log shows when the job arrived and not when it was let
    // through.
    Log(std::string("StartDocPort ") + P(h)->name + " " + printer + " " + std::to_string(job));
    MeetTheOtherPort(P(h));
    return TRUE;
}

// Reports the whole block as written. The bytes are dropped, and only their count is logged.
BOOL WritePort(HANDLE h, BYTE*, DWORD cb, DWORD* written)
{
    Log(std::string("WritePort ") + P(h)->name + " " + std::to_string(cb));
    *written = cb;
    return TRUE;
}

BOOL ReadPort(HANDLE, BYTE*, DWORD, DWORD* read)
{
    *read = 0;
    return FALSE;
}

BOOL EndDocPort(HANDLE h)
{
    Log(std::string("EndDocPort ") + P(h)->name);
    return TRUE;
}

BOOL ClosePort(HANDLE h)
{
    Log(std::string("ClosePort ") + P(h)->name);
    return TRUE;
}

// Like ConfigurePort and DeletePort, this logs and reports success; the two ports stay as they
// are.
BOOL AddPort(char*, void*, char* monitor)
{
    Log(std::string("AddPort ") + monitor);
    return TRUE;
}

BOOL ConfigurePort(char*, void*, char* port)
{
    Log(std::string("ConfigurePort ") + port);
    return TRUE;
}

BOOL DeletePort(char*, void*, char* port)
{
    Log(std::string("DeletePort ") + port);
    return TRUE;
}

}  // namespace

extern "C" QUORVEL_EXPORT BOOL DllEntryPoint(HANDLE, DWORD reason, void*)
{
    Log("DllEntryPoint " + std::to_string(reason));
    return TRUE;
}

extern "C" QUORVEL_EXPORT BOOL InitializeMonitorEx(char* root, MONITOR95* m)
{
    Log(std::string("InitializeMonitorEx ") + (root ? root : ""));
    *m = MONITOR95{};
    // The table was cleared first, so entries not set here are null. These functions are local to
    // the file and are reached through these pointers.
    m->pfnEnumPorts = EnumPorts;
    m->pfnOpenPort = OpenPort;
    m->pfnStartDocPort = StartDocPort;
    m->pfnWritePort = WritePort;
    m->pfnReadPort = ReadPort;
    m->pfnEndDocPort = EndDocPort;
    m->pfnClosePort = ClosePort;
    m->pfnAddPort = AddPort;
    m->pfnConfigurePort = ConfigurePort;
    m->pfnDeletePort = DeletePort;
    return TRUE;
}
