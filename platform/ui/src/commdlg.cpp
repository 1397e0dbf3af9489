/*
 * Offers the platform's wide-character open-file call on top of the framework's own file dialog.
 * The request structure is checked, its texts and filter are converted for the dialog, and the
 * chosen path is written back as a Windows path in UTF-16. The caller's file buffer serves both
 * ways: its text on entry is the suggested name, and on success the result replaces it.
 */
#include "quorvel/ui/commdlg.h"

#include "quorvel/core/codepage.h"
#include "quorvel/core/path.h"
#include "quorvel/ui/services.h"

#include <QWidget>

#include <string>

namespace {

using namespace quorvel;

std::u16string Text(const WCHAR* w) { return w ? std::u16string(w) : std::u16string(); }

// "BMP\0*.bmp\0\0" as the framework's "BMP|*.bmp||".
QString Filter(const WCHAR* pairs)
{
    QString out;
    if (!pairs) return out;
    // Each step skips one string and its NUL; the empty string made by the double NUL ends the
    // walk. The list must therefore end in two NULs.
    for (const WCHAR* p = pairs; *p; p += std::char_traits<char16_t>::length(p) + 1)
        out += QString::fromStdU16String(p) + '|';
    return out.isEmpty() ? out : out + '|';
}

// True for a drive path such as C:\x or a path that starts with two backslashes; these need no
// translation.
bool IsWindowsPath(const QString& p)
{
    return (p.size() >= 3 && p[0].isLetter() && p[1] == ':' && p[2] == '\\') || p.startsWith("\\\\");
}

}  // namespace

extern "C" BOOL GetOpenFileNameW(ui::OPENFILENAMEW* ofn)
{
    if (!ofn || ofn->lStructSize != sizeof *ofn || !ofn->lpstrFile || !ofn->nMaxFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ui::CWnd* owner = ui::CWnd::FromHandle(ofn->hwndOwner);
    const std::optional<QString> chosen =
        ui::FileDialog(owner ? owner->Widget() : nullptr, true, QString::fromStdU16String(Text(ofn->lpstrTitle)),
                       QString(), QString::fromStdU16String(Text(ofn->lpstrFile)), Filter(ofn->lpstrFilter));
    // A cancelled dialog returns FALSE without setting an error and leaves the caller's buffer as
    // it was.
    if (!chosen || chosen->isEmpty()) return FALSE;
    std::string windows;
    if (IsWindowsPath(*chosen)) {
        windows = chosen->toStdString();
    } else {
        const std::optional<std::string> under = path::ToWindows(chosen->toStdString());
        if (!under) return FALSE;
        windows = *under;
    }
    const std::u16string wide = codepage::Utf8ToUtf16(windows);
    // The size counts UTF-16 units including the closing NUL, so a buffer of 260 takes a path of
    // up to 259. The check precedes the copy, so a path that is too long writes nothing.
    if (wide.size() + 1 > ofn->nMaxFile) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(wide.begin(), wide.end(), ofn->lpstrFile);
    ofn->lpstrFile[wide.size()] = 0;
    return TRUE;
}
