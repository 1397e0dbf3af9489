// Pool memory with tags. Each block carries a small head with its tag so the
// live count per tag is exact; tests use it to prove a failure path freed all.
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/host.h>

#include "context_private.h"
#include "module_private.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// The alignment pads the head to 16 bytes, so the caller's memory right after it stays as well
// aligned as the block from malloc.
struct alignas(16) BlockHead {
    ULONG tag;
    ULONG size;
};

// Guards the two maps, which must change together; the countdown is atomic and works without it.
std::mutex gLock;
std::map<ULONG, long> gLive;
std::map<const BYTE*, size_t> gBlocks;  // live blocks by address
std::atomic<long> gFailCountdown{0};

// Reads the low byte first: 0x41424344 gives "DCBA". Unprintable bytes become dots.
std::string TagText(ULONG tag)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = char((tag >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

void* Allocate(ULONG flags, ULONG size, ULONG tag)
{
    // Each allocation takes one off the countdown, and the one that brings it from 1 to 0 fails.
    // Set to 3, two succeed, the third fails and later ones succeed again. A lost exchange reloads
    // k and tries again.
    long k = gFailCountdown.load();
    while (k > 0) {
        if (gFailCountdown.compare_exchange_weak(k, k - 1)) {
            if (k == 1) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            break;
        }
    }
    auto* head = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + size));
    if (!head) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    head->tag = tag;
    head->size = size;
    // Without the flag the contents are undefined.
    if (flags & FL_ZERO_MEMORY) std::memset(head + 1, 0, size);
    std::lock_guard<std::mutex> g(gLock);
    ++gLive[tag];
    gBlocks.emplace(reinterpret_cast<const BYTE*>(head + 1), size);
    return head + 1;
}

}  // namespace

void* EngAllocMem(ULONG flags, ULONG size, ULONG tag)
{
    quorvel::gdi::detail::EngineCall call("EngAllocMem");
    if (call.Logging()) call.Args().Hex("flags", flags).Int("size", size).Str("tag", TagText(tag));
    return call.Return(Allocate(flags, size, tag));
}

void EngFreeMem(void* p)
{
    quorvel::gdi::detail::EngineCall call("EngFreeMem");
    if (call.Logging()) call.Args().Bool("null", !p);
    if (!p) return;
    // p must be exactly what EngAllocMem returned, as the head is found by stepping back from it.
    auto* head = static_cast<BlockHead*>(p) - 1;
    {
        std::lock_guard<std::mutex> g(gLock);
        --gLive[head->tag];
        // Done before the free, since another thread may be given the same address straight away.
        gBlocks.erase(static_cast<const BYTE*>(p));
    }
    std::free(head);
}

long EngLiveAllocations(ULONG tag)
{
    std::lock_guard<std::mutex> g(gLock);
    // Tag 0 asks for the sum over all tags.
    if (tag) return gLive[tag];
    long n = 0;
    for (auto& [t, c] : gLive) n += c;
    return n;
}

// Zero or a negative k cancels a failure still pending.
void EngFailAllocationAt(long k) { gFailCountdown.store(k > 0 ? k : 0); }

namespace quorvel::gdi {

namespace detail {

bool InPool(const void* p, size_t* rest)
{
    std::lock_guard<std::mutex> g(gLock);
    const auto* q = static_cast<const BYTE*>(p);
    // Finds the first block beyond q; the one before it is the only one that can hold q. For a
    // block at 0x1000 of 0x20 bytes, 0x1010 leaves 0x10, and 0x1020 is outside.
    auto it = gBlocks.upper_bound(q);
    if (it == gBlocks.begin()) return false;
    --it;
    if (q >= it->first + it->second) return false;
    *rest = size_t(it->first + it->second - q);
    return true;
}

}  // namespace detail

std::map<std::string, long> LivePoolBlocks()
{
    std::lock_guard<std::mutex> g(gLock);
    std::map<std::string, long> live;
    // Tags whose blocks are all freed stay in gLive with a count of 0 and are left out here.
    for (auto& [tag, n] : gLive)
        if (n) live[TagText(tag)] = n;
    return live;
}

}  // namespace quorvel::gdi
