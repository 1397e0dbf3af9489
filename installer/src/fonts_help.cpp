/*
 * Runs the two optional parts of setup, the fonts and the interactive help, each as a phase that
 * ends by posting the next one. Both parse the script copy, let Direc_Set choose a folder and
 * FONT_Set choose groups that fit on the drives, turn the groups into in.files with
 * BuildGroupTable and hand over to CopyWithProgress. The chosen folder travels in
 * in.state.fontPath for both parts, the help tool included. SpaceState carries the groups and the
 * space figures between the dialogs and the table. A copy may post a phase itself, so both phases
 * compare postedPhases before posting theirs.
 */
#include "fonts_help.h"

#include "copy_engine.h"
#include "dialogs.h"
#include "file_table.h"
#include "paths.h"

#include "quorvel/core/file.h"
#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/xwindow.h"

#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <cstring>

namespace quorvel::installer {

namespace {

using namespace quorvel::ui;

constexpr const char* kInstallSection = "Install";
constexpr const char* kHelpFolderName = "Tolberd";
constexpr const char* kVideoIni = "ranvela.ini";
constexpr int kSpaceOk = 100;
constexpr int kSpaceStay = 2;
constexpr DWORD kDeviceMax = 128;
// Private to FONT_Set, which posts it to itself to go on without a click.
constexpr UINT kAutoContinue = WM_USER + 1;

// Shows in.state.fontPath, so the refused path must be stored there before the call, as
// ValidateTargetFolder does.
void ReportBadFolder(Installer& in)
{
    in.Box(in.Text(kTextFolderCannotBeCreated) + in.Text(kTextEnterFullPath) + std::string(Field(in.state.fontPath)),
           in.Text(kTextCaptionInstall), MB_OK | MB_ICONERROR);
}

// A missing control reads as empty text, which ValidateTargetFolder takes as the system folder.
std::string Edit(QWidget* dialog, int id)
{
    auto* e = FindControlAs<QLineEdit>(dialog, id);
    return e ? ToCp936(e->text()) : std::string();
}

// Folded, so that "c:" and "C:" count as one drive; an empty path gives 0.
char DriveOf(std::string_view path) { return path.empty() ? 0 : quorvel::path::FoldCase(path[0]); }

// Asks for another target folder when room is short. Ends with 1 once ValidateTargetFolder has
// accepted the folder and left it in fontPath, with 0 on Cancel; a refused folder keeps the dialog
// open.
class Change_Drv : public InstallerDialog {
public:
    explicit Change_Drv(Installer& in) : InstallerDialog(*ResourceTemplate("CHANGE"), in, false) {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        SetDlgTexts(this, in_, {{0, kTextCaptionInstall}, {139, 195}, {IDOK, kTextOk}, {IDCANCEL, kTextCancel}});
        if (auto* e = FindControlAs<QLineEdit>(this, kFolderEdit)) {
            e->setText(FromCp936(Field(in_.state.fontPath)));
            e->selectAll();
            e->setFocus();
        }
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == IDOK) {
            if (ValidateTargetFolder(in_, Edit(this, kFolderEdit)))
                EndDialog(1);
            else if (QWidget* e = GetDlgItem(kFolderEdit))
                e->setFocus();
            return true;
        }
        if (id == IDCANCEL) EndDialog(0);
        return true;
    }
};

// The warning that room is short. Ends with 1 when another folder was chosen, 2 to go back to the
// group list (fonts only) and 0 when the user confirms leaving; CheckGroupSpace acts on these
// numbers.
class Enough_Size : public InstallerDialog {
public:
    Enough_Size(Installer& in, FolderPurpose purpose)
        : InstallerDialog(*ResourceTemplate("KEIKOKU"), in, false), purpose_(purpose)
    {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        SetDlgTexts(this, in_,
                    {{0, kTextCaptionInstall},
                     {140, 204},
                     {141, 205},
                     {142, 206},
                     {144, 208},
                     {IDOK, 210},
                     {kExitCommand, 202}});
        if (purpose_ == FolderPurpose::kFonts) {
            SetDlgTexts(this, in_, {{143, 207}, {IDCANCEL, 209}});
        } else {
            // Only two ways out for the help tool: another drive, or Exit.
            for (int id : {143, static_cast<int>(IDCANCEL)})
                if (QWidget* w = GetDlgItem(id)) w->hide();
            QWidget* one = GetDlgItem(IDOK);
            QWidget* exit = GetDlgItem(kExitCommand);
            if (one && exit) {
                DlgRect r = ItemRect(IDOK);
                // Centres the two remaining buttons as a pair. With a client width of 200 and
                // buttons 50 wide, total is 130, the first starts at 35 and the second at 115,
                // leaving 35 on either side.
                int gap = 30, total = 2 * r.cx + gap;
                int x = (ClientRect().cx - total) / 2;
                one->setGeometry(UnitsToPixels({x, r.y, r.cx, r.cy}, Base()));
                exit->setGeometry(UnitsToPixels({x + r.cx + gap, r.y, r.cx, r.cy}, Base()));
            }
        }
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == IDOK) {
            if (ShowNamedDialog<Change_Drv>(in_, in_) == 1) {
                // The caller saved the folder before the group dialog opened, so a folder changed
                // here must be written again or the INI would keep the old one.
                const char* key = purpose_ == FolderPurpose::kFonts ? "FontPath" : "INTERACTIVE";
                WritePrivateProfileString(kInstallSection, key, in_.state.fontPath.data(),
                                          in_.state.privateIniPath.data());
                EndDialog(1);
            }
            return true;
        }
        if (id == IDCANCEL) {
            // The help tool has this button hidden; an IDCANCEL that still arrives is swallowed,
            // so that the dialog cannot end with 2.
            if (purpose_ == FolderPurpose::kFonts) EndDialog(2);
            return true;
        }
        if (id == kExitCommand && ConfirmCancel(in_) == IDYES) EndDialog(0);
        return true;
    }

private:
    FolderPurpose purpose_;
};

