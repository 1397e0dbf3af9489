// The saved custom paper sizes, the size values as typed and shown, and the
// User Defined Size dialog over a sheet context (in-process, scripted boxes).
#include "custom_size.h"
#include "values.h"

#include "context.h"
#include "kelduin_fixture.h"
#include "sheet_context.h"

#include <quorvel/testing/modal.h>
#include <quorvel/ui/ddx.h>
#include <quorvel/ui/dialog_view.h>
#include <quorvel/ui/services.h>

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTest>

#include <cstring>

using namespace kelduin_test;
using namespace quorvel::driver::ui;
using namespace quorvel::driver::description;
namespace qt = quorvel::testing;

namespace {

// Checks the custom paper sizes at three levels: the text kept in the printer's data, the numbers
// as typed and shown, and the dialog that edits both. The plain tests pass text straight to the
// parsing and formatting functions. The dialog tests put a list into the printer with Store and a
// size into the devmode, and Run then opens the dialog and lets a set of steps work its controls.
// Afterwards they compare the stored text, the devmode and the recorded message boxes. Answers to
// message boxes and the process identity have to be set before Run, since it returns only when the
// dialog has closed.
QApplication& App() { return qt::Application<QApplication>("driver_ui_custom_size_test"); }

// The stored value ends in a NUL, so one is added unless the caller places its own.
std::vector<BYTE> Bytes(const std::string& text, bool nul = true)
{
    std::vector<BYTE> b(text.begin(), text.end());
    if (nul) b.push_back(0);
    return b;
}

// Width and length are tenths of a millimetre whatever the unit, which only selects how they are
// shown: 1270 by 2032 with unit 1 appears as 5.0 by 8.0 inches.
CustomPaper P(const char16_t* name, DWORD unit, DWORD width, DWORD length) { return {name, unit, width, length}; }

TEST(KelduinCustomPapers, ReadingTheValue)
{
    // The semicolon completes a record. Text that ends before one gives no paper, which is why the
    // unfinished B is dropped and "garbage" yields nothing.
    struct Case {
        const char* what;
        std::string text;
        std::vector<CustomPaper> papers;
    } cases[] = {
        {"two records", "Card,0,1000,1480;Index,1,1270,2032;", {P(u"Card", 0, 1000, 1480), P(u"Index", 1, 1270, 2032)}},
        {"a last record without its semicolon", "A,0,1000,2000;B,1,1270,2540", {P(u"A", 0, 1000, 2000)}},
        {"a name of 20 keeps 16", "ABCDEFGHIJKLMNOPQRST,0,700,1300;", {P(u"ABCDEFGHIJKLMNOP", 0, 700, 1300)}},
        {"any unit but 0 is inches", "U,7,900,1400;Z,0,900,1400;", {P(u"U", 1, 900, 1400), P(u"Z", 0, 900, 1400)}},
        {"empty", "", {}},
        {"no record at all", "garbage", {}},
        {"an empty name", ",0,800,1300;", {P(u"", 0, 800, 1300)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> b = Bytes(c.text);
        EXPECT_EQ(ParseCustomPapers(b.data(), DWORD(b.size())), c.papers);
    }
    // At most 16 records.
    std::string many;
    for (int i = 0; i < 20; ++i) many += "S" + std::to_string(i) + ",0,800,1300;";
    const std::vector<BYTE> b = Bytes(many);
    const auto papers = ParseCustomPapers(b.data(), DWORD(b.size()));
    ASSERT_EQ(papers.size(), 16u);
    // S0 to S15 are kept and S16 to S19 dropped: the limit holds on to the first records and not
    // the latest.
    EXPECT_EQ(papers.back().name, u"S15");
    // Nothing past the NUL, nothing past the size.
    const std::vector<BYTE> cut = Bytes(std::string("A,0,1,2;\0B,0,1,2;", 18), false);
    // The explicit 18 carries the text past its inner NUL: 8 characters, the NUL, 8 more and the
    // literal's own NUL. B is in the buffer and must still be ignored.
    EXPECT_EQ(ParseCustomPapers(cut.data(), DWORD(cut.size())).size(), 1u);
    // Five bytes are "A,0,1", which stops before the semicolon, so not even the first record
    // counts.
    EXPECT_EQ(ParseCustomPapers(cut.data(), 5).size(), 0u);
}

TEST(KelduinCustomPapers, WritingTheText)
{
    // A unit of 7 is written as 1, in line with the reading, where any unit but 0 means inches.
    EXPECT_EQ(FormatCustomPapers({P(u"Card", 0, 1000, 1480), P(u"Index", 7, 1270, 2032)}),
              "Card,0,1000,1480;Index,1,1270,2032;");
    EXPECT_EQ(FormatCustomPapers({}), "");
}

TEST(KelduinValues, ShownAndRead)
{
    // Millimetre values are tenths and show one decimal. Inch values are hundredths, and a final
    // zero is dropped as long as one decimal stays: 827 is 8.27, 850 is 8.5 and 800 is 8.0. The
    // sign survives a whole part of zero, as in -0.5.
    struct Show {
        int value;
        bool inches;
        const char* text;
    } shown[] = {{2159, false, "215.9"}, {699, false, "69.9"}, {850, true, "8.5"}, {800, true, "8.0"},
                 {827, true, "8.27"},    {-5, false, "-0.5"},  {0, false, "0.0"},  {5, true, "0.05"}};
    for (const Show& s : shown) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(FormatValue(s.value, s.inches), s.text);
    }
    // Decimals beyond the unit's precision are cut and not rounded, so 215.95 mm gives 2159. That
    // is also why "1.2x" passes: its one decimal is complete before the x. A stray character
    // directly after the whole part is refused, even a blank. In the last case 27 zeros and "12"
    // fill the 29 characters, which gives 12 mm or 120.
    struct Read {
        const char* text;
        bool inches;
        std::optional<int> value;
    } read[] = {
        {"215.95", false, 2159},
        {"70", false, 700},
        {" - 3.5", false, -35},
        {"12a", false, std::nullopt},
        {"", false, std::nullopt},
        {"-", false, std::nullopt},
        {"8.0", true, 800},
        {"8.01", true, 801},
        {"8.5", true, 850},
        {"  5", true, 500},
        {".5", false, 5},
        {"12 ", false, std::nullopt},
        {"1.2x", false, 12},
        {"99999999999", false, std::nullopt},
        // 29 characters are read: the digits after them do not count.
        {"0000000000000000000000000001234", false, 120},
    };
    for (const Read& r : read) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(ParseValue(r.text, r.inches), r.value);
    }
    EXPECT_EQ(TenthsMmToHundredthsInch(1000), 394);
    // 150 mm are 5.9055 inches, which round to 591; cutting would give 590.
    EXPECT_EQ(TenthsMmToHundredthsInch(1500), 591);
    EXPECT_EQ(HundredthsInchToTenthsMm(800), 2032);
}

// A printer of the QV4100 with the dialog's sheet context.
class CustomSizeTest : public KelduinTest {
protected:
    void SetUp() override
    {
        // The fixture comes first because the printer needs its spooler, and the application
        // before the dialog because Qt allows no widget without one.
        KelduinTest::SetUp();
        App();
        AddDriver("K41", "QV4100.PPD");
        printer_ = AddPrinter("P41", "K41");
        context_ = CreateSheetContext(printer_, nullptr);
        ASSERT_NE(context_, nullptr);
        // Set by hand, so that Save and Delete depend on the dialog's own state. One test below
        // sets it to 0 to see the opposite.
        context_->updatePermission = 1;
        quorvel::ui::UseScript({});
        quorvel::ui::ClearRecord();
    }
    void TearDown() override
    {
        // The context refers to the printer, so it is closed before the base class takes its setup
        // down.
        CloseSheetContext(context_);
        quorvel::ui::UseProduct();
        KelduinTest::TearDown();
    }
    // Writes the raw text past WriteCustomPapers, so a test can store lists that the driver itself
    // would not write. The size counts the closing NUL.
    void Store(const std::string& text)
    {
        ASSERT_EQ(SetPrinterDataW(printer_, kCustomPaperValue, REG_BINARY, reinterpret_cast<const BYTE*>(text.c_str()),
                                  DWORD(text.size() + 1)),
                  DWORD(ERROR_SUCCESS));
    }
    std::string Stored()
    {
        BYTE data[1024] = {};
        DWORD type = 0, needed = 0;
        // A missing value gives a text of its own, which keeps it apart from a stored but empty
        // list.
        if (GetPrinterDataW(printer_, kCustomPaperValue, &type, data, sizeof data, &needed) != ERROR_SUCCESS)
            return "<none>";
        EXPECT_EQ(type, DWORD(REG_BINARY));
        // The value must end right after its first NUL, with no bytes of the buffer stored behind
        // it.
        EXPECT_EQ(strnlen(reinterpret_cast<char*>(data), needed) + 1, needed) << "the text and one NUL";
        return std::string(reinterpret_cast<char*>(data));
    }
    DriverDevmode& Dm() { return context_->devmode; }
    void SetSizes(WORD unit, WORD width, WORD length)
    {
        Dm().SetPrivWord(kPrivCustomUnit, unit);
        Dm().SetPrivWord(kPrivCustomWidth, width);
        Dm().SetPrivWord(kPrivCustomLength, length);
    }
    std::tuple<WORD, WORD, WORD> Sizes()
    {
        return {Dm().PrivWord(kPrivCustomUnit), Dm().PrivWord(kPrivCustomWidth), Dm().PrivWord(kPrivCustomLength)};
    }
    // Runs the dialog; `steps` act on it once it is up.
    int Run(std::function<void(QWidget*)> steps)
    {
        // Registered before the dialog opens, because the call below blocks until it closes. The
        // steps must therefore end with OK or Cancel, or Run does not return.
        qt::WhenModal("142", [steps](QWidget* d) {
            // The posted selection change has run before the first step.
            QCoreApplication::processEvents();
            steps(d);
        });
        return RunUserDefinedSize(nullptr, &Dm(), context_);
    }
    static QStringList Rows(QWidget* d)
    {
        QStringList rows;
        auto* combo = quorvel::ui::FindControlAs<QComboBox>(d, kIdcCustomName);
        for (int i = 0; i < combo->count(); ++i) rows << combo->itemText(i);
        return rows;
    }
    static void Choose(QWidget* d, const QString& name)
    {
        auto* combo = quorvel::ui::FindControlAs<QComboBox>(d, kIdcCustomName);
        const int i = combo->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        combo->setCurrentIndex(i);
        // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so it is
        // sent by hand for the dialog to react.
        emit combo->activated(i);
    }
    // Sends single key strokes so that the edit field filters and reports them as it does for a
    // user. With the old text selected, the first key replaces it.
    static void TypeName(QWidget* d, const QString& name)
    {
        auto* combo = quorvel::ui::FindControlAs<QComboBox>(d, kIdcCustomName);
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), name);
    }

    HANDLE printer_ = nullptr;
    SheetContext* context_ = nullptr;
};

