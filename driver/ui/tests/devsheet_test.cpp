// The printer side in-process: the Device Options page, the About and
// service dialogs, the printer tree's trays and their table, the repair of
// old tray tables and the spool helper's language.
#include "about.h"
#include "context.h"
#include "devoptions.h"
#include "devsheet.h"
#include "entry.h"
#include "kelduin_fixture.h"
#include "sheet_items.h"
#include "printerdata_io.h"
#include "sheet_context.h"
#include "trays.h"
#include "upgrade.h"

#include <quorvel/core/profile.h>
#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/printer_data.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/testing/loop.h>
#include <quorvel/testing/modal.h>
#include <quorvel/ui/codes.h>
#include <quorvel/ui/dialog.h>
#include <quorvel/ui/services.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace kelduin_test {
namespace {

using namespace quorvel::driver::ui;
using namespace quorvel::driver::description;
using quorvel::testing::Press;
using quorvel::testing::SetText;
using quorvel::testing::WhenModal;

// A tray table of the current form: tray, paper, flag per entry.
std::vector<BYTE> Table(const std::vector<std::tuple<std::u16string, std::u16string, WORD>>& entries, bool flags = true)
{
    // The current form starts with a size word and ends an entry with a flag word; the old form
    // has neither. Space for the size is reserved here and filled in once the length is known.
    std::vector<BYTE> out(flags ? 2 : 0);
    auto put = [&](std::u16string_view s) {
        for (char16_t ch : s) out.push_back(BYTE(ch)), out.push_back(BYTE(ch >> 8));
        out.push_back(0), out.push_back(0);
    };
    for (const auto& [tray, paper, flag] : entries) {
        put(tray);
        put(paper);
        // The printer form stays empty in tables made here, but its terminator must still be
        // there, or a reader would take the flag for text.
        put(u"");
        if (flags) out.push_back(BYTE(flag)), out.push_back(BYTE(flag >> 8));
    }
    // An empty tray name ends the table. The size word counts itself and this end: one entry of
    // Upper and A4 takes 2 + 12 + 6 + 2 + 2 + 2 = 26 bytes, and 22 in the old form.
    out.push_back(0), out.push_back(0);
    if (flags) StoreWord(out.data(), WORD(out.size()));
    return out;
}

// Gives a test its printers, sheet contexts and, where needed, the option tree. Message boxes are
// answered from a script and noted in a record, so a test can check them without a user. Contexts
// made through Context belong to the fixture.
class DeviceTest : public KelduinTest {
protected:
    void SetUp() override
    {
        quorvel::testing::Application<QApplication>();
        KelduinTest::SetUp();
        quorvel::ui::UseScript({});
        quorvel::ui::ClearRecord();
    }
    void TearDown() override
    {
        // Contexts close before the base class is torn down. A test must not close one itself, or
        // it would be closed twice.
        for (SheetContext* c : contexts_) CloseSheetContext(c);
        quorvel::ui::UseProduct();
        KelduinTest::TearDown();
    }
    HANDLE Printer(const std::string& fixture, bool maker = false)
    {
        const std::string name = fixture.substr(0, fixture.find('.')) + (maker ? "M" : "");
        // The first printer of a test gets the plain name and later ones a number: QVDEV, then
        // QVDEV2. Tests that loop over cases thus get a printer with its own stored values at each
        // turn, while the driver name stays the same for the same fixture.
        const std::string printer = name + (printers_++ ? std::to_string(printers_) : "");
        AddDriver("D" + name, fixture);
        return AddPrinter(printer, "D" + name, maker ? "Saldren" : "WinPrint");
    }
    SheetContext* Context(HANDLE printer, bool permission = true)
    {
        SheetContext* c = CreateSheetContext(printer, nullptr);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        contexts_.push_back(c);
        c->updatePermission = permission;
        return c;
    }
    // The order matters: the tray items come from the built sheet, availability decides which
    // trays can take a paper, and the refresh at the end derives the boxes from the selections. A
    // table passed in must point past its size word, at the first entry.
    COMPROPSHEETUI* Tree(SheetContext* c, const BYTE* table = nullptr)
    {
        COMPROPSHEETUI* set = BuildOptionSheet(c, kPrinterPages, &BuildDeviceTree);
        EXPECT_NE(set, nullptr);
        if (!set) return nullptr;
        set->pfnCallBack = &DeviceSheetCallback;
        UpdateTrayAvailability(c);
        LoadTrayFormSelections(c, table);
        RefreshTrayItems(c, -1);
        return set;
    }
    static OPTITEM* Tray(SheetContext* c, int k) { return static_cast<OPTITEM*>(c->firstTrayItem) + k; }
    static std::string Text(const CPSUITEXT& t) { return t.pText ? U(t.pText) : U(LoadText(t.id)); }
    // The trays as "name=paper[*][#]": * the box checked, # the box disabled, - the tray disabled.
    static std::string Trays(SheetContext* c)
    {
        std::string out;
        for (int k = 0; k < c->trayItemCount; ++k) {
            const OPTITEM* t = Tray(c, k);
            // Sel serves as an index into the parameters. Parameter 0 is the entry for no paper,
            // so an empty tray prints as "Lower= No Assignment".
            out += (k ? " " : "") + Text(t->Name) + "=" + Text(t->pOptType->pOptParam[t->Sel].Text);
            if (t->Flags & OPTIF_ECB_CHECKED) out += "*";
            if (t->Flags & OPTIF_EXT_DISABLED) out += "#";
            if (t->Flags & OPTIF_DISABLED) out += "-";
        }
        return out;
    }
    static std::string Papers(const OPTITEM* t)
    {
        std::string out;
        for (int k = 1; k < t->pOptType->Count; ++k) {
            const OPTPARAM& p = t->pOptType->pOptParam[k];
            std::string s = Text(p.Text);
            if (p.Flags & OPTPF_HIDE) s = "[" + s + "]";
            out += (k > 1 ? "/" : "") + s;
        }
        return out;
    }
    static LONG Change(SheetContext* c, COMPROPSHEETUI* set, OPTITEM* item, WORD reason)
    {
        // Builds what the property sheet UI would pass to its callback. No new value is passed
        // along, so a caller has to change the item's Sel or Flags first; UserData carries the
        // context.
        CPSUICBPARAM p{};
        p.cbSize = sizeof p;
        p.Reason = reason;
        p.pOptItem = set->pOptItem;
        p.cOptItem = set->cOptItem;
        p.pCurItem = item;
        p.UserData = reinterpret_cast<ULONG_PTR>(c);
        return DeviceSheetCallback(&p);
    }
    std::vector<BYTE> Stored(HANDLE printer, const char16_t* name)
    {
        DWORD type = 0, needed = 0;
        GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
        std::vector<BYTE> data(needed);
        if (needed && GetPrinterDataW(printer, name, &type, data.data(), needed, &needed) != ERROR_SUCCESS)
            data.clear();
        return data;
    }

