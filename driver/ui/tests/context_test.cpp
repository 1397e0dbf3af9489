// The description cache, forms, sheet contexts and their failure paths.
#include "kelduin_fixture.h"

#include <quorvel/description/queries.h>

using namespace kelduin_test;
using namespace quorvel::kelduin;

namespace {

DWORD CountPrinterForms()
{
    HANDLE server = nullptr;
    EXPECT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    DWORD count = 0, printerForms = 0;
    Block forms = GetPrinterForms(server, &count);
    auto* list = reinterpret_cast<const FORM_INFO_1W*>(forms.get());
    for (DWORD i = 0; i < count; ++i) printerForms += list[i].Flags == FORM_PRINTER;
    ClosePrinter(server);
    return printerForms;
}

}  // namespace

TEST_F(KelduinTest, SharedDescriptionCountsItsUsersAndStaysCached)
{
    AddDriver("K41", "QV4100.PPD");
    AddDriver("K21", "QV2100H.PPD");
    HANDLE a = AddPrinter("A", "K41"), b = AddPrinter("B", "K41"), c = AddPrinter("C", "K21");
    SheetContext* first = CreateSheetContext(a, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CacheUseCount(), 1);
    SheetContext* second = CreateSheetContext(b, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->description, first->description);
    EXPECT_EQ(CacheUseCount(), 2);
    // Another description while the cached one is held: loaded on its own, freed with its context.
    SheetContext* other = CreateSheetContext(c, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->description, first->description);
    EXPECT_EQ(CachedDescription(), first->description);
    CloseSheetContext(other);
    CloseSheetContext(second);
    EXPECT_EQ(CacheUseCount(), 1);
    const PrinterDescription* cached = first->description;
    CloseSheetContext(first);
    EXPECT_EQ(CacheUseCount(), 0);
    EXPECT_EQ(CachedDescription(), cached);
    // Nobody holds it: the next description takes its place.
    SheetContext* again = CreateSheetContext(c, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CachedDescription(), again->description);
    CloseSheetContext(again);
}

TEST_F(KelduinTest, FormsAreRegisteredOncePerPrinter)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE a = AddPrinter("A", "K41");
    EXPECT_EQ(Dword(a, u"Forms?"), 0xDEADBEEFu);
    DWORD before = CountPrinterForms();
    SheetContext* c = CreateSheetContext(a, nullptr);
    ASSERT_NE(c, nullptr);
    // One printer form per PageSize option with a size, named by its translation.
    desc::DescView v(c->description);
    DWORD sized = 0;
    for (DWORD o = desc::FirstFeatureOption(v, v.KindFeature(desc::kKindPageSize)); o; o = v.Dword(o))
        sized += v.Option(o).extra[desc::kPsWidth] && v.Option(o).extra[desc::kPsHeight];
    // Legal and Executive are the platform's own forms already.
    EXPECT_EQ(sized, 4u);
    EXPECT_EQ(CountPrinterForms() - before, 2u);
    EXPECT_EQ(Dword(a, u"Forms?"), 2u);
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    DWORD needed = 0;
    BYTE buffer[512];
    ASSERT_TRUE(GetFormW(server, u"A4 210 x 297 mm", 1, buffer, sizeof buffer, &needed));
    auto* form = reinterpret_cast<const FORM_INFO_1W*>(buffer);
    EXPECT_EQ(form->Flags, DWORD(FORM_PRINTER));
    EXPECT_NEAR(form->Size.cx, 210000, 400);
    EXPECT_EQ(form->ImageableArea.right, form->Size.cx);
    ClosePrinter(server);
    CloseSheetContext(c);
    DWORD after = CountPrinterForms();
    c = CreateSheetContext(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CountPrinterForms(), after);
    CloseSheetContext(c);
}

TEST_F(KelduinTest, ContextTakesOurLanguageAndChecksItsSelfPointers)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE a = AddPrinter("A", "K41");
    // A stored record with another language index, of an older and shorter form.
    BYTE old[100] = {};
    desc::StoreWord(old, 0x409);
    desc::StoreWord(old + 2, 100);
    desc::StoreWord(old + 20, 3);
    ASSERT_TRUE(WritePrinterDataValue(a, old, sizeof old, desc::kPairPrinterData));
    SheetContext* c = CreateSheetContext(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->LanguageIndex(), 11);
    EXPECT_EQ(c->Record().version, 0x40A);
    EXPECT_EQ(c->Record().size, 108);
    EXPECT_EQ(c->devmode.PrivDword(desc::kPrivLanguageMask), 0x800u);
    EXPECT_TRUE(IsValidContext(c));
    SheetContext forged = *c;
    EXPECT_FALSE(IsValidContext(&forged));  // not one of ours, whatever it holds
    c->selfTail = nullptr;
    EXPECT_FALSE(IsValidContext(c));
    c->selfTail = c;
    CloseSheetContext(c);
    EXPECT_FALSE(IsValidContext(c));
}

TEST_F(KelduinTest, HelpFileFallsBackToTheDriverDirectory)
{
    AddDriver("K41", "QV4100.PPD");
    AddDriver("H", "QV2100H.PPD", "KEL.HLP");
    HANDLE a = AddPrinter("A", "K41"), h = AddPrinter("B", "H");
    SheetContext* c = CreateSheetContext(a, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->helpFile, nullptr);
    EXPECT_EQ(std::u16string(c->helpFile), u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\pscript.hlp");
    CloseSheetContext(c);
    c = CreateSheetContext(h, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::u16string(c->helpFile), std::u16string(kDriverFolder) + u"KEL.HLP");
    CloseSheetContext(c);
}

// Every failure on the way gives the context up as a whole (the sanitizer
// build checks that nothing is left); failures the context can do without
// give a context. Past the last call or allocation the context is whole.
TEST_F(KelduinTest, FailureAtEveryStepGivesUpCleanly)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE a = AddPrinter("A", "K41");
    for (int kind = 0; kind < 2; ++kind) {
        const long last = kind ? 12 : 160;
        int refused = 0;
        for (long k = 1; k <= last; ++k) {
            kind ? Arena::FailAt(k) : spoolnt::FailCallAt(k);
            SheetContext* c = CreateSheetContext(a, nullptr);
            Arena::FailAt(0);
            spoolnt::FailCallAt(0);
            if (!c) {
                ++refused;
                EXPECT_EQ(CacheUseCount(), 0) << "k " << k;
                EXPECT_LT(k, last);
            } else {
                EXPECT_TRUE(IsValidContext(c));
                EXPECT_EQ(c->devmode.PrivDword(desc::kPrivSignature), desc::kPrivateSignature);
                CloseSheetContext(c);
            }
        }
        EXPECT_GT(refused, 0) << "kind " << kind;
    }
}
