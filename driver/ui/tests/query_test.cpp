// The job query's answers and reasons, and the public fields mapped onto the
// option selections.
#include "loaded_description.h"
#include "user_devmode.h"
#include "exports.h"
#include "kelduin_fixture.h"
#include "printerdata_io.h"
#include "query.h"

#include <quorvel/driver/description/queries.h>

#include <cstring>
#include <functional>

using namespace kelduin_test;
using namespace quorvel::driver::ui;

namespace {

// Builds the bytes of a tray-form table: a leading size word, then for each entry the tray name,
// the form name, an empty printer form name and a zero flag word, and a closing zero word. One
// entry of Tray1 and Letter takes 2 + 12 + 14 + 2 + 2 + 2 = 34 bytes.
std::string TrayTable(const std::vector<std::pair<std::u16string, std::u16string>>& entries)
{
    std::string body;
    auto w = [&](const std::u16string& s) {
        // The extra character copies the terminating null, which separates one string from the
        // next.
        body.append(reinterpret_cast<const char*>(s.c_str()), (s.size() + 1) * 2);
    };
    for (auto& [tray, form] : entries) {
        w(tray);
        w(form);
        w(u"");
        body.append(2, '\0');
    }
    // A zero word where the next tray name would begin ends the walk over the entries.
    body.append(2, '\0');
    std::string table(2, '\0');
    table += body;
    // The size goes in last, once the length is known, and counts its own two bytes. It is a word,
    // so a table has to stay below 65536 bytes.
    quorvel::driver::description::StoreWord(reinterpret_cast<BYTE*>(table.data()), WORD(table.size()));
    return table;
}

// The UI index of a feature of a kind in a description.
int UiIndex(const PrinterDescription* image, int kind)
{
    quorvel::driver::description::DescView v(image);
    int i = 0;
    // Each feature begins with the offset of the next one and 0 ends the chain, so the index is
    // the number of links followed. A kind whose feature is not in the chain gives -1.
    for (DWORD f = v.Header().firstFeature; f; f = v.Dword(f), ++i)
        if (f == v.KindFeature(kind)) return i;
    return -1;
}

}  // namespace

