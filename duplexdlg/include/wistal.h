// Wistal, the manual-duplex and warning dialog library (libwistal.so): the
// exports a print-time host calls. The host owns the application and calls
// from its GUI thread, one call at a time. Titles are ANSI bytes in the
// machine's code page; the devmode is an ANSI DEVMODEA in a local-memory block;
// the settings record is the host's own (512 bytes, only a few fields read).
#pragma once

#include "quorvel/core/localmem.h"
#include "quorvel/core/module.h"
#include "quorvel/core/types.h"
#include "quorvel/ui/window.h"

using quorvel::ui::HWND;

extern "C" {

// IDOK (1) for OK, 0 for Cancel, -1 when the dialog cannot be shown.
QUORVEL_EXPORT int OpenDuplexDlg(DWORD reserved, HWND owner, WORD flags, DWORD step, DWORD language, HLOCAL devmode,
                                 DWORD value, const BYTE* record);
QUORVEL_EXPORT int OpenDuplexDlgMP(DWORD reserved, HWND owner, WORD flags, DWORD language, HLOCAL devmode, DWORD value);

// Show a warning until its button is pressed or its time-out passes; 0.
QUORVEL_EXPORT int RawWarningDialog(HWND owner, DWORD language, DWORD reserved, const char* title);
QUORVEL_EXPORT int MemfullErrorDialog(HWND owner, DWORD language, DWORD reserved, const char* title);
QUORVEL_EXPORT int DiskFulErrorDialog(HWND owner, DWORD language, DWORD reserved, const char* title);

// TRUE when the picture control's class ("Ostrel97KBitClass", or
// "QvManualDupClass" for the MP form) is registered in this process.
QUORVEL_EXPORT BOOL FRegisterBitmapControl(HINSTANCE instance);
QUORVEL_EXPORT BOOL FRegisterBitmapControlMP(HINSTANCE instance);

QUORVEL_EXPORT BOOL DllMain(HMODULE module, DWORD reason, void* reserved);
}

// The exports' types, for hosts that find them with GetProcAddress.
using OpenDuplexDlgFn = int (*)(DWORD, HWND, WORD, DWORD, DWORD, HLOCAL, DWORD, const BYTE*);
using OpenDuplexDlgMPFn = int (*)(DWORD, HWND, WORD, DWORD, HLOCAL, DWORD);
using WarningDialogFn = int (*)(HWND, DWORD, DWORD, const char*);
using RegisterBitmapControlFn = BOOL (*)(HINSTANCE);