// Asks for the target folder, starting from the one ProposedFolder gives. Ends with 1 when the
// folder exists and is stored in fontPath, with 0 when the user confirms leaving.
class Direc_Set : public InstallerDialog {
public:
    Direc_Set(Installer& in, FolderPurpose purpose)
        : InstallerDialog(*ResourceTemplate("DIRECTORY"), in, true), purpose_(purpose)
    {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        proposed_ = ProposedFolder(in_, purpose_);
        SetDlgTexts(this, in_, {{0, 217}, {131, 194}, {132, 195}, {IDOK, kTextOk}, {kExitCommand, kTextCancel}});
        auto* e = FindControlAs<QLineEdit>(this, kFolderEdit);
        if (e) {
            e->setText(FromCp936(proposed_));
            e->setFocus();
            QObject::connect(e, &QLineEdit::textChanged, this, [this](const QString& t) {
                if (QWidget* b = GetDlgItem(IDOK)) b->setEnabled(!t.isEmpty());
            });
        }
        // The text was set before the signal was connected, so the first state of OK has to be
        // worked out here.
        if (QWidget* b = GetDlgItem(IDOK)) b->setEnabled(e && !e->text().isEmpty());
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == IDOK) {
            std::string typed = Edit(this, kFolderEdit);
            if (ValidateTargetFolder(in_, typed)) {
                // An exact comparison of the text: the same folder typed in other letter case
                // counts as changed.
                in_.copy.keepDefaultFolder = typed == proposed_;
                EndDialog(1);
            } else if (QWidget* e = GetDlgItem(kFolderEdit)) {
                e->setFocus();
            }
            return true;
        }
        if ((id == IDCANCEL || id == kExitCommand) && ConfirmCancel(in_) == IDYES) EndDialog(0);
        return true;
    }

private:
    FolderPurpose purpose_;
    std::string proposed_;
};

