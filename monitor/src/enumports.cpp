// Port enumeration and the scan that adds the printers Windows has connected.
#include "monitor.h"

#include "quorvel/core/clock.h"
#include "quorvel/net/wnet/wnet.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace quorvel::monitor {
namespace {

// A new scan starts only when more than kScanPeriodMs has passed since the last start; the wait
// bounds how long one EnumPorts call is held up by it.
enum : DWORD { kScanPeriodMs = 10000, kScanWaitMs = 3000, kScanBuffer = 4096 };

// Shared by EnumPorts and the scan thread through a shared_ptr, because EnumPorts may give up
// waiting first; whoever lets go last frees it. The flag keeps a signal that comes before the wait
// begins from being lost.
struct ScanEvent {
    std::mutex m;
    std::condition_variable cv;
    bool signaled = false;
};

// Never freed, so a scan thread outliving its caller touches live memory only.
struct ScanState {
    bool enabled = false;
    bool started = false;  // a scan was started at least once
    std::uint64_t lastStart = 0;
    int running = 0;
    std::shared_ptr<ScanEvent> event;
};
ScanState* g_scan = new ScanState;

const char kLocalPort[] = "Local Port";

// The sweep of a mark and sweep: ReadConnected marks what it found with PF_SEEN, and network ports
// without the mark go. The mark is cleared on the others so that the next scan starts fresh.
void PruneNetworkPorts()
{
    PortGuard guard(PortLock());
    for (PortEntry* e = FirstPort(); e;) {
        // Read first, since DeletePortEntry may free this entry.
        PortEntry* next = e->next;
        if (e->flags & PF_NETWORK) {
            if (e->flags & PF_SEEN) {
                e->flags &= ~DWORD(PF_SEEN);
            } else {
                e->remoteName.reset();
                // A busy entry is still referenced by an open handle or a job, so it stays in the
                // list and only stops counting as a network port.
                if (e->flags & PF_BUSY)
                    e->flags &= ~DWORD(PF_NETWORK);
                else
                    DeletePortEntry(e->name.c_str());
            }
        }
        e = next;
    }
}

// Reads the connected print resources; false when the enumeration did not end normally.
bool ReadConnected()
{
    HANDLE h = nullptr;
    if (WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_PRINT, 0, nullptr, &h) != ERROR_SUCCESS) return false;
    std::vector<BYTE> buf(kScanBuffer);
    bool ended = false;
    bool retried = false;
    for (;;) {
        // Both values are overwritten by the call, so they are set again each round; this count
        // asks for as many records as fit.
        DWORD count = 0xFFFFFFFFu;
        DWORD size = static_cast<DWORD>(buf.size());
        std::memset(buf.data(), 0, buf.size());
        DWORD rc = WNetEnumResourceA(h, &count, buf.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS) {
            ended = true;
            break;
        }
        if (rc == ERROR_MORE_DATA && count == 0) {
            // Not even one record fits: once more with the size asked for.
            if (retried || size <= buf.size()) break;
            buf.assign(size, 0);
            retried = true;
            continue;
        }
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) break;
        // Growing the buffer is allowed once per stuck record, so progress here permits it again
        // for a longer record later.
        retried = false;
        auto* recs = reinterpret_cast<NETRESOURCEA*>(buf.data());
        for (DWORD i = 0; i < count; ++i) {
            if (!recs[i].lpLocalName) continue;
            // Locked for one record at a time, so the list is not held during the network calls.
            PortGuard guard(PortLock());
            PortEntry* e = FindPortEntry(recs[i].lpLocalName);
            if (!e) {
                std::string name = std::string(recs[i].lpLocalName) + ":";
                e = CreatePortEntry(name.c_str(), nullptr);
            }
            if (!e) continue;
            if (recs[i].lpRemoteName)
                e->remoteName = recs[i].lpRemoteName;
            else
                e->remoteName.reset();
            e->flags |= PF_NETWORK | PF_SEEN;
        }
    }
    WNetCloseEnum(h);
    return ended;
}

void ScanConnectedPrinters(std::shared_ptr<ScanEvent> ev)
{
    bool ended = ReadConnected();
    PortGuard guard(PortLock());
    // A scan that failed part way knows too little to remove anything.
    if (ended)
        PruneNetworkPorts();
    else
        for (PortEntry* e = FirstPort(); e; e = e->next) e->flags &= ~DWORD(PF_SEEN);
    g_scan->running = 0;
    if (ev) {
        std::lock_guard<std::mutex> l(ev->m);
        ev->signaled = true;
        ev->cv.notify_all();
    }
}

