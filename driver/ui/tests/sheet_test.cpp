// The document option set in-process: the builders' two passes, the text
// rule, the value tables, the tree against the fixtures, the devmode mapping
// by item code, the conflict marks and the Conflicts dialog, the sheet
// function's reasons, odd callers' devmodes, and where the driver's dialogs
// are placed on an 800 x 600 screen.
#include "loaded_description.h"
#include "conflict_marks.h"
#include "conflicts.h"
#include "context.h"
#include "doccallback.h"
#include "doctree.h"
#include "exports.h"
#include "item_devmode.h"
#include "kelduin_fixture.h"
#include "sheet_items.h"
#include "placement.h"
#include "query.h"
#include "sheet_context.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/testing/loop.h>
#include <quorvel/testing/modal.h>
#include <quorvel/ui/codes.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <climits>
#include <cstring>
#include <map>
#include <vector>

namespace kelduin_test {
namespace {

using namespace quorvel::driver::ui;
using namespace quorvel::driver::description;
using quorvel::testing::Press;
using quorvel::testing::WhenModal;

// The print processor that Printer gives a queue when maker is set; other queues get WinPrint.
// Several items and pages depend on which of the two a printer has.
constexpr const char* kMaker = "Saldren";

// The sheet library's functions a sheet function meets, recorded.
struct FakeSheet {
    // One inserted page. The title is copied into a string, so it can be compared after the
    // caller's text is gone.
    struct Insert {
        std::string title;
        DWORD templateId;
        int index;
    };
    std::vector<UINT> calls;
    std::vector<Insert> inserts;
    std::vector<std::pair<ULONG_PTR, LONG_PTR>> startPages;
    // The value only has to be nonzero, since 0 is how the sheet library reports failure.
    // Start-page calls are compared with it to show they name the added set.
    ULONG_PTR setHandle = 0x5E7;
    bool refuseInsert = false;
    bool refuseSet = false;
    // Points into the memory of the sheet's context, so it is valid only while that context is
    // open.
    COMPROPSHEETUI* set = nullptr;
};
// The library's callback carries no pointer of the test's own, so the fake is reached through this
// global. SetUp points it at the fixture's fake_ and TearDown clears it.
FakeSheet* g_fake = nullptr;

// Stands in for the sheet library: it notes each function code, then answers with a handle, a
// count or 0 for failure. Expectations in here count against whichever test is running.
LONG_PTR FakeFunction(HANDLE, UINT function, LPARAM a, LPARAM b)
{
    FakeSheet& f = *g_fake;
    f.calls.push_back(function);
    switch (function) {
        case CPSFUNC_ADD_PCOMPROPSHEETUIW:
            // The set is noted before the answer, so a refused set can be seen by the test too.
            f.set = reinterpret_cast<COMPROPSHEETUI*>(a);
            return f.refuseSet ? 0 : LONG_PTR(f.setHandle);
        case CPSFUNC_INSERT_PSUIPAGEW: {
            const auto* ins = reinterpret_cast<const INSERTPSUIPAGE_INFO*>(b);
            EXPECT_EQ(ins->Type, PSUIPAGEINSERT_PROPSHEETPAGE);
            EXPECT_EQ(ins->Mode, INSPSUIPAGE_MODE_INDEX);
            EXPECT_EQ(ins->pPage->Flags, DWORD(PSP_USETITLE | PSP_HASHELP));
            f.inserts.push_back({U(ins->pPage->Title.pText), ins->pPage->DlgTemplateID, ins->ModeData});
            // The page is recorded first, so accepted pages get the handles 0x701, 0x702 and so
            // on, and a refused one still appears in inserts.
            return f.refuseInsert ? 0 : LONG_PTR(0x700 + f.inserts.size());
        }
        case CPSFUNC_SET_HSTARTPAGE: f.startPages.push_back({ULONG_PTR(a), b}); return 1;
        case CPSFUNC_LOAD_CPSUI_STRINGW: {
            // The library's own texts as "#id" for the tests.
            auto* buffer = reinterpret_cast<WCHAR*>(a);
            // One parameter carries both values: the text id in the high word and the buffer size
            // in characters in the low word. Id 64739 with a 64-character buffer arrives as (64739
            // << 16) | 64.
            const DWORD id = DWORD(ULONG_PTR(b) >> 16), chars = DWORD(b & 0xFFFF);
            const std::u16string text = W("#" + std::to_string(id));
            // The size counts the terminator, so at most chars - 1 characters are copied. The
            // answer is the length without it.
            const size_t n = std::min<size_t>(text.size(), chars - 1);
            std::copy_n(text.begin(), n, buffer);
            buffer[n] = 0;
            return LONG_PTR(n);
        }
        default: return 0;
    }
}

// Fixture of the option sheet tests. The usual path is Printer to add a queue for a description,
// Context to open a sheet context on it, Tree to build the option set, Item to find an item by
// code, and Change to act as the user. Contexts made through Context are closed in TearDown.
class SheetTest : public KelduinTest {
protected:
    void SetUp() override
    {
        quorvel::testing::Application<QApplication>();
        KelduinTest::SetUp();
        g_fake = &fake_;
    }
    void TearDown() override
    {
        // The contexts are closed while the base fixture's spooler and the fake are still there.
        for (SheetContext* c : contexts_) CloseSheetContext(c);
        g_fake = nullptr;
        KelduinTest::TearDown();
    }

    // The driver is named "D" and the fixture's stem, with "M" added for the maker's processor.
    // The first printer of a test has the plain name and later ones a number, so the second queue
    // of QV4100.PPD is "QV41002" while both use driver "DQV4100".
    HANDLE Printer(const std::string& fixture, bool maker = false)
    {
        const std::string name = fixture.substr(0, fixture.find('.')) + (maker ? "M" : "");
        const std::string printer = name + (printers_++ ? std::to_string(printers_) : "");
        AddDriver("D" + name, fixture);
        return AddPrinter(printer, "D" + name, maker ? kMaker : "WinPrint");
    }
    // Opens a context on the printer's own settings, or on a caller's devmode when one is given,
    // and sets up what a running sheet would: the permission to change and the library's function.
    SheetContext* Context(HANDLE printer, const std::vector<BYTE>* devmode = nullptr)
    {
        SheetContext* c =
            CreateSheetContext(printer, devmode ? reinterpret_cast<const DEVMODEW*>(devmode->data()) : nullptr);
        // ASSERT_NE can't be used in a function that returns a value, so the null case is reported
        // and then handed on.
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        // A test that closes its context early must also take it off this list, or TearDown would
        // close it a second time.
        contexts_.push_back(c);
        c->updatePermission = 1;
        c->sheetCallback = reinterpret_cast<void*>(&FakeFunction);
        return c;
    }
    COMPROPSHEETUI* Tree(SheetContext* c)
    {
        // As the sheet starts: the set, then the public fields' selections and the marks.
        COMPROPSHEETUI* set = BuildOptionSheet(c, kDocumentPages, &BuildDocumentTree);
        EXPECT_NE(set, nullptr);
        if (!set) return nullptr;
        set->pfnCallBack = &DocumentSheetCallback;
        // The selections have to be filled from the public fields before the marks are worked out,
        // since the conflicts are judged by what is selected.
        MapPublicFieldsToSelections(&c->devmode, c->devmode.Fields(), c->description);
        UpdateConflictMarks(c, set->pOptItem, set->cOptItem);
        // The first round of marks may flag items as changed. Clearing that lets a test tell the
        // changes it causes from those of the start.
        for (WORD i = 0; i < set->cOptItem; ++i) set->pOptItem[i].Flags &= ~DWORD(OPTIF_CHANGED);
        return set;
    }
    // Headers are skipped by their missing type. They share kCodeNone with the colour adjustment
    // button, so Item(set, kCodeNone) finds the button and not the Layout header.
    static OPTITEM* Item(COMPROPSHEETUI* set, ULONG_PTR code)
    {
        for (WORD i = 0; i < set->cOptItem; ++i)
            if (set->pOptItem[i].UserData == code && set->pOptItem[i].pOptType) return &set->pOptItem[i];
        return nullptr;
    }
    std::string Text(const SheetContext* c, const CPSUITEXT& t)
    {
        // The buffer is used for texts that have to be loaded; a text with its own pointer comes
        // back as that pointer, so the return value is read rather than the buffer.
        WCHAR buffer[64];
        return U(LoadItemText(buffer, t, c));
    }
    // Each choice as text, "/" between them; a hidden one in brackets, a marked one with "!".
    std::string Choices(const SheetContext* c, const OPTITEM* item)
    {
        std::string out;
        for (int k = 0; k < item->pOptType->Count; ++k) {
            const OPTPARAM& p = item->pOptType->pOptParam[k];
            std::string t = Text(c, p.Text);
            // The mark is added before the brackets, so a choice that is both marked and hidden
            // reads "[Com-10!]".
            if (p.Flags & OPTPF_OVERLAY_WARNING_ICON) t += "!";
            if (p.Flags & OPTPF_HIDE) t = "[" + t + "]";
            out += (k ? "/" : "") + t;
        }
        return out;
    }
    static std::string Icons(const OPTITEM* item)
    {
        std::string out;
        for (int k = 0; k < item->pOptType->Count; ++k)
            out += (k ? "," : "") + std::to_string(item->pOptType->pOptParam[k].IconID);
        return out;
    }
    // A user's change as the sheet library makes it: the selection first, then the callback.
    LONG Change(SheetContext* c, COMPROPSHEETUI* set, OPTITEM* item, LONG_PTR sel, WORD reason = 0)
    {
        // Fills the callback's record with the old selection before the new one is written; Cancel
        // in the Conflicts dialog goes back to that value. With any reason other than a selection
        // change, sel is ignored. item may be null, as for Apply, which concerns the whole sheet.
        CPSUICBPARAM p{};
        p.cbSize = sizeof p;
        p.Reason = reason;
        p.pOptItem = set->pOptItem;
        p.cOptItem = set->cOptItem;
        p.pCurItem = item;
        p.OldSel = item ? item->Sel : 0;
        p.UserData = reinterpret_cast<ULONG_PTR>(c);
        if (item && reason == CPSUICB_REASON_SEL_CHANGED) {
            item->Sel = sel;
            item->Flags |= OPTIF_CHANGEONCE;
        }
        lastResult_ = 0;
        const LONG answer = DocumentSheetCallback(&p);
        // The callback's return value is an action and p.Result a separate answer, so the latter
        // is kept for tests of Apply and of missing permission.
        lastResult_ = p.Result;
        return answer;
    }
    // Finds a choice by its shown text, for lists whose order a test shouldn't depend on. A
    // missing text fails the test and gives 0, so the caller still has a valid index.
    static int ChoiceOf(const OPTITEM* item, const SheetContext* c, const std::string& text)
    {
        WCHAR buffer[64];
        for (int k = 0; k < item->pOptType->Count; ++k)
            if (U(LoadItemText(buffer, item->pOptType->pOptParam[k].Text, c)) == text) return k;
        ADD_FAILURE() << "no choice " << text;
        return 0;
    }
    static std::string FormName(const DriverDevmode& dm)
    {
        // The field holds 32 characters, or 64 bytes, and need not be terminated when full; the
        // 33rd element keeps the zero.
        WCHAR name[33] = {};
        std::memcpy(name, dm.raw + kDmFormName, 64);
        return U(name);
    }
    static BYTE Selection(const SheetContext* c, int kind)
    {
        // The selections are one byte per feature, indexed by the feature's place among the UI
        // features. The value is an option index, or kNoOption. The cast is there because
        // Private() isn't const; nothing is written.
        return const_cast<SheetContext*>(c)->devmode.Private()[kPrivSelections + KindUiIndex(c->description, kind)];
    }

