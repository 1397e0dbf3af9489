// prndecode fed what hostile input feeds it: each command's FILE missing, empty, a folder, a
// file whose read fails, garbage, cut, one long line and bad UTF-8; its outputs in a read-only
// folder, onto a folder, under the file-size limit, its listing to a full disk; wrong
// arguments; and a job of a few bytes whose page would be a picture of hundreds of megabytes.
#include "stream_builder.h"

#include <quorvel/testing/hostile.h>
#include <quorvel/testing/tempdir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;
using prntest::Esc;
using prntest::kUel;

const std::string kDecoder = std::getenv("PRNDECODE") ? std::getenv("PRNDECODE") : "prndecode";

// A job for every command: a page of raster at 150 dpi (a PBM of 260 KB), an HP-GL/2
// segment of some kilobytes and, from the corpus, a TrueType soft font of 27 KB.
std::string GoodJob()
{
    std::string body = Esc("E") + Esc("&l2A") + Esc("*t150R") + Esc("*p300x300Y") + Esc("*r1A");
    for (int r = 0; r < 8; ++r) body += prntest::Transfer(std::string(16, '\x5A'));
    body += Esc("*rB") + Esc("%0B") + "IN;SP1;PU0,0;PD";
    for (int i = 0; i < 600; ++i) body += std::to_string(i * 7 % 4000) + "," + std::to_string(i * 13 % 4000) + ",";
    body += "0,0;" + Esc("%0A") + "\f";
    return prntest::PclJob(body);
}

std::string FontJob()
{
    // The corpus file's first byte picks the fuzz target's state; the rest is a job.
    return prntest::ReadFile(std::string(PRNSTREAM_CORPUS) + "/draw-soutline").substr(1);
}

// One command and the output words it needs, under a folder of the row's own.
struct Command {
    const char* name;
    std::vector<std::string> (*output)(const fs::path& dir);
};

const Command kCommands[] = {
    {"list", [](const fs::path&) { return std::vector<std::string>{}; }},
    {"check", [](const fs::path&) { return std::vector<std::string>{}; }},
    {"pages",
     [](const fs::path& d) {
         return std::vector<std::string>{"-o", (d / "page%d.pbm").string()};
     }},
    {"hpgl",
     [](const fs::path& d) {
         return std::vector<std::string>{"-o", (d / "seg%d.hgl").string()};
     }},
    {"fonts",
     [](const fs::path& d) {
         return std::vector<std::string>{"-o", (d / "fonts").string()};
     }},
};

HostileRun Decode(const std::string& command, const fs::path& file, const std::vector<std::string>& more,
                  const HostileOptions& options = {})
{
    std::vector<std::string> args = {command, file.string()};
    args.insert(args.end(), more.begin(), more.end());
    return RunHostile(kDecoder, args, options);
}

}  // namespace

// A file that cannot be read is an error naming it and the cause; any bytes read are a stream,
// which every command decodes: `check` says its first fault (exit 1), the others give what
// they found and `list` ends with the faults, as they do for any damaged job.
TEST(PrndecodeHostile, EachKindOfBadFile)
{
    TempDir dir("prndecode-hostile");
    const std::string good = GoodJob();
    for (const Command& c : kCommands) {
        for (BadInput kind : kBadInputs) {
            const fs::path rowDir = dir.Path() / c.name / Name(kind);
            const fs::path file = MakeBadInput(kind, rowDir, good);
            const FifoFeed feed(file);  // a pipe is read to its end: the garbage's bytes
            const HostileRun run = Decode(c.name, file, c.output(rowDir));
            const std::string row = std::string(c.name) + " " + Name(kind);
            if (const std::string_view cause = ReadCause(kind); !cause.empty()) {
                EXPECT_TRUE(EndedWell(run, file.string(), 2, cause)) << row;
                continue;
            }
            ASSERT_TRUE(run.started && !run.hung && !run.signalled) << row << ": " << run.err;
            if (std::string(c.name) == "check") {
                EXPECT_EQ(run.exitCode, 1) << row;
                EXPECT_NE(run.out.find("offset "), std::string::npos) << row << ": " << run.out;
            } else {
                EXPECT_EQ(run.exitCode, 0) << row << ": " << run.err;
            }
            if (std::string(c.name) == "list") {
                EXPECT_NE(run.out.find("fault offset "), std::string::npos) << row;
            }
        }
    }
}

