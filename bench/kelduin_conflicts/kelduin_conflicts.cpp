// A Form and a Duplex change through the document sheet's callback (the
// devmode, the conflict check and the marks of every item), beside libcups
// computing the same marks: after the change, for every choice of the paper
// size and the paper source, ppdMarkOption, ppdConflicts and the old mark back.
//   kelduin_conflicts [--quick] [FILE...]   default: hp-ppd's HP_LaserJet_5000_Series
//                                           and the cupsfilters description with the
//                                           most constraints
// One line per file and change: "<file> <change>: ours <us> libcups <us> ratio <ours/libcups>".
#include "loaded_description.h"
#include "context.h"
#include "doccallback.h"
#include "doctree.h"
#include "quorvel/driver/testing/printers.h"
#include "sheet_items.h"
#include "query.h"
#include "sheet_context.h"

#include <quorvel/core/codepage.h>

#include "bench/options.h"
#include "conflict_marks.h"

#include <QApplication>

#include <cups/ppd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The least time, in seconds, spent on each figure; --quick lowers it to 0.02.
double g_seconds = 0.5;

// Microseconds per call: batches until the time given has passed.
double Time(const std::function<void()>& f)
{
    // One untimed call first, then batches of four, so the clock is read once a batch. 160 calls
    // in 0.5 s give 3125 microseconds a call. The total number of calls is always odd, which
    // Measure's alternating callers depend on: they end on the choice they began with.
    f();
    long n = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    while (elapsed < g_seconds) {
        for (int i = 0; i < 4; ++i) f();
        n += 4;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return elapsed * 1e6 / double(n);
}

int Constraints(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    int n = 0;
    // Counts the keyword wherever it stands in the text. The leading asterisk keeps longer
    // keywords that end the same way from matching. A file that cannot be read counts as 0.
    for (size_t at = text.find("*UIConstraints:"); at != std::string::npos; at = text.find("*UIConstraints:", at + 1))
        ++n;
    return n;
}

std::string MostConstrained(const fs::path& folder)
{
    std::string best;
    // Starting below zero lets a description without constraints still be picked. On a tie the
    // first one visited stays. If the folder cannot be read the loop does not run and the result
    // is empty, which main skips.
    int most = -1;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".ppd" && Constraints(e.path()) > most) {
            most = Constraints(e.path());
            best = e.path().string();
        }
    return best;
}

// The file as printer P<n>, its description copied into the driver folder.
HANDLE AddPrinter(const fs::path& folder, const std::string& file, int n)
{
    // The number keeps two files with the same leaf name apart. The copy comes before the
    // registration, which names the description by its file name alone.
    const std::string base = "P" + std::to_string(n);
    fs::copy_file(file, folder / (base + ".PPD"), fs::copy_options::overwrite_existing);
    const std::u16string name = codepage::Utf8ToUtf16(base);
    return quorvel::driver::printertest::AddDriverAndPrinter(name, name + u".PPD");
}

OPTITEM* Item(COMPROPSHEETUI* set, ULONG_PTR code)
{
    // An entry without an option type is passed over, since OtherChoice reads the type's count and
    // parameters. The result points into the set's own array, so Change alters the live item.
    for (WORD i = 0; i < set->cOptItem; ++i)
        if (set->pOptItem[i].UserData == code && set->pOptItem[i].pOptType) return &set->pOptItem[i];
    return nullptr;
}

// A shown, unmarked choice other than the current one (so no dialog opens).
LONG_PTR OtherChoice(const OPTITEM* item)
{
    // The flags read here are those of the last conflict check, so UpdateConflictMarks must have
    // run before. With choice 0 selected and 1 marked, the answer is 2; with nothing left it is
    // -1.
    for (LONG_PTR k = 0; k < item->pOptType->Count; ++k)
        if (k != item->Sel && !(item->pOptType->pOptParam[k].Flags & (OPTPF_HIDE | OPTPF_OVERLAY_WARNING_ICON)))
            return k;
    return -1;
}

