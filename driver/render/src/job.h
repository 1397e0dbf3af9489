// Job and page control: the PCL and host-based job headers with the paper
// commands, the page end with the page macros, and the job end.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

// Paper source and page size (PCL with the orientation first).
void WritePaperCommands(DeviceState* s);
void WriteHostPaperCommands(DeviceState* s);
void SetManualFeed(DeviceState* s, bool on);
// The InputSlot option the TrayFormTable assigns to the paper's form, or 0.
DWORD FindTrayForForm(DeviceState* s, bool* manual);
void WriteCustomPageSize(DeviceState* s);
void HbpJobHeader(DeviceState* s);
bool IsPlainRasterPage(const DeviceState* s);

// The quoted job name of the JOB and EOJ lines: the document name in ANSI,
// cut before a control character, a byte above 0x7F or a quotation mark.
int QuotedJobName(const DeviceState* s, char* out128);

// Page macros.
void WriteMacroCopies(DeviceState* s, LONG n);
void WriteMacroNotice(DeviceState* s);
void StartPageMacro(DeviceState* s);
void CallPageMacro(DeviceState* s);
void EndPageMacro(DeviceState* s);

}  // namespace quorvel::driver::render
