// The Manual Duplex page on a sheet of its own, over a sheet context of the
// QV2100H (in-process, scripted boxes): the picture set, the commands, the
// offset's units and validation, apply and its printer data, Default, the
// page without update permission, and pictures of the page.
#include "manual_duplex.h"

#include "context.h"
#include "kelduin_fixture.h"
#include "sheet_context.h"

#include <quorvel/cpsui/compstui.h>
#include <quorvel/testing/loop.h>
#include <quorvel/ui/ddx.h>
#include <quorvel/ui/dialog.h>
#include <quorvel/ui/services.h>
#include <quorvel/ui/syscolor.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

using namespace kelduin_test;
using namespace quorvel::driver::ui;
using namespace quorvel::driver::description;
namespace qt = quorvel::testing;
namespace ui = quorvel::ui;

namespace {

QApplication& App() { return qt::Application<QApplication>("driver_ui_manual_duplex_test"); }

// The sheet's function as the page calls it for the set-result request.
struct SetResult {
    HANDLE sheet;
    UINT function;
    LPARAM a, b;
};
std::vector<SetResult> g_calls;
LONG_PTR SheetFunction(HANDLE sheet, UINT function, LPARAM a, LPARAM b)
{
    g_calls.push_back({sheet, function, a, b});
    return 1;
}

// A sheet that counts the pages' changed messages.
class Sheet : public quorvel::ui::CPropertySheet {
public:
    Sheet() : CPropertySheet("Sheet") {}
    int changed = 0;

protected:
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg == PSM_CHANGED) {
            ++changed;
            return 0;
        }
        return CPropertySheet::OnMessage(msg, w, l);
    }
};

class ManualDuplexTest : public KelduinTest {
protected:
    void SetUp() override
    {
        KelduinTest::SetUp();
        App();
        WriteMachineIni("[Locale]\nCountry=49\n");  // millimetres unless a test says otherwise
        printer_ = AddMakersPrinter();
        quorvel::ui::UseScript({});
        quorvel::ui::ClearRecord();
        g_calls.clear();
    }
    void TearDown() override
    {
        page_.reset();
        sheet_.reset();
        if (context_) CloseSheetContext(context_);
        quorvel::ui::UseProduct();
        KelduinTest::TearDown();
    }
    // The page on a shown sheet.
    ManualDuplexPage& Open(bool permission = true)
    {
        context_ = CreateSheetContext(printer_, nullptr);
        EXPECT_NE(context_, nullptr);
        context_->updatePermission = permission;
        context_->sheetCallback = reinterpret_cast<void*>(&SheetFunction);
        context_->sheetHandle = reinterpret_cast<HANDLE>(0x5151);
        context_->optionPages = reinterpret_cast<HANDLE>(0x7171);
        page_.reset(static_cast<ManualDuplexPage*>(CreateManualDuplexPage(reinterpret_cast<LPARAM>(context_))));
        sheet_ = std::make_unique<Sheet>();
        sheet_->AddPage(page_.get());
        sheet_->EnsureCreated();
        sheet_->show();
        EXPECT_TRUE(qt::SpinUntil([&] { return page_->isVisible(); }));
        return *page_;
    }
    void Close()
    {
        sheet_->hide();
        page_.reset();
        sheet_.reset();
        CloseSheetContext(context_);
        context_ = nullptr;
    }
    DriverDevmode& Dm() { return context_->devmode; }
    QWidget* Item(int id) { return quorvel::ui::FindControl(page_.get(), id); }
    bool Checked(int id) { return static_cast<QAbstractButton*>(Item(id))->isChecked(); }
    QString Text(int id) { return quorvel::ui::ReadControlText(Item(id)); }
    void Type(int id, const QString& text)
    {
        auto* e = static_cast<QLineEdit*>(Item(id));
        e->setText(text);
        emit e->textEdited(text);
    }
    void Click(int id) { static_cast<QAbstractButton*>(Item(id))->click(); }
    // Lets the posted commands run.
    void Settle() { QCoreApplication::processEvents(); }
    void StoreBindOffset(DWORD v)
    {
        BYTE raw[4];
        quorvel::driver::description::StoreDword(raw, v);
        ASSERT_EQ(SetPrinterDataW(printer_, kBindOffsetValue, REG_DWORD, raw, 4), DWORD(ERROR_SUCCESS));
    }

    HANDLE printer_ = nullptr;
    SheetContext* context_ = nullptr;
    std::unique_ptr<ManualDuplexPage> page_;
    std::unique_ptr<Sheet> sheet_;
};

