// The description cache, forms, sheet contexts and their failure paths.
#include "loaded_description.h"
#include "context.h"
#include "user_devmode.h"
#include "exports.h"
#include "kelduin_fixture.h"
#include "printerdata_io.h"
#include "sheet_context.h"

#include <quorvel/core/file.h>
#include <quorvel/driver/description/queries.h>

#include <algorithm>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelduin_test;
using namespace quorvel::driver::ui;

namespace {

// Drives the driver's description cache, its form registration, its sheet contexts and its
// exported entry points against a spooler whose printers each test sets up for itself. Most tests
// add a driver and a printer, create a context or load a description, and then compare what the
// spooler, the cache folder or the devmode holds before and after. The cached description with its
// use count, the file fault hook, the failure counters and the process identity are shared by the
// whole process. A test that changes the hook, a counter or the identity therefore puts it back,
// and contexts and descriptions are given up before the count is judged.
DWORD CountPrinterForms()
{
    // A null printer name opens the print server itself. Forms belong to the server and not to one
    // printer, so the list covers what every printer on it has registered.
    HANDLE server = nullptr;
    EXPECT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    DWORD count = 0, printerForms = 0;
    Block forms = GetPrinterForms(server, &count);
    auto* list = reinterpret_cast<const FORM_INFO_1W*>(forms.get());
    // The comparison adds 1 or 0. Built-in and user forms carry other flags and drop out, which
    // leaves the forms that printers brought with them.
    for (DWORD i = 0; i < count; ++i) printerForms += list[i].Flags == FORM_PRINTER;
    ClosePrinter(server);
    return printerForms;
}

// The order of a directory iterator is unspecified, so the names are sorted before they are
// compared with a fixed list. Comparing the whole folder also catches a temporary file under
// whatever name it has.
std::vector<std::string> FolderNames(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that can't be opened gives an empty string, not an error. The caller therefore checks
// that its first reading is not empty, or two missing files would compare as equal.
std::string Bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The returned code becomes the error of the operation and 0 lets it go on. The extension test
// keeps the fault to the cache, so other files are flushed as usual.
DWORD FailCacheFlush(quorvel::file::FileOp op, const fs::path& host)
{
    return op == quorvel::file::FileOp::Flush && host.extension() == ".BPD" ? DWORD(ERROR_DISK_FULL) : DWORD(0);
}

// The writer dies just before its rename.
DWORD DieBeforeCacheRename(quorvel::file::FileOp op, const fs::path& host)
{
    // _exit runs no destructors and no exit handlers, so nothing gets a chance to tidy up, much as
    // when a process is killed. The 7 tells the parent that the rename was reached.
    if (op == quorvel::file::FileOp::Rename && host.extension() == ".BPD") _exit(7);
    return 0;
}

}  // namespace

// The cache file is replaced whole, flushed before its rename: a failed flush
// or a writer killed on the way leaves the old file, and the next save clears
// what a dead writer left.
TEST_F(KelduinTest, TheCacheFileIsSavedWhole)
{
    const fs::path ppd = CopyDescription("QV4100.PPD");
    // replace_extension changes the path it is called on, hence the temporary copy: ppd must keep
    // its own extension for the edits below.
    const fs::path bpd = fs::path(ppd).replace_extension(".BPD");
    const std::u16string name = W(ppd.string());
    // The image is freed at once because the tests look at the cache file that the load leaves
    // behind. The name is fixed, so each call loads whatever text the description holds at that
    // moment.
    auto load = [&] {
        PrinterDescription* image = LoadPrinterDescription(name.c_str());
        EXPECT_NE(image, nullptr) << "a failed cache write costs only the cache";
        FreePrinterDescription(image);
    };
    load();
    const std::string old = Bytes(bpd);
    ASSERT_FALSE(old.empty());
    // Replaces the line from its keyword up to the line end, so "7.5" gives *FileVersion: "7.5"
    // whatever stood there. The changed text is what makes a newly written cache differ from the
    // old bytes.
    auto newVersion = [&](const char* version) {
        std::string text = Bytes(ppd);
        const std::size_t at = text.find("*FileVersion: \"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, text.find('\n', at) - at, std::string("*FileVersion: \"") + version + "\"");
        std::ofstream(ppd, std::ios::binary | std::ios::trunc) << text;
    };
    newVersion("7.5");
    // The hook is in place for this one load and is taken out before the files are examined. The
    // load must still deliver an image, which the lambda checks.
    quorvel::file::SetFaultHook(&FailCacheFlush);
    load();
    quorvel::file::SetFaultHook(nullptr);
    EXPECT_TRUE(Bytes(bpd) == old) << "an unflushed cache never replaces the old one";
    EXPECT_EQ(FolderNames(ppd.parent_path()), (std::vector<std::string>{"QV4100.BPD", "QV4100.PPD"}));

