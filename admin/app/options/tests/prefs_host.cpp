// The Preferences command in a program of its own, for script runs: the
// settings from the machine root, the sheet, and on OK the settings and both
// network lists saved. Prints "result <sheet result>".
#include "quorvel/admin/app/options/options_sheet.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/core/path.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The lists live in the working folder: the process's, inside the machine root.
    std::error_code ec;
    if (const auto cwd = quorvel::path::ToWindows(std::filesystem::current_path(ec)))
        quorvel::path::SetCurrentDirectory(*cwd);
    quorvel::admin::GlobalOptions().LoadAll();
    const int result = quorvel::admin::app::RunPreferences();
    std::printf("result %d\n", result);
    return 0;
}