    int printers_ = 0;
    std::vector<SheetContext*> contexts_;
};

// ---- the Device Options page ------------------------------------------------------

struct PageRun {
    quorvel::ui::CPropertySheet sheet{QStringLiteral("Sheet")};
    quorvel::ui::CPropertyPage* page = nullptr;
    explicit PageRun(SheetContext* c)
    {
        page = CreateDeviceOptionsPage(reinterpret_cast<LPARAM>(c));
        sheet.AddPage(page);
        sheet.EnsureCreated();
    }
    // This body runs before the sheet member is destroyed, so the page goes first. Qt takes a
    // deleted child out of its parent, which rules out a second delete.
    ~PageRun() { delete page; }
    bool Checked(int id) const { return quorvel::ui::FindControlAs<QAbstractButton>(page, id)->isChecked(); }
    // isHidden tells whether the control itself was hidden. isVisible would be false for a control
    // on a sheet that has not been shown.
    bool Shown(int id) const { return !quorvel::ui::FindControl(page, id)->isHidden(); }
    QString Label(int id) const
    {
        QWidget* w = quorvel::ui::FindControl(page, id);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        return qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : QString();
    }
};

// Controls 117 and 120 stand for bits 0x02 and 0x20 of the macro flags, and setting one clears the
// other; 0x22 masks the two together. Controls 118 and 119 clear and set bit 0x01.
TEST_F(DeviceTest, DeviceOptionsSaveAndInsertExcludeEachOther)
{
    SheetContext* c = Context(Printer("QVDEV.PPD"));
    PageRun run(c);
    EXPECT_EQ(run.page->objectName(), "113");
    EXPECT_EQ(run.Label(115), "Range [0...32767]");
    EXPECT_EQ(run.Label(119), "to Flash memory");  // a SaveMacro option "FLASH", bit 9 set
    EXPECT_TRUE(run.Shown(119));
    const auto flags = [&] { return c->devmode.PrivByte(kPrivMacroFlags); };
    Press(run.page, 117);
    EXPECT_EQ(flags() & 0x22, 0x02);
    Press(run.page, 120);
    EXPECT_EQ(flags() & 0x22, 0x20);
    EXPECT_FALSE(run.Checked(117));
    Press(run.page, 117);
    EXPECT_EQ(flags() & 0x22, 0x02);
    EXPECT_FALSE(run.Checked(120));
    Press(run.page, 119);
    EXPECT_EQ(flags() & 0x01, 0x01);
    Press(run.page, 118);
    EXPECT_EQ(flags() & 0x01, 0);
    EXPECT_TRUE(run.Checked(118));
    // The page as its sheet shows it, for a look.
    run.sheet.show();
    QApplication::processEvents();
    run.sheet.grab().save(QStringLiteral("device-options-113.png"));
    run.sheet.hide();
}

TEST_F(DeviceTest, DeviceOptionsWithoutAStore)
{
    SheetContext* c = Context(Printer("QV4100.PPD"));  // MacroSetting, no PrinterCaps bit 9
    // 0x03 has bit 0x01 set, which this printer can't offer. The flags go in before the page is
    // made, because making it drops the bit and selects 118 instead of the hidden 119.
    c->devmode.SetPrivByte(kPrivMacroFlags, 0x03);
    PageRun run(c);
    EXPECT_FALSE(run.Shown(119));
    EXPECT_EQ(c->devmode.PrivByte(kPrivMacroFlags) & 0x01, 0);
    EXPECT_TRUE(run.Checked(118));
    EXPECT_EQ(run.Label(119), "to PCMCIA card");
}

TEST_F(DeviceTest, DeviceOptionsLeavingThePage)
{
    // Id and page are taken one by one: with id 12 and page 0 the id is stored and the page stays
    // 1. The upper limits are 32767 and 255, so 40000 is refused and page 255 accepted. Cancel on
    // the warning keeps the old id, and so does leaving with neither flag set, which shows no
    // message.
    struct Case {
        const char* what;
        BYTE flags;
        QString id, page;
        std::vector<quorvel::ui::ScriptAnswer> answers;
        DWORD wantId;
        BYTE wantPage;
        std::vector<std::string> boxes;
    } cases[] = {
        {"out of range", 0x20, "40000", "1", {}, 7, 1, {"Specify a value within the stated range."}},
        {"not a number", 0x20, "12a", "1", {}, 7, 1, {"Specify a value within the stated range."}},
        {"page 0", 0x30, "12", "0", {}, 12, 1, {"Specify a page number from 1 to 255."}},
        {"page 255", 0x30, "12", "255", {}, 12, 255, {}},
        {"saving, OK", 0x02, "99", "1", {{"messagebox", "ok"}}, 99, 1, {"If the same Macro ID already exists"}},
        {"saving, Cancel", 0x02, "99", "1", {{"messagebox", "cancel"}}, 7, 1, {"If the same Macro ID already exists"}},
        {"neither", 0x00, "99", "1", {}, 7, 1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SheetContext* c = Context(Printer("QVDEV.PPD"));
        c->devmode.SetPrivByte(kPrivMacroFlags, k.flags);
        c->devmode.SetPrivDword(kPrivMacroId, 7);
        c->devmode.SetPrivByte(kPrivMacroPage, 1);
        PageRun run(c);
        SetText(run.page, 123, k.id);
        SetText(run.page, 124, k.page);
        // Set after the page is built and right before leaving it, so the answers and the record
        // concern OnKillActive and nothing earlier.
        quorvel::ui::UseScript(k.answers);
        quorvel::ui::ClearRecord();
        EXPECT_TRUE(run.page->OnKillActive());  // never stops the page change
        EXPECT_EQ(c->devmode.PrivDword(kPrivMacroId), k.wantId);
        EXPECT_EQ(c->devmode.PrivByte(kPrivMacroPage), k.wantPage);
        std::vector<QString> boxes;
        const auto record = quorvel::ui::Record();
        for (const auto& r : record)
            if (r.kind == "messagebox") boxes.push_back(r.text);
        ASSERT_EQ(boxes.size(), k.boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_TRUE(boxes[i].startsWith(QString::fromStdString(k.boxes[i]))) << boxes[i].toStdString();
        if (!k.answers.empty()) {
            const auto& r = record.front();
            EXPECT_EQ(r.caption, "Warning");
            EXPECT_EQ(r.type, UINT(quorvel::ui::MB_OKCANCEL | quorvel::ui::MB_ICONQUESTION));
            EXPECT_TRUE(r.text.contains(QStringLiteral("\n")));
        }
    }
}

TEST_F(DeviceTest, DeviceOptionsHelpApplyAndReadOnly)
{
    SheetContext* c = Context(Printer("QVDEV.PPD"));
    std::vector<std::pair<UINT, LPARAM>> calls;
    // The callback is a plain function pointer, so its lambda can't capture; the static pointer
    // gives it a way to the local vector.
    static std::vector<std::pair<UINT, LPARAM>>* seen = nullptr;
    seen = &calls;
    c->sheetCallback = reinterpret_cast<void*>(+[](HANDLE, UINT f, LPARAM a, LPARAM b) -> LONG_PTR {
        seen->push_back({f, b});
        (void)a;
        return 1;
    });
    c->optionPages = reinterpret_cast<HANDLE>(0x77);
    {
        PageRun run(c);
        run.page->OnHelp();
        EXPECT_TRUE(run.page->OnApply());
        run.page->OnReset();
    }
    // Help, apply and reset together may call the sheet once, to set the result to CPSUI_OK. The
    // page is already destroyed here, so the record read below also holds what its destruction
    // added.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::pair<UINT, LPARAM>{CPSFUNC_SET_RESULT, CPSUI_OK}));
    std::vector<std::pair<UINT, std::uintptr_t>> help;
    QStringList boxes;
    for (const auto& r : quorvel::ui::Record()) {
        if (r.kind == "help") help.push_back({r.type, std::uintptr_t(r.args.isEmpty() ? 0 : r.args[0].toULongLong())});
        if (r.kind == "messagebox") boxes << r.text;
    }
    // Opening help tells the user the file is not installed; closing it shows nothing.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("help topic 13014")) << boxes[0].toStdString();
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].first, UINT(quorvel::ui::HELP_CONTEXT));
    EXPECT_EQ(help[0].second, 13014u);
    EXPECT_EQ(help[1].first, UINT(quorvel::ui::HELP_QUIT));
    c->updatePermission = 0;
    PageRun readOnly(c);
    for (int id = 117; id <= 124; ++id) EXPECT_FALSE(quorvel::ui::FindControl(readOnly.page, id)->isEnabled()) << id;
}

// ---- About and the service settings --------------------------------------------------

void DoubleClick(QWidget* w, Qt::KeyboardModifiers keys)
{
    // The keys travel in the event itself. sendEvent returns only after the widget has handled it,
    // so a modal dialog opened by the double click runs to its end inside this call.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, keys);
    QApplication::sendEvent(w, &press);
}

TEST_F(DeviceTest, AboutShowsTheVersions)
{
    WriteMachineIni("[Version]\nMajor=4\nMinor=0\nBuild=1381\nCSDVersion=Service Pack 6\n");
    SheetContext* c = Context(Printer("QV4100.PPD"));
    QString title, driver, system;
    bool hidden = false;
    // Registered before ShowAboutDialog because that call blocks until the dialog closes. The
    // handler copies the texts out for the checks that run afterwards.
    WhenModal(QStringLiteral("110"), [&](QWidget* d) {
        title = d->windowTitle();
        driver = quorvel::ui::FindControlAs<QLabel>(d, 111)->text();
        system = quorvel::ui::FindControlAs<QLabel>(d, 112)->text();
        d->grab().save(QStringLiteral("about-110.png"));
        // Without Shift, or without Ctrl, a double click does nothing.
        for (auto keys : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
                          Qt::KeyboardModifiers(Qt::NoModifier)})
            DoubleClick(d, keys);
        hidden = QApplication::activeModalWidget() != d;
        Press(d, 1);
    });
    ShowAboutDialog(c, 0);
    EXPECT_EQ(title, "About DQV4100");
    EXPECT_EQ(driver, "DQV4100  Version 4.10");
    EXPECT_EQ(system, "Version 4.0 [Build 1381 Service Pack 6]");
    EXPECT_FALSE(hidden);
}

