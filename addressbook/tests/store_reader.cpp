// A reader for the save tests: reads the book's host files directly (so it
// takes no sharing lock and never stands in a save's way) and parses them
// again and again until told to stop; any damage ends it with 1.
//   addressbook_store_reader PERSONAL GROUP STOPFILE RESULTFILE
// RESULTFILE.started appears after the first whole read; RESULTFILE gets the
// number of reads, or what was damaged.
#include "quorvel/addressbook/address_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool Read(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) return 2;
    const std::string result = argv[4];
    long reads = 0;
    std::string personal, group;
    while (!std::filesystem::exists(argv[3])) {
        if (!Read(argv[1], personal) || !Read(argv[2], group)) {
            std::ofstream(result) << "a file was missing after " << reads << " reads\n";
            return 1;
        }
        auto p = quorvel::addressbook::ParsePersonalFile(personal, 1252);
        auto g = quorvel::addressbook::ParseGroupFile(group, 1252, nullptr);
        if (p.damaged || g.damaged) {
            std::ofstream(result) << (p.damaged ? "personal.inf" : "group.inf") << " damaged after " << reads
                                  << " reads\n";
            return 1;
        }
        if (++reads == 1) std::ofstream(result + ".started") << "reading";
    }
    std::ofstream(result) << reads << "\n";
    return 0;
}
