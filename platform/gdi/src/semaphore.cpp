// Engine semaphores are re-entrant for the thread that holds them.
#include <quorvel/gdi/engine.h>

#include "context_private.h"

#include <mutex>
#include <new>

struct EngSemaphore {
    std::recursive_mutex mutex;
};

using quorvel::gdi::detail::EngineCall;

HSEMAPHORE EngCreateSemaphore()
{
    EngineCall call("EngCreateSemaphore");
    // A failed allocation comes back as a null handle, not as an exception.
    return call.Return(static_cast<HSEMAPHORE>(new (std::nothrow) EngSemaphore));
}

void EngAcquireSemaphore(HSEMAPHORE s)
{
    EngineCall call("EngAcquireSemaphore");
    if (s) s->mutex.lock();
}

void EngReleaseSemaphore(HSEMAPHORE s)
{
    EngineCall call("EngReleaseSemaphore");
    // The calling thread must hold the mutex, and each acquire needs its own release before
    // another thread can enter.
    if (s) s->mutex.unlock();
}

void EngDeleteSemaphore(HSEMAPHORE s)
{
    EngineCall call("EngDeleteSemaphore");
    // No thread may still hold it; null does nothing.
    delete s;
}