// act works on the open service dialog, end is the button that closes it, and check looks at the
// devmode after both dialogs have closed.
struct HiddenCase {
    const char* what;
    bool maker;
    BYTE showBias;
    std::function<void(QWidget*)> act;
    int end;  // 1 OK, 2 Cancel
    std::function<void(SheetContext*)> check;
};

TEST_F(DeviceTest, ServiceSettings)
{
    const HiddenCase cases[] = {
        {"cancel brings back all four", true, 1,
         [](QWidget* d) {
             // Controls 172, 173, 177 and 179 are each moved away from the starting values set in
             // the loop, so a value that Cancel failed to restore would show.
             quorvel::testing::Check(d, 172, true);
             quorvel::testing::Check(d, 173, false);
             quorvel::testing::Check(d, 177, true);
             quorvel::testing::Check(d, 179, false);
         },
         2,
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.PrivDword(kPrivCollateEnabled), 0u);
             EXPECT_EQ(c->devmode.PrivWord(kPrivCompMode), 1);
             EXPECT_EQ(c->devmode.PrivByte(kPrivBias), 1);
             EXPECT_EQ(c->devmode.PrivByte(kPrivPrintCardList), 1);
         }},
        {"OK keeps them; the collate field with the maker's processor", true, 1,
         [](QWidget* d) {
             quorvel::testing::Check(d, 172, true);
             quorvel::testing::Check(d, 173, false);
             quorvel::testing::Check(d, 177, true);
         },
         1,
         [](SheetContext* c) {
             EXPECT_EQ(c->devmode.PrivDword(kPrivCollateEnabled), 1u);
             EXPECT_EQ(c->devmode.PrivWord(kPrivCompMode), 0);
             EXPECT_EQ(c->devmode.PrivByte(kPrivBias), 3);
             // The field needs both the checked box and the maker's print processor; the next row
             // checks the box without that processor and expects the field clear.
             EXPECT_TRUE(c->devmode.Fields() & DM_COLLATE);
         }},
        {"OK with the collate field, without the maker's processor", false, 1,
         [](QWidget* d) { quorvel::testing::Check(d, 172, true); }, 1,
         [](SheetContext* c) { EXPECT_FALSE(c->devmode.Fields() & DM_COLLATE); }},
        {"Default", true, 1, [](QWidget* d) { Press(d, 157); }, 1,
         [](SheetContext* c) {
             // Default takes the bias from kPrivDefaultBias, which the loop sets to 2, and moves
             // kPrivCompMode from 1 to 0. The other two already start at the expected values.
             EXPECT_EQ(c->devmode.PrivDword(kPrivCollateEnabled), 0u);
             EXPECT_EQ(c->devmode.PrivWord(kPrivCompMode), 0);
             EXPECT_EQ(c->devmode.PrivByte(kPrivBias), 2);
             EXPECT_EQ(c->devmode.PrivByte(kPrivPrintCardList), 1);
         }},
        {"no density shown: the group hidden, Default leaves it", true, 0,
         [](QWidget* d) {
             for (int id = 174; id <= 178; ++id) EXPECT_TRUE(quorvel::ui::FindControl(d, id)->isHidden()) << id;
             Press(d, 157);
         },
         1, [](SheetContext* c) { EXPECT_EQ(c->devmode.PrivByte(kPrivBias), 1); }},
    };
    for (const HiddenCase& k : cases) {
        SCOPED_TRACE(k.what);
        SheetContext* c = Context(Printer("QVDEV.PPD", k.maker));
        DriverDevmode& dm = c->devmode;
        dm.SetPrivDword(kPrivCollateEnabled, 0);
        dm.SetPrivWord(kPrivCompMode, 1);
        dm.SetPrivByte(kPrivShowBias, k.showBias);
        dm.SetPrivByte(kPrivBias, 1);
        dm.SetPrivByte(kPrivDefaultBias, 2);
        dm.SetPrivByte(kPrivPrintCardList, 1);
        // Shows that the inner handler was reached; otherwise a service dialog that did not open
        // would skip the checks inside it unnoticed.
        bool ran = false;
        WhenModal(QStringLiteral("110"), [&](QWidget* about) {
            // The inner handler must be in place before the double click, which blocks while
            // dialog 171 is open.
            WhenModal(QStringLiteral("171"), [&](QWidget* d) {
                ran = true;
                EXPECT_EQ(d->windowTitle(), "Hide Contorol");
                if (std::string(k.what).rfind("cancel", 0) == 0) d->grab().save(QStringLiteral("hidden-171.png"));
                k.act(d);
                Press(d, k.end);
                // Closing 171 brings dialog 110 back to the front. This handler presses its OK;
                // without it ShowAboutDialog would not return.
                WhenModal(QStringLiteral("110"), [](QWidget* a) { Press(a, 1); });
            });
            DoubleClick(about, Qt::ControlModifier | Qt::ShiftModifier);
        });
        ShowAboutDialog(c, 0);
        EXPECT_TRUE(ran);
        k.check(c);
    }
}