// Lets the user pick groups and shows the room they need beside the room there is. Its results go
// into the caller's SpaceState; it ends with 1 when the groups fit and 0 when the user gives up.
class FONT_Set : public InstallerDialog {
public:
    FONT_Set(Installer& in, SpaceState& state) : InstallerDialog(*ResourceTemplate("FONT"), in, true), state_(state) {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        const bool fonts = state_.purpose == FolderPurpose::kFonts;
        std::string target(Field(in_.state.fontPath)), windows(Field(in_.state.windowsDir));
        state_.sameDrive = DriveOf(target) == DriveOf(windows);
        SetDlgText(this, 127, FromCp936(target.substr(0, 1) + ":"));
        SetDlgText(this, 112, "0");
        if (!ShowFree(target, 125, state_.fontFree)) return TRUE;
        // The second row of figures is for the Windows drive and is filled when that is not the
        // target drive; on one drive both needs are shown as a sum.
        if (!state_.sameDrive) {
            SetDlgText(this, 128, FromCp936(windows.substr(0, 1) + ":[Windows]"));
            SetDlgText(this, 113, "0");
            SetDlgText(this, 129, "K");
            SetDlgText(this, 130, "K");
            if (!ShowFree(windows, 126, state_.windowsFree)) return TRUE;
        }
        if (fonts)
            SetDlgTexts(this, in_,
                        {{0, kTextCaptionInstall},
                         {133, 196},
                         {134, 197},
                         {135, 198},
                         {136, 199},
                         {137, 200},
                         {IDOK, 201},
                         {kExitCommand, 202},
                         {kFontHelpButton, 203}});
        auto* list = FindControlAs<QListWidget>(this, kGroupList);
        char value[kGroupListMax * 4] = {};
        GetScriptDottedValue(in_.script(), in_.Text(fonts ? 13 : 81), value, sizeof value);
        for (const std::string& g : SplitGroups(value)) {
            // Group names carry underscores in the script and blanks on screen: "Song_Ti" is
            // listed as "Song Ti", and Collect turns it back to find its section. A name with a
            // real blank would not survive the round trip.
            std::string shown = g;
            std::replace(shown.begin(), shown.end(), '_', ' ');
            list->addItem(FromCp936(shown));
        }
        // Selected before the signal is connected, so the handler does not run once per row; the
        // three calls below do its work once.
        for (int r = 0; r < list->count(); ++r) list->item(r)->setSelected(true);
        Collect();
        UpdateNeededSpace(in_, state_);
        ShowNeeds();
        QObject::connect(list, &QListWidget::itemSelectionChanged, this, [this] {
            // Enabled first, because ShowNeeds disables it again when the selection needs no room.
            if (QWidget* b = GetDlgItem(IDOK)) b->setEnabled(true);
            // The order matters: Collect writes groupList, UpdateNeededSpace adds up the needs of
            // that list, and ShowNeeds displays the sums.
            Collect();
            UpdateNeededSpace(in_, state_);
            ShowNeeds();
        });
        // The help tool takes every group by itself unless room is short,
        // once the dialog is up (the second hop lets its showing finish first).
        if (!fonts) PostMessage(kAutoContinue);
        return TRUE;
    }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != kAutoContinue) return InstallerDialog::OnMessage(msg, wParam, lParam);
        PostMessage(WM_COMMAND, IDOK, 0);
        return 0;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // The low word is the control id. IDOK goes straight to the overload below without passing
        // through the base class, and this is also where the IDOK posted by OnMessage arrives.
        if ((wParam & 0xFFFF) == IDOK) {
            OnCommand(static_cast<int>(IDOK));
            return TRUE;
        }
        return InstallerDialog::OnCommand(wParam, lParam);
    }
    bool OnCommand(int id) override
    {
        if (id == IDOK) {
            // The third result, kSpaceStay, matches neither branch and leaves the dialog open for
            // another selection.
            int r = CheckGroupSpace();
            if (r == kSpaceOk) {
                Collect();
                EndDialog(1);
            } else if (r == 0) {
                EndDialog(0);
            }
            return true;
        }
        if (id == kFontHelpButton) {
            std::string t;
            for (UINT i = 115; i <= 122; ++i) t += in_.Text(i);
            in_.Box(t, in_.Text(kTextCaptionInstall), MB_OK | MB_TASKMODAL);
            return true;
        }
        if ((id == kExitCommand || id == IDCANCEL) && ConfirmCancel(in_) == IDYES) EndDialog(0);
        return true;
    }

