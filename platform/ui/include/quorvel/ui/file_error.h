// The framework's report of a document file it could not save: one text per
// platform error, naming the file, shown in an exclamation box; and the save itself.
#pragma once

#include "quorvel/core/types.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::ui {

// The text for a save of `path` that failed with `error` (a last-error code).
QUORVEL_EXPORT std::string SaveErrorText(DWORD error, const std::string& path);

// Shows that text with AfxMessageBox (OK, exclamation icon).
QUORVEL_EXPORT void ReportSaveError(DWORD error, const std::string& path);

// Saves a document file whole: a plain file through the platform's atomic save (the old one
// kept on any failure), a device or a pipe written where it stands. False with the last error
// set and the box's text in *text: SaveErrorText, with the host's cause in place of the
// platform's reason where that would mislead (a folder in the file's place and a file past
// the size limit both come as "access denied").
QUORVEL_EXPORT bool SaveDocumentFile(const std::filesystem::path& host, std::string_view bytes, std::string* text);

}  // namespace quorvel::ui
