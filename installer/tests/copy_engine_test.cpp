// The copy engine over real disk folders: sibling disks, compressed files
// from mscompress, disk prompts, fonts, newer installed files and stops.
#include "copy_engine.h"
#include "fixture.h"

#include "quorvel/core/lz.h"
#include "quorvel/core/process.h"
#include "quorvel/core/registry.h"
#include "quorvel/ui/codes.h"

using namespace quorvel::installer;

namespace {

// Stands in for the receiver of phase messages. It keeps them in order, so a test can tell a stop
// that posts kPhaseFinish from one that just returns false.
struct Phases : PhaseSink {
    std::vector<UINT> posted;
    void PostPhaseMessage(UINT m) override { posted.push_back(m); }
};

// Answers the engine's dialogs from scripted lists and counts the calls. Queued answers are taken
// from the front, one per call. The counters are not reset by SetUp, so a test that runs it twice
// sees the totals of both runs.
struct Dialogs : DialogHost {
    std::vector<std::string> selectAnswers;  // "" cancels
    std::vector<std::string> asked;          // promptPath handed to SelectDrive
    std::vector<int> confirmAnswers;
    int confirms = 0;
    int verCheckAnswer = 1;
    std::vector<std::string> shown;
    // Starting at -1 keeps a range that was never set apart from a range of 0.
    int range = -1, steps = 0;
    bool SelectDrive(std::string& path) override
    {
        asked.push_back(path);
        // An empty list cancels just like an "" entry, so a test that expects no prompt needs no
        // setup. The "" entry is not removed, so later prompts are cancelled too, and path stays
        // unchanged.
        if (selectAnswers.empty() || selectAnswers.front().empty()) return false;
        path = selectAnswers.front();
        selectAnswers.erase(selectAnswers.begin());
        return true;
    }
    int ConfirmReplace(const std::string&, int) override
    {
        ++confirms;
        // With no answer left the reply is IDOK, so a question too many does not fail by itself.
        // Tests that care about the number of questions must check confirms.
        if (confirmAnswers.empty()) return quorvel::ui::IDOK;
        int a = confirmAnswers.front();
        confirmAnswers.erase(confirmAnswers.begin());
        return a;
    }
    int VerCheck(int) override { return verCheckAnswer; }
    void SetProgressRange(int n) override { range = n; }
    void StepProgress() override { ++steps; }
    void ShowCopyFile(const std::string& name) override { shown.push_back(name); }
};

// Builds repeatable content from 23 consecutive character codes starting at seed. The i / 13 term
// keeps it from simply repeating every 23 bytes: at i = 23 the offset is (161 + 1) % 23 = 1, where
// i * 7 alone would give 0 again.
std::string Text(size_t n, char seed)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(seed + (i * 7 + i / 13) % 23));
    return s;
}