// ---- the trays ---------------------------------------------------------------------

TEST_F(DeviceTest, TrayItemsPerDescription)
{
    WriteMachineIni("[Locale]\nCountry=49\n");
    struct Case {
        const char* fixture;
        std::string trays;
    } cases[] = {
        // With the form source and a manual feed: every InputSlot option, then the manual feed.
        {"QVDEV.PPD", "Upper=A4# Lower=A4# Tray One=A4# Tray Two=A4# Manual Feed=A4#"},
        // Without the form source and no manual feed: the first tray is an item too.
        {"QVTRAY.PPD", "First Tray=A4# Second Tray=A4# Cassette=A4# Upper=A4#"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fixture);
        SheetContext* c = Context(Printer(k.fixture));
        COMPROPSHEETUI* set = Tree(c);
        ASSERT_NE(set, nullptr);
        // A4 on every tray is shared: the boxes are free; nothing checked.
        std::string want = k.trays;
        for (size_t at; (at = want.find('#')) != std::string::npos;) want.erase(at, 1);
        EXPECT_EQ(Trays(c), want);
        for (int t = 0; t < c->trayItemCount; ++t) EXPECT_EQ(Tray(c, t)->UserData, ULONG_PTR(256 + t));
    }
}

TEST_F(DeviceTest, PrinterTreeItems)
{
    SheetContext* c = Context(Printer("QVDEV.PPD"));
    COMPROPSHEETUI* set = Tree(c);
    ASSERT_NE(set, nullptr);
    std::vector<ULONG_PTR> codes;
    for (WORD i = 0; i < set->cOptItem; ++i) codes.push_back(set->pOptItem[i].UserData);
    EXPECT_EQ(codes, (std::vector<ULONG_PTR>{kCodeLanguage, kCodeMemory, kCodeHalftone, kCodeHalftoneSetup, 0, 256, 257,
                                             258, 259, 260}));
    const OPTITEM& language = set->pOptItem[0];
    EXPECT_EQ(language.Name.id, 1099u);
    EXPECT_EQ(language.pOptType->Count, 1);
    EXPECT_EQ(Text(language.pOptType->pOptParam[0].Text), "English");
    // Memory as a number in KB: the range of the option's invocation.
    const OPTITEM& memory = set->pOptItem[1];
    ASSERT_EQ(memory.pOptType->Type, OPTTYPE_UPDOWN);
    EXPECT_EQ(Text(memory.pOptType->pOptParam[0].Text), "KB");
    EXPECT_EQ(memory.pOptType->pOptParam[1].Low, 1024);
    EXPECT_EQ(memory.pOptType->pOptParam[1].High, 32768);
    // Sel is the amount itself here and not an index: 8192 KB within the range of 1024 to 32768.
    EXPECT_EQ(memory.Sel, 8192);
    const OPTITEM& header = set->pOptItem[4];
    // The header has no option type, so code that walks the items must test pOptType before it
    // reads parameters, and this Sel is not an index into them.
    EXPECT_EQ(header.pOptType, nullptr);
    EXPECT_STREQ(header.pKeyword, "Trays");
    EXPECT_EQ(header.Sel, 64076);
    const OPTPARAM& setup = set->pOptItem[3].pOptType->pOptParam[0];
    EXPECT_EQ(setup.Style, DWORD(PUSHBUTTON_TYPE_HTSETUP));
    // The color numbers in DEVHTINFO are integers with four implied decimals, so 6380 means 0.6380
    // and 10000 means 1.
    const auto* ht = static_cast<const DEVHTADJDATA*>(setup.pData);
    EXPECT_EQ(ht->DeviceFlags, 0u);
    EXPECT_EQ(ht->DeviceXDPI, 300u);
    EXPECT_EQ(ht->pDefHTInfo->ColorInfo.Red.x, 6380);
    EXPECT_EQ(ht->pAdjHTInfo->ColorInfo.MagentaInYellowDye, 10000);
    // A list of memory sizes in MB where there are several.
    SheetContext* d = Context(Printer("QV4100.PPD"));
    COMPROPSHEETUI* other = Tree(d);
    const OPTITEM& list = other->pOptItem[1];
    ASSERT_EQ(list.pOptType->Type, OPTTYPE_LISTBOX);
    EXPECT_EQ(Text(list.pOptType->pOptParam[0].Text), "4 MB");
    EXPECT_EQ(Text(list.pOptType->pOptParam[2].Text), "16 MB");
    EXPECT_EQ(list.pOptType->pOptParam[0].IconID, 64011u);
    // The papers of each tray, hidden where a constraint rules them out.
    EXPECT_EQ(Papers(Tray(c, 3)), "Letter/A4/[Legal]");
    EXPECT_EQ(Papers(Tray(c, 0)), "Letter/A4/Legal");
    EXPECT_EQ(Text(Tray(c, 0)->pOptType->pOptParam[0].Text), " No Assignment");
    // The list is shown sorted by text; the leading space puts " No Assignment" ahead of the
    // papers.
    EXPECT_EQ(Tray(c, 0)->pOptType->Style, WORD(OTS_LBCB_SORT));
    EXPECT_EQ(Text(Tray(c, 0)->pExtChkBox->Title), "Draw paper from this tray &only");
}

