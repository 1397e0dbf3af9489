// enable's --query-font groups: each a face of the driver's asked for its
// metrics, its tree, its glyphs and their widths, the way the engine asks.
#pragma once

#include <quorvel/gdi/host.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::gdi::gdihost {

// One --query-font group.
struct FontQuery {
    ULONG face = 0;
    std::optional<ULONG> mode;
    ULONG cj = 0;
    bool cjGiven = false;
    std::optional<XFORML> xform;
    std::vector<HGLYPH> handles{'A'};
};

// Takes the --query-font groups out of argv; the rest is left for Parse.
bool QueryGroups(int argc, char** argv, std::vector<char*>* rest, std::vector<FontQuery>* groups, std::string* error);

// The group's calls on the enabled device, and what each wrote.
void RunQuery(Device& device, const FontQuery& q);

}  // namespace quorvel::gdi::gdihost