    FakeSheet fake_;
    int printers_ = 0;
    std::vector<SheetContext*> contexts_;
    ULONG_PTR lastResult_ = 0;
};

// ---- the builders ----------------------------------------------------------

BOOL HeaderAndOne(BuilderState* s)
{
    // The words carry the values that the Scale row of ItemRecordsAsTheTableGivesThem checks: name
    // 64739, level 1, public id 2, the item code, help 1002, then two parameters and the type.
    // kTemplateEnd closes the list.
    static constexpr WORD kOne[] = {64739, 1, 2, kCodeScale, 1002, 2, OPTTYPE_UPDOWN, 64711, 64045, 0, 0, kTemplateEnd};
    return AddHeaderItem(s, 12231, 64054, 13024) && AddOptionItem(s, kOne, 100);
}

TEST_F(SheetTest, AHeaderCountsOneItemAndNoType)
{
    SheetContext* c = Context(Printer("QV4100.PPD"));
    // With null pointers the state only counts. The same builder runs again in BuildOptionSheet
    // with memory to fill, which is why the counts must be right: a header adds an item but no
    // type record.
    BuilderState counting{0, 0, nullptr, nullptr, c, 0, 0};
    ASSERT_TRUE(HeaderAndOne(&counting));
    EXPECT_EQ(counting.itemCount, 2);
    EXPECT_EQ(counting.typeCount, 1);
    COMPROPSHEETUI* set = BuildOptionSheet(c, kPrinterPages, &HeaderAndOne);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->cOptItem, 2);
    EXPECT_EQ(set->pOptItem[0].pOptType, nullptr);
    EXPECT_EQ(set->pOptItem[0].Sel, 64054);  // a header keeps its icon
    EXPECT_EQ(set->pOptItem[0].Level, 1);
    // A header has nothing to change, so the library needn't call back for it; the option item
    // after it does ask for the callback.
    EXPECT_EQ(set->pOptItem[0].Flags & OPTIF_CALLBACK, 0u);
    ASSERT_NE(set->pOptItem[1].pOptType, nullptr);
    EXPECT_EQ(set->pOptItem[1].pOptType->Count, 2);
    EXPECT_EQ(set->pOptItem[1].Flags & OPTIF_CALLBACK, DWORD(OPTIF_CALLBACK));
    // The set's own record.
    EXPECT_EQ(set->CallerName.id, 64717u);
    EXPECT_EQ(set->IconID, 64062u);
    EXPECT_EQ(set->CallerVersion, 0x40A);
    EXPECT_EQ(set->DlgPages, DWORD(kPrinterPages));
    EXPECT_EQ(set->Flags, CPSUIF_ABOUT_CALLBACK | CPSUIF_UPDATE_PERMISSION);
    EXPECT_EQ(U(set->OptItemName.pText), "DQV4100");
    EXPECT_EQ(set->UserData, reinterpret_cast<ULONG_PTR>(c));
    c->updatePermission = 0;
    // Whether the user may change settings is read from the context at build time, so a second
    // build shows it in the flags.
    EXPECT_EQ(BuildOptionSheet(c, kPrinterPages, &HeaderAndOne)->Flags, CPSUIF_ABOUT_CALLBACK);
}

// A builder that adds more when filling than it counted is refused, not overrun.
BOOL Unsteady(BuilderState* s)
{
    if (!AddHeaderItem(s, 12231, 64054, 0)) return FALSE;
    // nextItem is null while counting, so this builder reports one item and then tries to add two.
    return s->nextItem ? AddHeaderItem(s, 12231, 64054, 0) : TRUE;
}

TEST_F(SheetTest, ABuilderThatAddsMoreThanItCountedFails)
{
    SheetContext* c = Context(Printer("QV4100.PPD"));
    EXPECT_EQ(BuildOptionSheet(c, kPrinterPages, &Unsteady), nullptr);
}

TEST_F(SheetTest, LoadItemTextTable)
{
    SheetContext* c = Context(Printer("QV4100.PPD"));
    const WCHAR own[] = u"Text of the caller";
    // Three sources of text are covered: a pointer of the caller's own, high ids that go to the
    // sheet library's function, and lower ids from the driver's own table. Unknown ids and id 0
    // give an empty string, not null.
    struct Case {
        CPSUITEXT text;
        std::string want;
    } cases[] = {
        {CpsuiText(own), "Text of the caller"},
        {CpsuiTextId(64739), "#64739"},  // the sheet library's, through its function
        {CpsuiTextId(64700), "#64700"},
        {CpsuiTextId(12231), "Layout"},
        {CpsuiTextId(1094), "Manual Feed"},
        {CpsuiTextId(1032), ""},  // an empty text of the table
        {CpsuiTextId(4321), ""},  // no such text
        {CpsuiTextId(0), ""},
    };
    for (const Case& k : cases) {
        WCHAR buffer[64];
        const WCHAR* got = LoadItemText(buffer, k.text, c);
        EXPECT_EQ(U(got), k.want) << k.text.id;
        // The caller's text is returned itself and not copied, so it isn't cut to the 64
        // characters of the buffer.
        if (k.text.pText) {
            EXPECT_EQ(got, k.text.pText);
        }
    }
    // Without the sheet's function the library's ids give nothing, and no crash.
    c->sheetCallback = nullptr;
    WCHAR buffer[64];
    EXPECT_EQ(U(LoadItemText(buffer, CpsuiTextId(64739), c)), "");
}

TEST_F(SheetTest, FeatureOptionValues)
{
    // The description is written here since its values are edge cases: a negative one, an empty
    // one, digits followed by a letter, and numbers on and past both limits of a LONG.
    const fs::path file = dir_.Path() / "VALUES.PPD";
    std::ofstream(file) << "*PPD-Adobe: \"4.3\"\n*FileVersion: \"1.0\"\n*NickName: \"Values\"\n"
                           "*OpenUI *MultiplePage: PickOne\n*DefaultMultiplePage: A\n"
                           "*MultiplePage A: \"-9\"\n*MultiplePage B: \"\"\n*MultiplePage C: \"12x\"\n"
                           "*MultiplePage D: \"99999999999\"\n*MultiplePage E: \"-99999999999\"\n"
                           "*MultiplePage F: \"2147483647\"\n*MultiplePage G: \"-2147483648\"\n"
                           "*CloseUI: *MultiplePage\n";
    PrinterDescription* image = driver::ui::LoadPrinterDescription(W(file.string()).c_str());
    ASSERT_NE(image, nullptr);
    const DWORD feature = DescView(image).KindFeature(kKindMultiplePage);
    // A null buffer asks for the number of options, so a caller can size its array before the
    // second call.
    ASSERT_EQ(GetFeatureOptionValues(nullptr, image, feature), 7u);
    LONG values[7];
    GetFeatureOptionValues(values, image, feature);
    // "12x" gives the digits read so far, 12, and the empty value 0. 99999999999 stops at INT_MAX
    // and its negative at INT_MIN rather than wrapping.
    const LONG want[] = {-9, 0, 12, INT_MAX, INT_MIN, INT_MAX, INT_MIN};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], want[i]) << i;
    // 0 stands for a feature the description doesn't have; it has no options, and values is left
    // alone.
    EXPECT_EQ(GetFeatureOptionValues(values, image, 0), 0u);
    FreePrinterDescription(image);
}

// ---- the tree against the fixtures -----------------------------------------

struct TreeCase {
    const char* fixture;
    bool maker;
    ULONG_PTR code;
    const char* choices;  // nullptr: the item is absent
    const char* icons;    // nullptr: not checked
    LONG_PTR sel;
};

