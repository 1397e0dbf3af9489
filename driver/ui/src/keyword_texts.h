// Our texts for the description's keywords: the options and papers whose
// names the library gives in the user's language instead of the file's.
#pragma once

#include <quorvel/core/types.h>

namespace quorvel::driver::ui {

// The base id of our text for an option's keyword and for a paper's, 0 for none.
UINT OptionStringId(const char* keyword);
UINT PaperStringId(const char* keyword);

}  // namespace quorvel::driver::ui
