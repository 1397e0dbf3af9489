/*
 * Answers a few Win32 screen and dialog calls through Qt. The device context is a single fixed
 * handle that stands for the screen, so GetDC allocates nothing and GetDeviceCaps reads the
 * primary screen. DlgDirList gathers a folder's names first and fills the dialog's controls last,
 * so its early failures leave them untouched.
 */
#include "quorvel/ui/screen.h"

#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::ui {

namespace {
constexpr HDC kScreenDc = 1;
}

HDC GetDC(HWND) { return kScreenDc; }
int ReleaseDC(HWND, HDC dc) { return dc == kScreenDc ? 1 : 0; }

int GetDeviceCaps(HDC dc, int index)
{
    QScreen* s = QGuiApplication::primaryScreen();
    // A foreign handle, or no primary screen, gives 0, the same as an index that is not handled.
    if (dc != kScreenDc || !s) return 0;
    if (index == HORZRES) return s->geometry().width();
    if (index == VERTRES) return s->geometry().height();
    return 0;
}

BOOL DlgDirList(QWidget* dialog, const char* path, int listId, int staticId, UINT type)
{
    std::string folder = path ? path : "";
    auto host = quorvel::path::Resolve(folder);
    std::error_code ec;
    if (!host || !std::filesystem::is_directory(*host, ec)) return FALSE;
    std::vector<QString> folders, files;
    std::filesystem::directory_iterator it(*host, ec), end;
    if (ec) return FALSE;
    for (; it != end; it.increment(ec)) {
        if (ec) return FALSE;
        QString name = QString::fromStdString(it->path().filename().string());
        bool dir = it->is_directory(ec);
        // A folder without DDL_DIRECTORY matches neither branch and is left out; DDL_EXCLUSIVE
        // drops the plain files.
        if (dir && (type & DDL_DIRECTORY))
            folders.push_back("[" + name + "]");
        else if (!dir && !(type & DDL_EXCLUSIVE))
            files.push_back(name);
    }
    auto noCase = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    std::sort(folders.begin(), folders.end(), noCase);
    std::sort(files.begin(), files.end(), noCase);
    // A folder below a drive's root has a way up.
    std::string trimmed = folder;
    while (trimmed.size() > 3 && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
    // "C:\docs\" is trimmed to "C:\docs", seven characters, and gets the entry; "C:\" stays at
    // three and gets none. It goes in after the sort so that it stays ahead of the other folders.
    if ((type & DDL_DIRECTORY) && trimmed.size() > 3) folders.insert(folders.begin(), "[..]");
    if (type & DDL_DRIVES)
        for (char d = 'a'; d <= 'z'; ++d)
            if (std::filesystem::is_directory(quorvel::machine::Drive(d), ec))
                folders.push_back(QString("[-%1-]").arg(QChar(d)));
    if (auto* list = FindControlAs<QListWidget>(dialog, listId)) {
        list->clear();
        for (const QString& f : files) list->addItem(f);
        for (const QString& f : folders) list->addItem(f);
    }
    // A staticId of 0 means that the caller wants no label set.
    if (auto* label = FindControlAs<QLabel>(dialog, staticId); label && staticId != 0)
        label->setText(QString::fromLocal8Bit(trimmed.c_str()));
    return TRUE;
}

}  // namespace quorvel::ui
