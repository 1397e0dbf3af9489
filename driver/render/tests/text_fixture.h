// Helpers of the text-output tests: the fonts (font_fixture.h), listings split
// into commands and text runs, and jobs of one page script through gdihost.
#pragma once

#include "font_fixture.h"
#include "render_fixture.h"

#include <regex>

namespace text_test {

using namespace render_test;

inline const std::string kDevfonts = DEVFONTS_PATH;

// One command of a listing: its text after the offset and language.
struct Command {
    std::string language, text;
};
// Lines that do not start with an offset and a language are skipped, so indexes into the result
// are not line numbers of the listing.
inline std::vector<Command> Commands(const std::string& listing)
{
    std::vector<Command> out;
    const std::regex line("^\\s*[0-9]+\\s+(\\S+)\\s+(.*)$");
    for (const std::string& l : Lines(listing)) {
        std::smatch m;
        if (std::regex_search(l, m, line)) out.push_back({m[1], m[2]});
    }
    return out;
}

// The text runs of a listing: their bytes and where they stand.
struct TextRun {
    std::string text, at;
};
inline std::vector<TextRun> Runs(const std::string& listing)
{
    std::vector<TextRun> out;
    // The greedy match runs to the last quote before "codes", so a text may itself contain quotes.
    // Bytes stay in the listing's escaped form, such as \xf6.
    const std::regex run("text \"(.*)\" codes [0-9a-f ]+ at (\\S+)$");
    for (const Command& c : Commands(listing)) {
        std::smatch m;
        if (std::regex_search(c.text, m, run)) out.push_back({m[1], m[2]});
    }
    return out;
}

struct Job {
    Ran ran;
    std::string listing, log;
    int engineTexts = 0;
};

class TextJob : public ::testing::Test {
protected:
    // Each call writes the same file in the folder, so a call with other caps also changes what an
    // earlier returned path holds.
    std::string Rfont(long caps = -1) { return folder.Description("RFONT.PPD", caps); }

    std::string Devmode(const std::string& description, std::vector<std::string> edits, const std::string& name)
    {
        return folder.Devmode(description, edits, name);
    }
    DWORD DefaultFlags(const std::string& description)
    {
        const std::string dm = ReadText(folder.DefaultDevmode(description));
        // The little-endian word at 68 is dmSize, where the driver's private part begins; the
        // flags stand 8 bytes into it. A dmSize of 220 puts them at 228.
        const size_t priv = size_t(BYTE(dm[68]) | BYTE(dm[69]) << 8) + 8;
        DWORD v = 0;
        std::memcpy(&v, dm.data() + priv, 4);
        return v;
    }

    // A job of one page script through gdihost, listed by prndecode.
    Job Render(const std::string& description, const std::string& script, std::vector<std::string> more = {},
               const std::string& devmode = "")
    {
        // Numbered files keep the output of earlier jobs in the same test.
        const int n = ++jobs_;
        const std::string page = folder / ("doc" + std::to_string(n) + ".page");
        WriteText(page, script);
        const std::string out = folder / ("out" + std::to_string(n) + ".prn"),
                          log = folder / ("log" + std::to_string(n) + ".json");
        std::vector<std::string> args = {kGdiHost,    "render", "--driver", kDriver, "--printer", "P",     "--ppd",
                                         description, "--doc",  page,       "-o",    out,         "--log", log};
        if (!devmode.empty()) args.insert(args.end(), {"--devmode", devmode});
        args.insert(args.end(), more.begin(), more.end());
        Job j;
        j.ran = folder.Run(args);
        // Read whether or not the run succeeded, so callers check ran.code before they trust the
        // listing or the counts.
        j.log = ReadText(log);
        // Counts the engine's own text calls in the log; 0 means that the driver handled every
        // string itself.
        j.engineTexts = int(CountOf(j.log, "\"fn\":\"EngTextOut\""));
        const Ran list = folder.Run({kPrnDecode, "list", out});
        j.listing = list.out;
        // Check() and LastOutput() refer to the latest job, so call them before rendering another.
        last_ = out;
        return j;
    }
    Ran Check(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {kPrnDecode, "check", last_};
        args.insert(args.end(), more.begin(), more.end());
        return folder.Run(args);
    }
    std::string LastOutput() const { return last_; }

    Folder folder;

private:
    int jobs_ = 0;
    std::string last_;
};

}  // namespace text_test
