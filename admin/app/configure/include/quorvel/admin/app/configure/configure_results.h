// The ends of the configure sheet beside IDOK and IDCANCEL, which its pages give: Restore
// Factory Defaults confirmed with the Reset box clear, or set (the ids of those two controls).
#pragma once

namespace quorvel::admin::app {

// The two results, by the ids of the controls that give them.
enum : int { kConfigureRestoreDefaults = 1071, kConfigureRestoreAndReset = 1184 };

}  // namespace quorvel::admin::app