class InstallerCopy : public InstallerRoot {
protected:
    void SetUp() override
    {
        // The base set-up must run first because the lines below write through in_. Some tests
        // call SetUp again halfway to get fresh disks; phases_ and dialogs_ are members of this
        // class and keep what they recorded.
        InstallerRoot::SetUp();
        in_->phases = &phases_;
        in_->dialogs = &dialogs_;
        UseScript("[DISK1]\r\n\"Disk 1\",DISK1.TAG\r\n[DISK2]\r\n\"Disk 2\",DISK2.TAG\r\n");
        Write("d/QUORVEL/DISK1/DISK1.TAG", "");
        Write("d/QUORVEL/DISK1/A.DRV", a_);
        Write("d/QUORVEL/DISK1/B.DLL", b_);
        Disk2("d/QUORVEL/DISK2");
    }
    // Fills a folder as disk 2 with compressed files only. It is void because ASSERT_EQ needs
    // that, and a failed ASSERT leaves this function, not its caller.
    void Disk2(const std::string& folder)
    {
        Write(folder + "/DISK2.TAG", "");
        Write(folder + "/C.HLP", c_);
        Write(folder + "/D.DRV", d_);
        ASSERT_EQ(Run({"/usr/bin/mscompress", Host(folder + "/C.HLP").string(), Host(folder + "/D.DRV").string()}), 0);
        // The plain files must go, or a copy could succeed without expanding anything. mscompress
        // appends an underscore (C.HLP_), and the renames give the 8.3 form C.HL_ in which the
        // last letter is replaced.
        fs::remove(Host(folder + "/C.HLP"));
        fs::remove(Host(folder + "/D.DRV"));
        fs::rename(Host(folder + "/C.HLP_"), Host(folder + "/C.HL_"));
        fs::rename(Host(folder + "/D.DRV_"), Host(folder + "/D.DR_"));
    }
    int Run(const std::vector<std::string>& args)
    {
        auto p = quorvel::process::Start(args[0], {args.begin() + 1, args.end()});
        // A program that does not start, or whose wait yields no exit code, gives -1, so the
        // callers' comparison with 0 fails instead of passing unnoticed.
        return p.started() ? p.Wait().value_or(-1) : -1;
    }
    // Fills the file table from short texts: the first character is the kind, the second the disk
    // digit, and the name starts after the colon. "12:C.HLP" is kind 1, disk 2, C.HLP. The second
    // string is the target name, left empty when the file keeps its own.
    void Table(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        int i = 0;
        for (const auto& [text, target] : entries) {
            auto& e = in_->files[static_cast<size_t>(i++)];
            e.Set(text[0], false, text[1], text.substr(3));
            // Stores the kind byte once more as given, so that a value with the top bit set, such
            // as 0xB1, stands in the entry unchanged whatever Set made of it.
            e.text[0] = text[0];
            e.targetName = target;
        }
        in_->fileCount = i;
        // Clears the rest of the table, so a shorter table leaves no entries of a longer one
        // behind it.
        for (; i < kFileEntries; ++i) in_->files[static_cast<size_t>(i)] = FileTableEntry{};
    }
    // Reads a key of the [Install] section in the private INI, where the engine records installed
    // files. A missing key gives an empty string, which the tests use to show that nothing was
    // recorded.
    std::string Private(const std::string& key)
    {
        char buf[260] = {};
        GetPrivateProfileString("Install", key.c_str(), "", buf, sizeof buf, "C:\\WINDOWS\\QUENSY.INI");
        return buf;
    }
    std::string System(const std::string& name) { return Slurp(Host("c/windows/system/" + name)); }

    Phases phases_;
    Dialogs dialogs_;
    // The sizes differ on purpose for the copy paths: c_ is larger than 64 KB and goes through
    // compression, as does d_, while a_ and b_ are copied plain.
    std::string a_ = Text(3000, 'a'), b_ = Text(500, 'k'), c_ = Text(70000, 'A'), d_ = Text(9000, '0');
};

// Covers both ways to name a compressed file. C.HLP is listed under its plain name though the disk
// holds C.HL_, while D.DR_ is listed as it is on the disk and needs a target name. The 01 row has
// kind 0 and must be passed over.
const std::vector<std::pair<std::string, std::string>> kTwoDisks = {
    {"11:A.DRV", ""}, {"11:B.DLL", ""}, {"01:A.DRV", ""}, {"12:C.HLP", ""}, {"62:D.DR_", "D.DRV"}};

