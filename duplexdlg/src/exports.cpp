// The library's exports over its one library object.
#include "wistal.h"

#include "bitmap.h"
#include "dialogs.h"
#include "library.h"

using quorvel::duplexdlg::TheLibrary;

BOOL DllMain(HMODULE module, DWORD reason, void*)
{
    // Settings, strings and pictures are set up once, at process attach; other reasons change
    // nothing and still report success.
    if (reason == DLL_PROCESS_ATTACH) quorvel::duplexdlg::Attach(TheLibrary(), module);
    return TRUE;
}

// The first argument is ignored. The result is IDOK, 0 for Cancel, or -1 when nothing could be
// shown.
int OpenDuplexDlg(DWORD, HWND owner, WORD flags, DWORD step, DWORD language, HLOCAL devmode, DWORD value,
                  const BYTE* record)
{
    return quorvel::duplexdlg::OpenDuplex(TheLibrary(), owner, flags, step, language, devmode, value, record);
}

int OpenDuplexDlgMP(DWORD, HWND owner, WORD flags, DWORD language, HLOCAL devmode, DWORD value)
{
    return quorvel::duplexdlg::OpenManualFeed(TheLibrary(), owner, flags, language, devmode, value);
}

// The third argument is ignored, and the result is 0 whether the button or the time-out ended the
// warning. The three warning exports differ only in the kind they pass, which selects the template
// and the time-out.
int RawWarningDialog(HWND owner, DWORD language, DWORD, const char* title)
{
    return quorvel::duplexdlg::ShowWarning(TheLibrary(), quorvel::duplexdlg::Warning::Raw, owner, language, title);
}

int MemfullErrorDialog(HWND owner, DWORD language, DWORD, const char* title)
{
    return quorvel::duplexdlg::ShowWarning(TheLibrary(), quorvel::duplexdlg::Warning::Memfull, owner, language, title);
}

int DiskFulErrorDialog(HWND owner, DWORD language, DWORD, const char* title)
{
    return quorvel::duplexdlg::ShowWarning(TheLibrary(), quorvel::duplexdlg::Warning::Diskfull, owner, language, title);
}

// This export and its MP twin differ only in the class index, so each registers its own class.
BOOL FRegisterBitmapControl(HINSTANCE instance)
{
    return quorvel::duplexdlg::RegisterBitmapControl(TheLibrary(), quorvel::duplexdlg::kDuplexClass, instance);
}

BOOL FRegisterBitmapControlMP(HINSTANCE instance)
{
    return quorvel::duplexdlg::RegisterBitmapControl(TheLibrary(), quorvel::duplexdlg::kManualClass, instance);
}
