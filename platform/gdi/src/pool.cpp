// Pool memory with tags. Each block carries a small head with its tag so the
// live count per tag is exact; tests use it to prove a failure path freed all.
#include <quorvel/gdi/engine.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct alignas(16) BlockHead {
    ULONG tag;
    ULONG size;
};

std::mutex gLock;
std::map<ULONG, long> gLive;
std::atomic<long> gFailCountdown{0};

}  // namespace

void* EngAllocMem(ULONG flags, ULONG size, ULONG tag)
{
    long k = gFailCountdown.load();
    while (k > 0) {
        if (gFailCountdown.compare_exchange_weak(k, k - 1)) {
            if (k == 1) return nullptr;
            break;
        }
    }
    auto* head = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + size));
    if (!head) return nullptr;
    head->tag = tag;
    head->size = size;
    if (flags & FL_ZERO_MEMORY) std::memset(head + 1, 0, size);
    std::lock_guard<std::mutex> g(gLock);
    ++gLive[tag];
    return head + 1;
}

void EngFreeMem(void* p)
{
    if (!p) return;
    auto* head = static_cast<BlockHead*>(p) - 1;
    {
        std::lock_guard<std::mutex> g(gLock);
        --gLive[head->tag];
    }
    std::free(head);
}

long EngLiveAllocations(ULONG tag)
{
    std::lock_guard<std::mutex> g(gLock);
    if (tag) return gLive[tag];
    long n = 0;
    for (auto& [t, c] : gLive) n += c;
    return n;
}

void EngFailAllocationAt(long k) { gFailCountdown.store(k > 0 ? k : 0); }