TEST_F(SheetTest, DocumentTreeAgainstTheFixtures)
{
    // The choices use the notation of Choices and "#id" for the library's texts. The same fixture
    // appears with and without the maker's processor because that decides which items exist and
    // which layouts are offered, as with the two or six choices of QVNUP.PPD.
    const TreeCase cases[] = {
        // Host-based without the maker's processor: no Copies, no TrueType, up to 2 in 1.
        {"QVNUP.PPD", false, kCodeCopies, nullptr, nullptr, 0},
        {"QVNUP.PPD", false, kCodeTrueType, nullptr, nullptr, 0},
        {"QVNUP.PPD", false, kCodeMultiplePage, "Normal/2 in 1", "20,1", 0},
        {"QVNUP.PPD", true, kCodeMultiplePage, "Normal/2 in 1/4 in 1/1 in 3x3 pages/16 in 1/Booklet", "20,1,2,16,8,1",
         0},
        {"QVNUP.PPD", true, kCodeCopies, "", nullptr, 1},
        {"QVNUP.PPD", false, kCodeColor, nullptr, nullptr, 0},
        {"QVNUP.PPD", false, kCodeDuplex, nullptr, nullptr, 0},
        {"QVNUP.PPD", false, kCodeTonerSave, "Off/25% Save/50% Save", "3,4,5", 0},
        {"QVNUP.PPD", false, kCodeSource, "Cassette/MP Tray", "64026,64026", 0},
        {"QVNUP.PPD", false, kCodeErrorPrint, nullptr, nullptr, 0},
        // PCL with PrinterCaps bit 1: two TrueType choices, the maker's lists by our texts or the options' own.
        {"QV4100.PPD", false, kCodeTrueType, "Download as Bit Image/Print as Graphics", "0,0", 0},
        {"QV4100.PPD", false, kCodeMediaType, "Plain Paper/Thick/Transparency", "12,13,15", 0},
        {"QV4100.PPD", false, kCodeMultiplePage, "1/2/4", "20,1,2", 0},
        {"QV4100.PPD", false, kCodeDuplex, "#64734/#64771/#64770", "64031,64032,64033", 0},
        {"QV4100.PPD", false, kCodeSource, "#64758/Manual Feed/Auto Select/Upper/Lower!/Manual Feed",
         "64077,64026,64026,64026,64026,64026", 0},
        {"QV4100.PPD", false, kCodeResolution, "300/600/1200", "64035,64036,64037", 1},
        {"QV4100.PPD", false, kCodeForm, "Letter/A4/Legal/User Defined...", "64054,64054,64054,64054", 0},
        {"QV4100.PPD", false, kCodeBorderLine, "None/Solid Line/Dotted Line", "9,10,11", 1},
        {"QV4100.PPD", false, kCodeErrorPrint, "#64731/#64730", "64008,64007", 0},
        {"QV4100.PPD", false, kCodeMetafile, "Enabled/Disabled", "64008,64007", 0},
        {"QV4100.PPD", false, kCodeQuickSetup, "#64731/#64730", "64008,64007", 1},
        {"QV4100.PPD", false, kCodeOrientation, "#64753/#64754", "64022,64023", 0},
        // A colour host-based printer.
        {"QV2100H.PPD", false, kCodeColor, "#64765/#64764", "64039,64040", 1},
        {"QV2100H.PPD", false, kCodeMultiplePage, "One", "20", 0},
        // The quick-setup settings (none stored: 0) come into the devmode with the maker's processor.
        {"QV2100H.PPD", true, kCodeMultiplePage, "One/Four", "20,2", 0},
        // Without the form source the trays start the list; the papers follow the Paper feature.
        {"QVTRAY.PPD", false, kCodeSource, "First Tray/Second Tray/Cassette/Upper", nullptr, 0},
        {"QVTRAY.PPD", false, kCodeForm, "Legal/A4/Letter", nullptr, 2},
        {"QVTRAY.PPD", false, kCodeSleep, nullptr, nullptr, 0},
        {"QVCONF.PPD", false, kCodeForm, "Letter/A4/Legal/Com-10", nullptr, 0},
        {"QVCONF.PPD", false, kCodeSource, "#64758/Upper/Lower!/Feeder/Manual Feed", nullptr, 0},
    };
    std::map<std::string, COMPROPSHEETUI*> sets;
    std::map<std::string, SheetContext*> contexts;
    for (const TreeCase& k : cases) {
        const std::string key = std::string(k.fixture) + (k.maker ? "+maker" : "");
        // Each pairing of fixture and processor is built once and shared by its rows. The rows
        // only read the tree, so their order doesn't matter.
        if (!sets.count(key)) {
            contexts[key] = Context(Printer(k.fixture, k.maker));
            sets[key] = Tree(contexts[key]);
        }
        SheetContext* c = contexts[key];
        OPTITEM* item = Item(sets[key], k.code);
        SCOPED_TRACE(key + " item " + std::to_string(k.code));
        if (!k.choices) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        // A number field has a range and no list of choices, so for Copies only the presence and
        // the value are checked.
        if (item->pOptType->Type != OPTTYPE_UPDOWN) {
            EXPECT_EQ(Choices(c, item), k.choices);
        }
        if (k.icons) {
            EXPECT_EQ(Icons(item), k.icons);
        }
        EXPECT_EQ(item->Sel, k.sel);
    }
}

TEST_F(SheetTest, ItemRecordsAsTheTableGivesThem)
{
    SheetContext* c = Context(Printer("QVNUP.PPD", true));
    COMPROPSHEETUI* set = Tree(c);
    // One item as the template table describes it; the texts and help are compared by id, so no
    // text needs to be loaded.
    struct Row {
        ULONG_PTR code;
        BYTE level, pub;
        DWORD name, help;
        BYTE type;
    } rows[] = {
        {kCodeScale, 1, 2, 64739, 1002, OPTTYPE_UPDOWN},
        {kCodeOrientation, 1, 1, 64738, 2013, OPTTYPE_2STATES},
        {kCodeCopies, 1, 3, 64831, 1003, OPTTYPE_UPDOWN},
        {kCodeForm, 1, 9, 64747, 1009, OPTTYPE_LISTBOX},
        {kCodeSource, 1, 4, 64812, 1008, OPTTYPE_LISTBOX},
        {kCodeResolution, 1, 5, 64743, 1007, OPTTYPE_LISTBOX},
        {kCodeMultiplePage, 2, 101, 12061, 13024, OPTTYPE_LISTBOX},
        {kCodeBorderLine, 2, 101, 12232, 13024, OPTTYPE_LISTBOX},
        {kCodeTonerSave, 1, 101, 12067, 13001, OPTTYPE_LISTBOX},
        {kCodeSleep, 1, 101, 12066, 13011, OPTTYPE_UPDOWN},
        {kCodeQuickSetup, 1, 101, 12230, 13020, OPTTYPE_2STATES},
        {kCodeMetafile, 1, 0, 12034, 1011, OPTTYPE_2STATES},
        {kCodeNone, 1, 0, 64792, 1005, OPTTYPE_PUSHBUTTON},
    };
    for (const Row& r : rows) {
        // kCodeNone finds the last item, the push button, because Item passes over the header with
        // the same code.
        OPTITEM* item = Item(set, r.code);
        ASSERT_NE(item, nullptr) << r.code;
        EXPECT_EQ(item->Level, r.level) << r.code;
        EXPECT_EQ(item->DMPubID, r.pub) << r.code;
        EXPECT_EQ(item->Name.id, r.name) << r.code;
        EXPECT_EQ(item->HelpIndex, r.help) << r.code;
        EXPECT_EQ(item->pOptType->Type, r.type) << r.code;
        EXPECT_TRUE(item->Flags & OPTIF_CALLBACK) << r.code;
    }
    // The order of the table, the header before the Layout items.
    std::vector<ULONG_PTR> order;
    for (WORD i = 0; i < set->cOptItem; ++i) order.push_back(set->pOptItem[i].UserData);
    // kCodeNone stands here twice: at index 6 for the Layout header, followed by its two level-2
    // items, and at the end for the colour adjustment.
    const std::vector<ULONG_PTR> want = {
        kCodeScale,        kCodeOrientation, kCodeCopies,    kCodeForm,  kCodeSource,     kCodeResolution, kCodeNone,
        kCodeMultiplePage, kCodeBorderLine,  kCodeTonerSave, kCodeSleep, kCodeQuickSetup, kCodeMetafile,   kCodeNone};
    EXPECT_EQ(order, want);
    const OPTITEM& header = set->pOptItem[6];
    EXPECT_EQ(header.pOptType, nullptr);
    EXPECT_STREQ(header.pKeyword, "Layout");
    EXPECT_EQ(header.Name.id, 12231u);
    EXPECT_STREQ(set->pOptItem[set->cOptItem - 1].pKeyword, "ColorAdjustment");
    EXPECT_STREQ(Item(set, kCodeMultiplePage)->pKeyword, "MultiplePage");
    EXPECT_STREQ(Item(set, kCodeTonerSave)->pKeyword, "TonerSaveMode");
    // The collate box of the maker's processor, the sleep box and its range.
    const OPTITEM* copies = Item(set, kCodeCopies);
    ASSERT_NE(copies->pExtChkBox, nullptr);
    EXPECT_EQ(copies->pExtChkBox->Title.id, 64756u);
    EXPECT_EQ(copies->pExtChkBox->CheckedName.id, 64757u);
    EXPECT_EQ(copies->pExtChkBox->IconID, 64030u);
    // pOptParam[1] holds the range of a number field, while pOptParam[0] holds the text beside it,
    // such as "Min." for the sleep time.
    EXPECT_EQ(copies->pOptType->pOptParam[1].High, 999);
    const OPTITEM* sleep = Item(set, kCodeSleep);
    EXPECT_EQ(sleep->pOptType->pOptParam[1].Low, 1);
    EXPECT_EQ(sleep->pOptType->pOptParam[1].High, 240);
    EXPECT_EQ(sleep->Sel, 5);
    // The sleep box is shown but not checked, so the value 5 counts.
    EXPECT_EQ(sleep->Flags & (OPTIF_EXT_HIDE | OPTIF_ECB_CHECKED), 0u);
    EXPECT_EQ(Text(c, sleep->pOptType->pOptParam[0].Text), "Min.");
    EXPECT_EQ(Text(c, sleep->pExtChkBox->Title), "Set the time-out setting to Off");
    const OPTITEM* quick = Item(set, kCodeQuickSetup);
    // This flag says that the item's extension is a push button and not a check box, so it is
    // asserted before pExtPush is read.
    ASSERT_TRUE(quick->Flags & OPTIF_EXT_IS_EXTPUSH);
    EXPECT_EQ(quick->pExtPush->DlgTemplateID, 272u);
    EXPECT_EQ(Text(c, quick->pExtPush->Title), "Setting");
    EXPECT_EQ(quick->pExtPush->pfnCallBack, &DocumentSheetCallback);
    const OPTPARAM& adjust = set->pOptItem[set->cOptItem - 1].pOptType->pOptParam[0];
    EXPECT_EQ(adjust.Style, DWORD(PUSHBUTTON_TYPE_HTCLRADJ));
    EXPECT_EQ(adjust.IconID, 64047u);
    // The button works directly on the private part of the context's devmode. The pointer is good
    // only while the context is open and the devmode stays in place.
    EXPECT_EQ(adjust.pData, c->devmode.Private() + kPrivColorAdjustment);
}

