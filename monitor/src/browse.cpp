// The network browse wizard behind the Browse button.
#include "dialogs.h"
#include "monitor.h"

extern "C" QUORVEL_EXPORT int ConfigNetBEUICommandBrowse(void* hDlg);

extern "C" int ConfigNetBEUICommandBrowse(void*) {
    SetLastError(ERROR_CANCELLED);
    return 2;
}
