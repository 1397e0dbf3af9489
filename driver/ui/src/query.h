// The job query (whether a job's devmode can print as it stands), and the
// mapping of a devmode's public fields to the description's features.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/driver/description/devmode.h>
#include <quorvel/driver/description/image.h>
#include <quorvel/spooler/nt/spoolnt.h>

namespace quorvel::driver::ui {

using description::DriverDevmode;
using description::PrinterDescription;

// DevQueryPrintEx: TRUE when the job can print; FALSE with the reason in the info's text.
BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);
// Whether the job's paper is in the tray the tray-form table or the devmode
// names; FALSE with the reason.
BOOL CheckFormInTray(DEVQUERYPRINT_INFO* info, const PrinterDescription* image, const DriverDevmode& merged);
// Whether the job's selections keep clear of the constraints with the printer's installed options.
BOOL CheckConstraints(DEVQUERYPRINT_INFO* info, const PrinterDescription* image, DriverDevmode* merged);
// "%!" a string id, "%s" a wide string, "%d %u %x %X" a LONG, "%c" a character.
DWORD FormatErrorText(WCHAR* buffer, DWORD size, DWORD* needed, const WCHAR* format, ...);
// The public fields of `mask` as the selections of their features; the UI
// index of the last feature set, kNoFeature when none.
WORD MapPublicFieldsToSelections(DriverDevmode* dm, DWORD mask, const PrinterDescription* image);
// The features the public fields stand for set to no option.
void MarkPublicFeatures(const PrinterDescription* image, BYTE* selections);

}  // namespace quorvel::driver::ui