TEST_F(SheetTest, ShownChoicesFromTheDevmode)
{
    // set changes the devmode before the tree is built, and sel is the choice the item must then
    // show.
    struct Case {
        const char* fixture;
        bool maker;
        ULONG_PTR code;
        std::function<void(DriverDevmode&)> set;
        LONG_PTR sel;
        const char* what;
    } cases[] = {
        {"QV4100.PPD", false, kCodeSource, [](DriverDevmode& d) { d.SetWord(kDmDefaultSource, 258); }, 3, "258, bit 3"},
        {"QV4100.PPD", false, kCodeSource, [](DriverDevmode& d) { d.SetWord(kDmDefaultSource, 15); }, 0, "form source"},
        {"QV4100.PPD", false, kCodeSource, [](DriverDevmode& d) { d.SetWord(kDmDefaultSource, 4); }, 5, "manual"},
        {"QVTRAY.PPD", false, kCodeSource, [](DriverDevmode& d) { d.SetWord(kDmDefaultSource, 257); }, 1, "257"},
        {"QVTRAY.PPD", false, kCodeSource, [](DriverDevmode& d) { d.SetWord(kDmDefaultSource, 259); }, 3, "last tray"},
        {"QVTRAY.PPD", false, kCodeSource, [](DriverDevmode& d) { d.SetWord(kDmDefaultSource, 1); }, 0, "only one"},
        {"QVTRAY.PPD", false, kCodeSource, [](DriverDevmode& d) { d.SetWord(kDmDefaultSource, 256); }, 0, "tray 0"},
        {"QVCONF.PPD", false, kCodeSource, [](DriverDevmode& d) { d.SetWord(kDmDefaultSource, 2); }, 2, "by name"},
        {"QV4100.PPD", false, kCodeOrientation,
         [](DriverDevmode& d) {
             d.SetWord(kDmOrientation, 2);
             // The flag marks the second landscape direction. The item has a single Landscape
             // choice, which must be shown for both.
             d.SetPrivDword(kPrivFlags, d.PrivDword(kPrivFlags) | 0x200);
         },
         1, "the other landscape as Landscape"},
        {"QVNUP.PPD", true, kCodeMultiplePage, [](DriverDevmode& d) { d.SetPrivDword(kPrivPagesPerSheet, DWORD(-9)); },
         3, "helper's -9"},
        {"QVNUP.PPD", true, kCodeMultiplePage, [](DriverDevmode& d) { d.SetPrivDword(kPrivPagesPerSheet, 258); }, 5,
         "helper's own value"},
        {"QVNUP.PPD", false, kCodeMultiplePage, [](DriverDevmode& d) { d.SetPrivWord(kPrivMultiplePage, 2); }, 1,
         "2 in 1"},
        {"QVCONF.PPD", false, kCodeForm,
         [](DriverDevmode& d) {
             d.SetFormName(u"Com10");
             d.SetFields(d.Fields() | DM_FORMNAME);
         },
         3, "by keyword"},
        {"QVCONF.PPD", false, kCodeForm,
         [](DriverDevmode& d) {
             d.SetFormName(u"Envelope #10");
             d.SetFields(d.Fields() | DM_FORMNAME);
         },
         3, "by the spooler's form"},
        {"QVTRAY.PPD", false, kCodeForm,
         [](DriverDevmode& d) {
             d.SetFields(d.Fields() & ~DWORD(DM_FORMNAME));
             // 9 is the standard number of A4. The form-name field is switched off above, so the
             // number decides.
             d.SetWord(kDmPaperSize, 9);
         },
         1, "by paper number"},
        {"QVNUP.PPD", false, kCodeSleep, [](DriverDevmode& d) { d.SetPrivWord(kPrivSleepTime, 0); }, 5, "off"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SheetContext* c = Context(Printer(k.fixture, k.maker));
        k.set(c->devmode);
        // A public value counts only while its bit is in the fields, so the bits are set for the
        // rows that change source or orientation.
        c->devmode.SetFields(c->devmode.Fields() | DM_DEFAULTSOURCE | DM_ORIENTATION);
        COMPROPSHEETUI* set = Tree(c);
        OPTITEM* item = Item(set, k.code);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Sel, k.sel);
        if (k.code == kCodeOrientation) {
            EXPECT_EQ(item->pOptType->pOptParam[1].Value, 1);
        }
        if (k.code == kCodeSleep) {
            EXPECT_TRUE(item->Flags & OPTIF_ECB_CHECKED);
            EXPECT_TRUE(item->pOptType->Flags & OPTTF_TYPE_DISABLED);
        }
        CloseSheetContext(c);
        // The context was just closed, so it must leave the list that TearDown closes. Context put
        // it last, which makes pop_back take the right one.
        contexts_.pop_back();
    }
}

TEST_F(SheetTest, FormIcons)
{
    // The envelope icon depends on a whole word such as Env, ENV, Envelope or Envelopes, wherever
    // it stands and however many blanks precede it. Envy and Environs only begin with the same
    // letters and get the paper icon, and so does "Com-10", an envelope without the word in its
    // name.
    const struct {
        const char16_t* name;
        DWORD icon;
    } cases[] = {
        {u"Envelope #10", 64010}, {u"Env C5", 64010},   {u"DL ENV", 64010}, {u"Monarch Envelopes", 64010},
        {u"Envy", 64054},         {u"Letter", 64054},   {u"Com-10", 64054}, {u"", 64054},
        {u"My  Env", 64010},      {u"Environs", 64054},
    };
    for (const auto& k : cases) EXPECT_EQ(FormIconId(k.name, 11), k.icon) << U(k.name);
}

// Odd callers' devmodes: every item's selection lies within its choices or range.
TEST_F(SheetTest, OddDevmodesGiveSelectionsInRange)
{
    // Two rules show in the rows. Numbers move to the nearest end of their range: sleep 999
    // becomes 240, scale -5 becomes 1, copies 5000 becomes 999. Lists go to their first choice
    // when the value matches none.
    struct Case {
        const char* what;
        std::function<void(DriverDevmode&)> set;
        ULONG_PTR code;
        LONG_PTR sel;
    } cases[] = {
        {"border byte 7", [](DriverDevmode& d) { d.SetPrivByte(kPrivBorderLine, 7); }, kCodeBorderLine, 0},
        {"sleep 999", [](DriverDevmode& d) { d.SetPrivWord(kPrivSleepTime, 999); }, kCodeSleep, 240},
        {"scale 0", [](DriverDevmode& d) { d.SetWord(kDmScale, 0); }, kCodeScale, 1},
        {"scale 30000", [](DriverDevmode& d) { d.SetWord(kDmScale, 30000); }, kCodeScale, 1000},
        {"scale negative", [](DriverDevmode& d) { d.SetWord(kDmScale, WORD(-5)); }, kCodeScale, 1},
        {"copies 0", [](DriverDevmode& d) { d.SetWord(kDmCopies, 0); }, kCodeCopies, 1},
        {"copies 5000", [](DriverDevmode& d) { d.SetWord(kDmCopies, 5000); }, kCodeCopies, 999},
        {"pages 77", [](DriverDevmode& d) { d.SetPrivWord(kPrivMultiplePage, 77); }, kCodeMultiplePage, 0},
        {"resolution 5", [](DriverDevmode& d) { d.SetWord(kDmPrintQuality, 5); }, kCodeResolution, 0},
        {"source 9999", [](DriverDevmode& d) { d.SetWord(kDmDefaultSource, 9999); }, kCodeSource, 0},
        {"toner 9", [](DriverDevmode& d) { d.SetPrivWord(kPrivTonerSave, 9); }, kCodeTonerSave, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SheetContext* c = Context(Printer("QVNUP.PPD", true));
        k.set(c->devmode);
        // Without these bits the odd public values might be passed over as not given.
        c->devmode.SetFields(c->devmode.Fields() | DM_SCALE | DM_COPIES | DM_DEFAULTSOURCE);
        COMPROPSHEETUI* set = Tree(c);
        OPTITEM* item = Item(set, k.code);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Sel, k.sel);
        for (WORD i = 0; i < set->cOptItem; ++i) {
            const OPTITEM& it = set->pOptItem[i];
            // Headers have no type and a push button has no selection, so neither has a range to
            // check.
            if (!it.pOptType || it.pOptType->Type == OPTTYPE_PUSHBUTTON) continue;
            // The range of a number field includes both ends; a list's selection must stay below
            // its count. All items are checked, not just the altered one, since one odd value
            // could disturb another item.
            if (it.pOptType->Type == OPTTYPE_UPDOWN) {
                EXPECT_GE(it.Sel, it.pOptType->pOptParam[1].Low) << i;
                EXPECT_LE(it.Sel, it.pOptType->pOptParam[1].High) << i;
            } else {
                EXPECT_GE(it.Sel, 0) << i;
                EXPECT_LT(it.Sel, it.pOptType->Count) << i;
            }
        }
        CloseSheetContext(c);
        contexts_.pop_back();
    }
}

// ---- the devmode by item code ----------------------------------------------