TEST(KelduinManualDuplex, PictureSetByOrientationAndPagesPerSheet)
{
    struct Case {
        SHORT orientation;
        WORD multiple;
        bool landscape;
    } cases[] = {{1, 2, true}, {2, 1, true}, {2, 0, true}, {2, 2, false}, {1, 1, false}, {1, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.orientation) + "/" + std::to_string(c.multiple));
        DriverDevmode dm{};
        dm.SetWord(kDmOrientation, WORD(c.orientation));
        dm.SetPrivWord(kPrivMultiplePage, c.multiple);
        EXPECT_EQ(LandscapePictures(dm), c.landscape);
    }
}

TEST_F(ManualDuplexTest, APictureClickWhileOffSwitchesOn)
{
    ManualDuplexPage& page = Open();
    EXPECT_EQ(page.objectName(), "158");
    EXPECT_FALSE(Checked(kIdcManualDuplex));
    EXPECT_FALSE(Item(kIdcBindingOffset)->isEnabled());
    EXPECT_FALSE(Item(kIdcOffset)->isEnabled());
    EXPECT_EQ(Item(kIdcFirstPicture)->focusPolicy(), Qt::StrongFocus) << "the selection is the tab stop";
    EXPECT_EQ(Item(kIdcFirstPicture + 3)->focusPolicy(), Qt::ClickFocus);
    Click(kIdcFirstPicture + 3);
    EXPECT_TRUE(Checked(kIdcManualDuplex)) << "checked at once";
    Settle();
    EXPECT_EQ(Dm().PrivWord(kPrivManualDuplex), 0x103);
    EXPECT_TRUE(Item(kIdcBindingOffset)->isEnabled());
    EXPECT_FALSE(Item(kIdcOffset)->isEnabled()) << "the offset is still off";
    EXPECT_EQ(Item(kIdcFirstPicture + 3)->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(Item(kIdcFirstPicture)->focusPolicy(), Qt::ClickFocus);
    Click(kIdcBindingOffset);
    EXPECT_TRUE(Item(kIdcOffset)->isEnabled());
    EXPECT_TRUE(Item(kIdcOffsetInch)->isEnabled());
    EXPECT_EQ(Dm().PrivByte(kPrivManualDuplexFlags) & kOffsetOn, kOffsetOn);
    // A picture that gains the focus is the selection, without switching anything on.
    Click(kIdcManualDuplex);
    EXPECT_EQ(Dm().PrivWord(kPrivManualDuplex), 0x003);
    Item(kIdcFirstPicture + 5)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(qt::SpinUntil([&] { return (Dm().PrivWord(kPrivManualDuplex) & 0xFF) == 5; }));
    EXPECT_EQ(Dm().PrivWord(kPrivManualDuplex), 0x005);
    EXPECT_GE(sheet_->changed, 4);
}

// With the offset off, apply writes what was typed to the printer but the
// job carries 0; the page shows the remembered offset when it opens again.
TEST_F(ManualDuplexTest, ApplyWithTheOffsetOff)
{
    ManualDuplexPage& page = Open();
    Click(kIdcFirstPicture + 1);
    Settle();
    Click(kIdcBindingOffset);
    Type(kIdcOffset, "12.5");
    Click(kIdcBindingOffset);  // off again
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 0);
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(Dword(printer_, kBindOffsetValue), 125u);
    EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].sheet, reinterpret_cast<HANDLE>(0x5151));
    EXPECT_EQ(g_calls[0].function, UINT(CPSFUNC_SET_RESULT));
    EXPECT_EQ(g_calls[0].a, LPARAM(0x7171));
    EXPECT_EQ(g_calls[0].b, LPARAM(CPSUI_OK));
    Close();
    Open();
    EXPECT_EQ(Text(kIdcOffset), "12.5");
    EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 125);
}

TEST_F(ManualDuplexTest, OffsetInInchesAndItsRange)
{
    ManualDuplexPage& page = Open();
    Click(kIdcManualDuplex);
    Click(kIdcBindingOffset);
    Type(kIdcOffset, "100.0");
    Click(kIdcOffsetInch);
    EXPECT_TRUE(Checked(kIdcOffsetInch));
    EXPECT_EQ(Text(kIdcOffset), "3.94") << "1000 x 100 / 254, to the nearest";
    EXPECT_EQ(Text(kIdcOffsetMax), "8.0");
    Type(kIdcOffset, "8.0");
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 2032);
    Type(kIdcOffset, "8.01");
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    EXPECT_FALSE(page.OnKillActive()) << "beyond 8 inches";
    EXPECT_EQ(Text(kIdcOffset), "8.0") << "the edit back to the stored offset";
    auto boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Specify a value within the stated range.");
    EXPECT_EQ(boxes[0].caption, "User Defined Size");
    // A refused unit change keeps the unit.
    Type(kIdcOffset, "9");
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    Click(kIdcOffsetMm);
    EXPECT_TRUE(Checked(kIdcOffsetInch));
    EXPECT_FALSE(Checked(kIdcOffsetMm));
}

