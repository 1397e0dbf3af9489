// The conflicts our description finds for each single choice against the
// defaults, beside libcups' for the same marks, over the system's
// descriptions that carry constraints. An entry is read as written (it
// constrains its second side when the first is chosen), libcups reads it both
// ways: a difference that reading both ways removes is counted, not failed.
// Where the rule that "any option" never covers a None or False choice
// decides otherwise, the case is listed below with the reason.
#include <quorvel/core/codepage.h>
#include <quorvel/driver/description/cache.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/driver/description/reader.h>

#include <quorvel/testing/tempdir.h>

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::driver::description;

// file name, feature, option: where libcups and we decide differently, and why.
struct Known {
    const char* file;
    const char* feature;
    const char* option;
    const char* why;
};
const std::vector<Known> kKnown = {
    {"QVOFF.PPD", "Duplex", "Off",
     "libcups takes Off for no choice as it does None and False; we take only None and False"},
    {"QVOFF.PPD", "Duplex", "none",
     "libcups compares None, Off and False without case; we compare None and False as they are written"},
    {"QVOFF.PPD", "Duplex", "FALSE",
     "libcups compares None, Off and False without case; we compare None and False as they are written"},
};

// Two-sided printing of several names for "none" against A4, both ways.
constexpr char kOffFixture[] = R"(*PPD-Adobe: "4.3"
*FileVersion: "1.0"
*NickName: "Quorvel None and Off"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize Letter: "1"
*PageSize A4: "2"
*CloseUI: *PageSize
*OpenUI *Duplex: PickOne
*DefaultDuplex: Long
*Duplex None: "0"
*Duplex Off: "0"
*Duplex none: "0"
*Duplex FALSE: "0"
*Duplex False: "0"
*Duplex Long: "1"
*CloseUI: *Duplex
*UIConstraints: *Duplex *PageSize A4
*UIConstraints: *PageSize A4 *Duplex
)";

// The system's descriptions and ours that carry constraints.
std::vector<fs::path> Descriptions(const fs::path& extra)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const fs::path& folder : {fs::path("/usr/share/ppd"), fs::path(KELDUIN_TEST_DATA), extra}) {
        if (!fs::is_directory(folder, ec)) continue;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (!e.is_regular_file() || ext != ".ppd") continue;
            std::ifstream in(e.path());
            std::stringstream s;
            s << in.rdbuf();
            if (s.str().find("*UIConstraints:") != std::string::npos) out.push_back(e.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The option's conflict flag in libcups after marking one choice over the defaults.
bool CupsConflicts(ppd_file_t* ppd, const char* feature, const char* option)
{
    ppd_option_t* o = ppdFindOption(ppd, feature);
    if (!o) return false;
    ppdMarkDefaults(ppd);
    ppdMarkOption(ppd, feature, option);
    ppdConflicts(ppd);
    return o->conflicted != 0;
}

TEST(KelduinConflictsCups, SingleChoicesAgainstTheDefaults)
{
    quorvel::testing::TempDir dir("conflicts-cups");
    ASSERT_TRUE(dir.Valid());
    std::ofstream(dir.Path() / "QVOFF.PPD") << kOffFixture;
    const std::vector<fs::path> files = Descriptions(dir.Path());
    std::set<std::string> knownUsed;
    int compared = 0, parsed = 0, oneWay = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::u16string name = codepage::Utf8ToUtf16(file.string());
        PrinterDescription* image = BuildPrinterDescription(ParsePrinterDescription(name.c_str()));
        ppd_file_t* ppd = ppdOpenFile(file.c_str());
        if (!image || !ppd) {
            if (image) FreePrinterDescription(image);
            if (ppd) ppdClose(ppd);
            continue;  // only the descriptions both read
        }
        ++parsed;
        ppdMarkDefaults(ppd);
        DescView v(image);
        const DescriptionHeader h = v.Header();
        // Our selections are the marks libcups made, feature by feature.
        BYTE marks[64];
        std::memset(marks, kNoOption, sizeof marks);
        std::vector<DWORD> features;
        DWORD f = h.firstFeature;
        for (WORD i = 0; f && i < h.uiFeatureCount + h.installableFeatureCount && i < 64; f = v.Dword(f), ++i) {
            features.push_back(f);
            const char* keyword = v.Str(v.Feature(f).keyword);
            const ppd_choice_t* c = ppdFindMarkedChoice(ppd, keyword);
            int index = -1;
            if (c && FindNodeIndexByKeyword(v, FirstFeatureOption(v, f), c->choice, &index) && index >= 0)
                marks[i] = BYTE(index);
        }
        BYTE* ui = marks;
        BYTE* installable = marks + h.uiFeatureCount;
        for (WORD i = 0; i < h.uiFeatureCount && i < features.size(); ++i) {
            const char* feature = v.Str(v.Feature(features[i]).keyword);
            if (!ppdFindOption(ppd, feature)) continue;
            int o = 0;
            for (DWORD op = FirstFeatureOption(v, features[i]); op; op = v.Dword(op), ++o) {
                const char* option = v.Str(v.Option(op).keyword);
                const bool ours = FindConflict(image, installable, ui, i, WORD(o)) != 0;
                const bool theirs = CupsConflicts(ppd, feature, option);
                ++compared;
                if (ours == theirs) continue;
                // The description lists the constraint one way only: we read an
                // entry as written (the other side chosen first), libcups both ways.
                bool reversed = false;
                for (WORD j = 0; j < h.uiFeatureCount + h.installableFeatureCount && j < 64 && !reversed; ++j)
                    reversed = j != i && marks[j] != kNoOption && IsConstrained(image, i, WORD(o), j, marks[j]);
                if (!ours && reversed && theirs) {
                    ++oneWay;
                    continue;
                }
                const std::string leaf = file.filename().string();
                const Known* known = nullptr;
                for (const Known& k : kKnown)
                    if (leaf == k.file && std::strcmp(feature, k.feature) == 0 && std::strcmp(option, k.option) == 0)
                        known = &k;
                if (known) {
                    knownUsed.insert(leaf + " " + feature + " " + option);
                    continue;
                }
                ADD_FAILURE() << leaf << ": *" << feature << " " << option << ": ours " << ours << ", libcups "
                              << theirs;
            }
        }
        ppdClose(ppd);
        FreePrinterDescription(image);
    }
    std::printf("%d descriptions, %d choices compared, %d decided apart by one-way constraints\n", parsed, compared,
                oneWay);
    EXPECT_GT(parsed, 0);
    EXPECT_GT(compared, 100);
    // A listed case that agrees now is stale.
    for (const Known& k : kKnown)
        EXPECT_TRUE(knownUsed.count(std::string(k.file) + " " + k.feature + " " + k.option))
            << "listed but agreeing: " << k.file << " " << k.feature << " " << k.option;
}

#pragma GCC diagnostic pop

}  // namespace