TEST_F(SheetTest, ApplyItemsByCode)
{
    // choose prepares the devmode where needed and sets the item as the sheet library would; check
    // reads the devmode after the one item has been applied.
    struct Case {
        const char* what;
        const char* fixture;
        bool maker;
        ULONG_PTR code;
        std::function<void(SheetContext*, OPTITEM*)> choose;
        std::function<void(SheetContext*)> check;
    } cases[] = {
        {"portrait", "QV4100.PPD", false, kCodeOrientation, [](auto*, OPTITEM* i) { i->Sel = 0; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.Short(kDmOrientation), 1); }},
        {"landscape", "QV4100.PPD", false, kCodeOrientation,
         [](SheetContext* c, OPTITEM* i) {
             // The second landscape direction is set beforehand to show that choosing Landscape
             // clears it.
             c->devmode.SetPrivDword(kPrivFlags, c->devmode.PrivDword(kPrivFlags) | 0x200);
             i->Sel = 1;
         },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmOrientation), 2);
             EXPECT_EQ(c->devmode.PrivDword(kPrivFlags) & 0x200, 0u);
         }},
        {"scale", "QV4100.PPD", false, kCodeScale, [](auto*, OPTITEM* i) { i->Sel = 150; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmScale), 150);
             EXPECT_EQ(c->devmode.PrivWord(kPrivScaleCopy), 150);
         }},
        {"scale under the helper's poster", "QVNUP.PPD", true, kCodeScale,
         [](SheetContext* c, OPTITEM* i) {
             // A poster fixes the printed scale at 100, while the user's 150 goes to
             // kPrivScaleCopy and can be put back when the layout changes.
             c->devmode.SetPrivDword(kPrivPagesPerSheet, DWORD(-9));
             i->Sel = 150;
         },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmScale), 100);
             EXPECT_EQ(c->devmode.PrivWord(kPrivScaleCopy), 150);
         }},
        {"copies collated by the field", "QVNUP.PPD", true, kCodeCopies,
         [](SheetContext* c, OPTITEM* i) {
             // With collating enabled the public field says what the user chose, and the helper's
             // byte is set only when there is something to collate: 1 with three copies, 0 with
             // one.
             c->devmode.SetPrivDword(kPrivCollateEnabled, 1);
             i->Sel = 3;
             i->Flags |= OPTIF_ECB_CHECKED;
         },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmCopies), 3);
             EXPECT_EQ(c->devmode.Short(kDmCollate), 1);
             EXPECT_EQ(c->devmode.PrivByte(kPrivHelperCollate), 1);
             EXPECT_EQ(c->devmode.PrivByte(kPrivHelperCopies), 1);
         }},
        {"one copy collated by the field", "QVNUP.PPD", true, kCodeCopies,
         [](SheetContext* c, OPTITEM* i) {
             c->devmode.SetPrivDword(kPrivCollateEnabled, 1);
             i->Sel = 1;
             i->Flags |= OPTIF_ECB_CHECKED;
         },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmCollate), 1);
             EXPECT_EQ(c->devmode.PrivByte(kPrivHelperCollate), 0);
         }},
        {"copies collated by the helper", "QVNUP.PPD", true, kCodeCopies,
         [](SheetContext* c, OPTITEM* i) {
             // With collating not enabled, the public field stays 0 and the helper's byte alone
             // carries the checked box, even for a single copy.
             c->devmode.SetPrivDword(kPrivCollateEnabled, 0);
             c->devmode.SetWord(kDmCollate, 0);
             i->Sel = 1;
             i->Flags |= OPTIF_ECB_CHECKED;
         },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmCollate), 0);
             EXPECT_EQ(c->devmode.PrivByte(kPrivHelperCollate), 1);
             EXPECT_EQ(c->devmode.PrivByte(kPrivHelperCopies), 1);
         }},
        {"colour", "QV2100H.PPD", false, kCodeColor, [](auto*, OPTITEM* i) { i->Sel = 1; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.Short(kDmColor), 2); }},
        {"duplex short side", "QV4100.PPD", false, kCodeDuplex, [](auto*, OPTITEM* i) { i->Sel = 1; },
         [](SheetContext* c) {
             // The list and the description count differently: choice 1, short side, is dmDuplex 3
             // and option 2, while choice 2, long side, is dmDuplex 2 and option 1.
             EXPECT_EQ(c->devmode.Short(kDmDuplex), 3);
             EXPECT_EQ(Selection(c, kKindDuplex), 2);  // DuplexTumble
         }},
        {"duplex long side", "QV4100.PPD", false, kCodeDuplex, [](auto*, OPTITEM* i) { i->Sel = 2; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmDuplex), 2);
             EXPECT_EQ(Selection(c, kKindDuplex), 1);
         }},
        {"metafile", "QV4100.PPD", false, kCodeMetafile, [](auto*, OPTITEM* i) { i->Sel = 0; },
         [](SheetContext* c) { EXPECT_TRUE(c->devmode.PrivDword(kPrivFlags) & 0x2000); }},
        {"1200 dpi", "QV4100.PPD", false, kCodeResolution, [](auto*, OPTITEM* i) { i->Sel = 2; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmPrintQuality), 1200);
             EXPECT_EQ(c->devmode.PrivWord(kPriv1200Default), 600);
             EXPECT_EQ(Selection(c, kKindResolution), 2);
         }},
        {"300 dpi", "QV4100.PPD", false, kCodeResolution, [](auto*, OPTITEM* i) { i->Sel = 0; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmPrintQuality), 300);
             EXPECT_EQ(c->devmode.PrivWord(kPriv1200Default), 0);
         }},
        {"second source without the form source", "QVTRAY.PPD", false, kCodeSource,
         [](auto*, OPTITEM* i) { i->Sel = 1; },
         [](SheetContext* c) {
             // The tray's place is 1, so the bin is 256 + 1. The first tray is the exception and
             // gets the plain bin 1, as the next row shows.
             EXPECT_EQ(c->devmode.Short(kDmDefaultSource), 257);
             EXPECT_EQ(Selection(c, kKindInputSlot), 1);
         }},
        {"first source without the form source", "QVTRAY.PPD", false, kCodeSource,
         [](auto*, OPTITEM* i) { i->Sel = 0; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.Short(kDmDefaultSource), 1);
             EXPECT_EQ(Selection(c, kKindInputSlot), 0);
         }},
        {"cassette, not the upper tray's bin", "QVTRAY.PPD", false, kCodeSource, [](auto*, OPTITEM* i) { i->Sel = 2; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.Short(kDmDefaultSource), 258); }},
        {"automatic source", "QVCONF.PPD", false, kCodeSource, [](auto*, OPTITEM* i) { i->Sel = 0; },
         [](SheetContext* c) {
             // 15 is the standard bin for the form source. No tray is chosen by it, so the input
             // slot has no selected option.
             EXPECT_EQ(c->devmode.Short(kDmDefaultSource), 15);
             EXPECT_EQ(Selection(c, kKindInputSlot), kNoOption);
         }},
        {"manual feed", "QVCONF.PPD", false, kCodeSource, [](auto*, OPTITEM* i) { i->Sel = 4; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.Short(kDmDefaultSource), 4); }},
        {"envelope", "QVCONF.PPD", false, kCodeForm, [](auto*, OPTITEM* i) { i->Sel = 3; },
         [](SheetContext* c) {
             // The devmode gets the option's keyword and not the shown text "Com-10". Length and
             // width are taken out of the fields, since the name and the number now give the size.
             EXPECT_EQ(FormName(c->devmode), "Com10");
             EXPECT_EQ(c->devmode.Short(kDmPaperSize), 20);
             EXPECT_TRUE(c->devmode.Fields() & DM_FORMNAME);
             EXPECT_TRUE(c->devmode.Fields() & DM_PAPERSIZE);
             EXPECT_EQ(c->devmode.Fields() & (DM_PAPERLENGTH | DM_PAPERWIDTH), 0u);
             EXPECT_EQ(Selection(c, kKindPageSize), 3);
         }},
        {"a paper of the Paper list", "QVTRAY.PPD", false, kCodeForm, [](auto*, OPTITEM* i) { i->Sel = 0; },
         [](SheetContext* c) {
             EXPECT_EQ(FormName(c->devmode), "Legal");
             EXPECT_EQ(c->devmode.Short(kDmPaperSize), 5);
             // Legal is first in the Paper list but third among the page sizes, so choice 0 must
             // store option 2.
             EXPECT_EQ(Selection(c, kKindPageSize), 2);
         }},
        {"sleep time", "QVNUP.PPD", false, kCodeSleep, [](auto*, OPTITEM* i) { i->Sel = 30; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.PrivWord(kPrivSleepTime), 30); }},
        {"sleep off", "QVNUP.PPD", false, kCodeSleep,
         [](auto*, OPTITEM* i) {
             // The number is left at 30 to show that the checked box wins and 0 is stored.
             i->Sel = 30;
             i->Flags |= OPTIF_ECB_CHECKED;
         },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.PrivWord(kPrivSleepTime), 0); }},
        {"poster", "QVNUP.PPD", true, kCodeMultiplePage, [](auto*, OPTITEM* i) { i->Sel = 3; },
         [](SheetContext* c) {
             EXPECT_EQ(LONG(c->devmode.PrivDword(kPrivPagesPerSheet)), -9);
             EXPECT_EQ(c->devmode.PrivWord(kPrivMultiplePage), 0);
             EXPECT_EQ(c->devmode.Short(kDmScale), 100);
             EXPECT_EQ(Selection(c, kKindMultiplePage), 3);
         }},
        {"2 in 1 without the maker's processor", "QVNUP.PPD", false, kCodeMultiplePage,
         [](SheetContext* c, OPTITEM* i) {
             // 150 is the remembered scale. Without the maker's processor 2 in 1 has to print at
             // 100, while a single page takes the remembered 150 back, as the next row shows.
             c->devmode.SetPrivWord(kPrivScaleCopy, 150);
             i->Sel = 1;
         },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.PrivWord(kPrivMultiplePage), 2);
             EXPECT_EQ(c->devmode.PrivDword(kPrivPagesPerSheet), 1u);
             EXPECT_EQ(c->devmode.Short(kDmScale), 100);
         }},
        {"one page per sheet keeps the scale", "QVNUP.PPD", false, kCodeMultiplePage,
         [](SheetContext* c, OPTITEM* i) {
             c->devmode.SetPrivWord(kPrivScaleCopy, 150);
             i->Sel = 0;
         },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.PrivWord(kPrivMultiplePage), 1);
             EXPECT_EQ(c->devmode.Short(kDmScale), 150);
         }},
        {"2 in 1 with it keeps the scale", "QVNUP.PPD", true, kCodeMultiplePage,
         [](SheetContext* c, OPTITEM* i) {
             // The same choice with the maker's processor, which doesn't force the scale to 100.
             c->devmode.SetPrivWord(kPrivScaleCopy, 150);
             i->Sel = 1;
         },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.Short(kDmScale), 150); }},
        {"a layout the helper makes", "QVNUP.PPD", true, kCodeMultiplePage, [](auto*, OPTITEM* i) { i->Sel = 5; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.PrivWord(kPrivMultiplePage), 0);
             EXPECT_EQ(c->devmode.PrivDword(kPrivPagesPerSheet), 2u);
         }},
        {"toner", "QVNUP.PPD", false, kCodeTonerSave, [](auto*, OPTITEM* i) { i->Sel = 2; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.PrivWord(kPrivTonerSave), 2);
             EXPECT_EQ(Selection(c, kKindTonerSaveMode), 2);
         }},
        {"media", "QVCONF.PPD", false, kCodeMediaType, [](auto*, OPTITEM* i) { i->Sel = 2; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.PrivWord(kPrivMediaType), 4);
             EXPECT_EQ(Selection(c, kKindMediaType), 2);
         }},
        {"ztq", "QV4100.PPD", false, kCodeZtq, [](auto*, OPTITEM* i) { i->Sel = 0; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.PrivWord(kPrivZtq), 0);
             EXPECT_EQ(Selection(c, kKindZTQ), 0);
         }},
        {"page protection", "QV4100.PPD", false, kCodePageProtect, [](auto*, OPTITEM* i) { i->Sel = 1; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.PrivWord(kPrivPageProtect), 1); }},
        {"graphics mode", "QV4100.PPD", false, kCodeGraphicsMode, [](auto*, OPTITEM* i) { i->Sel = 1; },
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.PrivWord(kPrivGraphicsMode), 1);
             EXPECT_EQ(Selection(c, kKindGraphicsMode), 1);
         }},
        {"error print", "QV4100.PPD", false, kCodeErrorPrint, [](auto*, OPTITEM* i) { i->Sel = 0; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.PrivWord(kPrivErrorPrint), 1); }},
        {"truetype as bitmaps with device fonts", "QV4100.PPD", false, kCodeTrueType,
         [](auto*, OPTITEM* i) {
             i->Sel = 0;
             i->Flags |= OPTIF_ECB_CHECKED;
         },
         [](SheetContext* c) {
             const DWORD f = c->devmode.PrivDword(kPrivFlags);
             // Of the three bits in the mask, bitmaps with device fonts sets 0x10000 and 0x80 and
             // leaves 0x8000 clear; printing as graphics clears all three.
             EXPECT_EQ(f & 0x18080, 0x10080u);
         }},
        {"truetype as graphics", "QV4100.PPD", false, kCodeTrueType, [](auto*, OPTITEM* i) { i->Sel = 1; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.PrivDword(kPrivFlags) & 0x18080, 0u); }},
        {"quick setup", "QV4100.PPD", false, kCodeQuickSetup, [](auto*, OPTITEM* i) { i->Sel = 0; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.PrivByte(kPrivQuickPrint), 1); }},
        {"border", "QV4100.PPD", false, kCodeBorderLine, [](auto*, OPTITEM* i) { i->Sel = 2; },
         [](SheetContext* c) { EXPECT_EQ(c->devmode.PrivByte(kPrivBorderLine), 2); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SheetContext* c = Context(Printer(k.fixture, k.maker));
        COMPROPSHEETUI* set = Tree(c);
        OPTITEM* item = Item(set, k.code);
        ASSERT_NE(item, nullptr);
        k.choose(c, item);
        // The count of 1 applies this item alone, so what check finds comes from it and not from
        // the rest of the tree.
        ApplyItemsToDevmode(c, &c->devmode, item, 1, true);
        k.check(c);
        CloseSheetContext(c);
        contexts_.pop_back();
    }
}