    // The hook ends the process it runs in, so the interrupted write needs a child. The hook is
    // set after the fork and exists in the child alone; the parent's later load runs without it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        quorvel::file::SetFaultHook(&DieBeforeCacheRename);
        PrinterDescription* image = LoadPrinterDescription(name.c_str());
        FreePrinterDescription(image);
        // Reached only if the rename hook did not fire, and then the status 0 fails the check for
        // 7 below. It also keeps the child from running on into the rest of the tests.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit. A child that died of a signal
    // stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the writer came to its rename";
    EXPECT_TRUE(Bytes(bpd) == old) << "killed before the rename: the old cache";
    // The description still says 7.5 and neither earlier attempt replaced the cache, so this load
    // has a new one to write.
    load();
    EXPECT_TRUE(Bytes(bpd) != old) << "the next load writes the new one";
    EXPECT_EQ(FolderNames(ppd.parent_path()), (std::vector<std::string>{"QV4100.BPD", "QV4100.PPD"}))
        << "and nothing the dead writer left";
}

// Follows the use count through 1, 2, 1 and 0. Two printers of one driver share a single image,
// and the last close leaves it in the cache for the next user.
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
    // Two contexts have been closed since the count was 2, yet it fell by one: the context with
    // its own description was never counted as a user of the cached one.
    EXPECT_EQ(CacheUseCount(), 1);
    // Kept apart because the context is gone after the next line. The pointer is only compared
    // afterwards.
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

// The first context registers the printer's forms and leaves their mark in "Forms?", which goes
// from 0xDEADBEEF to 2. The second context must find the work done and add nothing.
TEST_F(KelduinTest, FormsAreRegisteredOncePerPrinter)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE a = AddPrinter("A", "K41");
    EXPECT_EQ(Dword(a, u"Forms?"), 0xDEADBEEFu);
    // The list belongs to the server and may already hold printer forms, so the test judges the
    // difference and not the total.
    DWORD before = CountPrinterForms();
    SheetContext* c = CreateSheetContext(a, nullptr);
    ASSERT_NE(c, nullptr);
    // One printer form per PageSize option with a size, named by its translation.
    quorvel::driver::description::DescView v(c->description);
    // The options form a chain: the first DWORD of each holds the offset of the next, and 0 ends
    // it. An option lacking a width or a height is not counted, as no form can be made of it.
    DWORD sized = 0;
    for (DWORD o = quorvel::driver::description::FirstFeatureOption(
             v, v.KindFeature(quorvel::driver::description::kKindPageSize));
         o; o = v.Dword(o))
        sized += v.Option(o).extra[quorvel::driver::description::kPsWidth] &&
                 v.Option(o).extra[quorvel::driver::description::kPsHeight];
    // Legal and Executive are the platform's own forms already.
    EXPECT_EQ(sized, 4u);
    // Four sized papers less the two the platform already has leaves two new forms.
    EXPECT_EQ(CountPrinterForms() - before, 2u);
    EXPECT_EQ(Dword(a, u"Forms?"), 2u);
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    DWORD needed = 0;
    BYTE buffer[512];
    ASSERT_TRUE(GetFormW(server, u"A4 210 x 297 mm", 1, buffer, sizeof buffer, &needed));
    auto* form = reinterpret_cast<const FORM_INFO_1W*>(buffer);
    EXPECT_EQ(form->Flags, DWORD(FORM_PRINTER));
    // Form sizes are in thousandths of a millimetre: 210 mm is 210000, and the slack of 400 is 0.4
    // mm for rounding in the description's own units.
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
    // The record starts with its version, then its size at byte 2, and has the language index at
    // byte 20. The context must bring all three up to date: 0x409 to 0x40A, 100 to 108 and 3 to
    // 11.
    quorvel::driver::description::StoreWord(old, 0x409);
    quorvel::driver::description::StoreWord(old + 2, 100);
    quorvel::driver::description::StoreWord(old + 20, 3);
    ASSERT_TRUE(WritePrinterDataValue(a, old, sizeof old, quorvel::driver::description::kPairPrinterData));
    SheetContext* c = CreateSheetContext(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->LanguageIndex(), 11);
    EXPECT_EQ(c->Record().version, 0x40A);
    EXPECT_EQ(c->Record().size, 108);
    // The mask has the bit of the language index set: 1 shifted left by 11 is 0x800.
    EXPECT_EQ(c->devmode.PrivDword(quorvel::driver::description::kPrivLanguageMask), 0x800u);
    EXPECT_TRUE(IsValidContext(c));
    SheetContext forged = *c;
    EXPECT_FALSE(IsValidContext(&forged));  // not one of ours, whatever it holds
    c->selfTail = nullptr;
    EXPECT_FALSE(IsValidContext(c));
    // Put back before the close, so that CloseSheetContext gets a context that passes the check
    // again.
    c->selfTail = c;
    CloseSheetContext(c);
    // The address of a closed context must be refused, because a caller may still hand in the old
    // pointer.
    EXPECT_FALSE(IsValidContext(c));
}