// Reports a new selection as the property sheet would: the item already holds the new choice when
// the callback runs, and the old one travels in OldSel. UserData is how the callback receives the
// sheet context.
LONG Change(driver::ui::SheetContext* c, COMPROPSHEETUI* set, OPTITEM* item, LONG_PTR sel)
{
    CPSUICBPARAM p{};
    p.cbSize = sizeof p;
    p.Reason = CPSUICB_REASON_SEL_CHANGED;
    p.pOptItem = set->pOptItem;
    p.cOptItem = set->cOptItem;
    p.pCurItem = item;
    // Must be taken before Sel is overwritten below, or old and new would be the same.
    p.OldSel = item->Sel;
    p.UserData = reinterpret_cast<ULONG_PTR>(c);
    item->Sel = sel;
    item->Flags |= OPTIF_CHANGEONCE;
    return driver::ui::DocumentSheetCallback(&p);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// libcups' marks of the paper size and source choices after one change.
void CupsMarks(ppd_file_t* ppd, const char* feature, const char* choice)
{
    // This mark stays after the call, so the trials below are made against the changed state and
    // the next call starts from it.
    ppdMarkOption(ppd, feature, choice);
    for (const char* marked : {"PageSize", "InputSlot"}) {
        ppd_option_t* o = ppdFindOption(ppd, marked);
        if (!o) continue;
        const ppd_choice_t* now = ppdFindMarkedChoice(ppd, marked);
        // The marked choice is copied before the trials move the mark, and put back after each
        // one, so every check differs from the real state by one choice only. With 10 sizes and 4
        // sources that makes 14 conflict checks and 28 marks besides the change itself. An option
        // with nothing marked has nothing to restore.
        const std::string keep = now ? now->choice : "";
        for (int k = 0; k < o->num_choices; ++k) {
            ppdMarkOption(ppd, marked, o->choices[k].choice);
            ppdConflicts(ppd);
            if (!keep.empty()) ppdMarkOption(ppd, marked, keep.c_str());
        }
    }
}

// The keyword of option k of a description feature.
const char* OptionKeyword(const driver::ui::SheetContext* c, int kind, int k)
{
    // Walks k nodes from the feature's first option; a zero offset means there is no such option
    // and gives null.
    driver::description::DescView v(c->description);
    DWORD op =
        driver::description::GetNthNode(v, driver::description::FirstFeatureOption(v, v.KindFeature(kind)), DWORD(k));
    return op ? v.Str(v.Option(op).keyword) : nullptr;
}

// Opens the same description twice, as a sheet context and as a libcups file, and for each row
// times the same pair of choices in both. A side that cannot be opened ends the measurement with a
// printed reason.
void Measure(const std::string& file, HANDLE printer)
{
    driver::ui::SheetContext* c = driver::ui::CreateSheetContext(printer, nullptr);
    if (!c) {
        std::printf("%s: no sheet context\n", file.c_str());
        return;
    }
    c->updatePermission = 1;
    COMPROPSHEETUI* set = driver::ui::BuildOptionSheet(c, driver::ui::kDocumentPages, &driver::ui::BuildDocumentTree);
    ppd_file_t* ppd = ppdOpenFile(file.c_str());
    if (!set || !ppd) {
        std::printf("%s: %s\n", file.c_str(), set ? "libcups cannot read it" : "no option set");
        if (ppd) ppdClose(ppd);
        driver::ui::CloseSheetContext(c);
        return;
    }
    ppdMarkDefaults(ppd);
    // The selections have to match the devmode before the marks are computed from them, and the
    // marks have to exist before OtherChoice looks for an unmarked choice.
    driver::ui::MapPublicFieldsToSelections(&c->devmode, c->devmode.Fields(), c->description);
    driver::ui::UpdateConflictMarks(c, set->pOptItem, set->cOptItem);
    const std::string leaf = fs::path(file).filename().string();
    struct Row {
        const char* change;
        ULONG_PTR code;
        int kind;
        const char* feature;
    } rows[] = {{"Form", driver::ui::kCodeForm, driver::description::kKindPageSize, "PageSize"},
                {"Duplex", driver::ui::kCodeDuplex, driver::description::kKindDuplex, "Duplex"}};
    for (const Row& r : rows) {
        OPTITEM* item = Item(set, r.code);
        if (!item) {
            std::printf("%s %s: no such item\n", leaf.c_str(), r.change);
            continue;
        }
        // Read anew for each row. Since Time makes an odd number of calls, the Form row leaves its
        // second choice set on both sides, and the Duplex row is measured on top of that.
        const LONG_PTR first = item->Sel, second = OtherChoice(item);
        if (second < 0) {
            std::printf("%s %s: no other choice\n", leaf.c_str(), r.change);
            continue;
        }
        bool flip = false;
        const double ours = Time([&] {
            // Alternating between the two choices makes every call a real change; repeating one
            // choice would time a selection that is already set.
            Change(c, set, item, flip ? first : second);
            flip = !flip;
        });
        // The same choices in libcups' terms: the form's page size, or the duplex option.
        auto choiceOf = [&](LONG_PTR sel) -> std::string {
            // The form item's index is not an option index: formPageSizes maps it to one, and a
            // form without a page size yields an empty name. Duplex choices map by position: 0 is
            // off, 1 is tumble, and anything else is no tumble.
            if (r.code == driver::ui::kCodeForm) {
                const BYTE op = c->formPageSizes[sel];
                const char* k = op == driver::description::kNoOption
                                    ? nullptr
                                    : OptionKeyword(c, driver::description::kKindPageSize, op);
                return k ? k : "";
            }
            return sel == 0 ? "None" : sel == 1 ? "DuplexTumble" : "DuplexNoTumble";
        };
        // Translated before the timing, so the keyword lookup is not charged to libcups.
        const std::string a = choiceOf(first), b = choiceOf(second);
        // Restarted so that libcups also begins with the second choice.
        flip = false;
        const double cups = Time([&] {
            CupsMarks(ppd, r.feature, (flip ? a : b).c_str());
            flip = !flip;
        });
        // A ratio below 1 means the callback is faster: 50 against 200 microseconds prints 0.250.
        std::printf("%s %s: ours %.2f libcups %.2f ratio %.3f\n", leaf.c_str(), r.change, ours, cups, ours / cups);
    }
    ppdClose(ppd);
    driver::ui::CloseSheetContext(c);
}

#pragma GCC diagnostic pop

}  // namespace

