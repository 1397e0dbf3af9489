// The data files missing beside the program: their messages, an empty table,
// and the current folder searched first. This binary has no data beside it.
#include "quorvel/console/testing/support.h"

#include "quorvel/console/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;

namespace {

TEST(DataFiles, MissingThenInTheCurrentFolder)
{
    ScriptBoxes();
    quorvel::testing::TempDir dir("console-nodata");
    InFolder in(dir);
    ASSERT_TRUE(in.Entered());

    SnmpEngine engine;
    CPrinterSettings ps(engine);
    EXPECT_FALSE(ps.LoadOidDat());
    EXPECT_EQ(std::vector<std::string>{"Cannot open'oid.dat'"}, BoxTexts());
    EXPECT_EQ(0, ps.GetLastItemIndex());
    for (int i = 0; i < kItemTableSize; ++i) EXPECT_EQ(0, ps.GetItem(i).oid.count) << i;
    // Each reader says so on its own.
    quorvel::ui::ClearRecord();
    ps.ReadPageLists();
    ps.ReadExcludedChoices();
    ps.ReadReadOnlyItems();
    EXPECT_EQ(std::vector<std::string>(3, "Can not open 'Resource.dat'."), BoxTexts());
    for (int p = 0; p < kPageCount; ++p) EXPECT_EQ(0, ps.GetPageLength(p)) << p;

    // A copy that is there but cannot be read is named with the cause.
    std::filesystem::create_directories(dir / "oid.dat");
    quorvel::ui::ClearRecord();
    EXPECT_FALSE(ps.LoadOidDat());
    EXPECT_EQ(std::vector<std::string>{"Cannot open'oid.dat'\n" + (dir / "oid.dat").string() + ": Is a directory"},
              BoxTexts());
    std::filesystem::remove(dir / "oid.dat");

    // Copies in the current folder are taken.
    std::ofstream(dir / "oid.dat") << "3,1.3.6.1.4.1.9.3.0,2,3,\r\nRange,Range,\r\n1,9,,\r\n";
    std::ofstream(dir / "Resource.dat") << "0.\r\n3,\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
    quorvel::ui::ClearRecord();
    EXPECT_TRUE(ps.LoadOidDat());
    EXPECT_EQ(3, ps.GetLastItemIndex());
    EXPECT_EQ(9, ps.GetItem(3).maximum);
    ps.ReadPageLists();
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(1, ps.GetPageLength(0));
    EXPECT_EQ(3, ps.GetPageItem(0, 0));
}

}  // namespace