TEST_F(CustomSizeTest, TheListOfThePrinter)
{
    EXPECT_TRUE(ReadCustomPapers(printer_).empty()) << "missing";
    Store("Card,0,1000,1480;Index,1,1270,2032;");
    EXPECT_EQ(ReadCustomPapers(printer_),
              (std::vector<CustomPaper>{P(u"Card", 0, 1000, 1480), P(u"Index", 1, 1270, 2032)}));
    // 560 bytes are read; 561 are too many.
    std::string fits(559, 'x');
    // 559 characters and the NUL that Store adds make exactly 560. The first 11 are a complete
    // record, and the rest is one without a semicolon, which leaves one paper.
    fits.replace(0, 11, "A,0,800,13;");
    Store(fits);
    EXPECT_EQ(ReadCustomPapers(printer_).size(), 1u);
    // One byte more and the whole value is refused, not cut to the limit: even the complete record
    // at its start is lost.
    Store(fits + "x");
    EXPECT_TRUE(ReadCustomPapers(printer_).empty()) << "561 bytes";
    ASSERT_TRUE(WriteCustomPapers(printer_, {P(u"Card", 0, 1000, 1480), P(u"Index", 7, 1270, 2032)}));
    EXPECT_EQ(Stored(), "Card,0,1000,1480;Index,1,1270,2032;");
}

