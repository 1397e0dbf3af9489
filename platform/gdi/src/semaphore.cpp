// Engine semaphores are re-entrant for the thread that holds them.
#include <quorvel/gdi/engine.h>

#include <mutex>
#include <new>

struct EngSemaphore {
    std::recursive_mutex mutex;
};

HSEMAPHORE EngCreateSemaphore() { return new (std::nothrow) EngSemaphore; }
void EngAcquireSemaphore(HSEMAPHORE s)
{
    if (s) s->mutex.lock();
}
void EngReleaseSemaphore(HSEMAPHORE s)
{
    if (s) s->mutex.unlock();
}
void EngDeleteSemaphore(HSEMAPHORE s) { delete s; }