TEST_F(DeviceTest, TrayBoxRules)
{
    SheetContext* c = Context(Printer("QVDEV.PPD"));
    COMPROPSHEETUI* set = Tree(c);
    ASSERT_NE(set, nullptr);
    // Acts like a user: the item gets the new paper first, then the callback hears of it. Paper 0
    // is no assignment, 1 Letter, 2 A4 and 3 Legal.
    auto pick = [&](int tray, LONG_PTR paper) {
        Tray(c, tray)->Sel = paper;
        return Change(c, set, Tray(c, tray), CPSUICB_REASON_SEL_CHANGED);
    };
    // The other four trays are emptied first, so that tray 0 is the one tray with A4 when it is
    // picked.
    for (int t = 1; t < 5; ++t) pick(t, 0);
    EXPECT_EQ(pick(0, 2), CPSUICB_ACTION_OPTIF_CHANGED);
    // A paper one tray alone holds: its box checked and fixed; no paper: unchecked and fixed.
    EXPECT_EQ(Trays(c),
              "Upper=A4*# Lower= No Assignment# Tray One= No Assignment# Tray Two= No Assignment# Manual Feed= No "
              "Assignment#");
    // With a second A4 tray both boxes become free to change; tray 0 keeps the check it got while
    // it was alone.
    pick(2, 2);
    EXPECT_EQ(Trays(c),
              "Upper=A4* Lower= No Assignment# Tray One=A4 Tray Two= No Assignment# Manual Feed= No Assignment#");
    // Checking the other A4 tray's box unchecks the first.
    Tray(c, 2)->Flags |= OPTIF_ECB_CHECKED;
    // The flag is set before the call, as the sheet UI would have done; the callback's part is to
    // clear the box of the other tray with the same paper.
    Change(c, set, Tray(c, 2), CPSUICB_REASON_ECB_CHANGED);
    EXPECT_EQ(Trays(c),
              "Upper=A4 Lower= No Assignment# Tray One=A4* Tray Two= No Assignment# Manual Feed= No Assignment#");
    // Without permission every box is fixed and nothing changes.
    c->updatePermission = 0;
    RefreshTrayItems(c, -1);
    EXPECT_EQ(Trays(c),
              "Upper=A4# Lower= No Assignment# Tray One=A4*# Tray Two= No Assignment# Manual Feed= No Assignment#");
    EXPECT_EQ(pick(4, 1), CPSUICB_ACTION_NONE);
}