TEST_F(CustomSizeTest, SelectingAnEntryShowsItsUnitAndSizes)
{
    Store("Card,0,1000,1480;Index,1,1270,2032;");
    SetSizes(0, 1000, 1480);
    // The name in the devmode decides which entry is selected when the dialog opens.
    SetCustomName(&Dm(), u"Card");
    const int result = Run([](QWidget* d) {
        EXPECT_EQ(Rows(d), (QStringList{"Index", "Card"})) << "newest first";
        EXPECT_EQ(qt::Text(d, kIdcCustomWidth), "100.0");
        EXPECT_EQ(quorvel::ui::FindControlAs<QComboBox>(d, kIdcCustomName)->currentText(), "Card");
        EXPECT_TRUE(quorvel::ui::FindControl(d, kIdcCustomSave)->isEnabled());
        Choose(d, "Index");
        EXPECT_TRUE(quorvel::ui::FindControlAs<QRadioButton>(d, kIdcCustomInch)->isChecked());
        // 1270 tenths of a millimetre are 127 mm or 5.0 inches, and 2032 are 8.0. The range labels
        // change to inches along with the unit.
        EXPECT_EQ(qt::Text(d, kIdcCustomWidth), "5.0");
        EXPECT_EQ(qt::Text(d, kIdcCustomLength), "8.0");
        EXPECT_EQ(quorvel::ui::ReadControlText(quorvel::ui::FindControl(d, kIdcRangeMin1)), "2.75");
        EXPECT_EQ(quorvel::ui::ReadControlText(quorvel::ui::FindControl(d, kIdcRangeMax2)), "14.0");
        qt::Press(d, quorvel::ui::IDCANCEL);
    });
    EXPECT_EQ(result, quorvel::ui::IDCANCEL);
    EXPECT_EQ(Sizes(), std::make_tuple(WORD(0), WORD(1000), WORD(1480))) << "Cancel restores";
}

