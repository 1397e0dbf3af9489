// The sheet context's heap and its record copy.
#include "sheet_context.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quorvel::driver::ui {

namespace {

constexpr size_t kArenaChunk = 8192;

std::atomic<long> g_failAt{0};

// The arena's allocation that the test switch makes fail.
bool FailNow()
{
    // After FailAt(3) two allocations pass (3 to 2, 2 to 1); the third fails and clears the
    // switch, so later ones succeed.
    long k = g_failAt.load();
    if (k <= 0) return false;
    if (k == 1) {
        g_failAt.store(0);
        return true;
    }
    g_failAt.store(k - 1);
    return false;
}

}  // namespace

struct Arena::Chunk {
    Chunk* next;
    size_t size;
    size_t used;
    alignas(std::max_align_t) BYTE data[1];
};

// Releases raw memory and runs no destructors, so the arena suits plain data; every pointer from
// Alloc ends here.
Arena::~Arena()
{
    while (chunks_) {
        Chunk* next = chunks_->next;
        std::free(chunks_);
        chunks_ = next;
    }
}

void* Arena::Alloc(size_t bytes)
{
    if (FailNow()) return nullptr;
    // Keeps the next block aligned: with an alignment of 16, a request for 20 bytes takes 32.
    bytes = (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    // Looks just at the newest chunk, so the rest of an older one stays unused. A request for 0
    // bytes still returns a non-null pointer.
    if (!chunks_ || chunks_->size - chunks_->used < bytes) {
        size_t size = bytes > kArenaChunk ? bytes : kArenaChunk;
        auto* c = static_cast<Chunk*>(std::malloc(offsetof(Chunk, data) + size));
        if (!c) return nullptr;
        c->next = chunks_;
        c->size = size;
        c->used = 0;
        chunks_ = c;
    }
    BYTE* p = chunks_->data + chunks_->used;
    chunks_->used += bytes;
    std::memset(p, 0, bytes);
    return p;
}

void Arena::FailAt(long k) { g_failAt.store(k); }

PrinterDataRecord SheetContext::Record() const
{
    PrinterDataRecord r;
    r.Read(printerData);
    return r;
}

}  // namespace quorvel::driver::ui