TEST_F(DeviceTest, AnInstalledOptionRulesOutATray)
{
    HANDLE p = Printer("QVDEV.PPD");
    SheetContext* c = Context(p);
    Tree(c);
    EXPECT_FALSE(Tray(c, 1)->Flags & OPTIF_DISABLED);
    // Option1 False (option 1 of the first installable feature): the lower tray goes.
    PrinterDataRecord r = c->Record();
    const WORD nUi = DescView(c->description).Header().uiFeatureCount;
    int memoryIndex = -1, optionIndex = -1;
    DescView v(c->description);
    // Features form a chain in which the first dword of a node leads to the next and 0 ends it.
    // Skipping the nUi features of the user interface leaves the installable ones, so k counts
    // from 0 among those and serves as the index into selections.
    DWORD f = GetNthNode(v, v.Header().firstFeature, nUi);
    for (int k = 0; f; f = v.Dword(f), ++k) {
        const char* key = v.Str(v.Feature(f).keyword);
        if (std::strcmp(key, "Option1") == 0) optionIndex = k;
        if (std::strcmp(key, "VMOption") == 0) memoryIndex = k;
    }
    ASSERT_GE(optionIndex, 0) << memoryIndex;
    r.selections[optionIndex] = 1;
    // r is a decoded copy, so the change reaches the context only when it is written back to the
    // stored form.
    r.Write(c->printerData);
    // A paper is put on the lower tray first, so that its reset to 0 by UpdateTrayAvailability can
    // be seen.
    Tray(c, 1)->Sel = 1;
    UpdateTrayAvailability(c);
    EXPECT_TRUE(Tray(c, 1)->Flags & OPTIF_DISABLED);
    EXPECT_EQ(Tray(c, 1)->Sel, 0);
    r.selections[optionIndex] = 0;
    r.Write(c->printerData);
    UpdateTrayAvailability(c);
    EXPECT_FALSE(Tray(c, 1)->Flags & OPTIF_DISABLED);
}