TEST_F(InstallerCopy, SiblingDisksWithoutAPrompt)
{
    Table(kTwoDisks);
    ASSERT_TRUE(CopyFileTable(*in_, CopyProgressCallback(*in_)));
    EXPECT_EQ(System("A.DRV"), a_);
    EXPECT_EQ(System("B.DLL"), b_);
    EXPECT_EQ(System("C.HLP"), c_);
    EXPECT_EQ(System("D.DRV"), d_);
    // msexpand agrees with what was installed.
    fs::create_directories(Host("peer"));
    fs::copy_file(Host("d/QUORVEL/DISK2/C.HL_"), Host("peer/C.HLP_"));
    ASSERT_EQ(Run({"/usr/bin/msexpand", Host("peer/C.HLP_").string()}), 0);
    EXPECT_EQ(Slurp(Host("peer/C.HLP")), System("C.HLP"));

    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_TRUE(dialogs_.asked.empty());
    EXPECT_TRUE(phases_.posted.empty());
    EXPECT_EQ(Field(in_->state.sourceDir), "D:\\QUORVEL\\DISK2");
    EXPECT_EQ(Field(in_->state.driverDir), "D:\\QUORVEL\\DISK2");
    // The key is File, two digits for the pass and two for the entry's place in the table. Disk 1
    // is pass 01 and disk 2 pass 02, and the place keeps counting across disks: C.HLP, at index 3,
    // becomes File0203.
    EXPECT_EQ(Private("File0100"), "C:\\WINDOWS\\SYSTEM\\A.DRV");
    EXPECT_EQ(Private("File0101"), "C:\\WINDOWS\\SYSTEM\\B.DLL");
    EXPECT_EQ(Private("File0102"), "");  // kind 0: not copied
    EXPECT_EQ(Private("File0203"), "C:\\WINDOWS\\SYSTEM\\C.HLP");
    EXPECT_EQ(Private("File0204"), "C:\\WINDOWS\\SYSTEM\\D.DRV");
    // Five entries less the one of kind 0 leave four, so the range and the number of steps must
    // both be 4. A mismatch would leave the progress bar short or overrun.
    EXPECT_EQ(dialogs_.range, 4);
    EXPECT_EQ(dialogs_.steps, 4);
    EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{"A.DRV", "B.DLL", "C.HLP", "D.DR_"}));
    EXPECT_FALSE(fs::exists(Host("c/windows/system/~QVCOPY.TMP")));

    // A later run continues on disk 2 and starts a pass of its own.
    Table({{"12:C.HLP", ""}});
    ASSERT_TRUE(CopyFileTable(*in_, nullptr));
    // The pass number goes on from the two passes before, so the new record does not overwrite
    // File0100 or File0203. The entry index starts at 00 again with the new table.
    EXPECT_EQ(Private("File0300"), "C:\\WINDOWS\\SYSTEM\\C.HLP");
}

TEST_F(InstallerCopy, DriverSubfolderFollowsTheStep)
{
    // Moves the files of both disks into WIN95 but leaves the tag files in the disk's root, since
    // the tag identifies the disk and the driver folder lies below it.
    for (const char* disk : {"DISK1", "DISK2"}) {
        fs::create_directories(Host(std::string("d/QUORVEL/") + disk + "/WIN95"));
        for (const auto& e : fs::directory_iterator(Host(std::string("d/QUORVEL/") + disk)))
            if (e.is_regular_file() && e.path().extension() != ".TAG")
                fs::rename(e.path(), e.path().parent_path() / "WIN95" / e.path().filename());
    }
    SetField(in_->state.driverDir, "D:\\QUORVEL\\DISK1\\WIN95");
    Table(kTwoDisks);
    ASSERT_TRUE(CopyFileTable(*in_, nullptr));
    // Only the disk part of the path changes on the step to disk 2; the subfolder below it is
    // carried over.
    EXPECT_EQ(Field(in_->state.driverDir), "D:\\QUORVEL\\DISK2\\WIN95");
    EXPECT_EQ(System("D.DRV"), d_);
}

TEST_F(InstallerCopy, MissingDiskIsAskedFor)
{
    fs::rename(Host("d/QUORVEL/DISK2"), Host("d/ELSEWHERE"));
    // The answer ends in a backslash, and the check of sourceDir below expects it stored without
    // one.
    dialogs_.selectAnswers = {"D:\\ELSEWHERE\\"};
    Table(kTwoDisks);
    ASSERT_TRUE(CopyFileTable(*in_, nullptr));
    EXPECT_EQ(System("C.HLP"), c_);
    EXPECT_EQ(System("D.DRV"), d_);
    ASSERT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked[0], "D:\\QUORVEL\\DISK1\\DISK2.TAG");  // the path looked for before
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], T(kTextCaptionNote) + "|" + T(kTextInsertDisk) + "Disk 2");
    bool beeped = false;
    for (const auto& r : quorvel::ui::Record()) beeped |= r.kind == "beep";
    EXPECT_TRUE(beeped);
    EXPECT_EQ(Field(in_->state.sourceDir), "D:\\ELSEWHERE");

    // A cancelled prompt stops the driver's copy as failed.
    SetUp();
    // SetUp has just created DISK2 again, so it must be removed once more. The one scripted answer
    // was used up by the first run, so this prompt is cancelled.
    fs::remove_all(Host("d/QUORVEL/DISK2"));
    Table(kTwoDisks);
    in_->copy.driverCopy = true;
    EXPECT_FALSE(CopyFileTable(*in_, nullptr));
    EXPECT_EQ(in_->state.result, SetupResult::kInstallFailed);
    // Exactly one message over both runs also shows that the first, successful run posted none.
    EXPECT_EQ(phases_.posted, std::vector<UINT>{kPhaseFinish});
}

