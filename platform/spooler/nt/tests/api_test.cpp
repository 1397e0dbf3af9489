// The spooler's calls in-process: identities and rights, the buffer rules,
// printer data, forms, print processors, the failure switch, the platform
// names of the library, and store files that are damaged or hostile.
#include "quorvel/core/module.h"
#include "quorvel/spooler/printerdata/printerdata.h"
#include "quorvel/spooler/nt/spoolnt.h"

#include "spooler_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace quorvel::spooler::nt;
namespace fs = std::filesystem;

namespace {

// Reads the file's exact bytes. A file that cannot be opened gives an empty string, so comparing
// with known content fails for a missing file too.
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HasNote(const std::vector<std::string>& notes, const std::string& line)
{
    return std::find(notes.begin(), notes.end(), line) != notes.end();
}

// Every test starts from a store with the driver "Fix", the printer "Laser 1" and no notes. The
// driver goes in before the printer, whose record names it.
class Spooler : public SpoolerRoot {
protected:
    void SetUp() override
    {
        // A fatal failure in the base's SetUp only returns from that function, so the macro is
        // needed to stop this one as well.
        ASSERT_NO_FATAL_FAILURE(SpoolerRoot::SetUp());
        std::u16string name = u"Fix", env = kEnvironment, path = u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\";
        std::u16string render = path + u"KELRAST.DLL", data = path + u"KEL.PPD", config = path + u"KELDUIN.DLL",
                       help = path + u"KEL.HLP", none, raw = u"RAW";
        // Each name carries its own zero and the literal adds one more, which closes the list.
        WCHAR deps[] = u"KEL.PPD\0KEL.HLP\0";
        DRIVER_INFO_3W info{kDriverVersion, name.data(), env.data(), render.data(), data.data(),
                            config.data(),  help.data(), deps,       none.data(),   raw.data()};
        ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&info)));
        AddPrinter(u"Laser 1");
        TakeNotes();  // the missing driver file of the printer's event
    }
    // Without a port the printer prints to a file named after it, C:\Laser 1.PRN for "Laser 1". An
    // ASSERT here ends only this helper, not the test that called it.
    void AddPrinter(std::u16string name, std::u16string port = u"")
    {
        if (port.empty()) port = u"C:\\" + name + u".PRN";
        std::u16string driver = u"Fix";
        PRINTER_INFO_2W info{};
        info.pPrinterName = name.data();
        info.pPortName = port.data();
        info.pDriverName = driver.data();
        HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
        ASSERT_NE(h, nullptr) << GetLastError();
        ClosePrinter(h);
    }

    // Access 0 means the call gets no defaults at all, not defaults that ask for nothing. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    HANDLE Open(const char16_t* name, DWORD access = 0)
    {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(name, &h, access ? &defaults : nullptr)) << GetLastError();
        return h;
    }
};

// The parts build on each other: the value written as admin is the one the user reads back, and
// the user identity set midway is what the thread returns to at the end.
TEST_F(Spooler, IdentitiesGrantTheirRights)
{
    // Admin: no defaults give all access, and writes go through.
    HANDLE admin = Open(u"laser 1");
    DWORD one = 1;
    EXPECT_EQ(SetPrinterDataW(admin, u"Permission", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    ClosePrinter(admin);
    admin = Open(u"Laser 1", PRINTER_ALL_ACCESS);
    ClosePrinter(admin);

    // User: use only; asking for more is refused, a write through the handle too.
    SetProcessIdentity(Identity::kUser);
    HANDLE user = Open(u"Laser 1");
    EXPECT_EQ(SetPrinterDataW(user, u"Permission", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DeletePrinterDataW(user, u"Permission"), ERROR_ACCESS_DENIED);
    DWORD got = 0, type = 0, needed = 0;
    // Reading stays within use, and finding the value shows that the refused delete left it in
    // place.
    EXPECT_EQ(GetPrinterDataW(user, u"Permission", &type, reinterpret_cast<BYTE*>(&got), 4, &needed), ERROR_SUCCESS);
    EXPECT_EQ(got, 1u);
    EXPECT_FALSE(DeletePrinter(user));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ClosePrinter(user);
    for (DWORD access : {DWORD(PRINTER_ALL_ACCESS), DWORD(PRINTER_ACCESS_ADMINISTER)}) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        HANDLE h = nullptr;
        EXPECT_FALSE(OpenPrinterW(u"Laser 1", &h, &defaults));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(h, nullptr);
    }
    ClosePrinter(Open(u"Laser 1", PRINTER_ACCESS_USE));
    // Taking the notes empties the queue, which lets the last check of the test ask for an exact
    // list. The 5 in the lines is ERROR_ACCESS_DENIED.
    auto notes = TakeNotes();
    EXPECT_TRUE(HasNote(notes, "SetPrinterDataW Permission: 5"));
    EXPECT_TRUE(HasNote(notes, "OpenPrinterW Laser 1: 5"));

    // Acting as the spooler grants all, on this thread only, until impersonation.
    HANDLE token = RevertToPrinterSelf();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(CurrentIdentity(), Identity::kAdmin);
    ClosePrinter(Open(u"Laser 1", PRINTER_ALL_ACCESS));
    // The token holds -1, the thread's state before the revert, so CurrentIdentity falls back to
    // the process identity, which is still user.
    EXPECT_TRUE(ImpersonatePrinterClient(token));
    EXPECT_EQ(CurrentIdentity(), Identity::kUser);
    EXPECT_FALSE(ImpersonatePrinterClient(token));  // spent
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"revert", "impersonate"}));
}