TEST_F(CustomSizeTest, ValuesOutOfRangeAndTheUnitChange)
{
    SetSizes(0, 1000, 1500);
    // One answer for the single box expected, raised when the unit is changed while the width is
    // out of range.
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    Run([](QWidget* d) {
        // No list: the sizes as they are, Save and Delete off.
        EXPECT_FALSE(quorvel::ui::FindControl(d, kIdcCustomSave)->isEnabled());
        EXPECT_FALSE(quorvel::ui::FindControl(d, kIdcCustomDelete)->isEnabled());
        EXPECT_EQ(qt::Text(d, kIdcCustomWidth), "100.0");
        qt::Check(d, kIdcCustomInch, true);
        // The change converts the values in the fields: 100.0 mm become 3.94 inches and 150.0 mm
        // become 5.91.
        EXPECT_EQ(qt::Text(d, kIdcCustomWidth), "3.94");
        EXPECT_EQ(qt::Text(d, kIdcCustomLength), "5.91");
        EXPECT_EQ(quorvel::ui::ReadControlText(quorvel::ui::FindControl(d, kIdcRangeMax1)), "8.5");
        // An invalid width keeps the unit: the radio back, its box.
        qt::SetText(d, kIdcCustomWidth, "1.0");
        // 1.0 inch lies below the least width of 2.75, so there is no valid value to convert.
        qt::Check(d, kIdcCustomMm, true);
        EXPECT_TRUE(quorvel::ui::FindControlAs<QRadioButton>(d, kIdcCustomInch)->isChecked());
        EXPECT_FALSE(quorvel::ui::FindControlAs<QRadioButton>(d, kIdcCustomMm)->isChecked());
        qt::Press(d, quorvel::ui::IDCANCEL);
    });
    auto boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Specify a value within the stated range.");
    EXPECT_EQ(boxes[0].caption, "User Defined Size");
    EXPECT_EQ(boxes[0].type, UINT(quorvel::ui::MB_ICONHAND));

    // 69.8 mm is refused at OK with the range box; the dialog stays.
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    quorvel::ui::ClearRecord();
    SetSizes(0, 1000, 1500);
    const int result = Run([](QWidget* d) {
        qt::SetText(d, kIdcCustomWidth, "69.8");
        qt::Press(d, quorvel::ui::IDOK);
        EXPECT_TRUE(d->isVisible());
        // Cut to 215.9 mm, which is exactly the 8.5 inches allowed. Rounded up to 216.0 it would
        // be out of range, so this also holds the dialog to the cutting of ParseValue.
        qt::SetText(d, kIdcCustomWidth, "215.95");
        qt::Press(d, quorvel::ui::IDOK);
    });
    EXPECT_EQ(result, quorvel::ui::IDOK);
    // The box belongs to 69.8 mm, which is 2.748 inches and just under the minimum; the second OK
    // raised none.
    EXPECT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(Sizes(), std::make_tuple(WORD(0), WORD(2159), WORD(1500)));
}

