// pavlin32, the printer installer: WinMain over the engine. The command line
// is the program's arguments joined by one blank, as the platform hands it.
#include "startup.h"

#include "quorvel/ui/display.h"

#include <QApplication>
#include <QFile>

int main(int argc, char** argv)
{
    using namespace quorvel::installer;
    const std::string commandLine = JoinCommandLine(argc, argv);
    // Qt sees no arguments: a path of the command line is never taken for one of its options.
    int qtArgc = 1;
    if (!quorvel::ui::RequireDisplay("pavlin32")) return 2;
    QApplication app(qtArgc, argv);
    Installer in;
    // The program carries its texts, so a copy of it anywhere shows them.
    QFile table(":/pavlin32/pavlin32.str");
    if (table.open(QIODevice::ReadOnly)) in.texts.Parse(table.readAll().toStdString());
    return WinMain(in, commandLine);
}