// K41 is added without a help file and gets pscript.hlp from the driver directory. H names
// KEL.HLP, which is looked for in the same place.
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
        const long last = kind ? 40 : 400;
        int refused = 0;
        for (long k = 1; k <= last; ++k) {
            // Kind 0 makes the k-th spooler call fail and kind 1 the k-th allocation. Raising k by
            // one each round moves the failure through every step of the creation.
            kind ? Arena::FailAt(k) : spooler::nt::FailCallAt(k);
            SheetContext* c = CreateSheetContext(a, nullptr);
            // Both counters are cleared before anything is checked, or the close below and the
            // next round could run into a failure meant for the creation.
            Arena::FailAt(0);
            spooler::nt::FailCallAt(0);
            if (!c) {
                ++refused;
                EXPECT_EQ(CacheUseCount(), 0) << "k " << k;
                // A refusal in the last round would mean that the creation has more steps than the
                // loop tries, and the bound of 400 or 40 has to grow.
                EXPECT_LT(k, last);
            } else {
                EXPECT_TRUE(IsValidContext(c));
                EXPECT_EQ(c->devmode.PrivDword(quorvel::driver::description::kPrivSignature),
                          quorvel::driver::description::kPrivateSignature);
                CloseSheetContext(c);
            }
        }
        // Without a single refusal the injected failures never took effect and the loop would have
        // proved nothing.
        EXPECT_GT(refused, 0) << "kind " << kind;
    }
}