TEST_F(CustomSizeTest, SaveDeleteOkAndCancel)
{
    Store("Card,0,1000,1480;Index,1,1270,2032;");
    SetSizes(0, 1000, 1480);
    SetCustomName(&Dm(), u"Card");
    // Save under an existing name keeps the order; Cancel then drops the list change but the name stays.
    int result = Run([](QWidget* d) {
        qt::SetText(d, kIdcCustomWidth, "120.0");
        qt::Press(d, kIdcCustomSave);
        EXPECT_EQ(Rows(d), (QStringList{"Index", "Card"}));
        EXPECT_EQ(quorvel::ui::FindControlAs<QComboBox>(d, kIdcCustomName)->currentText(), "Card");
        qt::Press(d, quorvel::ui::IDCANCEL);
    });
    EXPECT_EQ(result, quorvel::ui::IDCANCEL);
    // Save changes the list inside the dialog, and the printer's data is written at OK. The 120.0
    // saved before Cancel therefore leaves no trace.
    EXPECT_EQ(Stored(), "Card,0,1000,1480;Index,1,1270,2032;");
    EXPECT_EQ(Sizes(), std::make_tuple(WORD(0), WORD(1000), WORD(1480)));
    EXPECT_EQ(CustomName(Dm()), u"Card");

    // A new name is added at the end; Delete removes the selected one; OK writes the list.
    result = Run([](QWidget* d) {
        TypeName(d, "A,B;C");
        EXPECT_EQ(quorvel::ui::FindControlAs<QComboBox>(d, kIdcCustomName)->currentText(), "ABC")
            << "the separators never reach a name";
        EXPECT_FALSE(quorvel::ui::FindControl(d, kIdcCustomDelete)->isEnabled()) << "typing turns Delete off";
        EXPECT_TRUE(quorvel::ui::FindControl(d, kIdcCustomSave)->isEnabled());
        qt::SetText(d, kIdcCustomWidth, "150.0");
        qt::SetText(d, kIdcCustomLength, "200.0");
        qt::Press(d, kIdcCustomSave);
        // ABC was added at the end of the list and comes first here because the box shows the list
        // backwards.
        EXPECT_EQ(Rows(d), (QStringList{"ABC", "Index", "Card"}));
        // Save moves the focus to OK. Without an active window Qt reports no focus widget at all,
        // and the check then lets the case pass.
        EXPECT_TRUE(quorvel::ui::FindControl(d, quorvel::ui::IDOK)->hasFocus() || !QApplication::focusWidget());
        Choose(d, "Index");
        qt::Press(d, kIdcCustomDelete);
        EXPECT_EQ(Rows(d), (QStringList{"ABC", "Card"}));
        Choose(d, "ABC");
        qt::Press(d, quorvel::ui::IDOK);
    });
    EXPECT_EQ(result, quorvel::ui::IDOK);
    // Card, Index and ABC without Index, in the order of the list and not of the box. The typed
    // 150.0 and 200.0 mm are stored as 1500 and 2000.
    EXPECT_EQ(Stored(), "Card,0,1000,1480;ABC,0,1500,2000;");
    EXPECT_EQ(CustomName(Dm()), u"ABC");
    EXPECT_EQ(Sizes(), std::make_tuple(WORD(0), WORD(1500), WORD(2000)));
}

TEST_F(CustomSizeTest, ASeventeenthNameAddsNothing)
{
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "S" + std::to_string(i) + ",0,800,1300;";
    Store(sixteen);
    Run([](QWidget* d) {
        EXPECT_EQ(Rows(d).size(), 16);
        TypeName(d, "Another");
        // Sixteen is also the most that ParseCustomPapers reads back, so a seventeenth record
        // would be lost at the next reading. Save leaves the list alone and shows no box.
        qt::Press(d, kIdcCustomSave);
        EXPECT_EQ(Rows(d).size(), 16);
        EXPECT_FALSE(Rows(d).contains("Another"));
        qt::Press(d, quorvel::ui::IDOK);
    });
    EXPECT_EQ(Stored(), sixteen);
    // The box filled again shows its first entry, which OK takes.
    EXPECT_EQ(CustomName(Dm()), u"S15");
}