TEST_F(ManualDuplexTest, AStoredOffsetBeyondTheRangeShowsZero)
{
    StoreBindOffset(3000);
    Open();
    EXPECT_EQ(Text(kIdcOffset), "0.0");
    EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 0);
    Close();
    StoreBindOffset(0x00010000 | 500);  // the high word is no part of it
    Open();
    EXPECT_EQ(Text(kIdcOffset), "50.0");
}

TEST_F(ManualDuplexTest, DefaultByCountry)
{
    struct Case {
        const char* ini;
        bool inches;
        const char* text;
    } cases[] = {{"[Locale]\nCountry=1\n", true, "0.0"}, {"[Locale]\nCountry=49\n", false, "0.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteMachineIni(c.ini);
        StoreBindOffset(300);
        Open();
        Click(kIdcFirstPicture + 2);
        Settle();
        Click(kIdcDefault);
        EXPECT_EQ(Dm().PrivWord(kPrivManualDuplex), 0);
        EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 0);
        EXPECT_EQ(Dm().PrivByte(kPrivManualDuplexFlags), c.inches ? kOffsetInches : 0);
        EXPECT_EQ(Checked(kIdcOffsetInch), c.inches);
        EXPECT_EQ(Text(kIdcOffset), c.text);
        EXPECT_FALSE(Checked(kIdcManualDuplex));
        EXPECT_FALSE(Item(kIdcBindingOffset)->isEnabled());
        EXPECT_TRUE(Item(kIdcDefault)->hasFocus() || !QApplication::activeWindow());
        Close();
    }
}

TEST_F(ManualDuplexTest, WithoutUpdatePermissionNothingCanChange)
{
    Open(false);
    std::vector<int> ids = {kIdcManualDuplex, kIdcBindingOffset, kIdcOffset, kIdcOffsetMm, kIdcOffsetInch, kIdcDefault};
    for (int id = kIdcFirstPicture; id <= kIdcLastPicture; ++id) ids.push_back(id);
    for (int id : ids) EXPECT_FALSE(Item(id)->isEnabled()) << id;
}

// An ordinary user's apply: the box names the binding offset; the job keeps it.
TEST_F(ManualDuplexTest, AUserGetsTheNotSavedBox)
{
    ManualDuplexPage& page = Open();
    Click(kIdcManualDuplex);
    Click(kIdcBindingOffset);
    Type(kIdcOffset, "20.0");
    spooler::nt::SetProcessIdentity(spooler::nt::Identity::kUser);
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    ASSERT_TRUE(page.OnApply());
    spooler::nt::SetProcessIdentity(spooler::nt::Identity::kAdmin);
    auto boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The binding offset was not saved: you may not change this printer's settings.");
    EXPECT_EQ(boxes[0].caption, "Manual Duplex");
    EXPECT_EQ(Dword(printer_, kBindOffsetValue), 0xDEADBEEFu) << "nothing written";
    EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 200);
    EXPECT_EQ(g_calls.size(), 1u) << "the result is set all the same";
}

// A stored offset the user does not touch comes back unchanged however often
// the page opens in inches and applies; a typed one is converted to the nearest.
TEST_F(ManualDuplexTest, AnUntouchedOffsetDoesNotDriftInInches)
{
    WriteMachineIni("[Locale]\nCountry=1\n");  // inches
    for (DWORD stored : {200u, 1000u, 2032u}) {
        SCOPED_TRACE(stored);
        StoreBindOffset(stored);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ManualDuplexPage& page = Open();
            ASSERT_TRUE(Checked(kIdcOffsetInch));
            ASSERT_TRUE(page.OnKillActive());
            ASSERT_TRUE(page.OnApply());
            EXPECT_EQ(Dword(printer_, kBindOffsetValue), stored);
            Close();
        }
    }
    // Switching the unit back and forth without typing keeps it too.
    StoreBindOffset(200);
    ManualDuplexPage& page = Open();
    Click(kIdcManualDuplex);
    Click(kIdcBindingOffset);
    EXPECT_EQ(Text(kIdcOffset), "0.79") << "200 x 100 / 254, to the nearest";
    Click(kIdcOffsetMm);
    EXPECT_EQ(Text(kIdcOffset), "20.0");
    Click(kIdcOffsetInch);
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 200);
    // Typed: 0.77 inches is 195.58 tenths of a millimetre, so 196.
    Type(kIdcOffset, "0.77");
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 196);
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(Dword(printer_, kBindOffsetValue), 196u);
}