// ---- conflicts ---------------------------------------------------------------

TEST_F(SheetTest, ConflictMarksWithTheFormSource)
{
    SheetContext* c = Context(Printer("QVCONF.PPD"));
    COMPROPSHEETUI* set = Tree(c);
    OPTITEM* source = Item(set, kCodeSource);
    OPTITEM* form = Item(set, kCodeForm);
    UpdateConflictMarks(c, set->pOptItem, set->cOptItem);
    // The lower tray is ruled out by the installed options: kind 1, the option's feature and index.
    EXPECT_EQ(Choices(c, source), "#64758/Upper/Lower!/Feeder/Manual Feed");
    // A marked choice keeps the conflict in its Value: the kind in the high word, the feature in
    // bits 8 to 15 and the option in the low byte. For example 0x20100 is kind 2, feature 1,
    // option 0.
    const DWORD code = DWORD(source->pOptType->pOptParam[2].Value);
    EXPECT_EQ(code >> 16, 1u);
    DWORD f = 0, o = 0;
    // The indexes from the code are turned back into offsets in the description before the keyword
    // can be read.
    ASSERT_TRUE(GetFeatureAndOption(c->description, WORD((code >> 8) & 0xFF), WORD(code & 0xFF), &f, &o));
    EXPECT_STREQ(DescView(c->description).Str(DescView(c->description).Feature(f).keyword), "Option1");
    // Thick paper rules out the feeder: a document conflict.
    OPTITEM* media = Item(set, kCodeMediaType);
    media->Sel = 1;
    // The item is applied and the marks are updated by hand, without the sheet callback, so no
    // dialog can appear.
    ApplyItemsToDevmode(c, &c->devmode, media, 1);
    UpdateConflictMarks(c, set->pOptItem, set->cOptItem);
    EXPECT_EQ(Choices(c, source), "#64758/Upper/Lower!/Feeder!/Manual Feed");
    // Kind 2 is a conflict between two document settings; kind 1 above comes from an installed
    // option. The Conflicts dialog treats them differently when the sheet closes.
    EXPECT_EQ(DWORD(source->pOptType->pOptParam[3].Value) >> 16, 2u);
    EXPECT_TRUE(source->Flags & OPTIF_CHANGED);
    // The envelope on the lower tray: a marked form is hidden too.
    source->Sel = 2;
    ApplyItemsToDevmode(c, &c->devmode, source, 1);
    UpdateConflictMarks(c, set->pOptItem, set->cOptItem);
    EXPECT_EQ(Choices(c, form), "Letter/A4/Legal/[Com-10!]");
    // Two-sided printing marks the envelope; being the current form it gives way to the first free one.
    source->Sel = 1;
    ApplyItemsToDevmode(c, &c->devmode, source, 1);
    form->Sel = 3;
    ApplyItemsToDevmode(c, &c->devmode, form, 1);
    UpdateConflictMarks(c, set->pOptItem, set->cOptItem);
    EXPECT_EQ(Choices(c, form), "Letter/A4/Legal/Com-10");
    OPTITEM* duplex = Item(set, kCodeDuplex);
    // Change goes through the callback this time. REINIT_ITEMS tells the library to redraw all
    // items, since the form's choices and selection change along with the duplex item.
    EXPECT_EQ(Change(c, set, duplex, 2), CPSUICB_ACTION_REINIT_ITEMS);
    EXPECT_EQ(Choices(c, form), "Letter/A4/Legal/[Com-10!]");
    EXPECT_EQ(form->Sel, 0);
    // The devmode and its page-size selection follow the item, so the sheet doesn't print a form
    // it no longer shows.
    EXPECT_EQ(FormName(c->devmode), "Letter");
    EXPECT_EQ(Selection(c, kKindPageSize), 0);
}

TEST_F(SheetTest, ConflictMarksWithoutTheFormSource)
{
    SheetContext* c = Context(Printer("QVTRAY.PPD"));
    COMPROPSHEETUI* set = Tree(c);
    OPTITEM* source = Item(set, kCodeSource);
    OPTITEM* form = Item(set, kCodeForm);
    // Legal rules out the second tray, which is choice 1 here (choice 0 is the first tray).
    EXPECT_EQ(Change(c, set, form, 0), CPSUICB_ACTION_REINIT_ITEMS);
    EXPECT_EQ(Choices(c, source), "First Tray/Second Tray!/Cassette/Upper");
    EXPECT_EQ(Choices(c, form), "Legal/A4/Letter");
    // The second tray rules out Legal.
    EXPECT_EQ(Change(c, set, form, 2), CPSUICB_ACTION_REINIT_ITEMS);
    EXPECT_EQ(Choices(c, source), "First Tray/Second Tray/Cassette/Upper");
    EXPECT_EQ(Change(c, set, source, 1), CPSUICB_ACTION_REINIT_ITEMS);
    EXPECT_EQ(Choices(c, form), "[Legal!]/A4/Letter");
    // Short-side printing rules out A4.
    Change(c, set, Item(set, kCodeDuplex), 1);
    EXPECT_EQ(Choices(c, form), "[Legal!]/[A4!]/Letter");
    EXPECT_EQ(form->Sel, 2);
}

TEST_F(SheetTest, FormIndexByKeywordAndBySpoolerForm)
{
    SheetContext* c = Context(Printer("QVCONF.PPD"));
    // The tree is built only for its side effect: it leaves the list of forms in the context,
    // which FindFormIndex searches.
    Tree(c);
    EXPECT_EQ(FindFormIndex(c, u"Letter"), 0u);
    EXPECT_EQ(FindFormIndex(c, u"Com10"), 3u);
    // The spooler's built-in form stands for the page size it matches: the form of the list that does.
    EXPECT_EQ(FindFormIndex(c, u"Envelope #10"), 3u);
    // A shown text names no form.
    EXPECT_EQ(FindFormIndex(c, u"Com-10"), 0u);
    EXPECT_EQ(FindFormIndex(c, u"No Such Form"), 0u);
    EXPECT_EQ(FindFormIndex(c, u""), 0u);
    // Papers listed in another order than the page sizes.
    SheetContext* t = Context(Printer("QVTRAY.PPD"));
    Tree(t);
    EXPECT_EQ(FindFormIndex(t, u"Legal"), 0u);
    EXPECT_EQ(FindFormIndex(t, u"Letter"), 2u);
    // For each place in the form list this gives the page size it stands for: Legal is option 2,
    // A4 option 1, Letter option 0.
    EXPECT_EQ(std::vector<BYTE>(t->formPageSizes, t->formPageSizes + t->formCount), (std::vector<BYTE>{2, 1, 0}));
}

// The dialog's texts, shown and hidden parts, as a developer sees them.
struct DialogLook {
    std::map<int, std::string> texts;
    std::vector<int> visible;
};

// Read inside the modal handler, while the dialog still exists, and kept for checks after it has
// closed. A label that isn't found has no entry, which reads as an empty text later.
DialogLook Look(QWidget* d)
{
    DialogLook look;
    for (int id : {102, 103, 104, 105, 106, 107, 109})
        if (auto* l = quorvel::ui::FindControlAs<QLabel>(d, id)) look.texts[id] = l->text().toStdString();
    // The order here, Resolve, Cancel, Ignore, is the order the expected lists use. isHidden looks
    // at the button itself, so it doesn't depend on whether the dialog is already on the screen.
    for (int id : {108, 2, 101})
        if (QWidget* b = quorvel::ui::FindControl(d, id); b && !b->isHidden()) look.visible.push_back(id);
    // The picture is named by the number of visible buttons, so each form of the dialog gets its
    // own file and a later one of the same form replaces it.
    d->grab().save(QStringLiteral("conflicts-%1.png").arg(look.visible.size()));
    return look;
}

