// A driver install made known to the Windows 9x spooler (print processor,
// language monitor, driver, printer, with a rule for names that are taken),
// the diagnostic program in the run line, the model's Plug and Play entries,
// and the smaller system settings of an install: the ECP port flags, the
// parallel-port VxD and the script's WRITEPRIVATE.INI lines.
#pragma once

#include "setup_state.h"

#include <string>
#include <string_view>

namespace quorvel::installer {

// Nonzero when the driver and its printer were registered; 0 when the value
// list cannot be used, the spooler refused the driver or the printer, or the
// user gave up naming the printer.
int RegisterPrinter(Installer& in);
// Before copying, when the model's driver exists: alternativeName settled
// (true) or the user cancelled (false).
bool ChooseUniquePrinterName(Installer& in);
// Whether an installed driver has that name (no case); empties alternativeName.
bool DriverExists(Installer& in, std::string_view name);
// Whether a local printer has that name (no case).
bool PrinterNameExists(std::string_view name);
// name + " (Copy n)", the name cut first so that the whole is 30 characters.
std::string AppendCopySuffix(std::string_view name, int n);
// PRINTERNAME over alternativeName: IDOK with the typed name kept, IDCANCEL.
int RunPrinterName(Installer& in);
// WIN.INI [quensy] LPT1-LPT3 = "1" for a port the registry marks ECP, else "0".
void DetectEcpPorts(Installer& in);
// The system's parallel-port VxD of 4.0.0.950 replaced by the expanded
// lpt.bz, after a backup; every failure quiet, lpt.vxd then as it was.
void ReplaceLptVxd(Installer& in);
// Each [WRITEPRIVATE.INI] line of the current script: file, section, key, value.
void WritePrivateIniLines(Installer& in);

inline constexpr const char* kPrinterEnvironment = "Windows 4.0";
inline constexpr const char* kPrinterPort = "LPT1:";
inline constexpr DWORD kDriverVersion = 1024;
inline constexpr int kPrinterNameMax = 31;
inline constexpr size_t kCopyNameMax = 30;
inline constexpr int kPrinterNameEdit = 1006;
inline constexpr const char* kNameTakenText = "Another printer already has this name.Use a different name";
inline constexpr const char* kNameTakenCaption = "Warning";
// 31 December 1995, 00:50:01 UTC: the time the replaced VxD carries.
inline constexpr DWORD kVxdTimeHigh = 0x01BAD719;
inline constexpr DWORD kVxdTimeLow = 0xEA8EDE00;

}  // namespace quorvel::installer