private:
    // On failure neither the text nor out is changed.
    bool ShowFree(const std::string& path, int id, unsigned long long& out)
    {
        if (!DriveFree(path, out)) return false;
        SetDlgText(this, id, QString::fromStdString(ShowThousands(out)));
        return true;
    }
    void Collect()
    {
        auto* list = FindControlAs<QListWidget>(this, kGroupList);
        std::string groups;
        for (int r = 0; r < list->count(); ++r) {
            if (!list->item(r)->isSelected()) continue;
            std::string g = ToCp936(list->item(r)->text());
            std::replace(g.begin(), g.end(), ' ', '_');
            // The 2 leaves room for the comma and an end byte. The first group that does not fit
            // ends the list, so later, shorter ones are not tried.
            if (groups.size() + g.size() + 2 > kGroupListMax) break;
            if (!groups.empty()) groups += ',';
            groups += g;
        }
        state_.groupList = groups;
    }
    void ShowNeeds()
    {
        if (state_.sameDrive) {
            SetDlgText(this, 112, QString::number(state_.fontNeed + state_.windowsNeed));
        } else {
            SetDlgText(this, 112, QString::number(state_.fontNeed));
            SetDlgText(this, 113, QString::number(state_.windowsNeed));
        }
        if (state_.fontNeed + state_.windowsNeed == 0)
            if (QWidget* b = GetDlgItem(IDOK)) b->setEnabled(false);
    }
    // 100 when the room is there, 0 when the user gave up, 2 to stay.
    int CheckGroupSpace()
    {
        for (;;) {
            // Needs are counted in thousands of bytes: a need of 1500 asks for 1,500,000 free
            // bytes.
            bool fontRoom = state_.fontFree >= 1000ull * state_.fontNeed;
            bool windowsRoom = state_.sameDrive || state_.windowsFree >= 1000ull * state_.windowsNeed;
            if (fontRoom && windowsRoom) return kSpaceOk;
            int r = ShowNamedDialog<Enough_Size>(in_, in_, state_.purpose);
            if (r == 0) return 0;
            if (r != 1) return kSpaceStay;
            // The user has chosen another folder, so the drive comparison, the free space and the
            // figures on screen are worked out afresh before the next round tests them.
            std::string target(Field(in_.state.fontPath)), windows(Field(in_.state.windowsDir));
            state_.sameDrive = DriveOf(target) == DriveOf(windows);
            SetDlgText(this, 127, FromCp936(target.substr(0, 1) + ":"));
            if (!ShowFree(target, 125, state_.fontFree)) return 0;
            if (!state_.sameDrive && !ShowFree(windows, 126, state_.windowsFree)) return 0;
            UpdateNeededSpace(in_, state_);
            ShowNeeds();
        }
    }

    // Belongs to the caller and must outlive the dialog; the caller reads groupList from it after
    // the dialog has closed.
    SpaceState& state_;
};

// Replaces whatever script is loaded with the script copy. The file is looked for first, so that a
// missing one gets a message of its own rather than a parse error.
bool ParseScriptCopy(Installer& in)
{
    in.scripts.FreeScript();
    if (!Exists(std::string(Field(in.state.scriptCopyPath)))) {
        in.FileTrouble(in.Text(kTextInstallInf) + in.Text(kTextNotFound), kTextCaptionInstall);
        return false;
    }
    return in.ParseOrSay(Field(in.state.scriptCopyPath), {}, kTextCaptionInstall);
}

}  // namespace