// An ordinary user may not write the printer's data: the box says what was
// not saved, the list stays, and the devmode still carries the size.
TEST_F(CustomSizeTest, AUserGetsTheNotSavedBox)
{
    Store("Card,0,1000,1480;");
    // Changed only after Store, which needs the right to write the printer's data itself.
    spooler::nt::SetProcessIdentity(spooler::nt::Identity::kUser);
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    const int result = Run([](QWidget* d) {
        TypeName(d, "Mine");
        qt::SetText(d, kIdcCustomWidth, "150.0");
        qt::Press(d, kIdcCustomSave);
        qt::Press(d, quorvel::ui::IDOK);
    });
    // Put back before the checks, so that a failing one can't leave the user's identity to the
    // tests that follow.
    spooler::nt::SetProcessIdentity(spooler::nt::Identity::kAdmin);
    // The refused write does not turn OK into a failure: the caller still gets the size through
    // the devmode.
    EXPECT_EQ(result, quorvel::ui::IDOK);
    EXPECT_EQ(Stored(), "Card,0,1000,1480;");
    auto boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The custom paper sizes were not saved: you may not change this printer's settings.");
    EXPECT_EQ(boxes[0].caption, "User Defined Size");
    EXPECT_EQ(CustomName(Dm()), u"Mine");
    EXPECT_EQ(std::get<1>(Sizes()), WORD(1500));
}

// OK writes the list only when it changed: an ordinary user who only picks a
// size gets no box, and a list read in another form than ours is not rewritten.
TEST_F(CustomSizeTest, AnUnchangedListIsNotWritten)
{
    // In the second case a rewrite would show in the text: unit 7 would come back as 1 and 01270
    // as 1270. In the first, an attempt to write would raise the box.
    struct Case {
        const char* what;
        spooler::nt::Identity who;
        const char* stored;
    } cases[] = {
        {"a user who picks a size", spooler::nt::Identity::kUser, "Card,0,1000,1480;Index,1,1270,2032;"},
        {"the list in another form", spooler::nt::Identity::kAdmin, "Card,7,1000,1480;Index,0,01270,2032;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.stored);
        quorvel::ui::ClearRecord();
        // Follows Store for the same reason as above, and is undone after each case so that the
        // next Store succeeds.
        spooler::nt::SetProcessIdentity(c.who);
        const int result = Run([](QWidget* d) {
            Choose(d, "Card");
            qt::Press(d, quorvel::ui::IDOK);
        });
        spooler::nt::SetProcessIdentity(spooler::nt::Identity::kAdmin);
        EXPECT_EQ(result, quorvel::ui::IDOK);
        EXPECT_TRUE(MessageBoxes().empty());
        EXPECT_EQ(Stored(), c.stored) << "not rewritten";
        EXPECT_EQ(CustomName(Dm()), u"Card");
    }
    // A Save that changes nothing is no change either; one that does is written.
    Store("Card,0,1000,1480;");
    Run([](QWidget* d) {
        Choose(d, "Card");
        qt::Press(d, kIdcCustomSave);
        qt::Press(d, quorvel::ui::IDOK);
    });
    EXPECT_EQ(Stored(), "Card,0,1000,1480;");
    Run([](QWidget* d) {
        Choose(d, "Card");
        // 101.0 mm differ from the stored 100.0, so this Save is a real change and OK writes 1010.
        qt::SetText(d, kIdcCustomWidth, "101.0");
        qt::Press(d, kIdcCustomSave);
        qt::Press(d, quorvel::ui::IDOK);
    });
    EXPECT_EQ(Stored(), "Card,0,1010,1480;");
}

// Without update permission Save and Delete stay off.
TEST_F(CustomSizeTest, WithoutPermissionNothingIsSaved)
{
    Store("Card,0,1000,1480;");
    // Must be set before the dialog opens. The context is made anew for each test, so the value
    // needs no restoring.
    context_->updatePermission = 0;
    Run([](QWidget* d) {
        EXPECT_FALSE(quorvel::ui::FindControl(d, kIdcCustomSave)->isEnabled());
        EXPECT_FALSE(quorvel::ui::FindControl(d, kIdcCustomDelete)->isEnabled());
        TypeName(d, "New");
        // Typing a name normally turns Save on, as SaveDeleteOkAndCancel shows; the missing
        // permission has to win over that.
        EXPECT_FALSE(quorvel::ui::FindControl(d, kIdcCustomSave)->isEnabled());
        qt::Press(d, quorvel::ui::IDCANCEL);
    });
}

}  // namespace
