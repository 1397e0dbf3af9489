/*
 * Exercises the printer data store through its public calls, against real files in a temporary
 * root made afresh for each test. The fixture holds one open printer; tests set values through it
 * and read them back, and some open further handles to show that state lives in the file and not
 * in the handle. Two tests also look on disk themselves: one counts and damages the stored files,
 * the other compares the file's exact text while saves are made to fail.
 */
#include <quorvel/spooler/printerdata/printerdata.h>

#include "quorvel/testing/saves.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace quorvel::spooler::printerdata;
namespace fs = std::filesystem;

// Each test gets its own root folder and a handle on "Laser 1", both gone again in TearDown.
class PrinterDataStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep runs and tests that go on at the same time out
        // of each other's folders.
        root_ = fs::temp_directory_path() / ("pd_test_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a folder under the same name, and its values would
        // spoil the checks for missing ones.
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
        // The handle builds its folder path once, at open, so the root has to be set before this;
        // changing it later would not move the handle.
        printer_ = OpenPrinterData(u"Laser 1");
    }
    void TearDown() override
    {
        ClosePrinterData(printer_);
        fs::remove_all(root_);
    }
    fs::path root_;
    Printer* printer_ = nullptr;
};

TEST_F(PrinterDataStore, TypedValuesRoundTripAndSizeQuery)
{
    DWORD mem = 4096;
    ASSERT_EQ(SetPrinterDataValue(printer_, u"FreeMem", kTypeDword, reinterpret_cast<BYTE*>(&mem), 4), ERROR_SUCCESS);
    const BYTE blob[5] = {1, 2, 0, 4, 5};
    // The blob has a zero byte in the middle: data goes by its given size, not up to a terminator.
    ASSERT_EQ(SetPrinterDataValue(printer_, u"PrinterData", kTypeBinary, blob, 5), ERROR_SUCCESS);
    const char16_t text[] = u"Letter";
    // sizeof counts the closing NUL, so 14 bytes are stored (7 units of 2); that NUL is part of
    // the value and comes back with it.
    ASSERT_EQ(SetPrinterDataValue(printer_, u"Form", kTypeSz, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);

    DWORD type = 0, needed = 0, got = 0;
    // Value names match without regard to ASCII case, so "freemem" finds "FreeMem".
    EXPECT_EQ(GetPrinterDataValue(printer_, u"freemem", &type, reinterpret_cast<BYTE*>(&got), 4, &needed),
              ERROR_SUCCESS);
    EXPECT_EQ(type, kTypeDword);
    EXPECT_EQ(got, 4096u);

    // Size query: too small a buffer gives the needed size and copies nothing.
    BYTE small[2] = {9, 9};
    EXPECT_EQ(GetPrinterDataValue(printer_, u"PrinterData", &type, small, 2, &needed), ERROR_MORE_DATA);
    EXPECT_EQ(needed, 5u);
    EXPECT_EQ(small[0], 9);
    // A null buffer of size 0 is the pure size query; type may be null as well.
    EXPECT_EQ(GetPrinterDataValue(printer_, u"PrinterData", nullptr, nullptr, 0, &needed), ERROR_MORE_DATA);
    BYTE big[8] = {};
    EXPECT_EQ(GetPrinterDataValue(printer_, u"PrinterData", &type, big, 8, &needed), ERROR_SUCCESS);
    EXPECT_EQ(type, kTypeBinary);
    EXPECT_EQ(std::memcmp(big, blob, 5), 0);

    char16_t back[16] = {};
    EXPECT_EQ(GetPrinterDataValue(printer_, u"FORM", &type, reinterpret_cast<BYTE*>(back), sizeof back, &needed),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(back), u"Letter");

    // Missing values are an error, not an empty success.
    EXPECT_EQ(GetPrinterDataValue(printer_, u"Nothing", &type, big, 8, &needed), ERROR_FILE_NOT_FOUND);

    // Replace, delete; another handle on the same printer sees the file.
    mem = 64;
    // A name that differs only in case replaces the value in its slot, so the deletion below
    // leaves no second copy behind.
    ASSERT_EQ(SetPrinterDataValue(printer_, u"FREEMEM", kTypeDword, reinterpret_cast<BYTE*>(&mem), 4), ERROR_SUCCESS);
    Printer* other = OpenPrinterData(u"Laser 1");
    // Handles keep no values: each read loads the file again, so this one sees 64 at once.
    EXPECT_EQ(GetPrinterDataValue(other, u"FreeMem", &type, reinterpret_cast<BYTE*>(&got), 4, &needed), ERROR_SUCCESS);
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(DeletePrinterDataValue(other, u"FreeMem"), ERROR_SUCCESS);
    EXPECT_EQ(DeletePrinterDataValue(other, u"FreeMem"), ERROR_FILE_NOT_FOUND);
    ClosePrinterData(other);
    EXPECT_EQ(GetPrinterDataValue(printer_, u"FreeMem", &type, reinterpret_cast<BYTE*>(&got), 4, &needed),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(PrinterDataStore, BadInputsAndNamesStayInsideTheRoot)
{
    DWORD v = 1;
    // A kTypeDword value must be exactly 4 bytes. The call is refused before any folder is made,
    // which the file count below relies on.
    EXPECT_EQ(SetPrinterDataValue(printer_, u"X", kTypeDword, reinterpret_cast<BYTE*>(&v), 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenPrinterData(u""), nullptr);
    // Nothing has been written yet: a missing file reads as an empty store, so the value is not
    // found rather than the store damaged.
    EXPECT_EQ(GetPrinterDataValue(printer_, u"X", nullptr, nullptr, 0, nullptr), ERROR_FILE_NOT_FOUND);

    // The dots, slashes, backslashes and line break are each escaped as % and two hex digits, so
    // the whole name becomes one folder name.
    Printer* sneaky = OpenPrinterData(u"../../\\\\srv\\p\nq");
    ASSERT_EQ(SetPrinterDataValue(sneaky, u"a/b\nc", kTypeDword, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    DWORD got = 0;
    // Only letters fold in case; the slash and the line break must match exactly after being
    // unescaped.
    EXPECT_EQ(GetPrinterDataValue(sneaky, u"A/B\nC", nullptr, reinterpret_cast<BYTE*>(&got), 4, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(got, 1u);
    ClosePrinterData(sneaky);
    size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(root_)) {
        EXPECT_EQ(e.path().string().rfind(root_.string(), 0), 0u);
        // A leftover temporary file would mean that a save did not clean up after itself.
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
        // The platform's locks (the save's and the store's) live in the machine's state folder.
        if (e.path().string().rfind((root_ / ".quorvel").string(), 0) == 0) continue;
        files += e.is_regular_file();
    }
    EXPECT_EQ(files, 1u);  // the data file

    // A damaged data file is reported, and a write does not replace it silently.
    fs::path data;
    for (auto& e : fs::recursive_directory_iterator(root_))
        if (e.path().filename() == "printerdata.txt") data = e.path();
    // "ZZ" has an even length but is not hex, so it is the byte check that turns the line down and
    // with it the whole load.
    std::ofstream(data) << "4 Name ZZ\n";
    sneaky = OpenPrinterData(u"../../\\\\srv\\p\nq");
    EXPECT_EQ(GetPrinterDataValue(sneaky, u"Name", nullptr, reinterpret_cast<BYTE*>(&got), 4, nullptr), ERROR_BADDB);
    // A set loads the old values before it saves, so the failed load stops it before the file is
    // touched.
    EXPECT_EQ(SetPrinterDataValue(sneaky, u"Name", kTypeDword, reinterpret_cast<BYTE*>(&v), 4), ERROR_BADDB);
    ClosePrinterData(sneaky);
}

TEST_F(PrinterDataStore, ListsAllValuesAndDeletesTheWholeStore)
{
    std::vector<Value> values;
    EXPECT_EQ(ListPrinterDataValues(printer_, &values), ERROR_SUCCESS);
    EXPECT_TRUE(values.empty());
    DWORD v = 7;
    const BYTE blob[2] = {0xAB, 0};
    ASSERT_EQ(SetPrinterDataValue(printer_, u"Forms?", kTypeDword, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    ASSERT_EQ(SetPrinterDataValue(printer_, u"Blob", kTypeBinary, blob, 2), ERROR_SUCCESS);
    ASSERT_EQ(ListPrinterDataValues(printer_, &values), ERROR_SUCCESS);
    // New values go to the end and the list follows the file, so the order is the order of first
    // setting.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, u"Forms?");
    EXPECT_EQ(values[0].type, kTypeDword);
    EXPECT_EQ(values[1].data, (std::vector<BYTE>{0xAB, 0}));

    Printer* other = OpenPrinterData(u"Laser 2");
    ASSERT_EQ(SetPrinterDataValue(other, u"Keep", kTypeDword, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    EXPECT_EQ(DeletePrinterDataStore(printer_), ERROR_SUCCESS);
    EXPECT_EQ(GetPrinterDataValue(printer_, u"Forms?", nullptr, nullptr, 0, nullptr), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(ListPrinterDataValues(printer_, &values), ERROR_SUCCESS);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(DeletePrinterDataStore(printer_), ERROR_SUCCESS);  // nothing left is no error
    // ERROR_MORE_DATA is the proof that "Keep" survived: the value was found, with 4 bytes against
    // a buffer of 0.
    EXPECT_EQ(GetPrinterDataValue(other, u"Keep", nullptr, nullptr, 0, nullptr), ERROR_MORE_DATA);
    ClosePrinterData(other);
}

TEST_F(PrinterDataStore, ChangesAreSavedWholeOrNotAtAll)
{
    DWORD mem = 4096;
    ASSERT_EQ(SetPrinterDataValue(printer_, u"FreeMem", kTypeDword, reinterpret_cast<BYTE*>(&mem), 4), ERROR_SUCCESS);
    fs::path file;
    for (const auto& e : fs::recursive_directory_iterator(root_))
        if (e.path().filename() == "printerdata.txt") file = e.path();
    ASSERT_FALSE(file.empty());
    // The text before the change, which must still be there after any save that fails.
    const std::string old = quorvel::testing::Contents(file);
    DWORD more = 8192;
    // The new text follows from 8192 = 0x2000: its bytes in memory, low byte first, are 00 20 00
    // 00, hence "00200000" after the type and the name.
    quorvel::testing::ExpectSaveWholeUnderFaults(
        [&] {
            return SetPrinterDataValue(printer_, u"FreeMem", kTypeDword, reinterpret_cast<BYTE*>(&more), 4) ==
                   ERROR_SUCCESS;
        },
        file, old, "4 FreeMem 00200000\n");
}
