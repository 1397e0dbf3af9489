// A small program that uses the services, run by the services test as a child.
#include "quorvel/ui/services.h"

#include <QApplication>

#include <cstdio>

using namespace quorvel::ui;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int box = MessageBox(nullptr, "Unable to configure printer", "Marovin32", MB_YESNO | MB_ICONEXCLAMATION);
    auto pw = Prompt(nullptr, "Password", "This print server requires a password. Please enter it now.", "", true);
    bool launched = LaunchProgram("Tessik.exe", {"-6", "-0.0.0.0", "-00000001:00007f000002", "-lp 1"});
    std::printf("box %d password %d launch %d\n", box, pw ? int(pw->size()) : -1, launched ? 1 : 0);  // never the text
    return 0;
}