TEST_F(Spooler, OpenRefusesUnknownNamesAndDatatypes)
{
    // Starting from a value that is not null proves that a refused open clears it.
    HANDLE h = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(OpenPrinterW(u"Nobody", &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(h, nullptr);
    WCHAR emf[] = u"EMF";
    PRINTER_DEFAULTSW defaults{emf, nullptr, 0};
    // The printer exists, so the datatype is the only reason to refuse. "raw" is then accepted in
    // lower case.
    EXPECT_FALSE(OpenPrinterW(u"Laser 1", &h, &defaults));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATATYPE);
    WCHAR raw[] = u"raw";
    defaults.pDatatype = raw;
    EXPECT_TRUE(OpenPrinterW(u"Laser 1", &h, &defaults));
    ClosePrinter(h);
    // A handle value that was never opened, or is already closed.
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD needed;
    // The address of a local variable serves as the made-up handle. Lookup compares such a value
    // with its keys and never follows it.
    EXPECT_FALSE(GetPrinterW(&needed, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// One buffer call: the size query, a buffer one byte short, the exact size.
struct BufferCase {
    const char* name;
    std::function<BOOL(HANDLE, BYTE*, DWORD, DWORD*)> call;
    std::function<void(const BYTE*)> check;
};

// The lambdas capture count and dir by reference, so a check reads the count that the successful
// call just before it has set.
TEST_F(Spooler, BufferCallsAnswerTheSizeAndFillRecordsAndStrings)
{
    HANDLE h = Open(u"Laser 1");
    DWORD count = 0;
    const std::u16string dir = u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86\\2\\";
    BufferCase cases[] = {
        {"GetPrinterW 2", [](HANDLE p, BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(p, 2, b, n, need); },
         [](const BYTE* b) {
             auto* i = reinterpret_cast<const PRINTER_INFO_2W*>(b);
             EXPECT_EQ(std::u16string(i->pPrinterName), u"Laser 1");
             EXPECT_EQ(std::u16string(i->pPortName), u"C:\\Laser 1.PRN");
             EXPECT_EQ(std::u16string(i->pDriverName), u"Fix");
             // AddPrinter gave neither a print processor nor a datatype, so this and the next line
             // show the defaults. The share name it left out stays null.
             EXPECT_EQ(std::u16string(i->pPrintProcessor), u"WinPrint");
             EXPECT_EQ(std::u16string(i->pDatatype), u"RAW");
             EXPECT_EQ(i->pShareName, nullptr);
             EXPECT_EQ(i->pDevMode, nullptr);  // none at first
             EXPECT_EQ(i->Attributes, 0u);
         }},
        {"GetPrinterDriverW 2",
         [](HANDLE p, BYTE* b, DWORD n, DWORD* need) { return GetPrinterDriverW(p, nullptr, 2, b, n, need); },
         [&](const BYTE* b) {
             auto* i = reinterpret_cast<const DRIVER_INFO_2W*>(b);
             EXPECT_EQ(i->cVersion, 2u);
             EXPECT_EQ(std::u16string(i->pEnvironment), u"Windows NT x86");
             EXPECT_EQ(std::u16string(i->pDataFile), dir + u"KEL.PPD");
             EXPECT_EQ(std::u16string(i->pConfigFile), dir + u"KELDUIN.DLL");
         }},
        {"GetPrinterDriverW 3",
         [](HANDLE p, BYTE* b, DWORD n, DWORD* need) { return GetPrinterDriverW(p, u"Windows NT x86", 3, b, n, need); },
         [&](const BYTE* b) {
             auto* i = reinterpret_cast<const DRIVER_INFO_3W*>(b);
             EXPECT_EQ(std::u16string(i->pHelpFile), dir + u"KEL.HLP");
             EXPECT_EQ(std::u16string(i->pDependentFiles), u"KEL.PPD");
             // "KEL.PPD" is 7 characters and a zero, so the next name starts at 8. Its own zero is
             // second[7], and second[8] is the zero that closes the list.
             const WCHAR* second = i->pDependentFiles + 8;
             EXPECT_EQ(std::u16string(second), u"KEL.HLP");
             EXPECT_EQ(second[8], 0);
             EXPECT_EQ(std::u16string(i->pDefaultDataType), u"RAW");
         }},
        {"GetPrinterDriverDirectoryW",
         [](HANDLE, BYTE* b, DWORD n, DWORD* need) {
             return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, n, need);
         },
         [](const BYTE* b) {
             // This call returns a bare string instead of a record, and the folder lacks the
             // version part, \2, that the driver's files have.
             EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(b)),
                       u"C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86");
         }},
        {"EnumFormsW", [&](HANDLE p, BYTE* b, DWORD n, DWORD* need) { return EnumFormsW(p, 1, b, n, need, &count); },
         [&](const BYTE* b) {
             EXPECT_EQ(count, 41u);
             EXPECT_EQ(std::u16string(reinterpret_cast<const FORM_INFO_1W*>(b)[40].pName), u"German Legal Fanfold");
         }},
        {"GetFormW", [](HANDLE p, BYTE* b, DWORD n, DWORD* need) { return GetFormW(p, u"a4", 1, b, n, need); },
         [](const BYTE* b) {
             // Asked for "a4", the call answers with the form's own spelling. The right edge is
             // 210 mm in thousandths of a millimetre, the full width of the sheet.
             auto* f = reinterpret_cast<const FORM_INFO_1W*>(b);
             EXPECT_EQ(std::u16string(f->pName), u"A4");
             EXPECT_EQ(f->ImageableArea.right, 210000);
         }},
        {"EnumPrintProcessorsW",
         [&](HANDLE, BYTE* b, DWORD n, DWORD* need) {
             return EnumPrintProcessorsW(nullptr, nullptr, 1, b, n, need, &count);
         },
         [&](const BYTE* b) {
             EXPECT_EQ(count, 1u);
             EXPECT_EQ(std::u16string(reinterpret_cast<const PRINTPROCESSOR_INFO_1W*>(b)->pName), u"WinPrint");
         }},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD needed = 0;
        EXPECT_FALSE(c.call(h, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        ASSERT_GT(needed, 0u);
        // Two words more than needed / 8 leave at least 9 spare bytes, so buffer[needed] can be
        // read. The 64-bit elements align the records' pointers, and 0xEE marks bytes that were
        // not written.
        std::vector<std::uint64_t> storage(needed / 8 + 2, 0xEEEEEEEEEEEEEEEEull);
        auto* buffer = reinterpret_cast<BYTE*>(storage.data());
        DWORD again = 0;
        EXPECT_FALSE(c.call(h, buffer, needed - 1, &again));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(again, needed);
        // This must be an ASSERT: going on after a failure would follow pointers made of 0xEE
        // bytes.
        ASSERT_TRUE(c.call(h, buffer, needed, &again)) << GetLastError();
        // Nothing is written past the size given.
        EXPECT_EQ(buffer[needed], 0xEE);
        c.check(buffer);
    }
    ClosePrinter(h);
}

TEST_F(Spooler, PrinterDataKeepsTypedValuesInTheSharedStore)
{
    HANDLE h = Open(u"Laser 1");
    DWORD two = 2;
    ASSERT_EQ(SetPrinterDataW(h, u"Forms?", REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), ERROR_SUCCESS);
    DWORD type = 0, needed = 0, got = 0;
    EXPECT_EQ(GetPrinterDataW(h, u"forms?", &type, reinterpret_cast<BYTE*>(&got), 4, &needed), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(got, 2u);
    // The printer handle is the store's own handle, as the description library reads it.
    got = 0;
    EXPECT_EQ(
        quorvel::spooler::printerdata::GetPrinterDataValue(static_cast<quorvel::spooler::printerdata::Printer*>(h),
                                                           u"Forms?", &type, reinterpret_cast<BYTE*>(&got), 4, &needed),
        ERROR_SUCCESS);
    EXPECT_EQ(got, 2u);

    EXPECT_EQ(SetPrinterDataW(h, u"Short", REG_DWORD, reinterpret_cast<BYTE*>(&two), 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetPrinterDataW(h, u"Multi", 7, reinterpret_cast<BYTE*>(&two), 4), ERROR_INVALID_PARAMETER);
    const WCHAR text[] = u"Telmund";
    EXPECT_EQ(SetPrinterDataW(h, u"SPLUserModePrinterDriver", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    BYTE small[4];
    // A buffer too small for the value gets ERROR_MORE_DATA here, not the
    // ERROR_INSUFFICIENT_BUFFER of the record calls, and needed still tells the full 16 bytes,
    // closing zero included.
    EXPECT_EQ(GetPrinterDataW(h, u"SPLUserModePrinterDriver", &type, small, 4, &needed), ERROR_MORE_DATA);
    EXPECT_EQ(needed, sizeof text);
    EXPECT_EQ(GetPrinterDataW(h, u"Missing", &type, small, 4, &needed), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeletePrinterDataW(h, u"Forms?"), ERROR_SUCCESS);
    EXPECT_EQ(GetPrinterDataW(h, u"Forms?", &type, small, 4, &needed), ERROR_FILE_NOT_FOUND);
    ClosePrinter(h);
}

TEST_F(Spooler, FormsListTheBuiltInOnesAndKeepAddedOnes)
{
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    // Asks for the size, then fills a buffer of it. The names are copied into strings because the
    // records point into storage, which is gone when the lambda returns.
    auto forms = [&] {
        DWORD needed = 0, count = 0;
        EnumFormsW(server, 1, nullptr, 0, &needed, &count);
        std::vector<std::uint64_t> storage(needed / 8 + 1);
        EXPECT_TRUE(EnumFormsW(server, 1, reinterpret_cast<BYTE*>(storage.data()), needed, &needed, &count));
        std::vector<std::tuple<std::u16string, DWORD, LONG, LONG>> out;
        auto* f = reinterpret_cast<FORM_INFO_1W*>(storage.data());
        for (DWORD i = 0; i < count; ++i) out.emplace_back(f[i].pName, f[i].Flags, f[i].Size.cx, f[i].Size.cy);
        return out;
    };
    auto list = forms();
    ASSERT_EQ(list.size(), 41u);
    // paper counts from 1, so Letter is at index 0 and Envelope DL, 27, at index 26. Sizes are
    // thousandths of a millimetre: 8.5 inches of 25.4 mm make 215900.
    struct {
        int paper;
        const char16_t* name;
        LONG cx, cy;
    } builtins[] = {
        {1, u"Letter", 215900, 279400}, {5, u"Legal", 215900, 355600},         {9, u"A4", 210000, 297000},
        {11, u"A5", 148000, 210000},    {20, u"Envelope #10", 104775, 241300}, {27, u"Envelope DL", 110000, 220000}};
    for (auto& b : builtins)
        EXPECT_EQ(list[b.paper - 1], std::make_tuple(std::u16string(b.name), DWORD(FORM_BUILTIN), b.cx, b.cy));

    auto add = [&](const char16_t* name, DWORD flags, LONG cx, LONG cy) {
        std::u16string n = name;
        FORM_INFO_1W f{flags, n.data(), {cx, cy}, {0, 0, cx, cy}};
        return AddFormW(server, 1, reinterpret_cast<BYTE*>(&f));
    };
    EXPECT_FALSE(add(u"A4", FORM_PRINTER, 210000, 297000));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_FALSE(add(u"letter", FORM_USER, 1, 1));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_TRUE(add(u"OrganizerJ", FORM_PRINTER, 70000, 128000));
    EXPECT_FALSE(add(u"organizerj", FORM_USER, 70000, 128000));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // Each entry has one thing wrong: a caller may not mark a form built in, 7 is no accepted
    // flag, and a width of 0 is no size.
    for (auto [flags, cx, cy] :
         {std::tuple{DWORD(FORM_BUILTIN), 10, 10}, {DWORD(7), 10, 10}, {DWORD(FORM_USER), 0, 10}})
        EXPECT_FALSE(add(u"Odd", flags, cx, cy));
    list = forms();
    ASSERT_EQ(list.size(), 42u);
    EXPECT_EQ(list[41], std::make_tuple(std::u16string(u"OrganizerJ"), DWORD(FORM_PRINTER), 70000, 128000));

    EXPECT_FALSE(DeleteFormW(server, u"A4"));  // built in
    SetProcessIdentity(Identity::kUser);
    // The form exists and the earlier admin add worked, so the identity is the only reason for
    // these refusals.
    EXPECT_FALSE(DeleteFormW(server, u"OrganizerJ"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(add(u"Mine", FORM_USER, 10, 10));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetProcessIdentity(Identity::kAdmin);
    EXPECT_TRUE(DeleteFormW(server, u"OrganizerJ"));
    EXPECT_FALSE(DeleteFormW(server, u"OrganizerJ"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
    EXPECT_EQ(forms().size(), 41u);
    ClosePrinter(server);
}

TEST_F(Spooler, PrintProcessorsAreCheckedByName)
{
    HANDLE h = Open(u"Laser 1");
    // Reads the printer's current record, swaps in the processor and writes it back, so a refusal
    // can only come from the processor's name. storage and n must live until SetPrinterW returns,
    // as the record points into both.
    auto setProcessor = [&](const char16_t* name) {
        DWORD needed = 0;
        GetPrinterW(h, 2, nullptr, 0, &needed);
        std::vector<std::uint64_t> storage(needed / 8 + 1);
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(storage.data());
        EXPECT_TRUE(GetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), needed, &needed));
        std::u16string n = name;
        info->pPrintProcessor = n.data();
        return SetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), 0);
    };
    EXPECT_FALSE(setProcessor(u"nosuch"));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTPROCESSOR);
    SetProcessIdentity(Identity::kUser);
    // If this refused call recorded anything, the same add as admin below would fail as already
    // installed.
    EXPECT_FALSE(AddPrintProcessorA(nullptr, nullptr, "Saldren.DLL", "saldren"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetProcessIdentity(Identity::kAdmin);
    // Recorded only: the file need not exist.
    EXPECT_TRUE(AddPrintProcessorA(nullptr, nullptr, "Saldren.DLL", "saldren"));
    EXPECT_FALSE(AddPrintProcessorA(nullptr, nullptr, "Saldren.DLL", "SALDREN"));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED);
    EXPECT_TRUE(setProcessor(u"Saldren"));
    DWORD needed = 0, count = 0;
    EnumPrintProcessorsW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<std::uint64_t> storage(needed / 8 + 1);
    ASSERT_TRUE(
        EnumPrintProcessorsW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(storage.data()), needed, &needed, &count));
    // WinPrint is counted too and comes first, so the added processor is at index 1, in the
    // spelling it was added with.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTPROCESSOR_INFO_1W*>(storage.data())[1].pName), u"saldren");
    ClosePrinter(h);
}

TEST_F(Spooler, DefaultDevmodeIsStoredWithItsPrivatePart)
{
    HANDLE h = Open(u"Laser 1");
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<std::uint64_t> storage(needed / 8 + 1);
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(storage.data());
    ASSERT_TRUE(GetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), needed, &needed));
    std::vector<BYTE> dm(sizeof(DEVMODEW) + 8, 0);
    auto* pub = reinterpret_cast<DEVMODEW*>(dm.data());
    pub->dmSize = sizeof(DEVMODEW);
    pub->dmDriverExtra = 8;
    pub->dmSpecVersion = 0x401;
    // The bytes run from A0 to A7, so finding A7 at the end shows that the private part was kept
    // to its last byte.
    for (int i = 0; i < 8; ++i) dm[sizeof(DEVMODEW) + i] = BYTE(0xA0 + i);
    info->pDevMode = pub;
    info->Attributes = PRINTER_ATTRIBUTE_ENABLE_DEVQ;
    ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), 0));
    std::fill(dm.begin(), dm.end(), 0);  // the spooler kept its own copy

    // The stored devmode makes the record larger, so the size is asked for again. assign may move
    // the storage, which is why info is set anew.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    storage.assign(needed / 8 + 1, 0);
    info = reinterpret_cast<PRINTER_INFO_2W*>(storage.data());
    ASSERT_TRUE(GetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), needed, &needed));
    ASSERT_NE(info->pDevMode, nullptr);
    EXPECT_EQ(info->pDevMode->dmDriverExtra, 8);
    EXPECT_EQ(reinterpret_cast<BYTE*>(info->pDevMode)[sizeof(DEVMODEW) + 7], 0xA7);
    EXPECT_EQ(info->Attributes, DWORD(PRINTER_ATTRIBUTE_ENABLE_DEVQ));

    // A devmode whose size is below its public fields is refused.
    pub->dmSize = 10;
    pub->dmDriverExtra = 0;
    // The rest of the record was just read from the printer, so only the devmode can be at fault.
    // Its size of 10 is below the 76 that DevmodeBytes asks for.
    info->pDevMode = pub;
    EXPECT_FALSE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ClosePrinter(h);
}

