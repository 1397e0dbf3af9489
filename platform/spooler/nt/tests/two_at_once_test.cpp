// The NT spooler's store and a printer's data changed by four spoolhost runs
// at once: every change that said it was made is there afterwards, and the
// store lists.
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/testing/two_at_once.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel::testing;

constexpr int kCopies = 4, kRounds = 20;

// A row's setup and change, given the test's folder; the rest is the same for all.
struct Row {
    const char* name;
    std::vector<std::string> change;
    const char* list;
    const char* mark;
};

const Row kRows[] = {
    {"forms", {"add-form", "F{r}X{k}", "1000", "2000"}, "forms", ", F{r}X{k}\n"},
    {"processors", {"add-processor", "R{r}X{k}", "winprint.dll"}, "processors", "\n  R{r}X{k}\n"},
    {"printer_data", {"setdata", "P", "V{r}X{k}", "dword", "7"}, "dump", "\n  data V{r}X{k} "},
    {"printers", {"add-printer", "P{r}X{k}", "Fix", "C:\\P.PRN"}, "dump", "\nprinter P{r}X{k}\n"},
};

class SpoolhostTwoAtOnce : public ::testing::TestWithParam<Row> {
protected:
    TempDir dir_{"quorvel-spoolhost"};
};

TEST_P(SpoolhostTwoAtOnce, KeepsEveryChange)
{
    ASSERT_TRUE(dir_.Valid());
    const Row& r = GetParam();
    WriteFile(dir_ / "kel.ppd", "*PPD-Adobe: \"4.3\"\n");
    TwoAtOnceRow row{r.name,
                     SPOOLHOST,
                     {{"add-driver", "Fix", SPOOLHOST_FIXTURE_DRIVER, (dir_ / "kel.ppd").string()},
                      {"add-printer", "P", "Fix", "C:\\P.PRN"}},
                     r.change,
                     {r.list},
                     r.mark,
                     {{"QUORVEL_ROOT", (dir_ / "root").string()},
                      {"QT_QPA_PLATFORM", "offscreen"},
                      {"FIXTURE_DRIVER_LOG", (dir_ / "calls").string()},
                      {"QUORVEL_SPOOL_IDENTITY", "admin"}}};
    EXPECT_TRUE(KeptEveryChange(RunTwoAtOnce(row, kCopies, kRounds)));
}

INSTANTIATE_TEST_SUITE_P(Stores, SpoolhostTwoAtOnce, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A change whose lock cannot be taken (a folder in the lock file's place) is
// refused, naming the lock file and the cause, and the store stays as it was.
TEST(SpoolhostLock, AChangeWithoutItsLockIsRefusedAndChangesNothing)
{
    namespace fs = std::filesystem;
    TempDir dir("quorvel-spoolhost");
    ASSERT_TRUE(dir.Valid());
    HostileOptions options;
    options.env = {{"QUORVEL_ROOT", (dir / "root").string()},
                   {"QT_QPA_PLATFORM", "offscreen"},
                   {"QUORVEL_SPOOL_IDENTITY", "admin"}};
    ASSERT_EQ(RunHostile(SPOOLHOST, {"add-form", "Kept", "1000", "2000"}, options).exitCode, 0);
    const std::string before = RunHostile(SPOOLHOST, {"forms"}, options).out;
    const fs::path lock = dir / "root/spool/nt/lock";
    fs::remove(lock);
    fs::create_directory(lock);
    const std::vector<std::string> changes[] = {
        {"add-form", "New", "1000", "2000"}, {"delete-form", "Kept"}, {"add-processor", "R", "winprint.dll"}};
    for (const auto& words : changes) {
        SCOPED_TRACE(words[0]);
        EXPECT_TRUE(EndedWell(RunHostile(SPOOLHOST, words, options), lock.string(), std::nullopt, "Is a directory"));
        EXPECT_EQ(RunHostile(SPOOLHOST, {"forms"}, options).out, before);
    }
    EXPECT_EQ(RunHostile(SPOOLHOST, {"processors"}, options).out.find("  R\n"), std::string::npos);
}

}  // namespace
