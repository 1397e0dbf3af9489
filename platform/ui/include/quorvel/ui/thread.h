// Worker threads and event objects of the framework. A worker is started with
// one parameter and returns an exit code; an event is manual- or auto-reset.
// Waits are in system milliseconds on the platform clock (QUORVEL_TIME_SCALE).
// A worker that asks for a message box is answered on the GUI thread, so a GUI
// thread must not block in a wait for such a worker: it polls (Wait(0)) from
// its event loop instead.
#pragma once

#include "quorvel/core/types.h"

#include <memory>

namespace quorvel::ui {

// Waits' time-out that never comes, their answers, and a running worker's exit code.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD STILL_ACTIVE = 259;

// A worker's function and its argument.
using LPVOID = void*;
using AFX_THREADPROC = UINT (*)(LPVOID param);

class CWinThread;

// Starts `proc(param)` on a new thread. With autoDelete (the framework's
// default) the object deletes itself when the worker returns, so the caller
// must not touch it after that; without, the caller deletes it.
QUORVEL_EXPORT CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, bool autoDelete = true);

// A worker started by AfxBeginThread.
class QUORVEL_EXPORT CWinThread {
public:
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    // Waits for the end of a worker started with autoDelete off.
    ~CWinThread();

    DWORD m_nThreadID = 0;  // a number of its own per worker, never 0

    // WAIT_OBJECT_0 once the worker has returned, else WAIT_TIMEOUT after `ms`.
    DWORD Wait(DWORD ms) const;
    // The worker's result, or STILL_ACTIVE while it runs.
    BOOL GetExitCode(DWORD* code) const;

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, bool);
    CWinThread();
    struct Impl;
    std::shared_ptr<Impl> d;
};

// An event that workers wait on.
class QUORVEL_EXPORT CEvent {
public:
    explicit CEvent(BOOL initiallySignalled = FALSE, BOOL manualReset = FALSE);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Signals it (one waiter of an auto-reset event goes), or leaves it unsignalled.
    BOOL SetEvent();
    BOOL ResetEvent();
    // Releases the waiters there are now (all of them, or one for auto-reset) and leaves it unsignalled.
    BOOL PulseEvent();
    // TRUE once signalled (an auto-reset event is taken back), FALSE after `ms`.
    BOOL Lock(DWORD ms = INFINITE);
    BOOL Unlock() { return TRUE; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Waits for an event or a worker's end: WAIT_OBJECT_0, or WAIT_TIMEOUT after `ms`.
QUORVEL_EXPORT DWORD WaitForSingleObject(CEvent& event, DWORD ms);
QUORVEL_EXPORT DWORD WaitForSingleObject(const CWinThread& thread, DWORD ms);

}  // namespace quorvel::ui