// An ordinary user who changes nothing gets no box: only a changed offset is written.
TEST_F(ManualDuplexTest, AnUnchangedOffsetIsNotWritten)
{
    StoreBindOffset(300);
    spooler::nt::SetProcessIdentity(spooler::nt::Identity::kUser);
    ManualDuplexPage& page = Open();
    Click(kIdcManualDuplex);
    Click(kIdcBindingOffset);
    ASSERT_TRUE(page.OnKillActive());
    ASSERT_TRUE(page.OnApply());
    ASSERT_TRUE(page.OnApply());
    spooler::nt::SetProcessIdentity(spooler::nt::Identity::kAdmin);
    EXPECT_TRUE(MessageBoxes().empty()) << "no change, no box";
    EXPECT_EQ(Dm().PrivWord(kPrivBindingOffset), 300);
    Close();
    // The administrator's apply of a value the page shows in another form
    // (30.0 mm typed again) is no change either: nothing written, so a value
    // put beside it in the meantime stays.
    StoreBindOffset(300);
    ManualDuplexPage& again = Open();
    Type(kIdcOffset, "30.0");
    StoreBindOffset(0x10000 | 300);
    ASSERT_TRUE(again.OnApply());
    EXPECT_EQ(Dword(printer_, kBindOffsetValue), 0x10000u | 300) << "not rewritten";
}

TEST_F(ManualDuplexTest, HelpOpenedAndClosed)
{
    ManualDuplexPage& page = Open();
    page.OnHelp();
    ASSERT_TRUE(page.OnKillActive());
    page.OnHelp();
    page.OnReset();
    std::vector<std::pair<UINT, QStringList>> help;
    int boxes = 0;
    for (const auto& e : quorvel::ui::Record()) {
        if (e.kind == "help") help.emplace_back(e.type, e.args);
        boxes += e.kind == "messagebox" && e.text.contains("is not installed");
    }
    EXPECT_EQ(boxes, 2);  // one for each opening
    ASSERT_EQ(help.size(), 4u);
    EXPECT_EQ(help[0].first, UINT(quorvel::ui::HELP_CONTEXT));
    EXPECT_EQ(help[1].first, UINT(quorvel::ui::HELP_QUIT));
    EXPECT_EQ(help[2].first, UINT(quorvel::ui::HELP_CONTEXT));
    EXPECT_EQ(help[3].first, UINT(quorvel::ui::HELP_QUIT));
}

// Pictures of the page with each set, for a developer to look at; the
// selection's frame and the picture's light grey shown in the menu colour.
TEST_F(ManualDuplexTest, PicturesOfThePage)
{
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape);
        Open();
        Dm().SetWord(kDmOrientation, landscape ? 2 : 1);
        Dm().SetPrivWord(kPrivMultiplePage, 1);
        Click(kIdcFirstPicture + 2);
        Settle();
        Click(kIdcBindingOffset);
        for (int id = kIdcFirstPicture; id <= kIdcLastPicture; ++id) Item(id)->update();
        const QImage shot = page_->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        shot.save(QString::fromLatin1(landscape ? "manual-duplex-landscape.png" : "manual-duplex-portrait.png"));
        // Each picture is the library's bitmap of its set, drawn in its button.
        const QImage bitmap = LoadLibraryBitmap((landscape ? kLandscapePictures : kPortraitPictures) + 2);
        ASSERT_FALSE(bitmap.isNull()) << "the art generator's bitmaps beside the library";
        QWidget* b = Item(kIdcFirstPicture + 2);
        const QImage button = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect inner = b->rect().adjusted(2, 2, -2, -2);
        const int x0 = inner.x() + (inner.width() - bitmap.width() + 1) / 2;
        const int y0 = inner.y() + (inner.height() - bitmap.height() + 1) / 2;
        const QColor menu = quorvel::ui::ToQColor(quorvel::ui::GetSysColor(quorvel::ui::COLOR_MENU));
        int same = 0, grey = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) {
                const QRgb want = bitmap.pixel(x, y) == 0xFFC0C0C0 ? menu.rgb() : bitmap.pixel(x, y);
                grey += bitmap.pixel(x, y) == 0xFFC0C0C0;
                same += (button.pixel(x0 + x, y0 + y) | 0xFF000000) == (want | 0xFF000000);
            }
        EXPECT_GT(grey, 0);
        EXPECT_GE(same, 32 * 32 - 2 * 32) << "the focus rectangle may cross it";
        // The selected picture's frame: black on the button's edge; another one's erased.
        EXPECT_EQ(QColor(button.pixel(inner.x(), inner.y() + inner.height() / 2)), QColor(Qt::black));
        const QImage other = Item(kIdcFirstPicture)->grab().toImage();
        EXPECT_EQ(QColor(other.pixel(inner.x(), inner.y() + inner.height() / 2)), menu);
        Close();
    }
}

}  // namespace