TEST_F(InstallerCopy, StopsFailOnlyTheDriverCopy)
{
    // A stop of the driver's copy fails the install, whatever stopped it; a
    // later copy's stop (the demo, the fonts, the help tool) keeps the result.
    enum class Stop { kNoDiskSection, kDiskPrompt, kCutFile, kFontQuestion, kMissingSource };
    struct Case {
        const char* name;
        Stop stop;
        bool postsFinish;
    } cases[] = {
        {"no DISK2 section", Stop::kNoDiskSection, true},
        {"the disk prompt cancelled", Stop::kDiskPrompt, true},
        {"a cut compressed file", Stop::kCutFile, false},
        {"the font question answered Cancel", Stop::kFontQuestion, true},
        {"a missing file, its prompt cancelled", Stop::kMissingSource, false},
    };
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Runs each stop twice, as the driver's copy and as a later one. Only the result may differ
    // between the two; whether kPhaseFinish is posted depends on the stop alone.
    for (bool driver : {true, false}) {
        for (const Case& c : cases) {
            // Installed files and font registrations of the previous case would change the next
            // one, for example by raising a replace question. The recorded phases are cleared by
            // hand because SetUp does not do it.
            fs::remove_all(Host("c"));
            fs::remove_all(Host("registry"));
            phases_.posted.clear();
            SetUp();
            std::string name = std::string(c.name) + (driver ? " (driver)" : " (later)");
            Table(kTwoDisks);
            switch (c.stop) {
                // This UseScript replaces the install script. quorvel::ui::UseScript in the cases
                // below is another function, which queues message box answers.
                case Stop::kNoDiskSection: UseScript("[DISK1]\r\n\"Disk 1\",DISK1.TAG\r\n"); break;
                case Stop::kDiskPrompt: fs::remove(Host("d/QUORVEL/DISK2/DISK2.TAG")); break;
                case Stop::kCutFile: {
                    // Over an installed copy, which stays whole.
                    std::string packed = Slurp(Host("d/QUORVEL/DISK2/C.HL_"));
                    Write("d/QUORVEL/DISK2/C.HL_", packed.substr(0, packed.size() / 2));
                    Write("c/windows/system/C.HLP", "installed");
                    break;
                }
                case Stop::kFontQuestion:
                    fs::copy_file(dejavu, Host("d/QUORVEL/DISK1/DEJAVU.TTF"), fs::copy_options::overwrite_existing);
                    // The face is registered beforehand under the name the engine will build, so
                    // the question comes up. The 01 row after the font row supplies the face name
                    // and is not copied itself.
                    quorvel::registry::SetString(HKEY_LOCAL_MACHINE, kFontsKey, "DejaVu Sans (TrueType)", "X.TTF");
                    Table({{"51:DEJAVU.TTF", ""}, {"01:DejaVu Sans", ""}});
                    quorvel::ui::UseScript({{"messagebox", "cancel"}});
                    break;
                case Stop::kMissingSource:
                    Table({{"11:A.DRV", ""}, {"11:NONE.DRV", ""}});
                    InstallDiskPrompt(*in_);
                    quorvel::ui::UseScript({{"messagebox", "cancel"}});
                    break;
            }
            in_->copy.driverCopy = driver;
            // Starts from kInstalled so that both outcomes can be seen: the driver's stop must
            // change it, a later stop must leave it.
            in_->state.result = SetupResult::kInstalled;
            EXPECT_FALSE(CopyFileTable(*in_, nullptr)) << name;
            EXPECT_EQ(in_->state.result, driver ? SetupResult::kInstallFailed : SetupResult::kInstalled) << name;
            EXPECT_EQ(phases_.posted, c.postsFinish ? std::vector<UINT>{kPhaseFinish} : std::vector<UINT>{}) << name;
            if (c.stop == Stop::kCutFile) {
                EXPECT_EQ(System("C.HLP"), "installed") << name;
                EXPECT_FALSE(fs::exists(Host("c/windows/system/~QVCOPY.TMP"))) << name;
            }
            // The hook is set through a free function and not held by the fixture, so it is
            // cleared after each case, or it would still be in place for the next one.
            quorvel::lz::SetPromptHook(nullptr);
        }
    }
}