TEST_F(Spooler, FailCallAtFailsExactlyThatCall)
{
    HANDLE h = Open(u"Laser 1");
    // The third of the four reads fails; the fourth is back to its usual answer because the
    // countdown stops at 0.
    FailCallAt(3);
    DWORD needed = 0, type = 0;
    BYTE b[4];
    std::vector<DWORD> results;
    for (int i = 0; i < 4; ++i) {
        // Clearing the error keeps the code of the round before from passing for this one's.
        SetLastError(0);
        GetPrinterDataW(h, u"Missing", &type, b, 4, &needed);
        results.push_back(GetLastError());
    }
    EXPECT_EQ(results, (std::vector<DWORD>{ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY,
                                           ERROR_FILE_NOT_FOUND}));
    // The count runs across different calls: GetPrinterW uses up the first step and OpenPrinterW
    // fails on the second.
    FailCallAt(2);
    EXPECT_TRUE(GetPrinterW(h, 2, nullptr, 0, &needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    HANDLE other = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"Laser 1", &other, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(other, nullptr);
    // A close is never failed, so a sweep over every call leaks no handle.
    FailCallAt(1);
    EXPECT_TRUE(ClosePrinter(h));
    // ClosePrinter did not use up the count, so it is switched off here; otherwise it would fail a
    // call of a later test.
    FailCallAt(0);
}

TEST_F(Spooler, LibraryIsThePlatformsSpoolerByName)
{
    for (const char* name : {"spoolss.dll", "winspool.drv"}) {
        SCOPED_TRACE(name);
        HMODULE m = LoadLibrary(name);
        ASSERT_NE(m, nullptr) << GetLastError();
        auto revert = reinterpret_cast<HANDLE (*)()>(GetProcAddress(m, "RevertToPrinterSelf"));
        auto impersonate = reinterpret_cast<BOOL (*)(HANDLE)>(GetProcAddress(m, "ImpersonatePrinterClient"));
        ASSERT_NE(revert, nullptr);
        ASSERT_NE(impersonate, nullptr);
        EXPECT_EQ(revert, &RevertToPrinterSelf);  // one copy per process
        HANDLE token = revert();
        EXPECT_NE(token, nullptr);
        EXPECT_TRUE(impersonate(token));
        FreeLibrary(m);
    }
    // The variable is set for the whole process and must go again. EXPECT lets the test run on to
    // unsetenv even when a check fails.
    setenv("QUORVEL_ABSENT_MODULES", "spoolss.dll", 1);
    EXPECT_EQ(LoadLibrary("spoolss.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    unsetenv("QUORVEL_ABSENT_MODULES");
}

TEST_F(Spooler, DamagedStoreFilesAreReportedAndKept)
{
    fs::path forms = root_ / "spool/nt/forms.txt";
    fs::create_directories(forms.parent_path());
    // The damage is in the form's name, where the percent sign is not followed by two hex digits.
    const std::string garbage = "quorvel-spooler forms 1\nform A%ZZ 0 1 1 0 0 1 1\n";
    std::ofstream(forms, std::ios::binary) << garbage;
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumFormsW(server, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), ERROR_BADDB);
    std::u16string name = u"New";
    FORM_INFO_1W f{FORM_USER, name.data(), {10, 10}, {0, 0, 10, 10}};
    // Adding must fail too, since writing a new list would wipe out what is left of the old one.
    // The comparison below shows the file untouched.
    EXPECT_FALSE(AddFormW(server, 1, reinterpret_cast<BYTE*>(&f)));
    EXPECT_EQ(GetLastError(), ERROR_BADDB);
    EXPECT_EQ(Slurp(forms), garbage);
    ClosePrinter(server);

    fs::path printer;
    for (auto& e : fs::directory_iterator(root_ / "spool/nt/printers")) printer = e.path();
    std::string record = Slurp(printer);
    // Half a record must be reported as ERROR_BADDB, not as a printer that does not exist or one
    // with fields left out.
    std::string damaged = record.substr(0, record.size() / 2);
    std::ofstream(printer, std::ios::binary | std::ios::trunc) << damaged;
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"Laser 1", &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BADDB);
    std::string text;
    EXPECT_FALSE(Dump(&text));
    EXPECT_EQ(GetLastError(), ERROR_BADDB);
    EXPECT_EQ(Slurp(printer), damaged);
}

TEST_F(Spooler, NamesStayInsideTheStore)
{
    // A printer name with path characters becomes one file; separators are refused.
    AddPrinter(u"../../up/../x:y*?", u"C:\\WEIRD.PRN");
    std::u16string bad = u"a\\b", port = u"C:\\X", driver = u"Fix";
    PRINTER_INFO_2W info{};
    info.pPrinterName = bad.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    std::u16string same = u"LASER 1";
    info.pPrinterName = same.data();
    EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PRINTER_ALREADY_EXISTS);
    std::size_t printers = 0;
    // No temporary file may be left anywhere under the root. Only two files count as printers,
    // "Laser 1" and the odd name, so the refused adds wrote none.
    for (auto& e : fs::recursive_directory_iterator(root_)) {
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
        if (e.path().parent_path() == root_ / "spool/nt/printers") ++printers;
    }
    EXPECT_EQ(printers, 2u);
    // Followed as a path, ../../up would lead to up from spool/nt and to spool/up from the
    // printers folder; neither may exist.
    EXPECT_FALSE(fs::exists(root_ / "up"));
    EXPECT_FALSE(fs::exists(root_ / "spool/up"));
    HANDLE h = Open(u"../../UP/../X:Y*?");
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);

    // A user may not add printers or drivers.
    SetProcessIdentity(Identity::kUser);
    std::u16string other = u"Other";
    info.pPrinterName = other.data();
    // Port and driver are still filled in and the name is new, so only the identity can refuse
    // this.
    EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Spooler, JobsAreHeldRatherThanLost)
{
    // A printer whose port cannot be written keeps the job, and a copy of its data.
    AddPrinter(u"Stuck", u"C:\\WINDOWS");
    // C:\WINDOWS becomes a directory under the test's root, and a directory cannot be opened for
    // writing, so the port fails.
    fs::create_directories(root_ / "c/windows");
    std::string data = "job bytes";
    DWORD id = 0;
    ASSERT_EQ(SubmitJob(u"stuck", u"doc", {}, data, &id), JobOutcome::kHeld);
    // The new text has the same 9 characters, so only the content printed later, "job bytes", can
    // tell whether the job kept its own copy.
    data.assign("changed!!");
    std::vector<JobInfo> jobs;
    ASSERT_TRUE(ListJobs(u"Stuck", &jobs));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, id);
    EXPECT_EQ(jobs[0].bytes, 9u);
    EXPECT_EQ(jobs[0].status.rfind(u"Error writing to port C:\\WINDOWS", 0), 0u);

    HANDLE h = Open(u"Stuck");
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<std::uint64_t> storage(needed / 8 + 1);
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(storage.data());
    ASSERT_TRUE(GetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), needed, &needed));
    EXPECT_EQ(info->cJobs, 1u);
    std::u16string port = u"C:\\OUT.PRN";
    // port must outlive the later SetPrinterW calls, which send this record again with only the
    // attributes changed.
    info->pPortName = port.data();
    // A printer that holds jobs asks its driver, which cannot be loaded here: the job stays.
    info->Attributes = PRINTER_ATTRIBUTE_ENABLE_DEVQ;
    ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), 0));
    // The port would work now; the job stays held for a new reason, and its status is replaced.
    // 126 is ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(ResumeJob(u"Stuck", id), JobOutcome::kHeld);
    ASSERT_TRUE(ListJobs(u"Stuck", &jobs));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].status, u"The printer's driver could not be loaded (error 126)");
    info->Attributes = 0;
    ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), 0));
    // Without the attribute the driver is not asked, so the held bytes go straight to the new
    // port.
    EXPECT_EQ(ResumeJob(u"Stuck", id), JobOutcome::kPrinted);
    EXPECT_EQ(Slurp(root_ / "c/OUT.PRN"), "job bytes");
    ASSERT_TRUE(ListJobs(u"Stuck", &jobs));
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(ResumeJob(u"Stuck", id), JobOutcome::kFailed);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A devmode whose sizes pass its bytes is refused, not read past.
    std::vector<BYTE> dm(100, 0);
    // Byte 68 is the low byte of dmSize, so the devmode claims 220 bytes while only 100 are there.
    dm[68] = 220;
    EXPECT_EQ(SubmitJob(u"Stuck", u"doc", dm, data, &id), JobOutcome::kFailed);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Deleting the printer takes its held jobs and data along.
    info->Attributes = PRINTER_ATTRIBUTE_ENABLE_DEVQ;
    ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(info), 0));
    ASSERT_EQ(SubmitJob(u"Stuck", u"doc", {}, data, &id), JobOutcome::kHeld);
    // Without this check the later one would pass even if no folder had ever been made.
    ASSERT_TRUE(fs::exists(root_ / "spool/nt/jobs/stuck"));
    EXPECT_TRUE(DeletePrinter(h));
    EXPECT_FALSE(fs::exists(root_ / "spool/nt/jobs/stuck"));
    EXPECT_FALSE(fs::exists(root_ / "spool/nt/printers/stuck.txt"));
    ClosePrinter(h);
    EXPECT_FALSE(ListJobs(u"Stuck", &jobs));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    TakeNotes();
}

