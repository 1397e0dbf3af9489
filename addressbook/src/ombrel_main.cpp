// ombrel: the address book.
//     ombrel [/p | /o]
// Its folder is the working directory (under the machine root, else C:\).
#include "startup.h"

#include "quorvel/core/path.h"
#include "quorvel/core/machine.h"
#include "quorvel/ui/display.h"

#include <QApplication>

#include <filesystem>

int main(int argc, char** argv)
{
    if (!quorvel::ui::RequireDisplay("ombrel")) return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Address Book");
    std::error_code ec;
    quorvel::path::SetCurrentDirectory(quorvel::addressbook::BookDirectory(std::filesystem::current_path(ec)));
    std::vector<std::string> args(argv + 1, argv + argc);
    return quorvel::addressbook::WinMain(args);
}