TEST_F(SheetTest, ConflictsDialogResolveCancelAndIgnore)
{
    SheetContext* c = Context(Printer("QVCONF.PPD"));
    COMPROPSHEETUI* set = Tree(c);
    OPTITEM* source = Item(set, kCodeSource);
    Change(c, set, Item(set, kCodeMediaType), 1);  // thick paper: the feeder is marked
    ASSERT_TRUE(source->pOptType->pOptParam[3].Flags & OPTPF_OVERLAY_WARNING_ICON);

    // Resolve: the first unmarked choice, and the devmode follows it.
    DialogLook look;
    // The handler must be in place before Change, because the callback doesn't return until the
    // dialog is closed. It may capture look by reference, as it runs within that call.
    WhenModal(QStringLiteral("100"), [&](QWidget* d) {
        look = Look(d);
        Press(d, 108);
    });
    EXPECT_EQ(Change(c, set, source, 3), CPSUICB_ACTION_REINIT_ITEMS);
    EXPECT_EQ(look.texts[102], "#64812");
    EXPECT_EQ(look.texts[103], "Feeder");
    EXPECT_EQ(look.texts[104], "Media Type");
    EXPECT_EQ(look.texts[105], "Thick Paper");
    EXPECT_EQ(look.texts[109], "Click RESOLVE to let system automatically resolve the conflict.");
    EXPECT_EQ(look.visible, (std::vector<int>{108, 2, 101}));
    // The user chose 3; choice 0 is the first one without a mark, and the devmode's 15 is its bin.
    EXPECT_EQ(source->Sel, 0);
    EXPECT_EQ(c->devmode.Short(kDmDefaultSource), 15);

    // Cancel: the old choice again, in the item and the devmode.
    Change(c, set, source, 1);
    // Choice 1 is the first tray after the form source, so its bin is 256 + 0.
    EXPECT_EQ(c->devmode.Short(kDmDefaultSource), 256);
    WhenModal(QStringLiteral("100"), [&](QWidget* d) { Press(d, 2); });
    // Only this item is put back, so the answer asks the library to redraw the changed items and
    // not to set up all of them again.
    EXPECT_EQ(Change(c, set, source, 3), CPSUICB_ACTION_OPTIF_CHANGED);
    EXPECT_EQ(source->Sel, 1);
    EXPECT_TRUE(source->Flags & OPTIF_CHANGED);
    EXPECT_EQ(c->devmode.Short(kDmDefaultSource), 256);

    // Ignore: the choice stays, and no more dialogs while changing.
    WhenModal(QStringLiteral("100"), [&](QWidget* d) { Press(d, 101); });
    EXPECT_EQ(Change(c, set, source, 3), CPSUICB_ACTION_REINIT_ITEMS);
    EXPECT_EQ(source->Sel, 3);
    // The context remembers the answer, and later marked choices in the same sheet go through
    // without asking.
    EXPECT_EQ(c->conflictsIgnored, 1u);
    EXPECT_EQ(Change(c, set, source, 2), CPSUICB_ACTION_REINIT_ITEMS);  // the lower tray, marked: no dialog
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The feeder again, so that Apply meets a conflict between two document settings.
    Change(c, set, source, 3);

    // Apply still shows it, in the closing form: a document conflict offers only Cancel.
    WhenModal(QStringLiteral("100"), [&](QWidget* d) {
        look = Look(d);
        Press(d, 2);
    });
    // The earlier Ignore doesn't hold for Apply. Cancel answers that the sheet must neither apply
    // nor close, so the user can change the choice.
    EXPECT_EQ(Change(c, set, nullptr, 0, CPSUICB_REASON_APPLYNOW), CPSUICB_ACTION_NO_APPLY_EXIT);
    EXPECT_EQ(look.visible, (std::vector<int>{2}));
    EXPECT_EQ(look.texts[109], "");
    EXPECT_EQ(look.texts[107], "");
    EXPECT_EQ(look.texts[106], "");

    // An installable one offers Ignore, which applies.
    Change(c, set, source, 2);
    WhenModal(QStringLiteral("100"), [&](QWidget* d) {
        look = Look(d);
        Press(d, 101);
    });
    EXPECT_EQ(Change(c, set, nullptr, 0, CPSUICB_REASON_APPLYNOW), CPSUICB_ACTION_ITEMS_APPLIED);
    EXPECT_EQ(look.visible, (std::vector<int>{2, 101}));
    EXPECT_EQ(look.texts[104], "Lower Tray");
    EXPECT_EQ(look.texts[105], "Not Installed");
    EXPECT_EQ(lastResult_, ULONG_PTR(CPSUI_OK));
    // The public features' selections live in the public fields after apply.
    EXPECT_EQ(Selection(c, kKindInputSlot), kNoOption);
    EXPECT_EQ(Selection(c, kKindPageSize), kNoOption);
    EXPECT_EQ(Selection(c, kKindMediaType), 1);
}

TEST_F(SheetTest, ResolveWithEveryChoiceMarkedKeepsTheSelection)
{
    SheetContext* c = Context(Printer("QVCONF.PPD"));
    COMPROPSHEETUI* set = Tree(c);
    OPTITEM* source = Item(set, kCodeSource);
    // Every choice gets the same made-up conflict: kind 2, feature 1, option 0. Resolve then has
    // no free choice to move to.
    for (int k = 0; k < source->pOptType->Count; ++k) SetConflictMark(source, k, 0x20100);
    source->Sel = 2;
    WhenModal(QStringLiteral("100"), [&](QWidget* d) { Press(d, 108); });
    EXPECT_EQ(ShowConflicts(c, source, 1, false), kConflictResolve);
    EXPECT_EQ(source->Sel, 2);
    // An unmarked selection shows nothing.
    SetConflictMark(source, 2, 0);
    EXPECT_EQ(ShowConflicts(c, source, 1, false), quorvel::ui::IDOK);
    EXPECT_EQ(source->pOptType->pOptParam[2].Flags & OPTPF_OVERLAY_WARNING_ICON, 0u);
}

TEST_F(SheetTest, NoPermissionIgnoresEveryReason)
{
    SheetContext* c = Context(Printer("QVCONF.PPD"));
    COMPROPSHEETUI* set = Tree(c);
    c->updatePermission = 0;
    OPTITEM* source = Item(set, kCodeSource);
    const SHORT before = c->devmode.Short(kDmDefaultSource);
    // Change itself writes the item's selection for reason 0, as the library does, so the devmode
    // is the thing to compare: the callback must leave it alone.
    for (WORD reason : {0, 2, 5, 6, 8, 9}) EXPECT_EQ(Change(c, set, source, 3, reason), 0) << reason;
    EXPECT_EQ(c->devmode.Short(kDmDefaultSource), before);
    EXPECT_EQ(lastResult_, 0u);
}

TEST_F(SheetTest, SleepBoxSwitchesTheNumber)
{
    SheetContext* c = Context(Printer("QVNUP.PPD"));
    COMPROPSHEETUI* set = Tree(c);
    OPTITEM* sleep = Item(set, kCodeSleep);
    // The library flips the box before it calls, so the flag is changed by hand here; the
    // selection passed along isn't used with this reason.
    sleep->Flags |= OPTIF_ECB_CHECKED;
    EXPECT_EQ(Change(c, set, sleep, sleep->Sel, CPSUICB_REASON_ECB_CHANGED), CPSUICB_ACTION_OPTIF_CHANGED);
    EXPECT_TRUE(sleep->pOptType->Flags & OPTTF_TYPE_DISABLED);
    EXPECT_EQ(c->devmode.PrivWord(kPrivSleepTime), 0);
    sleep->Flags &= ~DWORD(OPTIF_ECB_CHECKED);
    EXPECT_EQ(Change(c, set, sleep, sleep->Sel, CPSUICB_REASON_ECB_CHANGED), CPSUICB_ACTION_OPTIF_CHANGED);
    EXPECT_FALSE(sleep->pOptType->Flags & OPTTF_TYPE_DISABLED);
    // The number was only greyed and kept its 5, so clearing the box stores it again.
    EXPECT_EQ(c->devmode.PrivWord(kPrivSleepTime), 5);
}