std::size_t Size(const std::optional<std::string>& s) { return (s ? s->size() : 0) + 1; }

}  // namespace

void EnableScan(bool on)
{
    PortGuard guard(PortLock());
    g_scan->enabled = on;
}

void ResetScanClock()
{
    PortGuard guard(PortLock());
    g_scan->started = false;
}

bool ScanRunning()
{
    PortGuard guard(PortLock());
    return g_scan->running != 0;
}

BOOL EnumPorts(char*, DWORD Level, BYTE* pPorts, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned)
{
    if (Level != 1 && Level != 2) {
        SetLastError(124);
        return FALSE;
    }
    if (!pcbNeeded || !pcReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcbNeeded = 0;
    *pcReturned = 0;
    // Not a PortGuard, because the lock must be released while waiting for the scan.
    std::unique_lock<std::recursive_mutex> lock(PortLock());
    const std::uint64_t now = quorvel::clock::TickCount64();
    // With a last start at 50000, a call at 60000 starts nothing and one at 60001 does.
    if (g_scan->enabled && g_scan->running == 0 && (!g_scan->started || now - g_scan->lastStart > kScanPeriodMs)) {
        auto ev = std::make_shared<ScanEvent>();
        g_scan->event = ev;
        g_scan->started = true;
        g_scan->lastStart = now;
        bool threadStarted = false;
        try {
            std::thread(ScanConnectedPrinters, ev).detach();
            threadStarted = true;
        } catch (const std::system_error&) {
        }
        if (threadStarted) {
            // The thread cannot have cleared this already: its last step needs the lock that is
            // still held here.
            g_scan->running = 1;
            LoadPortsFromRegistry();
            // No caller holds the lock around EnumPorts: one unlock lets the scan take it.
            lock.unlock();
            {
                // When the wait times out, the list is reported as it stands and the scan's later
                // finds show up in a following call.
                std::unique_lock<std::mutex> l(ev->m);
                ev->cv.wait_for(l, quorvel::clock::RealDuration(kScanWaitMs), [&] { return ev->signaled; });
            }
            lock.lock();
        }
        g_scan->event.reset();
    }

    // Sizing and filling run under one hold of the lock, so the total stays right. At level 1
    // "LPT1:" takes one record plus 6 bytes.
    std::size_t total = 0;
    const std::size_t rec = Level == 1 ? sizeof(PORT_INFO_1A) : sizeof(PORT_INFO_2A);
    for (PortEntry* e = FirstPort(); e; e = e->next) {
        total += rec + e->name.size() + 1;
        if (Level == 2)
            total += ((e->flags & PF_NETWORK) ? Size(e->remoteName) : Size(e->description)) + sizeof kLocalPort;
    }
    *pcbNeeded = static_cast<DWORD>(total);
    if (cbBuf < total || (!pPorts && total)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Records grow from the front and strings from the end. In a 100 byte buffer a first string
    // "LPT1:" lands at offset 94; the size check above keeps the two from meeting.
    std::size_t end = cbBuf;
    auto put = [&](const std::string& s) {
        end -= s.size() + 1;
        std::memcpy(pPorts + end, s.c_str(), s.size() + 1);
        return reinterpret_cast<char*>(pPorts + end);
    };
    DWORD n = 0;
    for (PortEntry* e = FirstPort(); e; e = e->next, ++n) {
        if (Level == 1) {
            PORT_INFO_1A r{put(e->name)};
            std::memcpy(pPorts + n * rec, &r, sizeof r);
            continue;
        }
        PORT_INFO_2A r{};
        r.pPortName = put(e->name);
        r.pMonitorName = put(kLocalPort);
        const auto& d = (e->flags & PF_NETWORK) ? e->remoteName : e->description;
        r.pDescription = put(d ? *d : std::string());
        // The network flag is tested first, so a connected LPT port reports 5, not 3.
        r.fPortType = (e->flags & PF_NETWORK) ? 5 : (e->flags & PF_LPT) ? 3 : 1;
        r.Reserved = 0;
        std::memcpy(pPorts + n * rec, &r, sizeof r);
    }
    *pcReturned = n;
    return TRUE;
}

}  // namespace quorvel::monitor
