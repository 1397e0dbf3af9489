// Model and family codes of the printers, and the per-model item tables.
#include "quorvel/console/settings.h"

#include "settings_private.h"

#include <charconv>
#include <cstring>

namespace quorvel::console {

using namespace detail;

namespace {

// Both ends belong to the range.
struct Range {
    int from, to;
};

// Writable, readable and printer-specific items per model code.
const std::vector<Range> kWritable[8] = {
    {{1, 6}, {8, 9}, {11, 13}, {15, 16}},           {{1, 5}, {7, 9}, {11, 13}, {15, 16}},
    {{1, 6}, {8, 9}, {11, 11}, {15, 16}},           {{1, 5}, {7, 9}, {11, 11}, {13, 13}, {15, 16}},
    {{0, 5}, {8, 9}, {11, 11}, {15, 17}},           {{1, 5}, {8, 9}, {15, 17}, {20, 61}},
    {{1, 5}, {8, 9}, {15, 17}, {20, 76}, {78, 79}}, {{1, 5}, {8, 9}, {15, 17}, {20, 76}, {78, 81}},
};
// Readable and writable differ: for model 0, items 10 and 18 can be read but are not in the
// writable table.
const std::vector<Range> kReadable[8] = {
    {{1, 6}, {8, 13}, {15, 16}, {18, 18}},           {{1, 5}, {7, 13}, {15, 16}, {18, 18}},
    {{1, 6}, {8, 11}, {13, 13}, {15, 16}, {18, 18}}, {{1, 5}, {7, 11}, {13, 13}, {15, 16}, {18, 18}},
    {{0, 5}, {8, 11}, {13, 13}, {15, 18}},           {{1, 5}, {8, 10}, {13, 61}},
    {{1, 5}, {8, 10}, {13, 76}, {78, 79}},           {{1, 5}, {8, 10}, {13, 81}},
};
const std::vector<int> kSpecific[8] = {{6, 12, 16}, {16}, {6, 16}, {7, 16}, {0, 16, 17}, {16}, {16}, {16}};

// Version number from the start of the text, in the C locale whatever LC_NUMERIC says.
double VersionNumber(const std::string& text)
{
    // from_chars does not skip leading blanks, so that is done by hand. It stops at the first
    // character that does not fit, so "2.10.3" gives 2.1; text without a number gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    double v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc()) return 0;
    return v;
}

bool Is5380(const std::string& d)
{
    return d == "Quorvel QL-5380N" || d == "Dravel DX4936N" || d == "Quorvel QL-5380N series";
}

}  // namespace

// Exact names are tested first, and the model type decides only when none of them matched. For
// "Quorvel QL-6610C", version 2.05 gives 2 and 2.1 gives 4. An unknown printer gets 0, so the
// result is always a valid index from 0 to 7 into the item tables.
int CPrinterSettings::ModelCodeFor(const std::string& d, const std::string& versionText, int modelType)
{
    double v = VersionNumber(versionText);
    if (d == "Quorvel QL-3390e" && v < 2.0) return 0;
    if (d == "Quorvel QL-3390e" && v > 1.04) return 3;
    if (d == "Quorvel QL-4450") return 1;
    if (d == "Quorvel QL-6610C" && v < 2.1) return 2;
    if (d == "Quorvel QL-6610C" && v >= 2.1) return 4;
    if (Is5380(d)) return 5;
    if (d.find("QL-6610Ce") != std::string::npos || modelType == 4) return 6;
    if (d.find("QL-7720C") != std::string::npos || modelType == 5) return 7;
    return 0;
}

// Coarser than the model code, as the version plays no part: the QL-6610C is family 2 whether its
// model code is 2 or 4. Families and models are numbered separately; Is5380 names are family 3 but
// model 5.
int CPrinterSettings::FamilyCodeFor(const std::string& d, int modelType)
{
    if (d == "Quorvel QL-3390e") return 0;
    if (d == "Quorvel QL-4450") return 1;
    if (d == "Quorvel QL-6610C") return 2;
    if (Is5380(d)) return 3;
    if (d.find("QL-6610Ce") != std::string::npos || modelType == 4) return 4;
    if (d.find("QL-7720C") != std::string::npos || modelType == 5) return 5;
    return 0;
}

int CPrinterSettings::GetModelCode()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelData& s = *m_;
    // The length is passed explicitly, so the text ends where the octets do. Identity values 4 and
    // 11 must have been read before the code can reflect them.
    std::string version(reinterpret_cast<const char*>(s.identity[4].bytes), s.identity[4].octets.length);
    return ModelCodeFor(s.description, version, s.identity[11].var.integer);
}

int CPrinterSettings::GetFamilyCode()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelData& s = *m_;
    return FamilyCodeFor(s.description, s.identity[11].var.integer);
}

void CPrinterSettings::SetWritableFlags()
{
    int model = GetModelCode();
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    // Flags are only set here; items outside the ranges keep whatever they had. The ranges are not
    // checked against the table size, so their ends must stay below kItemTableSize.
    for (const Range& r : kWritable[model])
        for (int i = r.from; i <= r.to; ++i) m_->items[i].writable = 1;
}

void CPrinterSettings::SetReadableFlags()
{
    int model = GetModelCode();
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    for (const Range& r : kReadable[model])
        for (int i = r.from; i <= r.to; ++i) m_->items[i].readable = 1;
}

BOOL CPrinterSettings::IsPrinterSpecific(int model, int item)
{
    // The model code comes from the caller here, so it is checked before it indexes the table; an
    // unknown code has no specific items. For model 4 the items are 0, 16 and 17.
    if (model < 0 || model > 7) return FALSE;
    for (int i : kSpecific[model])
        if (i == item) return TRUE;
    return FALSE;
}

}  // namespace quorvel::console
