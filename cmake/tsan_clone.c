// The tsan tree's clone(), linked into every program and test there. Qt starts a process
// by clone() with a shared address space (vfork-like). The thread checker's own clone()
// prepares for a fork and calls on to this one; with the address space shared, the
// child's half of that preparation then rewrites the parent thread's checker state, and
// from then on the parent's lock hand-overs go unseen (every later lock it takes shows as
// a race). So a process start becomes a plain fork here: the child gets a copy, and the
// checker's preparation holds as it does for fork(). Threads go to the real clone().
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

typedef int (*CloneFn)(int (*)(void*), void*, int, void*, ...);

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list ap;
    va_start(ap, arg);
    int* parentTid = va_arg(ap, int*);
    void* tls = va_arg(ap, void*);
    int* childTid = va_arg(ap, int*);
    va_end(ap);
    if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK) && !(flags & CLONE_THREAD)) {
        // The system call, not fork(): the checker's fork hooks already ran in its clone(),
        // and running them twice deadlocks. The caller waits on the pidfd it asked for.
        long pid = syscall(SYS_clone, (long)(SIGCHLD | (flags & CLONE_PIDFD)), 0L, parentTid, 0L, 0L);
        if (pid == 0) _exit(fn(arg));
        return (int)pid;
    }
    static CloneFn real;
    if (!real) real = (CloneFn)dlsym(RTLD_NEXT, "clone");
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