// A tower counts two digits: while the source is one, Copies ends at 99, the count the job prints.
TEST_F(SheetTest, CopiesEndAtWhatTheTowerCounts)
{
    // Chosen in the caller's devmode: by the list's bin and by the tower's own.
    for (const WORD source : {WORD(257), WORD(260)}) {
        SCOPED_TRACE(source);
        SheetContext* c = Context(Printer("QVTOWER.PPD"));
        c->devmode.SetWord(kDmDefaultSource, source);
        c->devmode.SetWord(kDmCopies, 150);
        c->devmode.SetFields(c->devmode.Fields() | DM_DEFAULTSOURCE | DM_COPIES);
        COMPROPSHEETUI* set = Tree(c);
        const OPTITEM* copies = Item(set, kCodeCopies);
        ASSERT_NE(copies, nullptr);
        EXPECT_EQ(copies->pOptType->pOptParam[1].High, 99);
        // 150 from the devmode is cut to the range's new end, just as an odd count is.
        EXPECT_EQ(copies->Sel, 99);
    }
    // Chosen on the sheet: the count follows the range down, and stays when the range opens again.
    SheetContext* c = Context(Printer("QVTOWER.PPD"));
    COMPROPSHEETUI* set = Tree(c);
    OPTITEM* copies = Item(set, kCodeCopies);
    OPTITEM* source = Item(set, kCodeSource);
    ASSERT_NE(copies, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(Choices(c, source), "#64758/Upper/Tower 1/Tower 2");
    EXPECT_EQ(copies->pOptType->pOptParam[1].High, 999);
    Change(c, set, copies, 150, CPSUICB_REASON_SEL_CHANGED);
    EXPECT_EQ(c->devmode.Short(kDmCopies), 150);
    // The changed item is the source, yet the copies item and its devmode field must follow, hence
    // the answer that sets up all items again.
    EXPECT_EQ(Change(c, set, source, ChoiceOf(source, c, "Tower 2"), CPSUICB_REASON_SEL_CHANGED),
              CPSUICB_ACTION_REINIT_ITEMS);
    EXPECT_EQ(copies->pOptType->pOptParam[1].High, 99);
    EXPECT_EQ(copies->Sel, 99);
    EXPECT_EQ(c->devmode.Short(kDmCopies), 99);
    // With a tray the count may grow again.
    EXPECT_EQ(Change(c, set, source, ChoiceOf(source, c, "Upper"), CPSUICB_REASON_SEL_CHANGED),
              CPSUICB_ACTION_REINIT_ITEMS);
    EXPECT_EQ(copies->pOptType->pOptParam[1].High, 999);
    // Only the limit is lifted. The 150 from before the tower isn't remembered, so the count stays
    // 99 until the user changes it.
    EXPECT_EQ(copies->Sel, 99);
    Change(c, set, copies, 500, CPSUICB_REASON_SEL_CHANGED);
    EXPECT_EQ(c->devmode.Short(kDmCopies), 500);
    // Automatic selection with no tray given for the form feeds no tower.
    EXPECT_EQ(Change(c, set, source, 0, CPSUICB_REASON_SEL_CHANGED), CPSUICB_ACTION_REINIT_ITEMS);
    EXPECT_EQ(copies->pOptType->pOptParam[1].High, 999);
    EXPECT_EQ(copies->Sel, 500);
}

// ---- the sheet function --------------------------------------------------------

struct PagesCase {
    const char* fixture;
    bool maker;
    std::vector<std::string> pages;  // "<template>@<index> <title>"
};

TEST_F(SheetTest, SheetFunctionAddsTheSetAndPages)
{
    // The pages depend on both the description and the print processor. Their indexes run from 1
    // without gaps, so Watermark is at 1 when it is the only page and at 2 behind another.
    const PagesCase cases[] = {
        {"QV4100.PPD", false, {"113@1 Device Options"}},
        {"QV4100.PPD", true, {"113@1 Device Options", "210@2 Watermark"}},
        {"QVNUP.PPD", true, {"158@1 Manual Duplex", "210@2 Watermark"}},
        {"QVNUP.PPD", false, {}},
        {"QVTRAY.PPD", true, {"210@1 Watermark"}},
    };
    for (const PagesCase& k : cases) {
        SCOPED_TRACE(std::string(k.fixture) + (k.maker ? " maker" : ""));
        // g_fake points at this member, so it is emptied by assignment and the pointer stays good.
        fake_ = FakeSheet{};
        HANDLE p = Printer(k.fixture, k.maker);
        // The buffer starts zeroed, so a dmSize other than 0 later shows that a devmode was copied
        // out.
        std::vector<BYTE> out(772);
        WCHAR name[] = u"Printer name";
        // The sheet function keeps using this request after the first call, for the title and for
        // the output on OK, so it and its buffers must live until the sheet is destroyed.
        DOCUMENTPROPERTYHEADER request{sizeof request,
                                       0,
                                       p,
                                       name,
                                       nullptr,
                                       reinterpret_cast<DEVMODEW*>(out.data()),
                                       0,
                                       DM_PROMPT | DM_COPY | DM_ADVANCED};
        // The zeroed Reason is the start of the sheet. The same record then goes through header,
        // result and destroy, with the context carried in UserData.
        PROPSHEETUI_INFO info{};
        info.cbSize = sizeof info;
        info.hComPropSheet = reinterpret_cast<HANDLE>(0xC0);
        info.pfnComPropSheet = &FakeFunction;
        info.lParamInit = reinterpret_cast<LPARAM>(&request);
        ASSERT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
        std::vector<std::string> pages;
        for (const auto& ins : fake_.inserts)
            pages.push_back(std::to_string(ins.templateId) + "@" + std::to_string(ins.index) + " " + ins.title);
        EXPECT_EQ(pages, k.pages);
        ASSERT_EQ(fake_.startPages.size(), k.pages.size());
        // There is one start-page call per inserted page, each asking for the tree view, so the
        // sheet opens on the options and not on the page just added.
        for (const auto& sp : fake_.startPages) {
            EXPECT_EQ(sp.first, fake_.setHandle);
            EXPECT_EQ(sp.second, SSP_TVPAGE);
        }
        ASSERT_NE(fake_.set, nullptr);
        // DM_ADVANCED in the request selects these pages instead of the plain document pages.
        EXPECT_EQ(fake_.set->DlgPages, DWORD(kAdvancedDocumentPages));
        EXPECT_EQ(fake_.set->pfnCallBack, &DocumentSheetCallback);
        EXPECT_EQ(info.Result, 0u);
        // This context belongs to the sheet function and isn't in contexts_; the destroy call
        // below is what closes it.
        auto* c = reinterpret_cast<SheetContext*>(info.UserData);
        ASSERT_TRUE(IsValidContext(c));
        // The header.
        PROPSHEETUI_INFO_HEADER header{};
        info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
        EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&header)), 1);
        EXPECT_EQ(header.Flags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
        EXPECT_EQ(U(header.pTitle), "Printer name");
        EXPECT_EQ(header.IconID, 64062u);
        // OK copies the working devmode out; a later reason-2 closes the context.
        SETRESULT_INFO result{sizeof result, nullptr, CPSUI_OK};
        info.Reason = PROPSHEETUI_REASON_SET_RESULT;
        EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&result)), 1);
        EXPECT_EQ(info.Result, ULONG_PTR(CPSUI_OK));
        EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmSize, 220);
        info.Reason = PROPSHEETUI_REASON_DESTROY;
        EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
        EXPECT_FALSE(IsValidContext(c));
        // The context held a use of the cached description. A count of 0 shows that it was given
        // back.
        EXPECT_EQ(CacheUseCount(), 0);
    }
}

TEST_F(SheetTest, OkWithTwoInOneResetsTheScaleWithoutTheMaker)
{
    HANDLE p = Printer("QVNUP.PPD");
    std::vector<BYTE> out(772);
    WCHAR name[] = u"QVNUP";
    DOCUMENTPROPERTYHEADER request{sizeof request,     0, p, name, nullptr, reinterpret_cast<DEVMODEW*>(out.data()), 0,
                                   DM_PROMPT | DM_COPY};
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.pfnComPropSheet = &FakeFunction;
    info.lParamInit = reinterpret_cast<LPARAM>(&request);
    ASSERT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
    auto* c = reinterpret_cast<SheetContext*>(info.UserData);
    // The working devmode is changed directly, as if the user had set it on the sheet: 2 in 1 at a
    // scale of 150.
    c->devmode.SetPrivWord(kPrivMultiplePage, 2);
    c->devmode.SetWord(kDmScale, 150);
    // Cancel copies nothing.
    SETRESULT_INFO result{sizeof result, nullptr, CPSUI_CANCEL};
    info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&result)), 1);
    EXPECT_EQ(info.Result, ULONG_PTR(CPSUI_CANCEL));
    // The buffer is still all zero after Cancel.
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmSize, 0);
    result.Result = CPSUI_OK;
    // Setting a result doesn't close the context, so the same sheet can answer again with OK.
    EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&result)), 1);
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmScale, 100);
    // One page per sheet keeps the user's scale.
    c->devmode.SetPrivWord(kPrivMultiplePage, 1);
    c->devmode.SetWord(kDmScale, 150);
    EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&result)), 1);
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmScale, 150);
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
}

// Every failure while the sheet starts gives the context up whole: the
// description's use count comes back, nothing is left half made.
TEST_F(SheetTest, EveryFailureAtTheStartClosesTheContext)
{
    HANDLE p = Printer("QV4100.PPD", true);
    std::vector<BYTE> out(772);
    WCHAR name[] = u"QV4100M";
    DOCUMENTPROPERTYHEADER request{sizeof request,     0, p, name, nullptr, reinterpret_cast<DEVMODEW*>(out.data()), 0,
                                   DM_PROMPT | DM_COPY};
    // Runs one start with whatever failure is armed and checks the use count on both ways out. The
    // info record is new each time, so nothing of a failed start carries over.
    auto start = [&](int* failures) {
        PROPSHEETUI_INFO info{};
        info.cbSize = sizeof info;
        info.pfnComPropSheet = &FakeFunction;
        info.lParamInit = reinterpret_cast<LPARAM>(&request);
        const LONG r = DrvDocumentPropertySheets(&info, 0);
        // Both failure counters are switched off before anything else, so that the destroy call
        // isn't hit by a leftover one.
        driver::ui::Arena::FailAt(0);
        spooler::nt::FailCallAt(0);
        // A negative answer means the sheet function has already closed its context, so no destroy
        // call follows; the use count must be 0 at this point.
        if (r < 0) {
            ++*failures;
            EXPECT_EQ(CacheUseCount(), 0);
            return;
        }
        EXPECT_EQ(r, 1);
        info.Reason = PROPSHEETUI_REASON_DESTROY;
        EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
        EXPECT_EQ(CacheUseCount(), 0);
    };
    int failures = 0;
    // Each round lets a later allocation fail. Once k is beyond the number a start makes, the
    // start succeeds and takes the ordinary way through destroy.
    for (long k = 1; k < 80; ++k) {
        driver::ui::Arena::FailAt(k);
        start(&failures);
    }
    // Shows that the loop really met failures; otherwise it would pass with a start that never
    // allocates.
    EXPECT_GT(failures, 20);
    failures = 0;
    for (long k = 1; k < 40; ++k) {
        spooler::nt::FailCallAt(k);
        start(&failures);
    }
    EXPECT_GT(failures, 3);
    // A refused page or set.
    for (bool page : {true, false}) {
        // One refusal at a time: first the page with the set accepted, then the set itself. A page
        // refused after the set was added tests that the work done so far is given up too.
        fake_ = FakeSheet{};
        fake_.refuseInsert = page;
        fake_.refuseSet = !page;
        failures = 0;
        start(&failures);
        EXPECT_EQ(failures, 1);
    }
}

// ---- placement -----------------------------------------------------------------

TEST_F(SheetTest, PlacementOnTheScreen)
{
    // The screen is 800 x 600 (the test's offscreen configuration).
    struct Case {
        const char* what;
        QRect owner;
        QSize dialog;
        QPoint want;
    } cases[] = {
        {"centred, two fifths down", {100, 100, 400, 300}, {200, 100}, {200, 180}},
        {"would start left of the screen", {-300, 100, 200, 100}, {400, 100}, {0, 100}},
        {"would pass the bottom edge", {100, 500, 300, 100}, {100, 300}, {200, 300}},
        {"would pass the right edge", {700, 0, 100, 100}, {300, 50}, {500, 20}},
    };
    for (const Case& k : cases) {
        QWidget owner;
        owner.setGeometry(k.owner);
        // Qt::Dialog makes it a window of its own in spite of the parent, so pos() is in screen
        // coordinates and can be compared with want.
        QWidget dialog(&owner, Qt::Dialog);
        dialog.resize(k.dialog);
        CenterDialogOverSheet(&dialog);
        EXPECT_EQ(dialog.pos(), k.want) << k.what;
    }
}

TEST_F(SheetTest, WidestAncestor)
{
    QWidget top;
    top.setGeometry(0, 0, 600, 400);
    QWidget narrow(&top);
    narrow.setGeometry(10, 10, 100, 100);
    QWidget inner(&narrow);
    inner.setGeometry(0, 0, 50, 50);
    QWidget dialog(&inner, Qt::Dialog);
    // The search has to go on past the direct parents, which are 50 and 100 wide, to the top one
    // with 600.
    EXPECT_EQ(FindWidestAncestor(&dialog), &top);
    // Nothing wider than 0 above it: the window itself.
    QWidget alone(nullptr, Qt::Dialog);
    EXPECT_EQ(FindWidestAncestor(&alone), &alone);
    // A chain of 31 ancestors takes the direct parent, 30 the widest.
    for (int depth : {30, 31}) {
        auto* root = new QWidget;
        root->setGeometry(0, 0, 700, 500);
        QWidget* last = root;
        for (int i = 1; i < depth; ++i) {
            last = new QWidget(last);
            last->setGeometry(0, 0, 40, 40);
        }
        auto* leaf = new QWidget(last, Qt::Dialog);
        EXPECT_EQ(FindWidestAncestor(leaf), depth == 31 ? last : root) << depth;
        delete root;  // and every child with it
    }
}

}  // namespace
}  // namespace kelduin_test