TEST_F(DeviceTest, TrayNamesOfStoredTables)
{
    SheetContext* c = Context(Printer("QVDEV.PPD"));
    Tree(c);
    // id is 0 for a text outside the maps and item is -1 for a tray this printer doesn't have. The
    // two are independent: Tray2 has no id but is item 3, and Tower 3 has id 1129 but no item.
    struct Case {
        const char16_t* text;
        UINT id;
        int item;
    } cases[] = {
        {u"Upper", 1096, 0},                                // a keyword (also the block-0 text)
        {u"Tray2", 0, 3},                                   // a keyword outside the maps
        {u"Manual Feed", 1094, 4},                          // the manual feed by name
        {u"Lower", 1097, 1},       {u"Tower 3", 1129, -1},  // a block-11 text of a tray this printer lacks
        {u"Feeder 1", 1091, -1},   {u"Auto Select", 1080, -1}, {u"Nowhere", 0, -1}, {u"", 0, -1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(TrayTextToId(k.text), k.id) << U(k.text);
        EXPECT_EQ(FindTrayItem(c, k.text), k.item) << U(k.text);
    }
    // A table in our block-11 texts selects the right trays.
    SheetContext* t = Context(Printer("QV4100.PPD"));
    // Legal and Letter come with flag 0 yet end up checked and fixed, because a paper in one tray
    // alone forces its box. The printer shows two trays named Manual Feed, and the stored text
    // selects the last one.
    const auto table = Table({{u"Auto Select", u"Legal", 0}, {u"Lower", u"A4", 1}, {u"Manual Feed", u"Letter", 0}});
    Tree(t, table.data() + 2);
    // Its lower tray is ruled out by the default installed options: it takes nothing.
    EXPECT_EQ(Trays(t),
              "Manual Feed= No Assignment# Auto Select=Legal*# Upper= No Assignment# Lower= No Assignment#- "
              "Manual Feed=Letter*#");
}

TEST_F(DeviceTest, TheTableAsTheRendererReadsIt)
{
    HANDLE p = Printer("QVDEV.PPD");
    SheetContext* c = Context(p);
    Tree(c);
    Tray(c, 3)->Sel = 1;  // Tray2 holds Letter
    Tray(c, 4)->Sel = 3;  // the manual feed holds Legal
    // Sets the boxes from the new selections before they are saved: Legal is in one tray alone and
    // gets flag 1, Letter is shared and gets 0.
    RefreshTrayItems(c, -1);
    ASSERT_TRUE(SaveTrayFormTable(c));
    const BYTE* table = ReadTrayFormTable(p);
    ASSERT_NE(table, nullptr);
    std::vector<std::string> entries;
    const WCHAR *tray, *form, *printerForm;
    WORD flag;
    // The texts of an entry are copied into strings at once, since the table is freed before the
    // comparison. A zero word in place of a tray name ends the walk.
    for (const BYTE* e = table; LoadWord(e) != 0;) {
        e = NextTrayFormEntry(e, &tray, &form, &printerForm, &flag);
        // Comes out as -1 for a name that is no InputSlot option, as with Manual Feed.
        int slot = -1;
        FindInputSlotOption(c->description, codepage::Utf16ToUtf8(tray).c_str(), &slot);
        entries.push_back(U(tray) + ":" + U(form) + ":" + U(printerForm) + ":" + std::to_string(flag) + ":" +
                          std::to_string(slot));
    }
    FreeTrayFormTable(table);
    EXPECT_EQ(entries, (std::vector<std::string>{"Upper:Letter::0:0", "Lower:Letter::0:1", "Tray1:Letter::0:2",
                                                 "Tray2:Letter::0:3", "Manual Feed:Legal::1:-1"}));
    // A failing write leaves the stored table as it was.
    const auto before = Stored(p, u"TrayFormTable");
    const auto beforeSize = Stored(p, u"TrayFormSize");
    // A different paper makes a successful save differ from the stored bytes; without it a table
    // replaced by a failing save would go unnoticed.
    Tray(c, 0)->Sel = 2;
    int failed = 0;
    // Fails the first spooler call of the save, then the second, and so on. A save that ends
    // before call k succeeds and has replaced the table, which is why the old one is written anew
    // at each turn.
    for (long k = 1; k <= 8; ++k) {
        ASSERT_TRUE(WriteTrayFormTable(p, before.data(), DWORD(before.size())));
        spooler::nt::FailCallAt(k);
        const bool ok = SaveTrayFormTable(c);
        spooler::nt::FailCallAt(0);
        if (ok) continue;
        ++failed;
        EXPECT_EQ(Stored(p, u"TrayFormTable"), before) << k;
        EXPECT_EQ(Stored(p, u"TrayFormSize"), beforeSize) << k;
    }
    // Guards against a loop in which no save failed and nothing was compared.
    EXPECT_GE(failed, 2);
}

TEST_F(DeviceTest, RepairTrayTables)
{
    HANDLE p = Printer("QVDEV.PPD");
    const auto current = Table({{u"Upper", u"A4", 1}});
    const auto old = Table({{u"Upper", u"A4", 0}}, false);
    // An old table of 66 bytes whose first tray begins with "B" (66): its first word is its size by chance.
    const std::u16string b = u"B" + std::u16string(26, u'x');
    // 27 characters and a terminator are 56 bytes, A4 takes 6, the empty printer form 2 and the
    // end 2: 66 in all, equal to the first word, the letter B (0x42). The repair has to look
    // beyond the size word to tell such a table from a current one.
    const auto byChance = Table({{b, u"A4", 0}}, false);
    ASSERT_EQ(byChance.size(), 66u);
    auto cut = old;
    // Drops the end word and the terminator of the printer form, 4 of 22 bytes, so the last entry
    // is incomplete. Such a table is refused and left as stored.
    cut.resize(cut.size() - 4);
    struct Case {
        const char* what;
        std::vector<BYTE> stored;
        BOOL result;
        std::vector<BYTE> after;
    } cases[] = {
        {"current", current, TRUE, current},
        {"old", old, TRUE, Table({{u"Upper", u"A4", 0}})},
        {"old by chance its size", byChance, TRUE, Table({{b, u"A4", 0}})},
        {"cut", cut, FALSE, cut},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(WriteTrayFormTable(p, k.stored.data(), DWORD(k.stored.size())));
        EXPECT_EQ(RepairTrayFormTable(p), k.result);
        EXPECT_EQ(Stored(p, u"TrayFormTable"), k.after);
    }
    DeletePrinterDataW(p, u"TrayFormTable");
    EXPECT_TRUE(RepairTrayFormTable(p));  // nothing stored: nothing to repair
}

TEST_F(DeviceTest, SplLangTable)
{
    // The numbers are Windows locale ids, such as 1036 for French and 1031 for German. Indexes 8,
    // 12 and 99 come out as 1033, US English, the same as index 0.
    const struct {
        WORD index;
        UINT locale;
    } cases[] = {{0, 1033}, {1, 1036}, {2, 1031}, {3, 1043},  {4, 1044},  {5, 1053},  {6, 1040},
                 {7, 1034}, {8, 1033}, {9, 1030}, {10, 1049}, {11, 2052}, {12, 1033}, {99, 1033}};
    for (const auto& k : cases) {
        WriteSplLang(k.index, true);
        EXPECT_EQ(GetProfileInt("Fevrin", "SplLang", 0), k.locale) << k.index;
    }
    WriteSplLang(1, false);  // a value is there: kept
    // 1033 is left over from index 99, the last turn of the loop; index 1 would have written 1036.
    EXPECT_EQ(GetProfileInt("Fevrin", "SplLang", 0), 1033u);
    WriteProfileString("Fevrin", "SplLang", "0");
    WriteSplLang(11, false);  // 0 counts as none
    EXPECT_EQ(GetProfileInt("Fevrin", "SplLang", 0), 2052u);
}

}  // namespace
}  // namespace kelduin_test