TEST_F(KelduinTest, UpgradeReplacesUserFormsNamedLikeItsPapers)
{
    AddDriver("T", "QVTRAY.PPD");
    HANDLE p = AddPrinter("T", "T");
    PrinterDescription* image = LoadDescriptionForPrinter(p, true);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(RegisterDescriptionForms(p, image));  // A4, Letter and Legal are the platform's: nothing added
    std::u16string name = u"Letter Wide";
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    // One millimetre square, a size no real paper has, so the form can be told from one the
    // description registers.
    FORM_INFO_1W user{FORM_USER, name.data(), {1000, 1000}, {0, 0, 1000, 1000}};
    ASSERT_TRUE(AddFormW(server, 1, reinterpret_cast<BYTE*>(&user)));
    // Forms? reads 2, a user form exists but no paper is called so: nothing changes.
    RefreshDescriptionForms(p, image);
    DWORD needed = 0;
    BYTE buffer[512];
    ASSERT_TRUE(GetFormW(server, name.c_str(), 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(reinterpret_cast<const FORM_INFO_1W*>(buffer)->Flags, DWORD(FORM_USER));
    EXPECT_EQ(Dword(p, u"Forms?"), 2u);
    ClosePrinter(server);
    ReleaseDescription(image);

    // A description whose paper carries the user form's name.
    AddDriver("K41", "QV4100.PPD");
    HANDLE k = AddPrinter("K", "K41");
    image = LoadDescriptionForPrinter(k, true);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    std::u16string a4 = u"A4 210 x 297 mm";
    FORM_INFO_1W taken{FORM_USER, a4.data(), {1000, 1000}, {0, 0, 1000, 1000}};
    ASSERT_TRUE(AddFormW(server, 1, reinterpret_cast<BYTE*>(&taken)));
    EXPECT_TRUE(RegisterDescriptionForms(k, image));
    ASSERT_TRUE(GetFormW(server, a4.c_str(), 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(reinterpret_cast<const FORM_INFO_1W*>(buffer)->Flags, DWORD(FORM_USER));  // the add was refused
    // The refresh removes the user's form and registers the paper in its place: the flag turns
    // from user to printer and the width from 1000 to more than 200000.
    RefreshDescriptionForms(k, image);
    ASSERT_TRUE(GetFormW(server, a4.c_str(), 1, buffer, sizeof buffer, &needed));
    EXPECT_EQ(reinterpret_cast<const FORM_INFO_1W*>(buffer)->Flags, DWORD(FORM_PRINTER));
    EXPECT_GT(reinterpret_cast<const FORM_INFO_1W*>(buffer)->Size.cx, 200000);
    EXPECT_EQ(Dword(k, u"Forms?"), 2u);
    ClosePrinter(server);
    ReleaseDescription(image);
}

TEST_F(KelduinTest, DefaultDevmodeIsRefreshedOnlyWhenOld)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE p = AddPrinter("A", "K41");
    PrinterDescription* image = LoadDescriptionForPrinter(p, true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(RefreshDefaultDevmode(p, image), 0);  // no default devmode at all
    // Builds a complete default devmode first and then overwrites its version and private size, so
    // that these two fields alone decide whether it counts as old.
    auto setDefault = [&](WORD driverVersion, WORD extra) {
        DriverDevmode dm;
        ASSERT_TRUE(driver::ui::SetDefaultDevmode(&dm, u"K41", image, false, p));
        dm.SetWord(quorvel::driver::description::kDmDriverVersion, driverVersion);
        dm.SetWord(quorvel::driver::description::kDmDriverExtra, extra);
        Block info = GetPrinterInfo(p, 2);
        ASSERT_TRUE(info);
        auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.get());
        // The printer's other fields go back as they were read. The devmode is a local, so it has
        // to be stored before the lambda returns.
        pi->pDevMode = reinterpret_cast<DEVMODEW*>(dm.raw);
        ASSERT_TRUE(SetPrinterW(p, 2, info.get(), 0));
    };
    setDefault(0x40A, 552);
    EXPECT_EQ(RefreshDefaultDevmode(p, image), 0);
    setDefault(0x300, 100);
    // The user's attempt has to come first: once the administrator's refresh succeeds, the default
    // is current and there is nothing left to refuse.
    spooler::nt::SetProcessIdentity(spooler::nt::Identity::kUser);
    EXPECT_EQ(RefreshDefaultDevmode(p, image), 0);  // a user may not store it
    spooler::nt::SetProcessIdentity(spooler::nt::Identity::kAdmin);
    EXPECT_EQ(RefreshDefaultDevmode(p, image), 1);
    Block info = GetPrinterInfo(p, 2);
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.get());
    ASSERT_NE(pi->pDevMode, nullptr);
    EXPECT_EQ(pi->pDevMode->dmDriverVersion, 0x40A);
    EXPECT_EQ(pi->pDevMode->dmDriverExtra, 552);
    // A context that stored a new default does not take the caller's devmode.
    setDefault(0x300, 100);
    DriverDevmode caller;
    ASSERT_TRUE(driver::ui::SetDefaultDevmode(&caller, nullptr, image, false, p));
    caller.SetWord(quorvel::driver::description::kDmOrientation, 2);
    SheetContext* c = CreateSheetContext(p, reinterpret_cast<const DEVMODEW*>(caller.raw));
    ASSERT_NE(c, nullptr);
    // The caller asked for 2 (landscape), but creating this context also refreshed the old
    // default, so the context shows the default's 1 (portrait).
    EXPECT_EQ(c->devmode.Short(quorvel::driver::description::kDmOrientation), 1);
    CloseSheetContext(c);
    // The same caller devmode now takes effect, because the default stored by the previous context
    // is current and needs no refresh.
    c = CreateSheetContext(p, reinterpret_cast<const DEVMODEW*>(caller.raw));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->devmode.Short(quorvel::driver::description::kDmOrientation), 2);
    CloseSheetContext(c);
    ReleaseDescription(image);
}

TEST_F(KelduinTest, ExportsAnswerSilentlyOrAsNotYetImplemented)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE p = AddPrinter("A", "K41");
    // 772 bytes are the 220 of the public devmode and the 552 of the driver's private part, the
    // two sizes checked below.
    std::vector<BYTE> out(772);
    auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
    WCHAR device[] = u"A";
    EXPECT_EQ(DrvDocumentProperties(0, p, device, dm, nullptr, 0), 772);
    EXPECT_EQ(out[68], 0);  // a size query touches nothing
    EXPECT_EQ(DrvDocumentProperties(0, p, device, nullptr, nullptr, DM_COPY), 772);
    EXPECT_EQ(DrvAdvancedDocumentProperties(0, p, device, nullptr, nullptr), 772);
    EXPECT_EQ(DrvDocumentProperties(0, p, device, dm, nullptr, DM_COPY), 1);
    EXPECT_EQ(dm->dmSize, 220);
    EXPECT_EQ(dm->dmDriverExtra, 552);
    // The sheet entry point without a call record works on this header alone: it fills the devmode
    // without showing a sheet and reports the size in cbOut.
    DOCUMENTPROPERTYHEADER request{sizeof request, 0, p, device, nullptr, dm, 0, DM_COPY};
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&request)), 1);
    EXPECT_EQ(request.cbOut, 772u);
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, 0), -1);
    // A call record past its start whose user data is no live context.
    PROPSHEETUI_INFO record{};
    record.cbSize = sizeof record;
    record.Reason = PROPSHEETUI_REASON_DESTROY;
    // Points at readable memory that is not a context, so the refusal has to come from the context
    // check and not from a null test.
    record.UserData = reinterpret_cast<ULONG_PTR>(&request);
    EXPECT_EQ(DrvDocumentPropertySheets(&record, 0), -1);
    record.Reason = PROPSHEETUI_REASON_SET_RESULT;
    EXPECT_EQ(DrvDocumentPropertySheets(&record, 0), -1);
    EXPECT_EQ(DrvDevicePropertySheets(&record, 0), -1);
    EXPECT_EQ(DrvDevicePropertySheets(nullptr, 0), -1);
    // An upgrade without its record, or of another level, is refused as such.
    SetLastError(0);
    EXPECT_FALSE(DrvUpgradePrinter(1, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    DRIVER_UPGRADE_INFO_1 upgrade{device, nullptr};
    EXPECT_FALSE(DrvUpgradePrinter(2, reinterpret_cast<BYTE*>(&upgrade)));
    // Events other than the initialisation and the cache refresh do nothing.
    EXPECT_TRUE(DrvPrinterEvent(device, PRINTER_EVENT_DELETE, 0, 0));
    // A devmode code outside 1..18 and a printer whose description is gone.
    EXPECT_EQ(DrvDeviceCapabilities(p, device, 19, nullptr, nullptr), 0xFFFFFFFFu);
    // Counted before the cache is emptied: none of the calls above, refused or not, may have kept
    // a hold on the description.
    EXPECT_EQ(CacheUseCount(), 0);
    fs::remove(DriverDir() / "QV4100.PPD");
    FreeDescriptionCache();
    // Code 2 lies within the range, so this failure comes from the missing description and not
    // from the code, unlike the 19 above.
    EXPECT_EQ(DrvDeviceCapabilities(p, device, 2, nullptr, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(DrvDocumentProperties(0, p, device, dm, nullptr, DM_COPY), -1);
}
