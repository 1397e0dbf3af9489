// The fonts and help-tool folders: where a typed folder lands, the group
// table disk by disk, the needs of the chosen groups, FONT over two drives,
// and the video settings entry of the help tool.
#include "dialogs.h"
#include "fixture.h"
#include "fonts_help.h"

#include "quorvel/core/path.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/codes.h"

#include <map>

using namespace quorvel::installer;

namespace {

class InstallerFonts : public InstallerRoot {};

// The rows share one state and run in order. "Fonts" lands below the system folder although the
// row before left the process in C:\Fonts, so relative names do not start from the current folder.
TEST_F(InstallerFonts, ValidateTargetFolder)
{
    struct Case {
        const char* typed;
        bool ok;
        const char* fontPath;
        const char* host;  // the folder made, relative to the root
    } cases[] = {
        {"\\Fonts", true, "C:\\Fonts", "c/Fonts"},
        {"Fonts", true, "C:\\WINDOWS\\SYSTEM\\Fonts", "c/windows/system/Fonts"},
        {"D:\\X", true, "D:\\X", "d/X"},
        {"", true, "C:\\WINDOWS\\SYSTEM", "c/windows/system"},
        {"C:", false, "C:", nullptr},
    };
    for (const Case& c : cases) {
        // Without this, the count of one box below would include those of earlier rows.
        quorvel::ui::ClearRecord();
        EXPECT_EQ(ValidateTargetFolder(*in_, c.typed), c.ok) << c.typed;
        EXPECT_EQ(Field(in_->state.fontPath), c.fontPath) << c.typed;
        if (c.host) {
            EXPECT_TRUE(fs::is_directory(Host(c.host))) << c.typed;
            // The process stays in the target folder.
            char cwd[MAX_PATH] = {};
            GetCurrentDirectory(sizeof cwd, cwd);
            EXPECT_TRUE(quorvel::path::EqualNoCase(cwd, c.fontPath)) << c.typed << ": " << cwd;
        } else {
            // A bare drive is refused, yet fontPath still takes it. The box ends with the folder
            // as typed.
            auto boxes = Boxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0],
                      T(kTextCaptionInstall) + "|" + T(kTextFolderCannotBeCreated) + T(kTextEnterFullPath) + "C:");
        }
    }
}

TEST_F(InstallerFonts, GroupTableGoesDiskByDisk)
{
    // B is asked for first, but disk 1 comes first in the table. Group A is split: A.TTF is on
    // disk 1 and C.TTF on disk 3, with B.TTF from disk 2 between them. Each face stays right
    // behind its file.
    UseScript("[B.TrueType]\r\n2:B.TTF,\"0:Face B\"\r\n[A.TrueType]\r\n1:A.TTF,\"0:Face A\",3:C.TTF,\"0:Face C\"\r\n");
    ASSERT_TRUE(BuildGroupTable(*in_, "B,A", ".TrueType", kKindFont));
    std::vector<std::string> got;
    // The table ends at its first empty entry, or at kFileEntries when it is full.
    for (int i = 0; i < kFileEntries && !in_->files[static_cast<size_t>(i)].Empty(); ++i)
        got.push_back(in_->files[static_cast<size_t>(i)].text.data());
    EXPECT_EQ(got,
              (std::vector<std::string>{"51:A.TTF", "00:Face A", "52:B.TTF", "00:Face B", "53:C.TTF", "00:Face C"}));
}

TEST_F(InstallerFonts, NeededSpace)
{
    // The second number picks the sum: 0 is the font folder, 1 is Windows, and 2 splits the need,
    // with a third number for Windows. A 9 adds to neither, as does a group with no line. All four
    // groups give 100+10=110 and 50+20=70.
    UseScript("[NEEDED.SPACE]\r\nA=100,0\r\nB=50,1\r\nC=10,2,20\r\nD=7,9\r\n");
    struct Case {
        const char* groups;
        unsigned long long font, windows;
    } cases[] = {{"A", 100, 0}, {"A,B", 100, 50}, {"C", 10, 20}, {"D", 0, 0}, {"Missing", 0, 0}, {"A,B,C,D", 110, 70}};
    for (const Case& c : cases) {
        SpaceState s;
        s.groupList = c.groups;
        UpdateNeededSpace(*in_, s);
        EXPECT_EQ(s.fontNeed, c.font) << c.groups;
        EXPECT_EQ(s.windowsNeed, c.windows) << c.groups;
    }
    // Divides by 1000, not 1024, and drops the rest: 102400 gives 102, where 1024 would give 100.
    EXPECT_EQ(ShowThousands(999), "0");
    EXPECT_EQ(ShowThousands(102400), "102");
}

