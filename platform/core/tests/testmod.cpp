// A library for the module tests: its entry point logs attach and detach.
#include "quorvel/core/module.h"

#include <cstdlib>
#include <fstream>

extern "C" QUORVEL_EXPORT BOOL DllMain(HMODULE, DWORD reason, void*)
{
    if (const char* log = std::getenv("CORE_TESTMOD_LOG"))
        std::ofstream(log, std::ios::app) << (reason == DLL_PROCESS_ATTACH ? "attach\n" : "detach\n");
    return TRUE;
}

extern "C" QUORVEL_EXPORT int Answer() { return 42; }