// Cuts a comma list into names, trims blanks and drops empty items: " A, ,B_1," gives A and B_1.
// The order is kept and duplicates stay.
std::vector<std::string> SplitGroups(std::string_view value)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < value.size()) {
        size_t comma = value.find(',', start);
        std::string g(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        while (!g.empty() && g.front() == ' ') g.erase(g.begin());
        while (!g.empty() && g.back() == ' ') g.pop_back();
        if (!g.empty()) out.push_back(g);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Completes the typed path, stores it in fontPath and creates its folders. An empty entry means
// the system folder, "\\FONTS" lands on the Windows drive, "FONTS" goes below the system folder,
// and a path with a drive letter stays as it is. fontPath is set before the later checks, so it
// holds the new path even when they fail.
bool ValidateTargetFolder(Installer& in, const std::string& typed)
{
    std::string path = typed.substr(0, kTextField - 1);
    std::string sys(Field(in.state.systemDir)), win(Field(in.state.windowsDir));
    if (path.empty())
        path = sys;
    else if (path[0] == '\\')
        path = win.substr(0, 2) + path;
    else if (path.size() < 2 || path[1] != ':')
        path = Join(sys, path);
    if (!SetField(in.state.fontPath, path)) return false;
    // A need of just 1 KB is set here; whether the chosen groups fit is tested by CheckGroupSpace.
    SetField(in.state.neededKb, "1");
    if (!CheckDiskSpace(in, true, 1)) return false;
    // Catches "D:" and "D:FONTS", which name a place relative to the drive's current folder.
    if (path.find('\\') == std::string::npos) {
        ReportBadFolder(in);
        return false;
    }
    // Each folder of the path in turn, made when it is not there; the
    // process stays in the last one.
    std::vector<std::string> steps;
    size_t at = path.find('\\');
    // For "C:\\A\\B" the steps are "C:\\", "C:\\A" and "C:\\A\\B". The root keeps its backslash,
    // since a bare "C:" would mean the current folder of that drive.
    steps.push_back(path.substr(0, at + 1));
    while ((at = path.find('\\', at + 1)) != std::string::npos) steps.push_back(path.substr(0, at));
    // A path ending in a backslash already had its last folder added by the loop.
    if (path.back() != '\\') steps.push_back(path);
    for (const std::string& step : steps) {
        if (SetCurrentDirectory(step.c_str())) continue;
        // Creation is tried when the folder cannot be entered. Folders made by earlier steps
        // remain if a later one fails.
        if (!CreateDirectory(step.c_str(), nullptr) || !SetCurrentDirectory(step.c_str())) {
            ReportBadFolder(in);
            return false;
        }
    }
    return true;
}

// Also has a side effect for fonts: fontPath is set to the Windows folder until the user confirms
// a choice. For the help tool fontPath is left alone, and the folder saved under INTERACTIVE comes
// first; without one, a Windows folder "C:\\WINDOWS" leads to "C:\\Tolberd".
std::string ProposedFolder(Installer& in, FolderPurpose purpose)
{
    std::string win(Field(in.state.windowsDir));
    if (purpose == FolderPurpose::kFonts) {
        SetField(in.state.fontPath, win);
        return Join(win, "FONTS");
    }
    char buf[kTextField] = {};
    GetPrivateProfileString(kInstallSection, "INTERACTIVE", "", buf, sizeof buf, in.state.privateIniPath.data());
    if (buf[0]) return buf;
    return win.substr(0, 2) + "\\" + kHelpFolderName;
}

int RunDirectory(Installer& in, FolderPurpose purpose)
{
    return ShowNamedDialog<Direc_Set>(in, in, purpose) == 1 ? 1 : 0;
}

int RunFontDialog(Installer& in, SpaceState& state) { return ShowNamedDialog<FONT_Set>(in, in, state) == 1 ? 1 : 0; }

bool DriveFree(const std::string& path, unsigned long long& bytes)
{
    // The first three characters, as in "C:\\", are the root that GetDiskFreeSpace expects.
    std::string root = path.substr(0, std::min<size_t>(3, path.size()));
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    if (!GetDiskFreeSpace(root.c_str(), &spc, &bps, &freeClusters, &total)) return false;
    // Widened before multiplying: 1,000,000 free clusters of 64 sectors of 512 bytes make
    // 32,768,000,000, which 32 bits cannot hold.
    bytes = static_cast<unsigned long long>(freeClusters) * spc * bps;
    return true;
}

// Rounds down to thousands, not to units of 1024: 1999 gives "1" and 999 gives "0".
std::string ShowThousands(unsigned long long bytes) { return bytes < 1000 ? "0" : std::to_string(bytes / 1000); }

// Adds up the needs of the listed groups from scratch. Each value reads "size,place,size": "300,0"
// adds 300 to the font drive, "300,1" adds 300 to the Windows drive, and "300,2,40" adds 300 to
// the first and 40 to the second.
void UpdateNeededSpace(Installer& in, SpaceState& state)
{
    state.fontNeed = state.windowsNeed = 0;
    const char* needed = FindScriptSection(in.script(), in.Text(12));
    for (const std::string& g : SplitGroups(state.groupList)) {
        std::string value;
        // A group without an entry becomes "0", which has no second field, so it matches no place
        // and adds nothing.
        if (!needed || !ScriptKeyValue(needed, g, value)) value = "0";
        auto field = [&](int n) -> unsigned long long {
            std::string f = GetCommaField(value, n);
            return std::strtoull(f.c_str(), nullptr, 10);
        };
        std::string place = GetCommaField(value, 2);
        if (place == "0")
            state.fontNeed += field(1);
        else if (place == "1")
            state.windowsNeed += field(1);
        else if (place == "2") {
            state.fontNeed += field(1);
            state.windowsNeed += field(3);
        }
    }
}

// Reads the section named group plus suffix for each group, then fills in.files disk by disk,
// keeping script order within a disk. A field such as "2:NAME" is a file on disk 2, and "0:NAME"
// is the face name of the file before it. Returns false when the table is too small, leaving it
// partly filled and fileCount as it was.
bool BuildGroupTable(Installer& in, const std::string& groupList, const std::string& suffix, char kind)
{
    struct Item {
        char kind;
        std::string field;
    };
    std::vector<Item> items;
    // With no file found, low stays above high, so the loop below does not run and the result is
    // an empty table with a count of 0.
    int low = 10, high = 0;
    for (const std::string& g : SplitGroups(groupList)) {
        for (const char* l = FindScriptSection(in.script(), g + suffix); l; l = NextScriptLine(l)) {
            for (int f = 1;; ++f) {
                std::string field;
                if (!ScriptField(l, f, field, kFileNameMax)) break;
                if (field.size() >= 2 && field[0] >= '1' && field[0] <= '9' && field[1] == ':') {
                    items.push_back({kind, field});
                    low = std::min(low, field[0] - '0');
                    high = std::max(high, field[0] - '0');
                } else if (field.size() >= 2 && field[0] == '0' && field[1] == ':') {
                    items.push_back({kKindSkip, field});
                } else {
                    // The first field of another form ends the line; fields after it are not read.
                    break;
                }
            }
        }
    }
    for (auto& e : in.files) e = FileTableEntry{};
    int next = 0;
    for (int disk = low; disk <= high; ++disk) {
        for (size_t i = 0; i < items.size(); ++i) {
            // Face names are passed over here because they are taken along with their file; on
            // their own they would match no disk from 1 to 9.
            if (items[i].kind != kind || items[i].field[0] - '0' != disk) continue;
            // A file and, when one follows, its face name.
            int take = i + 1 < items.size() && items[i + 1].kind == kKindSkip ? 2 : 1;
            // Tested for the whole pair, so a file is not stored without its face name, and >=
            // keeps at least one empty entry at the end of the table.
            if (next + take >= kFileEntries) return false;
            for (int k = 0; k < take; ++k) {
                const Item& it = items[i + static_cast<size_t>(k)];
                FileTableEntry& e = in.files[static_cast<size_t>(next++)];
                e.text[0] = it.kind;
                // The 2 allows for the kind byte in front and the end NUL, which is there because
                // the table was cleared above.
                std::memcpy(e.text.data() + 1, it.field.data(), std::min(it.field.size(), kFileEntrySize - 2));
            }
        }
    }
    in.fileCount = next;
    return true;
}

// Tells the help tool's device where its files are. The device name is read from the script copy
// as an INI file and becomes the section that gets the Dir entry. Without a device name nothing is
// written.
void WriteVideoIniDir(Installer& in, const std::string& scriptCopy)
{
    char device[kDeviceMax] = {};
    // The help tool's device: the section and key around the dots of texts 81 and 17.
    std::string section = in.Text(81).substr(0, in.Text(81).find('.'));
    std::string key = in.Text(17).substr(in.Text(17).find('.') + 1);
    GetPrivateProfileString(section.c_str(), key.c_str(), "", device, sizeof device, scriptCopy.c_str());
    if (!device[0]) return;
    char shortPath[MAX_PATH] = {};
    // The short form exists only for a folder that is there, so this has to come after
    // ValidateTargetFolder has created it.
    if (!GetShortPathName(in.state.fontPath.data(), shortPath, sizeof shortPath)) return;
    std::string dir = std::string(shortPath) + "\\";
    WritePrivateProfileString(device, "Dir", dir.c_str(), Join(Field(in.state.windowsDir), kVideoIni).c_str());
}

// Runs the help tool's dialogs and fills in.files. False means that the user gave up or the table
// was too small, and then nothing is to be copied.
bool PrepareInteractiveHelp(Installer& in)
{
    if (RunDirectory(in, FolderPurpose::kInteractive) != 1) return false;
    // Saved so that ProposedFolder offers this folder the next time.
    WritePrivateProfileString(kInstallSection, "INTERACTIVE", in.state.fontPath.data(), in.state.privateIniPath.data());
    SpaceState state;
    state.purpose = FolderPurpose::kInteractive;
    if (RunFontDialog(in, state) != 1) return false;
    WriteVideoIniDir(in, std::string(Field(in.state.scriptCopyPath)));
    return BuildGroupTable(in, state.groupList, ".Interactive", kKindInteractive);
}

// Declining, giving up and errors before the copy all lead on to the interactive phase, so trouble
// with the fonts does not end setup.
void RunFontsPhase(Installer& in)
{
    in.scripts.FreeScript();
    if (!(in.state.phaseFlags & kHasFonts)) {
        ParseScriptCopy(in);
        return in.PostPhase(kPhaseInteractive);
    }
    if (!ParseScriptCopy(in)) return in.PostPhase(kPhaseInteractive);
    if (in.Box(in.Text(143), in.Text(kTextCaptionQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return in.PostPhase(kPhaseInteractive);
    if (RunDirectory(in, FolderPurpose::kFonts) != 1) return in.PostPhase(kPhaseInteractive);
    WritePrivateProfileString(kInstallSection, "FontPath", in.state.fontPath.data(), in.state.privateIniPath.data());
    SpaceState state;
    if (RunFontDialog(in, state) != 1) return in.PostPhase(kPhaseInteractive);
    if (!BuildGroupTable(in, state.groupList, ".TrueType", kKindFont)) {
        in.Box(in.Text(kTextNoMemory), in.Text(kTextCaptionInstall), MB_OK | MB_ICONERROR);
        return in.PostPhase(kPhaseInteractive);
    }
    // Remembers the count so that a phase posted during the copy can be noticed; posting another
    // one after it would run two phases.
    int posted = in.postedPhases;
    CopyWithProgress(in);
    // Tells the running programs that the set of fonts has changed, so they can read it again.
    BroadcastXMessage(WM_FONTCHANGE, 0, 0);
    if (in.postedPhases != posted) return;
    in.PostPhase(kPhaseInteractive);
}

void RunInteractivePhase(Installer& in)
{
    // The tests run from left to right, so the question appears only when the help tool is on
    // offer and the result so far is at least 4.
    if (!(in.state.phaseFlags & kHasInteractive) || static_cast<int>(in.state.result) < 4 ||
        in.Box(in.Text(239), in.Text(kTextCaptionQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return in.PostPhase(kPhaseFinish);
    if (!ParseScriptCopy(in)) return in.PostPhase(kPhaseFinish);
    int posted = in.postedPhases;
    if (PrepareInteractiveHelp(in)) {
        CopyWithProgress(in);
        // A restart that is already due must not be lost, so kInstalledRestart is left standing.
        if (in.state.result != SetupResult::kInstalledRestart) in.state.result = SetupResult::kInstalled;
    }
    in.scripts.FreeScript();
    if (in.postedPhases != posted) return;
    in.PostPhase(kPhaseFinish);
}

}  // namespace quorvel::installer