// Each case starts from the default devmode, edits it, optionally stores a tray-form table and
// compares both the answer and the exact reason text. After the cases come a short buffer, a null
// devmode and a printer whose description file has been removed.
TEST_F(KelduinTest, JobQueryAnswersWithItsReasons)
{
    AddDriver("T", "QVTRAY.PPD");
    HANDLE p = AddPrinter("T", "T");
    PrinterDescription* image = LoadDescriptionForPrinter(p, true);
    ASSERT_NE(image, nullptr);
    const int pageSize = UiIndex(image, quorvel::driver::description::kKindPageSize);
    struct Case {
        const char* what;
        std::function<void(DriverDevmode&)> edit;
        std::vector<std::pair<std::u16string, std::u16string>> table;  // none: no table
        BOOL answer;
        std::u16string reason;
    };
    // Returns an edit that sets paper and source together with their field bits. The inner lambda
    // captures by value because it runs after the parameters are gone.
    auto paper = [](SHORT n, SHORT source) {
        return [=](DriverDevmode& d) {
            d.SetWord(quorvel::driver::description::kDmPaperSize, WORD(n));
            d.SetWord(quorvel::driver::description::kDmDefaultSource, WORD(source));
            d.SetFields(d.Fields() | quorvel::driver::description::DM_PAPERSIZE |
                        quorvel::driver::description::DM_DEFAULTSOURCE);
        };
    };
    // Source 15 is automatic, so its refusal names no tray and the text ends in a space. A tray
    // without any entry in the table is accepted, while one listed with another form is refused.
    const Case cases[] = {
        {"defaults", [](DriverDevmode&) {}, {}, TRUE, u""},
        {"automatic, the table lacks A4", paper(9, 15), {{u"Tray1", u"Letter"}}, FALSE, u"A4 not loaded in tray "},
        {"automatic, the table has A4", paper(9, 15), {{u"Tray1", u"Letter"}, {u"Tray2", u"A4"}}, TRUE, u""},
        {"Tray2 not in the table", paper(9, 257), {{u"Tray1", u"Letter"}}, TRUE, u""},
        {"Tray1 holds Letter", paper(9, 1), {{u"Tray1", u"Letter"}}, FALSE, u"A4 not loaded in tray Tray1"},
        {"the cassette by its text",
         paper(1, 258),
         {{u"Cassette", u"A4"}},
         FALSE,
         u"Letter not loaded in tray Cassette"},
        {"the upper tray holds Letter", paper(1, 259), {{u"Upper", u"Letter"}}, TRUE, u""},
        {"no table: no default devmode to compare", paper(9, 257), {}, TRUE, u""},
        {"manual feed, an unknown paper", paper(11, 4), {}, FALSE, u"Paper size not supported on the device"},
        {"a custom size the description lacks", paper(261, 15), {}, FALSE, u"Invalid custom paper size"},
        {"1200 dpi",
         [](DriverDevmode& d) {
             d.SetWord(quorvel::driver::description::kDmPrintQuality, 1200);
             d.SetFields(d.Fields() | quorvel::driver::description::DM_PRINTQUALITY);
         },
         {},
         FALSE,
         u"Invalid resolution."},
        {"Legal from Tray2",
         [&](DriverDevmode& d) {
             // Applies the public fields first, then sets the page size selection byte directly,
             // since the paper edit touches only the public fields.
             paper(5, 257)(d);
             d.SetPrivByte(quorvel::driver::description::kPrivSelections + DWORD(pageSize), 2);
         },
         {},
         FALSE,
         u"Conflicting printer feature selection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The printer is shared by the cases, so a table left from the one before would change the
        // answer of a case that stores none.
        DeletePrinterDataW(p, u"TrayFormTable");
        DeletePrinterDataW(p, u"TrayFormSize");
        if (!c.table.empty()) {
            std::string t = TrayTable(c.table);
            ASSERT_TRUE(WriteTrayFormTable(p, reinterpret_cast<const BYTE*>(t.data()), DWORD(t.size())));
        }
        DriverDevmode dm;
        ASSERT_TRUE(driver::ui::SetDefaultDevmode(&dm, nullptr, image, false, p));
        c.edit(dm);
        // Zeroed so that an accepted query, which has no reason, compares equal to the empty
        // string.
        WCHAR reason[256] = {};
        DEVQUERYPRINT_INFO info{sizeof info, 1, p, reinterpret_cast<DEVMODEW*>(dm.raw), reason, 256, 0};
        EXPECT_EQ(::DevQueryPrintEx(&info), c.answer);
        EXPECT_EQ(std::u16string(reason), c.reason);
        // The needed length includes the terminating null and is checked only for a refusal.
        if (!c.answer) {
            EXPECT_EQ(info.cchNeeded, c.reason.size() + 1);
        }
    }
    // A short buffer gets the start of the reason and the whole length.
    DriverDevmode dm;
    ASSERT_TRUE(driver::ui::SetDefaultDevmode(&dm, nullptr, image, false, p));
    dm.SetWord(quorvel::driver::description::kDmPrintQuality, 1200);
    // Ten characters hold nine of the text and the null, hence "Invalid r". The full reason has 19
    // characters, so 20 are needed. The buffer is not cleared, so the comparison also relies on
    // the query terminating it.
    WCHAR reason[10];
    DEVQUERYPRINT_INFO info{sizeof info, 1, p, reinterpret_cast<DEVMODEW*>(dm.raw), reason, 10, 0};
    EXPECT_FALSE(::DevQueryPrintEx(&info));
    EXPECT_EQ(std::u16string(reason), u"Invalid r");
    EXPECT_EQ(info.cchNeeded, 20u);
    DEVQUERYPRINT_INFO none{sizeof info, 1, p, nullptr, reason, 10, 0};
    EXPECT_TRUE(::DevQueryPrintEx(&none));
    ReleaseDescription(image);
    // A printer whose description is gone.
    fs::remove(DriverDir() / "QVTRAY.PPD");
    // Without this the description could still come from the cache and the missing file would go
    // unnoticed.
    FreeDescriptionCache();
    WCHAR text[64] = {};
    DEVQUERYPRINT_INFO lost{sizeof info, 1, p, reinterpret_cast<DEVMODEW*>(dm.raw), text, 64, 0};
    EXPECT_FALSE(::DevQueryPrintEx(&lost));
    EXPECT_EQ(std::u16string(text), u"Couldn't load printer description file");
}

TEST_F(KelduinTest, PublicFieldsMapOntoSelections)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE p = AddPrinter("A", "K41");
    PrinterDescription* image = LoadDescriptionForPrinter(p, true);
    ASSERT_NE(image, nullptr);
    DriverDevmode dm;
    ASSERT_TRUE(driver::ui::SetDefaultDevmode(&dm, nullptr, image, false, p));
    // Points into the devmode itself, so later checks see what each mapping call wrote.
    const BYTE* sel = dm.Private() + quorvel::driver::description::kPrivSelections;
    const int duplex = UiIndex(image, quorvel::driver::description::kKindDuplex),
              slot = UiIndex(image, quorvel::driver::description::kKindInputSlot),
              page = UiIndex(image, quorvel::driver::description::kKindPageSize),
              res = UiIndex(image, quorvel::driver::description::kKindResolution),
              collate = UiIndex(image, quorvel::driver::description::kKindCollate);
    // A missing feature would give -1 and index before the selections.
    ASSERT_GE(duplex, 0);
    ASSERT_GE(slot, 0);
    dm.SetWord(quorvel::driver::description::kDmDuplex, 3);
    dm.SetWord(quorvel::driver::description::kDmDefaultSource, 257);
    dm.SetWord(quorvel::driver::description::kDmPrintQuality, 600);
    dm.SetWord(quorvel::driver::description::kDmCollate, 1);
    dm.SetFormName(u"Legal");
    // The fields to map are named by this mask; the test does not set the devmode's own field
    // bits.
    WORD last = MapPublicFieldsToSelections(
        &dm,
        quorvel::driver::description::DM_DUPLEX | quorvel::driver::description::DM_DEFAULTSOURCE |
            quorvel::driver::description::DM_PRINTQUALITY | quorvel::driver::description::DM_FORMNAME |
            quorvel::driver::description::DM_COLLATE,
        image);
    EXPECT_EQ(last, WORD(slot));  // the input slot is mapped last
    quorvel::driver::description::DescView v(image);
    int index = -1;
    // The expected index is looked up by keyword, so it does not depend on the order of the
    // options. Duplex value 3 is the short-edge one, hence the tumble option.
    quorvel::driver::description::FindNodeIndexByKeyword(
        v,
        quorvel::driver::description::FirstFeatureOption(v, v.KindFeature(quorvel::driver::description::kKindDuplex)),
        "DuplexTumble", &index);
    EXPECT_EQ(sel[duplex], index);
    // Bin 257 selects option 1.
    EXPECT_EQ(sel[slot], 1);
    EXPECT_EQ(sel[res], 1);  // 600 dpi is the second listed resolution
    EXPECT_EQ(sel[page], 2);
    quorvel::driver::description::FindNodeIndexByKeyword(
        v,
        quorvel::driver::description::FirstFeatureOption(v, v.KindFeature(quorvel::driver::description::kKindCollate)),
        "True", &index);
    EXPECT_EQ(sel[collate], index);
    // Bins that name no option.
    for (SHORT bin : {SHORT(15), SHORT(4), SHORT(300)}) {
        // The slot still holds 1 from the mapping above, so the first pass shows that an unmatched
        // bin clears an earlier selection.
        dm.SetWord(quorvel::driver::description::kDmDefaultSource, WORD(bin));
        MapPublicFieldsToSelections(&dm, quorvel::driver::description::DM_DEFAULTSOURCE, image);
        EXPECT_EQ(sel[slot], quorvel::driver::description::kNoOption) << bin;
    }
    EXPECT_EQ(MapPublicFieldsToSelections(&dm, 0, image), quorvel::driver::description::kNoFeature);
    BYTE marks[64];
    // The value 7 is a filler that tells entries the call wrote from those it left alone.
    std::memset(marks, 7, sizeof marks);
    MarkPublicFeatures(image, marks);
    for (int i : {duplex, slot, page, res, collate}) EXPECT_EQ(marks[i], quorvel::driver::description::kNoOption) << i;
    int untouched = 0;
    // Stops at the feature count, because the filler beyond it would be counted as untouched
    // whatever the call did.
    for (int i = 0; i < quorvel::driver::description::DescView(image).Header().uiFeatureCount; ++i)
        untouched += marks[i] == 7;
    EXPECT_GT(untouched, 0);
    ReleaseDescription(image);
}
