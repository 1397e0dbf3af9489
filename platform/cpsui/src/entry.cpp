// The library's two entries: the module loader's, and the call drivers look up.
#include "run.h"
#include "script_steps.h"

#include "quorvel/cpsui/compstui.h"

// The module loader's entry: the steps go in as the library comes in, before the sheet's script starts.
extern "C" QUORVEL_EXPORT BOOL DllMain(HMODULE, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) quorvel::cpsui::RegisterScriptSteps();
    return TRUE;
}

extern "C" QUORVEL_EXPORT LONG CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                                      DWORD* pResult)
{
    quorvel::cpsui::RegisterScriptSteps();  // for a library loaded without the module loader
    quorvel::cpsui::SheetRun run(hWndOwner, pfnPropSheetUI, lParam);
    return run.Run(pResult);
}
