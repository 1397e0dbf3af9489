#include "quorvel/console/ui.h"

#include "quorvel/console/services.h"

#include "quorvel/core/codepage.h"
#include "quorvel/ui/services.h"

namespace quorvel::console {

void UsePlatformUi()
{
    SetMessageHandler([](const std::string& text, unsigned type) {
        // The console's texts are ANSI (code page 1252), as its string table holds them.
        const QString shown = QString::fromStdString(quorvel::codepage::ToUtf8(1252, text));
        return quorvel::ui::AfxMessageBox(shown, type);
    });
    SetCancelHandler([] { quorvel::ui::CancelAll(); });
}

void ResumeAfterCancelAll()
{
    ClearCancelAll();
    quorvel::ui::ResumeCalls();
}

}  // namespace quorvel::console
