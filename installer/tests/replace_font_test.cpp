// The copy engine over installed fonts, answered through the replace question's own
// buttons: Yes, No (with and without the kept default folder), Yes to all and Cancel.
#include "copy_engine.h"
#include "dialogs.h"
#include "fixture.h"

#include "quorvel/core/registry.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/codes.h"

#include <QLabel>

using namespace quorvel::installer;
using namespace quorvel::testing;
using quorvel::ui::IDCANCEL;
using quorvel::ui::IDOK;

namespace {

// Keeps the phase messages in a list instead of acting on them, so a case can compare exactly what
// CopyFileTable posted: nothing for a finished run, kPhaseFinish alone for one that was given up.
struct Phases : PhaseSink {
    std::vector<UINT> posted;
    void PostPhaseMessage(UINT m) override { posted.push_back(m); }
};

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kNo = 4;  // the No button of CONFIRMDLG

// What became of one of the two installed fonts.
enum class Font { kReplaced, kKeptRegistered, kKeptAlone };

// One run of the engine over two fonts. The length of presses is also the number of questions
// expected, and first and second are what should become of the A and the B file.
struct Case {
    const char* what;
    std::vector<int> presses;  // CONFIRMDLG's buttons, one per question
    const char* cancelAnswer;  // the cancel question's answer after Cancel, if any
    bool keepDefaultFolder;
    bool finished;
    Font first, second;
};

class InstallerReplaceFont : public InstallerRoot {
protected:
    void SetUp() override
    {
        InstallerRoot::SetUp();
        ASSERT_TRUE(fs::exists(kDejaVu));
        RegisterProgressClasses(*in_);
        UseScript("[DISK1]\r\n\"Disk 1\",DISK1.TAG\r\n");
        Write("d/QUORVEL/DISK1/DISK1.TAG", "");
        in_->phases = &phases_;
    }
    std::string Registered(const std::string& face)
    {
        std::string value;
        if (!quorvel::registry::GetString(HKEY_LOCAL_MACHINE, kFontsKey, (face + " (TrueType)").c_str(), value))
            return "<none>";
        return value;
    }
    // The match runs from the "=" to the line's end, so the key's name does not matter but the
    // path must be the whole value.
    std::string Recorded(const std::string& target)
    {
        std::string ini = Slurp(Host("c/windows/QUENSY.INI"));
        return ini.find("=" + target + "\r\n") != std::string::npos ? "recorded" : "not recorded";
    }
    Phases phases_;
};

TEST_F(InstallerReplaceFont, EachAnswerDoesWhatItSays)
{
    // Presses are used up in order. In the case of Cancel then going on, IDCANCEL and kNo both
    // answer for the first font, because the cancel question's "no" brings its question back, and
    // IDOK answers for the second: three questions for two fonts.
    const Case cases[] = {
        {"Yes replaces, No keeps the file and registers it",
         {IDOK, kNo},
         nullptr,
         false,
         true,
         Font::kReplaced,
         Font::kKeptRegistered},
        {"No with the folder kept leaves the font alone",
         {kNo, IDOK},
         nullptr,
         true,
         true,
         Font::kKeptAlone,
         Font::kReplaced},
        {"Yes to all asks once", {kYesToAllButton}, nullptr, false, true, Font::kReplaced, Font::kReplaced},
        {"Cancel, then going on, asks again",
         {IDCANCEL, kNo, IDOK},
         "no",
         false,
         true,
         Font::kKeptRegistered,
         Font::kReplaced},
        {"Cancel, then giving up, ends the run", {IDCANCEL}, "yes", false, false, Font::kKeptAlone, Font::kKeptAlone},
    };
    const std::string old = "old font bytes", font = Slurp(kDejaVu);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh names each case: the fonts' key keeps what earlier cases registered.
        const std::string f1 = "A" + std::to_string(n) + ".TTF", f2 = "B" + std::to_string(n) + ".TTF";
        const std::string face1 = "Face A" + std::to_string(n), face2 = "Face B" + std::to_string(n);
        ++n;
        // The disk gets a real font under both names and the FONTS folder gets other bytes under
        // the same names. Both targets therefore exist already, and the contents show later which
        // file won.
        for (const std::string& f : {f1, f2}) {
            fs::copy_file(kDejaVu, Host("d/QUORVEL/DISK1/" + f));
            Write("c/windows/FONTS/" + f, old);
        }
        // Each font takes two entries, the file and then a kKindSkip entry with its face name. The
        // first case has A0.TTF in 0, "Face A0" in 1, B0.TTF in 2 and "Face B0" in 3. The table is
        // emptied first because in_ is shared by all the cases.
        in_->files = {};
        in_->files[0].Set(kKindFont, false, '1', f1);
        in_->files[1].Set(kKindSkip, false, '1', face1);
        in_->files[2].Set(kKindFont, false, '1', f2);
        in_->files[3].Set(kKindSkip, false, '1', face2);
        in_->copy.confirmReplace = true;
        in_->copy.keepDefaultFolder = c.keepDefaultFolder;
        phases_.posted.clear();
        std::vector<quorvel::ui::ScriptAnswer> answers;
        // Only the Cancel cases script a message box: "no" goes on with the copy, "yes" gives it
        // up.
        if (c.cancelAnswer) answers.push_back({"messagebox", c.cancelAnswer});
        quorvel::ui::UseScript(answers);
        quorvel::ui::ClearRecord();

        WindowDialogs host(*in_);
        in_->dialogs = &host;
        std::vector<std::string> asked;
        // The presses are set up before the engine starts, since CopyFileTable returns only after
        // the questions are answered. The id is captured by value because the loop variable is
        // gone by the time a handler runs.
        for (int id : c.presses)
            WhenModal("CONFIRMDLG", [&asked, id](QWidget* d) {
                asked.push_back(quorvel::ui::FindControlAs<QLabel>(d, kConfirmName)->text().toStdString());
                Press(d, id);
            });
        const bool finished = CopyFileTable(*in_, nullptr);
        // host lives only for this pass of the loop, so the pointer to it must not outlast it.
        in_->dialogs = nullptr;

        EXPECT_EQ(finished, c.finished);
        EXPECT_EQ(asked.size(), c.presses.size());
        EXPECT_EQ(phases_.posted, c.finished ? std::vector<UINT>{} : std::vector<UINT>{kPhaseFinish});
        const std::pair<std::string, Font> want[] = {{f1, c.first}, {f2, c.second}};
        const std::string faces[] = {face1, face2};
        for (int i = 0; i < 2; ++i) {
            const auto& [name, what] = want[i];
            SCOPED_TRACE(name);
            const std::string target = "C:\\WINDOWS\\FONTS\\" + name;
            const std::string now = Slurp(Host("c/windows/FONTS/" + name));
            EXPECT_EQ(now == font  ? "the new font"
                      : now == old ? "the old file"
                                   : "something else",
                      std::string(what == Font::kReplaced ? "the new font" : "the old file"));
            // Registration and recording differ for a kept font. With kKeptRegistered the fonts'
            // key names the target but the INI does not; with kKeptAlone neither does; with
            // kReplaced both do.
            EXPECT_EQ(Registered(faces[i]), what == Font::kKeptAlone ? "<none>" : target);
            EXPECT_EQ(Recorded(target), what == Font::kReplaced ? "recorded" : "not recorded");
        }
    }
}

}  // namespace
