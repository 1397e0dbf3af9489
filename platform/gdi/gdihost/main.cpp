// gdihost: loads a printer driver and drives it as the graphics engine does.
// One subcommand per run; each prints what happened as stable text. Bad input
// (a file that cannot be read or is no script, devmode, picture or font; an
// output that cannot be made) gets a message, exit 2 and no output file; a
// driver that refuses, a document that ends early, an output or standard
// output that cannot be written, or pool blocks left behind, exit 1.
#include "gdihost.h"

#include <quorvel/core/wholefile.h>

#include <string_view>

namespace {

namespace host = quorvel::gdi::gdihost;

// The subcommands: each one's word and what runs it (a source each).
struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);
};

constexpr Subcommand kSubcommands[] = {
    {"render", host::Render},       {"enable", host::Enable},
    {"reference", host::Reference}, {"printer-data", host::PrinterData},
    {"font", host::Font},
};

int Dispatch(int argc, char** argv)
{
    if (argc < 2) return host::Bad(host::kUsage);
    const std::string command = argv[1];
    for (const Subcommand& s : kSubcommands)
        if (command == s.name) return s.run(argc, argv);
    return host::Bad("unknown subcommand " + command + "\n" + host::kUsage);
}

}  // namespace

// The summary is the run's result: one that cannot be written fails the run.
int main(int argc, char** argv) { return quorvel::file::FinishStandardOutput("gdihost", Dispatch(argc, argv)); }