int main(int argc, char** argv)
{
    // Made before the options are read, because Qt takes its own arguments out of argc and argv.
    QApplication app(argc, argv);  // for a dialog, should a change ever open one
    std::vector<std::string> files;
    bool quick = false;
    if (!bench::ReadOptions(argc, argv, {{"--quick", &quick}}, &files)) {
        std::fprintf(stderr, "usage: kelduin_conflicts [--quick] [FILE...]\n");
        return 2;
    }
    if (quick) g_seconds = 0.02;
    if (files.empty())
        files = {"/usr/share/ppd/hp-ppd/HP/HP_LaserJet_5000_Series.ppd", MostConstrained("/usr/share/ppd/cupsfilters")};
    std::string root;
    const fs::path folder = quorvel::driver::printertest::MakeMachineRoot("kelduin-conflicts", &root);
    if (folder.empty()) return 1;
    int n = 0, measured = 0;
    for (const std::string& file : files) {
        // Skips an empty default and files that do not exist before the number is raised, so the
        // printer names stay consecutive.
        if (file.empty() || !fs::exists(file)) continue;
        HANDLE h = AddPrinter(folder, file, ++n);
        if (!h) {
            std::printf("%s: cannot add the printer\n", file.c_str());
            continue;
        }
        Measure(file, h);
        ++measured;
        ClosePrinter(h);
    }
    // By now each context has been closed in Measure and each printer handle above, so nothing
    // still open refers to a cached description.
    driver::ui::FreeDescriptionCache();
    fs::remove_all(root);
    if (!measured) std::printf("no descriptions to measure\n");
    return 0;
}