TEST_F(InstallerFonts, FontDialogOnTwoDrives)
{
    // Fonts to D:, Windows on C:: a row per drive, each figure on its drive's row.
    Machine("[Locale]\nLanguage=0x0804\nAnsiCodePage=936\n[Drives]\nC.FreeBytes=52428800\nD.FreeBytes=1048576000\n");
    SetField(in_->state.fontPath, "D:\\FONTS");
    UseScript("[TRUETYPEFONTS]\r\nFONTLIST=A,B_C\r\n[NEEDED.SPACE]\r\nA=100,0\r\nB_C=10,2,20\r\n");
    std::map<int, QString> texts;
    std::map<int, int> rows;
    quorvel::ui::UseScript({{"messagebox", "yes"}});
    // Set up before RunFontDialog, which returns only once the dialog is closed. The callback
    // copies texts and positions into the maps while the controls exist, and presses the exit
    // button last.
    quorvel::testing::WhenModal("FONT", [&](QWidget* d) {
        fs::path shots = fs::current_path() / "installer_shots";
        fs::create_directories(shots);
        d->grab().save(QString::fromStdString((shots / "font_two_drives.png").string()));
        for (int id : {127, 128, 112, 113, 125, 126, 129, 130}) {
            texts[id] = GetDlgText(d, id);
            rows[id] = quorvel::ui::FindControl(d, id)->y();
        }
        quorvel::testing::Press(d, kExitCommand);
    });
    SpaceState state;
    EXPECT_EQ(RunFontDialog(*in_, state), 0);
    EXPECT_EQ(texts[127], "D:");
    EXPECT_EQ(texts[128], "C:[Windows]");
    // The fonts need 100 from A and 10 from B_C; Windows needs the 20 from B_C. These needs are
    // shown as they stand, while the free bytes are divided by 1000: 52428800 becomes 52428.
    EXPECT_EQ(texts[112], "110");
    EXPECT_EQ(texts[113], "20");
    EXPECT_EQ(texts[125], "1048576");
    EXPECT_EQ(texts[126], "52428");
    EXPECT_EQ(texts[129], "K");
    EXPECT_EQ(texts[130], "K");
    for (int id : {112, 125}) EXPECT_EQ(rows[id], rows[127]) << id;
    // Both K labels stand on the Windows row.
    for (int id : {113, 126, 129, 130}) EXPECT_EQ(rows[id], rows[128]) << id;
    // y grows downwards, so the font drive's row is the upper one.
    EXPECT_GT(rows[128], rows[127]);
}

TEST_F(InstallerFonts, VideoIniDir)
{
    // The folder exists before the call, since the entry expected below is its short name.
    fs::create_directories(Host("c/Tolberd Help"));
    SetField(in_->state.fontPath, "C:\\Tolberd Help");
    Write("c/windows/~QV00001.txt", "[INTERACTIVE]\r\nDEVICE=\r\n");
    WriteVideoIniDir(*in_, "C:\\WINDOWS\\~QV00001.txt");
    // An empty DEVICE writes nothing, so the INI is not even created.
    EXPECT_FALSE(fs::exists(Host("c/windows/ranvela.ini")));
    Write("c/windows/~QV00001.txt", "[INTERACTIVE]\r\nDEVICE=QLVIDEO\r\n");
    WriteVideoIniDir(*in_, "C:\\WINDOWS\\~QV00001.txt");
    std::string ini = Slurp(Host("c/windows/ranvela.ini"));
    EXPECT_NE(ini.find("[QLVIDEO]"), std::string::npos) << ini;
    // The long name with its space becomes the 8.3 form, TOLBER~1, and a closing backslash is
    // added.
    EXPECT_NE(ini.find("Dir=C:\\TOLBER~1\\"), std::string::npos) << ini;
}

}  // namespace