TEST_F(InstallerCopy, MissingFilePromptNamesTheFolder)
{
    // Neither A.HLP nor A.HL_ on the disk: the prompt names the file and the
    // folder looked in, each time it asks.
    Table({{"11:A.DRV", ""}, {"11:A.HLP", ""}});
    InstallDiskPrompt(*in_);
    quorvel::ui::UseScript({{"messagebox", "retry"}, {"messagebox", "cancel"}});
    EXPECT_FALSE(CopyFileTable(*in_, nullptr));
    quorvel::lz::SetPromptHook(nullptr);
    const std::string prompt =
        T(kTextCaptionNote) + "|A.HLP" + T(kTextNotFound) + "\n\n" + T(kTextInsertDisk) + "D:\\QUORVEL\\DISK1";
    EXPECT_EQ(Boxes(), (std::vector<std::string>{prompt, prompt}));
    // The file before the missing one stays installed: a stop does not undo the entries already
    // copied.
    EXPECT_EQ(System("A.DRV"), a_);
    EXPECT_FALSE(fs::exists(Host("c/windows/system/A.HLP")));
}

TEST_F(InstallerCopy, NewerInstalledFileAsks)
{
    // The installed copy is newer than the disk's: VER_CHECK decides.
    Write("c/windows/system/A.DRV", "installed");
    // FILETIME takes the low half first. The disk file gets this fixed time in the past, while the
    // installed copy, just written, carries the current time and so counts as newer.
    FILETIME old{0xEA8EDE00u, 0x01BAD719u};
    {
        quorvel::file::File f("D:\\QUORVEL\\DISK1\\A.DRV", GENERIC_WRITE, 0, OPEN_EXISTING);
        ASSERT_TRUE(SetFileTime(f.handle(), nullptr, nullptr, &old));
    }
    // 0xB1 is the character 1 (0x31) with the top bit set. The literal is split because a hex
    // escape takes in every hex digit after it, so the disk digit 1 would become part of the
    // escape.
    Table(
        {{"\xB1"
          "1:A.DRV",
          ""}});
    EXPECT_TRUE(IsInstalledFileNewer(*in_, "A.DRV"));
    // Cancel keeps it, and so does a box that could not open (-1).
    for (int answer : {0, -1}) {
        SCOPED_TRACE(answer);
        Table(
            {{"\xB1"
              "1:A.DRV",
              ""}});
        dialogs_.verCheckAnswer = answer;
        // Keeping the installed file is a decision, not a stop, so the run still succeeds.
        ASSERT_TRUE(CopyFileTable(*in_, nullptr));
        EXPECT_EQ(System("A.DRV"), "installed");
        // The answer is written into the table by turning the entry's kind into kKindSkip. That is
        // why the table is filled again before each run; otherwise the next one would have nothing
        // to ask about.
        EXPECT_EQ(in_->files[0].Kind(), kKindSkip);
    }

    Table(
        {{"\xB1"
          "1:A.DRV",
          ""}});
    dialogs_.verCheckAnswer = 1;
    ASSERT_TRUE(CopyFileTable(*in_, nullptr));
    EXPECT_EQ(System("A.DRV"), a_);
}