// A total equal to the size passes and one byte less does not: 220 + 552 is 772, so 771 gives 0.
// 188 + 112 in 400 bytes gives 300, the devmode's own length. 76 is the smallest public size, 10
// is below it, 2000 is above the limit of 1024, and 60 bytes cannot hold the public fields.
TEST_F(Spooler, DevmodeBytesChecksTheSizesInside)
{
    struct {
        WORD size, extra;
        std::size_t have;
        DWORD expected;
    } cases[] = {{220, 552, 772, 772}, {220, 552, 771, 0}, {188, 112, 400, 300}, {10, 0, 220, 0},
                 {76, 0, 76, 76},      {2000, 0, 4000, 0}, {220, 0, 60, 0}};
    for (auto& c : cases) {
        // At least 72 bytes are made so that both size fields can be written, even in the case
        // where the call is told only 60.
        std::vector<BYTE> b(c.have < 72 ? 72 : c.have, 0);
        std::memcpy(b.data() + 68, &c.size, 2);
        std::memcpy(b.data() + 70, &c.extra, 2);
        EXPECT_EQ(DevmodeBytes(b.data(), c.have), c.expected) << c.size << "+" << c.extra << " in " << c.have;
    }
    EXPECT_EQ(DevmodeBytes(nullptr, 100), 0u);
}

}  // namespace
