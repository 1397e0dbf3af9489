/*
 * Turns a keyword into the base id of a text by scanning one of two fixed tables from the top, one
 * for options and one for papers. The two public lookups differ only in the table they hand to the
 * shared search. A null or unknown keyword gives 0, so no row may use 0 as its id.
 */
#include "keyword_texts.h"

#include <cstddef>
#include <cstring>

namespace quorvel::driver::ui {

namespace {

struct IdRow {
    const char* keyword;
    UINT id;
};

// Options and papers need separate tables because a keyword can be in both with different ids: A4
// is 1088 here and 1137 as a paper.
constexpr IdRow kOptionIds[] = {
    {"Regular", 1071}, {"Thick", 1072},  {"Thicker", 1073},    {"Transparency", 1074}, {"Thin", 1301},
    {"Normal", 1062},  {"2in1", 1063},   {"4in1", 1064},       {"25Save", 1068},       {"50Save", 1069},
    {"Auto", 1085},    {"OFF", 1086},    {"LTR", 1087},        {"A4", 1088},           {"LGL", 1089},
    {"Dual", 1093},    {"Feeder", 1090}, {"Feeder1", 1091},    {"Feeder2", 1092},      {"AutoSelect", 1080},
    {"Upper", 1096},   {"Lower", 1097},  {"ManualFeed", 1094}, {"Default", 1080},      {"Light", 1081},
    {"Medium", 1082},  {"Dark", 1083},   {"Off", 1086},        {"Raster", 1108},       {"HPGL2", 1109},
    {"MPTray", 1095},  {"Tower1", 1127}, {"Tower2", 1128},     {"Tower3", 1129},       {"Tower4", 1130},
    {"Tower5", 1131},  {"Tower6", 1132}, {"Tower7", 1133},     {"Cassette", 1302},     {"Bond", 1303},
};

constexpr IdRow kPaperIds[] = {
    {"Letter", 1134},     {"Legal", 1135},      {"Executive", 1136},  {"A4", 1137},         {"A5", 1138},
    {"B5", 1139},         {"B6", 1140},         {"A6", 1141},         {"Com10", 1142},      {"Monarch", 1143},
    {"C4", 1144},         {"C5", 1145},         {"DL", 1146},         {"JISB5", 1147},      {"User", 1148},
    {"OrganizerJ", 1171}, {"OrganizerK", 1172}, {"OrganizerL", 1173}, {"OrganizerM", 1174}, {"A4Long", 1175},
    {"3x5", 1176},
};

template <size_t N>
UINT FindId(const IdRow (&rows)[N], const char* keyword)
{
    if (!keyword) return 0;
    // Case counts in the comparison, so OFF and Off each need a row, though both give 1086.
    for (const IdRow& r : rows)
        if (std::strcmp(r.keyword, keyword) == 0) return r.id;
    return 0;
}

}  // namespace

UINT OptionStringId(const char* keyword) { return FindId(kOptionIds, keyword); }

UINT PaperStringId(const char* keyword) { return FindId(kPaperIds, keyword); }

}  // namespace quorvel::driver::ui
