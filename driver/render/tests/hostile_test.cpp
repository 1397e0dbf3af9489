// The renderer under gdihost given a description that is no description: missing, empty, a
// folder, a file whose read fails, garbage, one long line, bad UTF-8. The device is refused and
// the message names the file; a description cut in half is the description of what it holds.
#include <quorvel/testing/hostile.h>
#include <quorvel/testing/tempdir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

}  // namespace

TEST(RenderHostile, EachKindOfBadDescription)
{
    TempDir dir("render-hostile");
    const std::string good = ReadFile(std::string(RENDER_TEST_DATA) + "/RPCL.PPD");
    ASSERT_FALSE(good.empty());
    for (const char* command : {"render", "enable"}) {
        for (BadInput kind : kBadInputs) {
            const fs::path rowDir = dir.Path() / command / Name(kind);
            const fs::path ppd = MakeBadInput(kind, rowDir, good);
            const fs::path out = rowDir / "out.prn";
            std::vector<std::string> args = {command, "--driver", KELRAST_PATH, "--printer",
                                             "P",     "--ppd",    ppd.string()};
            if (std::string(command) == "render") args.insert(args.end(), {"--doc", "testpage", "-o", out.string()});
            HostileOptions options;
            options.env["QUORVEL_ROOT"] = (dir.Path() / "root").string();
            const FifoFeed feed(ppd);  // a pipe is read to its end: the garbage's bytes
            const HostileRun run = RunHostile(GDIHOST_PATH, args, options);
            const std::string row = std::string(command) + " " + Name(kind);
            if (kind == BadInput::Cut) {
                EXPECT_EQ(run.exitCode, 0) << row << ": " << run.err << run.out;
                continue;
            }
            const std::string_view cause = ReadCause(kind);
            EXPECT_TRUE(EndedWell(run, ppd.string(), !cause.empty() ? 2 : 1, cause)) << row << "\n" << run.out;
            std::error_code ec;
            EXPECT_FALSE(fs::exists(out, ec)) << row;
        }
    }
}
