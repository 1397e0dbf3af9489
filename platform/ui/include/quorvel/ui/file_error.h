// The framework's report of a document file it could not save: one text per
// platform error, naming the file, shown in an exclamation box.
#pragma once

#include "quorvel/core/types.h"

#include <string>

namespace quorvel::ui {

// The text for a save of `path` that failed with `error` (a last-error code).
QUORVEL_EXPORT std::string SaveErrorText(DWORD error, const std::string& path);

// Shows that text with AfxMessageBox (OK, exclamation icon).
QUORVEL_EXPORT void ReportSaveError(DWORD error, const std::string& path);

}  // namespace quorvel::ui