TEST_F(InstallerCopy, VersionTexts)
{
    // Real images: 4.0.0.950 installed, 4.0.0.900 on the disk.
    fs::copy_file(fs::path(SHELL_PE_FIXTURES) / "V950.DLL", Host("c/windows/system/A.DRV"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(SHELL_PE_FIXTURES) / "V900.DLL", Host("d/QUORVEL/DISK1/A.DRV"),
                  fs::copy_options::overwrite_existing);
    Table(
        {{"\xB1"
          "1:A.DRV",
          ""}});
    // Without versionType the text holds the first two parts of the version, which read 4.00 for
    // both files. With it the last two parts are shown, 0.950 against 0.900, and the files can be
    // told apart.
    EXPECT_EQ(GetVersionText(*in_, "C:\\WINDOWS\\SYSTEM\\A.DRV"), in_->Text(kTextVersionLabel) + "4.00");
    EXPECT_EQ(GetVersionText(*in_, "D:\\QUORVEL\\DISK1\\A.DRV"), in_->Text(kTextVersionLabel) + "4.00");
    in_->state.versionType = true;
    EXPECT_EQ(GetVersionText(*in_, "C:\\WINDOWS\\SYSTEM\\A.DRV"), in_->Text(kTextVersionLabel) + "0.950");
    std::string text = VerCheckText(*in_, 0);
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the file's name.
    EXPECT_EQ(text.rfind("      A.DRV" + in_->Text(kTextAlreadyExists), 0), 0u) << text;
    EXPECT_NE(text.find(in_->Text(kTextVersionLabel) + "0.900"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    // No version block: no version text.
    Write("c/windows/system/A.DRV", "x");
    EXPECT_EQ(GetVersionText(*in_, "C:\\WINDOWS\\SYSTEM\\A.DRV"), "");
    EXPECT_EQ(GetVersionText(*in_, "C:\\WINDOWS\\SYSTEM\\NONE.DRV"), "");
}

TEST_F(InstallerCopy, FontsAreRegistered)
{
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::exists(dejavu));
    fs::copy_file(dejavu, Host("d/QUORVEL/DISK1/DEJAVU.TTF"));
    Table({{"51:DEJAVU.TTF", ""}, {"01:DejaVu Sans", ""}});
    ASSERT_TRUE(CopyFileTable(*in_, nullptr));
    std::string value;
    ASSERT_TRUE(quorvel::registry::GetString(HKEY_LOCAL_MACHINE, kFontsKey, "DejaVu Sans (TrueType)", value));
    EXPECT_EQ(value, "C:\\WINDOWS\\FONTS\\DEJAVU.TTF");
    bool font = false;
    for (const auto& r : quorvel::ui::Record())
        if (r.kind == "font") font = r.text == "C:\\WINDOWS\\FONTS\\DEJAVU.TTF" && r.answer == "1";
    EXPECT_TRUE(font);

    // Registered already: OK goes on without it, Cancel stops the run.
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    Table({{"51:DEJAVU.TTF", ""}, {"01:DejaVu Sans", ""}});
    ASSERT_TRUE(CopyFileTable(*in_, nullptr));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("DejaVu Sans (TrueType)"), std::string::npos);
    quorvel::ui::UseScript({{"messagebox", "cancel"}});
    EXPECT_FALSE(CopyFileTable(*in_, nullptr));

    // The text's marker takes the face; every other character stays as it is.
    in_->texts.Parse("[LANG 0804]\n182\t%s (%d%%)\n");
    quorvel::ui::ClearRecord();
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    Table({{"51:DEJAVU.TTF", ""}, {"01:DejaVu Sans", ""}});
    ASSERT_TRUE(CopyFileTable(*in_, nullptr));
    // The %d%% must come through untouched, which shows that the face is put in by replacing %s
    // and not by a printf-style call, which would look for a number that was never passed.
    EXPECT_EQ(Boxes(), std::vector<std::string>{T(kTextCaptionNote) + "|DejaVu Sans (TrueType) (%d%%)"});
}

TEST_F(InstallerCopy, YesToAllAsksOnce)
{
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    fs::copy_file(dejavu, Host("d/QUORVEL/DISK1/F1.TTF"));
    fs::copy_file(dejavu, Host("d/QUORVEL/DISK1/F2.TTF"));
    Write("c/windows/FONTS/F1.TTF", "old");
    Write("c/windows/FONTS/F2.TTF", "old");
    dialogs_.confirmAnswers = {kYesToAll};
    Table({{"51:F1.TTF", ""}, {"01:Face One", ""}, {"51:F2.TTF", ""}, {"01:Face Two", ""}});
    ASSERT_TRUE(CopyFileTable(*in_, nullptr));
    // The count is the real check here. Only one answer is scripted and a second question would
    // get IDOK, so F2.TTF would be replaced either way.
    EXPECT_EQ(dialogs_.confirms, 1);
    EXPECT_EQ(Slurp(Host("c/windows/FONTS/F2.TTF")), Slurp(dejavu));
}

// A replace question whose box could not open (-1) is no Yes: the installed file stays, registered as it is.
TEST_F(InstallerCopy, AReplaceBoxThatCannotOpenKeepsTheFile)
{
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    fs::copy_file(dejavu, Host("d/QUORVEL/DISK1/F1.TTF"));
    Write("c/windows/FONTS/F1.TTF", "old");
    dialogs_.confirmAnswers = {-1};
    Table({{"51:F1.TTF", ""}, {"01:Face Kept", ""}});
    ASSERT_TRUE(CopyFileTable(*in_, nullptr));
    EXPECT_EQ(dialogs_.confirms, 1);
    EXPECT_EQ(Slurp(Host("c/windows/FONTS/F1.TTF")), "old");
}

TEST_F(InstallerCopy, ScriptCopies)
{
    Write("d/QUORVEL/DISK1/INSTALL.INF", "[PRIVATE.INI]\r\nquensy.ini\r\n");
    Write("d/QUORVEL/DISK1/OEM.INF", c_);
    ASSERT_EQ(Run({"/usr/bin/mscompress", Host("d/QUORVEL/DISK1/OEM.INF").string()}), 0);
    fs::rename(Host("d/QUORVEL/DISK1/OEM.INF_"), Host("d/QUORVEL/DISK1/OEM.IN_"));
    EXPECT_TRUE(CopyScriptFile(*in_, "D:\\QUORVEL\\DISK1\\INSTALL.INF", "C:\\WINDOWS\\~QV00001.txt"));
    EXPECT_EQ(Slurp(Host("c/windows/~QV00001.txt")), "[PRIVATE.INI]\r\nquensy.ini\r\n");
    EXPECT_TRUE(CopyScriptFile(*in_, "D:\\QUORVEL\\DISK1\\OEM.IN_", "C:\\WINDOWS\\OEM.INF"));
    EXPECT_EQ(Slurp(Host("c/windows/OEM.INF")), c_);
    EXPECT_TRUE(Boxes().empty());

    // A cut file: the target goes and the message names the file and what is wrong with it.
    std::string packed = Slurp(Host("d/QUORVEL/DISK1/OEM.IN_"));
    Write("d/QUORVEL/DISK1/OEM.IN_", packed.substr(0, packed.size() / 2));
    EXPECT_FALSE(CopyScriptFile(*in_, "D:\\QUORVEL\\DISK1\\OEM.IN_", "C:\\WINDOWS\\OEM.INF"));
    // The target existed from the successful copy above and is gone after the failure. This
    // differs from the table copy, where a cut file leaves the installed one whole.
    EXPECT_FALSE(fs::exists(Host("c/windows/OEM.INF")));
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{T(kTextCaptionInstall) + "|" + T(kTextCannotReadInf) +
                                       "\nD:\\QUORVEL\\DISK1\\OEM.IN_: a compressed file that is damaged or cut"});

    // A missing file asks the platform's prompt: Retry, then Cancel.
    InstallDiskPrompt(*in_);
    quorvel::ui::UseScript({{"messagebox", "retry"}, {"messagebox", "cancel"}});
    quorvel::ui::ClearRecord();
    EXPECT_FALSE(CopyScriptFile(*in_, "D:\\QUORVEL\\DISK1\\NONE.INF", "C:\\WINDOWS\\NONE.INF"));
    auto boxes = Boxes();
    // Retry asks the same question again, and after Cancel one more box follows, which makes
    // three.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], T(kTextCaptionNote) + "|NONE.INF" + T(kTextNotFound) + "\n\n" + T(kTextInsertDisk) +
                            "D:\\QUORVEL\\DISK1");
    EXPECT_EQ(boxes[1], boxes[0]);
    quorvel::lz::SetPromptHook(nullptr);
}

TEST_F(InstallerCopy, DiskSpaceAndWriteTest)
{
    // 102400 bytes are 100 KB, so a need of 400 KB must fail and one of 90 KB must pass.
    Machine("[Drives]\nC.FreeBytes=102400\n");
    SetField(in_->state.neededKb, "400");
    EXPECT_FALSE(CheckDiskSpace(*in_, false, 0));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], T(kTextCaptionWarning) + "|" + T(kTextNeedsAbout) + "400" + T(kTextKbOfSpace));
    SetField(in_->state.neededKb, "90");
    EXPECT_TRUE(CheckDiskSpace(*in_, true, 0));
    // The box of the failed space check is still on record and would spoil the count below.
    quorvel::ui::ClearRecord();
    Machine("[Drives]\nC.ReadOnly=1\n");
    EXPECT_FALSE(CheckDiskSpace(*in_, true, 1));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], T(kTextCaptionWarning) + "|" + T(kTextDrive) + "C" + T(kTextReadOnlyDrive));
}

}  // namespace