// Outputs that cannot be written fail the run, name the file and the cause, and keep what
// stood there: no old page replaced by a cut one, no temporary left beside it.
TEST(PrndecodeHostile, EachKindOfBadOutput)
{
    TempDir dir("prndecode-hostile");
    const fs::path job = dir / "job.prn";
    const fs::path fontJob = dir / "font.prn";
    prntest::WriteFile(job, GoodJob());
    prntest::WriteFile(fontJob, FontJob());
    const std::string old(2048, 'o');
    struct Pattern {
        const char* command;
        const char* first;    // the file of the first page or segment
        const char* pattern;  // -o for it
    };
    for (const Pattern& p : {Pattern{"pages", "page1.pbm", "page%d.pbm"}, Pattern{"hpgl", "seg1.hgl", "seg%d.hgl"}}) {
        // A pattern names a file a page: /dev/full has no place for the number.
        for (BadOutput kind : {BadOutput::ReadOnlyFolder, BadOutput::Folder, BadOutput::SizeLimit}) {
            const std::string row = std::string(p.command) + " " + Name(kind);
            OutputPlace place = MakeBadOutput(kind, dir.Path() / p.command / Name(kind), p.first, old);
            HostileOptions options;
            options.fileSizeLimit = place.sizeLimit;
            const fs::path pattern = place.path.parent_path() / p.pattern;
            const HostileRun run = Decode(p.command, job, {"-o", pattern.string()}, options);
            EXPECT_TRUE(EndedWell(run, place.path.string(), 2)) << row;
            EXPECT_TRUE(Kept(place)) << row;
        }
    }
    // fonts -o DIR: a folder that cannot be made, a file in its place, a font over the limit.
    {
        OutputPlace place = MakeBadOutput(BadOutput::ReadOnlyFolder, dir.Path() / "fonts-ro", "kept", old);
        const fs::path fonts = place.path.parent_path() / "fonts";
        EXPECT_TRUE(
            EndedWell(Decode("fonts", fontJob, {"-o", fonts.string()}), fonts.string(), 2, "Permission denied"));
        EXPECT_TRUE(Kept(place));
    }
    {
        const fs::path file = dir / "fonts-file";
        prntest::WriteFile(file, old);
        EXPECT_TRUE(EndedWell(Decode("fonts", fontJob, {"-o", file.string()}), file.string(), 2, "Not a directory"));
        EXPECT_EQ(prntest::ReadFile(file), old);
    }
    {
        HostileOptions options;
        options.fileSizeLimit = 1024;
        const fs::path fonts = dir / "fonts-limited";
        const HostileRun run = Decode("fonts", fontJob, {"-o", fonts.string()}, options);
        EXPECT_TRUE(EndedWell(run, (fonts / "font16385.ttf").string(), 2, "File too large"));
        EXPECT_FALSE(fs::exists(fonts / "font16385.ttf"));
    }
    // A listing that cannot be written is a failure, whatever the command.
    for (const Command& c : kCommands) {
        // The font job: every command has something to say of it.
        std::vector<std::string> args = {c.name, fontJob.string()};
        for (const std::string& w : c.output(dir.Path() / "stdout" / c.name)) args.push_back(w);
        fs::create_directories(dir.Path() / "stdout" / c.name);
        HostileOptions options;
        options.fullOutput = true;
        const HostileRun run = RunHostile(kDecoder, args, options);
        EXPECT_TRUE(EndedWell(run, "standard output", std::nullopt, "No space left on device")) << c.name;
    }
}

TEST(PrndecodeHostile, WrongArguments)
{
    TempDir dir("prndecode-hostile");
    const fs::path job = dir / "job.prn";
    prntest::WriteFile(job, GoodJob());
    struct Case {
        std::vector<std::string> args;
        const char* named;  // what the message must name
    };
    const Case cases[] = {
        {{}, "a command and a file"},
        {{"list"}, "a command and a file"},
        {{"show", job.string()}, "unknown command show"},
        {{"list", job.string(), "--bogus"}, "unknown option --bogus"},
        {{"list", job.string(), "--resolution"}, "--resolution needs"},
        {{"list", job.string(), "--resolution", "0"}, "--resolution needs"},
        {{"pages", job.string()}, "pages needs -o"},
        {{"pages", job.string(), "-o", (dir / "p.pbm").string()}, "exactly one %d"},
        {{"pages", job.string(), "-o", (dir / "p%d-%d.pbm").string()}, "exactly one %d"},
        {{"pages", job.string(), "-o", (dir / "p%d.pbm").string(), "--page", "0x10"}, "--page needs"},
        {{"pages", job.string(), "-o", (dir / "p%d.pbm").string(), "--page", "65535x65535"}, "--page needs"},
        {{"list", job.string(), "--seed", "xyz"}, "--seed needs"},
        // A byte is two hexadecimal digits: a sign or a blank makes none.
        {{"list", job.string(), "--seed", "-1"}, "--seed needs"},
        {{"list", job.string(), "--seed", "00+1"}, "--seed needs"},
        {{"list", job.string(), "--seed", " 1"}, "--seed needs"},
    };
    for (const Case& c : cases) {
        const HostileRun run = RunHostile(kDecoder, c.args);
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        EXPECT_TRUE(EndedWell(run, c.named, 2)) << line;
    }
    EXPECT_FALSE(fs::exists(dir / "p1.pbm"));
}

// A custom paper of 100 by 100 inches at 1200 dpi: the page is cut to what the decoder draws,
// `check` names the fault, `pages` writes no picture above the bound and says why.
TEST(PrndecodeHostile, APageLargerThanTheDecoderDraws)
{
    TempDir dir("prndecode-hostile");
    const fs::path job = dir / "big.prn";
    const std::string bytes = kUel + "@PJL SET RAS1200MODE=TRUE\n@PJL ENTER LANGUAGE=PCL\n" + Esc("E") + "7200 7200" +
                              Esc("&l101A") + "\f" + kUel;
    prntest::WriteFile(job, bytes);
    ASSERT_LT(bytes.size(), 90u);
    const HostileRun check = Decode("check", job, {});
    EXPECT_EQ(check.exitCode, 1) << check.out;
    EXPECT_NE(check.out.find("larger than"), std::string::npos) << check.out;
    const HostileRun pages = Decode("pages", job, {"-o", (dir / "page%d.pbm").string()});
    EXPECT_TRUE(EndedWell(pages, job.string(), 1, "larger than")) << pages.out;
    std::error_code ec;
    const auto size = fs::file_size(dir / "page1.pbm", ec);
    EXPECT_LE(size, (std::uintmax_t{64} << 20) + 32) << ec.message();
}
