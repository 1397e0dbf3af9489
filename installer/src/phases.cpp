/*
 * Carries a printer setup run from reading the printer script to the closing message and restart.
 * The driver step goes through reading, model choice and copying in that order, and a step that
 * returns false has already posted what comes next, so its caller must post nothing more. The
 * steps swap the loaded script between the setup script's copy and the printer INF, so a section
 * pointer is good only until the next load. Flags and the result gathered in the shared state
 * decide at the end which INI edits, notices and messages follow.
 */
#include "phases.h"

#include "copy_engine.h"
#include "dialogs.h"
#include "file_table.h"
#include "fonts_help.h"
#include "ini_edits.h"
#include "language.h"
#include "paths.h"
#include "progman_groups.h"
#include "spooler_setup.h"
#include "uninstall.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/file.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/xwindow.h"

#include <cstring>

namespace quorvel::installer {

namespace {

using namespace quorvel::ui;

constexpr const char* kInstallSection = "Install";
// The default handed to the profile read in Finish: getting it back means no backup name was
// recorded.
constexpr const char* kNoBackup = "E";
constexpr const char* kProgmanClass = "Progman";
constexpr DWORD kDemoFileMax = 144;
constexpr const char* kDemoNeededKb = "400";

// Gives field 1 of the section's first line. An empty optional means the section is missing, which
// callers can tell from a field that is merely blank.
std::optional<std::string> FirstLine(const Installer& in, std::string_view section)
{
    const char* l = FindScriptSection(in.script(), section);
    if (!l) return std::nullopt;
    std::string v;
    ScriptField(l, 1, v);
    return v;
}

// The result as a number, for the "at least 4" tests in CopyDriver and Finish; renumbering the
// enum would change what those tests let through.
int Result(const Installer& in) { return static_cast<int>(in.state.result); }

// "A.B.386" gives "386", and a name without a dot gives an empty view. The view points into the
// name, so it must not outlive it.
std::string_view ExtensionOf(std::string_view name)
{
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool Is386(std::string_view name) { return quorvel::path::EqualNoCase(ExtensionOf(name), "386"); }

// Keeping a newer installed file keeps the whole driver as installed, except
// a VxD, which is kept alone. A file the user chose to replace here is not
// asked about again while it is copied.
void PreCheckNewerFiles(Installer& in)
{
    // The table ends at its first empty entry, so the entries in use must stay contiguous.
    for (int i = 0; i < kFileEntries && !in.files[static_cast<size_t>(i)].Empty(); ++i) {
        FileTableEntry& e = in.files[static_cast<size_t>(i)];
        // Also passes over entries that an earlier turn of this loop marked, so one decision to
        // keep the driver ends the questions about its other files.
        if (e.Kind() == kKindSkip) continue;
        if (CheckNewerInstalledFiles(in, i) != 0) {
            e.SetKind(e.Kind(), false);
            continue;
        }
        if (Is386(e.Name())) {
            e.SetKind(kKindSkip, false);
            continue;
        }
        // Starts again from the first entry because files already passed must be dropped too. With
        // A.DRV, B.386 and C.DLL, keeping the installed C.DLL marks A.DRV and C.DLL as skipped and
        // leaves B.386 as it was.
        for (int j = 0; j < kFileEntries && !in.files[static_cast<size_t>(j)].Empty(); ++j)
            if (!Is386(in.files[static_cast<size_t>(j)].Name()))
                in.files[static_cast<size_t>(j)].SetKind(kKindSkip, false);
    }
}

void SetLanguageCode(Installer& in)
{
    std::string code = in.Text(kTextFirstLanguageCode + static_cast<UINT>(in.state.language)).substr(0, 3);
    // Cleared first, so that a shorter code leaves no letters of the one before it.
    in.state.languageCode.fill(0);
    std::copy(code.begin(), code.end(), in.state.languageCode.begin());
    in.texts.SetLanguage(in.state.language);
}

}  // namespace

void SetupPhases::CloseWindow()
{
    if (in_.window) in_.window->close();
}

// The run without a driver: the language comes from an INI in the Windows folder instead of a
// dialog, then the groups are made and the fonts follow.
void SetupPhases::NoDriverRun()
{
    std::string quensy = Join(Field(in_.state.windowsDir), kNoDriverIni);
    in_.state.language = static_cast<int>(GetPrivateProfileInt(kInstallSection, "Language", 0, quensy.c_str()));
    // A missing key reads as 0, and a value outside 0 to 8 is treated the same way, so 9 becomes
    // 0.
    if (in_.state.language < 0 || in_.state.language > 8) in_.state.language = 0;
    SetLanguageCode(in_);
    in_.scripts.FreeScript();
    // The group sections are looked up in the loaded script under the language code, so both must
    // be in place before CreateProgmanGroups.
    in_.scripts.LoadScript(in_.state.printerInfPath.data());
    in_.state.result = SetupResult::kInstalled;
    char buf[MAX_PATH] = {};
    GetWindowsDirectory(buf, sizeof buf);
    std::string windows(buf);
    for (char& c : windows) c = quorvel::ascii::ToUpper(c);
    // Group files and item paths are built from the Windows and system folder fields, so both are
    // refreshed before the groups are made.
    SetField(in_.state.windowsDir, windows);
    GetSystemDirectory(buf, sizeof buf);
    SetField(in_.state.systemDir, buf);
    CreateProgmanGroups(in_);
    SaveScriptCopies(in_);
    in_.PostPhase(kPhaseFonts);
}

void SetupPhases::Driver()
{
    SetupState& s = in_.state;
    if (IsNoDriverRun(in_)) return NoDriverRun();
    const bool companion = IsCompanionRun(in_);
    if (!ReadPrinterScript(companion)) return;

    if (s.modelsInstalled && !companion) {
        // Leaves only on OK or on a confirmed cancel; a cancel that the user takes back shows the
        // dialog again.
        for (;;) {
            int r = RunModeInstall(in_);
            if (r == IDOK) break;
            if (ConfirmCancel(in_) == IDYES) return in_.PostPhase(kPhaseFinish);
        }
        if (s.uninstallChosen == 1) return Uninstall();
    }
    // Tested after the uninstall branch, so a removal does not depend on this flag.
    if (!(s.phaseFlags & kHasDriverPath)) return in_.PostPhase(kPhaseFonts);

    // ReadPrinterScript left the setup script's copy loaded, and this section is read from it.
    // Without the section the need counts as "1". The field is filled before CheckDiskSpace is
    // called.
    auto needed = FirstLine(in_, in_.Text(21));
    SetField(s.neededKb, needed ? *needed : std::string("1"));
    if (!companion) {
        // Declining the driver still leads to the demo offer, while a failed space check goes
        // straight on to the fonts.
        if (in_.Box(in_.Text(139), in_.Text(kTextCaptionQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return in_.PostPhase(kPhaseDemo);
        if (!CheckDiskSpace(in_, false, 0)) return in_.PostPhase(kPhaseFonts);
    }
    if (ChooseModels(companion)) CopyDriver(companion);
}

bool SetupPhases::ReadPrinterScript(bool companion)
{
    SetupState& s = in_.state;
    // Copied out of the loaded script before that script is freed on the next line.
    std::string infName = FirstLine(in_, in_.Text(kTextOemInf)).value_or(std::string());
    in_.scripts.FreeScript();
    std::string inf = Join(Field(s.driverDir), infName);
    // The empty name is tested by itself because joining it to the folder gives the folder's own
    // path, which Exists would accept.
    if (infName.empty() || !Exists(inf)) {
        in_.FileTrouble(infName + in_.Text(kTextNotFound), kTextCaptionInstall);
        return Posted(kPhaseFinish);
    }
    std::string copy = Join(Field(s.windowsDir), kPrinterInfCopy);
    if (!CopyScriptFile(in_, inf, copy)) return Posted(kPhaseFinish);
    // Later steps reach the printer script through this path, so it names the copy in the Windows
    // folder and not the source.
    SetField(s.printerInfPath, copy);
    if (!in_.ParseOrSay(copy, inf, kTextCaptionInstall)) return Posted(kPhaseFinish);

    // The language code in force before the choice, as the groups were always looked up.
    groupsWanted_ = FindScriptSection(in_.script(), in_.Text(15) + "." + s.languageCode.data()) != nullptr;

    const char* manufacturer = FindScriptSection(in_.script(), in_.Text(kTextManufacturer));
    if (!manufacturer) return Posted(kPhaseFonts);
    if (!ChooseLanguage(in_, manufacturer)) {
        if (companion) in_.Box(in_.Text(kTextCompanionOnly), "", MB_OK);
        return Posted(kPhaseFinish);
    }
    // One character holds the language only while it stays in 0 to 9: language 3 is written as
    // "3".
    char digit[2] = {static_cast<char>('0' + s.language), 0};
    // The run's first record: a private INI that cannot take it ends the install before anything is copied.
    if (!WritePrivateProfileString(kInstallSection, "Language", digit, s.privateIniPath.data())) {
        in_.FileTrouble(std::string(Field(s.privateIniPath)) + ": " + quorvel::file::ErrorText(GetLastError()),
                        kTextCaptionInstall);
        return Posted(kPhaseFinish);
    }
    SetLanguageCode(in_);
    // The manufacturer pointer belongs to the script freed here and must not be used below.
    in_.scripts.FreeScript();

    // One bit for each language: language 3 is tested with 1 << 3, which is 8.
    if (s.disabledLanguages & (1u << s.language)) {
        if (companion)
            in_.Box(in_.Text(kTextCompanionOnly), "", MB_OK);
        else
            in_.Box(in_.Text(178) + in_.Text(179) + in_.Text(180) + in_.Text(181), in_.Text(kTextCaptionNote),
                    MB_OK | MB_ICONWARNING);
        return Posted(kPhaseFinish);
    }
    if (s.win95SetupOnly) return Posted(kPhaseFonts);
    // Driver goes on to read the needed space from the setup script, so that one is loaded again
    // before returning.
    in_.scripts.LoadScript(s.scriptCopyPath.data());
    return true;
}

bool SetupPhases::ChooseModels(bool companion)
{
    SetupState& s = in_.state;
    if (!in_.ParseOrSay(Field(s.printerInfPath), {}, kTextCaptionInstall)) return Posted(kPhaseFinish);
    const char* manufacturer = FindScriptSection(in_.script(), in_.Text(kTextManufacturer));
    if (!manufacturer) {
        in_.NoSection(Field(s.printerInfPath), in_.Text(kTextManufacturer), kTextCaptionInstall);
        return Posted(kPhaseFinish);
    }
    int n = ListModels(in_, manufacturer, s.languageSlot);
    // A companion run never shows the model dialog: with the count capped at 1 it takes the branch
    // that chooses slot 0.
    if (companion) n = std::min(n, 1);
    if (n < 2) {
        for (int m = 0; m < kModelSlots; ++m)
            in_.models[static_cast<size_t>(m)][kModelMarkAt] = m == 0 ? kMarkChosen : kMarkNotChosen;
    } else if (RunSelectDriver(in_) != 1) {
        return Posted(kPhaseFinish);
    }
    // With no model listed the body still runs once, for slot 0, which was marked as chosen above;
    // BuildModelFileTable then decides whether the run can go on. For n = 0, m = 0 passes the test
    // and m = 1 ends the loop.
    for (int m = 0; m < n || (n == 0 && m == 0); ++m) {
        if (in_.models[static_cast<size_t>(m)][kModelMarkAt] != kMarkChosen) continue;
        if (!BuildModelFileTable(in_, manufacturer, s.languageSlot, m)) return Posted(kPhaseFinish);
    }
    // Needs the finished file table, so it follows the loop over the models. A companion run skips
    // this check.
    if (!companion) PreCheckNewerFiles(in_);
    if (DriverExists(in_, Field(s.modelName)) && !ChooseUniquePrinterName(in_)) return Posted(kPhaseFinish);
    return true;
}

void SetupPhases::CopyDriver(bool companion)
{
    SetupState& s = in_.state;
    SortFileTableByDisk(in_);
    in_.scripts.FreeScript();
    in_.scripts.LoadScript(s.scriptCopyPath.data());
    // The copy engine may post a phase itself when it aborts. Comparing this count after the copy
    // shows that, and keeps a second phase from being posted on top.
    int postedBefore = in_.postedPhases;
    bool copied = false;
    {
        BusyScope busy(in_);
        // Success is assumed before the copy starts, so that a failure met on the way can
        // overwrite it; setting it afterwards would hide such a failure.
        s.result = SetupResult::kInstalled;
        in_.ui().OpenCopyProgress();
        in_.copy.driverCopy = true;
        copied = CopyFileTable(in_, CopyProgressCallback(in_));
        in_.copy.driverCopy = false;
        in_.ui().CloseCopyProgress();
        if (copied && !companion) {
            // The private INI lines are written only for a printer that was registered.
            if (RegisterPrinter(in_))
                WritePrivateIniLines(in_);
            else
                s.result = SetupResult::kInstallFailed;
        }
    }
    // The engine ended the run itself.
    if (in_.postedPhases != postedBefore) return;

    // Groups need a running Program Manager window, a driver path, a good enough result and a
    // group section found for the language code that was in force before the choice.
    if (FindXWindow(kProgmanClass, {}).IsValid() && (s.phaseFlags & kHasDriverPath) && Result(in_) >= 4 &&
        groupsWanted_) {
        in_.scripts.FreeScript();
        in_.scripts.LoadScript(s.printerInfPath.data());
        // A failed group creation still ends the run normally, so what was
        // installed is recorded and can be removed again.
        CreateProgmanGroups(in_);
    }
    if (s.result == SetupResult::kInstallFailed) return in_.PostPhase(kPhaseFinish);
    // Finish runs the INI edits only when this bit is set, so a failed registration, which has
    // returned above, leaves them undone.
    s.iniChanged |= kWinIniChanged;
    ReplaceLptVxd(in_);
    SaveScriptCopies(in_);
    in_.PostPhase(kPhaseDemo);
    BroadcastXMessageWithText(WM_DEVMODECHANGE, 0, QByteArray(s.modelName.data()));
}

bool SetupPhases::Posted(UINT phase)
{
    in_.PostPhase(phase);
    return false;
}

void SetupPhases::Uninstall()
{
    SetupState& s = in_.state;
    if (!in_.ParseOrSay(Field(s.printerInfPath), {}, kTextCaptionInstall)) return in_.PostPhase(kPhaseFinish);
    const char* manufacturer = FindScriptSection(in_.script(), in_.Text(kTextManufacturer));
    if (!manufacturer) {
        in_.NoSection(Field(s.printerInfPath), in_.Text(kTextManufacturer), kTextCaptionInstall);
        return in_.PostPhase(kPhaseFinish);
    }
    int n = ListModels(in_, manufacturer, s.languageSlot);
    in_.installedCount = MarkInstalledModels(in_, n);
    if (RunSelectDriverMulti(in_) != 1) return in_.PostPhase(kPhaseFinish);
    int r = RemoveModelFiles(in_);
    // Zero skips all of the clean-up below: INI entries, printers, groups, script copies and
    // registry keys stay as they are. Any other value is handed on to RestoreIniEntries.
    if (r != 0) {
        in_.scripts.FreeScript();
        in_.scripts.LoadScript(s.scriptCopyPath.data());
        RestoreIniEntries(in_, r);
        // The INI entries were restored with the setup script loaded; the hardware ids and group
        // sections below come from the printer INF, so that is loaded back.
        in_.scripts.FreeScript();
        in_.scripts.LoadScript(s.printerInfPath.data());
        // The printer INF was parsed again: its sections are looked up anew.
        manufacturer = FindScriptSection(in_.script(), in_.Text(kTextManufacturer));
        std::vector<std::string> removedIds;
        for (int m = 0; m < n; ++m) {
            if (in_.models[static_cast<size_t>(m)][kModelMarkAt] != kMarkChosen) continue;
            // The order of the test matters: the printers of each chosen model are deleted even
            // when the manufacturer section is gone, and only the id is then left out.
            if (DeleteModelPrinters(in_, m) && manufacturer)
                removedIds.push_back(ModelHardwareId(in_, manufacturer, m));
        }
        // A failure here returns before the script copies and the registry keys are deleted.
        if (groupsWanted_ && !DeleteProgmanGroups(in_)) {
            s.result = SetupResult::kUninstallFailed;
            return in_.PostPhase(kPhaseFinish);
        }
        DeleteScriptCopies(in_, true);
        // The Plug and Play key of each model whose driver this run removed.
        for (const std::string& id : removedIds) {
            // An empty id would make the key "Enum\" and aim the tree deletion at the whole branch
            // instead of one device.
            if (id.empty()) continue;
            std::string key = "Enum\\" + id;
            HKEY k = nullptr;
            // Opening the key first shows that it exists and can be changed; the handle is closed
            // before the tree is deleted.
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
                RegCloseKey(k);
                RegDeleteTree(HKEY_LOCAL_MACHINE, key.c_str());
            }
        }
    }
    in_.PostPhase(kPhaseFinish);
}

void SetupPhases::Demo()
{
    SetupState& s = in_.state;
    if (IsCompanionRun(in_) || !s.hasDemoFile) return in_.PostPhase(kPhaseFonts);
    if (in_.Box(in_.Text(142), in_.Text(kTextCaptionQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return in_.PostPhase(kPhaseFonts);
    SetField(s.neededKb, kDemoNeededKb);
    if (!CheckDiskSpace(in_, false, 0)) return in_.PostPhase(kPhaseFonts);
    // The table can be empty here, for instance when the user declined the driver. The demo file's
    // name then comes from the install INF in the source folder.
    if (in_.files[0].Empty()) {
        std::string inf = Join(Field(s.sourceDir), in_.Text(kTextInstallInf));
        char value[kDemoFileMax] = {};
        GetPrivateProfileString(in_.Text(38).c_str(), "file", "", value, sizeof value, inf.c_str());
        FileTableEntry& e = in_.files[0];
        e.text.fill(0);
        e.text[0] = kKindPlain;
        // Byte 0 holds the kind and the name starts at byte 1. The cap of kFileEntrySize - 2 keeps
        // the last byte zero, so a long name is cut but stays terminated.
        std::memcpy(e.text.data() + 1, value, std::min(std::strlen(value), kFileEntrySize - 2));
        e.targetName.clear();
    } else {
        for (int i = 0; i < kFileEntries && !in_.files[static_cast<size_t>(i)].Empty(); ++i) {
            if (!quorvel::path::EqualNoCase(ExtensionOf(in_.files[static_cast<size_t>(i)].Name()), "prn")) continue;
            if (i != 0) in_.files[0] = in_.files[static_cast<size_t>(i)];
            // Sets the kind back to plain, since the check for newer files may have marked this
            // entry to be skipped.
            in_.files[0].SetKind(kKindPlain, false);
            break;
        }
    }
    // An empty second entry ends the table, so the driver's other files are not copied again along
    // with the demo.
    in_.files[1] = FileTableEntry{};
    in_.fileCount = 1;
    // The disks are the setup script's, whichever script the driver phase left.
    in_.scripts.FreeScript();
    in_.scripts.LoadScript(s.scriptCopyPath.data());
    int postedBefore = in_.postedPhases;
    CopyWithProgress(in_);
    if (in_.postedPhases != postedBefore) return;
    in_.PostPhase(s.result == SetupResult::kInstallFailed ? UINT{kPhaseFinish} : UINT{kPhaseFonts});
}

void SetupPhases::Fonts() { RunFontsPhase(in_); }

void SetupPhases::Interactive() { RunInteractivePhase(in_); }

void SetupPhases::Finish()
{
    SetupState& s = in_.state;
    const char* ini = s.privateIniPath.data();
    // Both conditions are needed: an uninstall or failed install with a result below 4 gets no
    // edits even if the bit is set.
    if ((s.iniChanged & kWinIniChanged) && Result(in_) >= 4) {
        // The edits are the setup script's, whichever script the last phase
        // left (the help phase frees its own, the demo's is the printer INF).
        in_.scripts.FreeScript();
        in_.scripts.LoadScript(s.scriptCopyPath.data());
        BusyScope busy(in_);
        ProcessIniEdits(in_);
    }
    // Tells the user the name of an INI file's backup, provided the file was changed and a backup
    // was recorded.
    auto notice = [&](unsigned bit, const char* key, UINT text) {
        if (!(s.iniChanged & bit)) return;
        char backup[MAX_PATH] = {};
        GetPrivateProfileString(kInstallSection, key, kNoBackup, backup, sizeof backup, ini);
        if (std::string_view(backup) == kNoBackup) return;
        std::string_view name(backup);
        // Only the last part of the path is shown: "C:\WINDOWS\WIN.000" becomes "WIN.000".
        if (size_t cut = name.find_last_of('\\'); cut != std::string_view::npos) name.remove_prefix(cut + 1);
        in_.Box(ReplaceMarker(in_.Text(text), name) + "!", in_.Text(kTextCaptionNote), MB_OK | MB_ICONWARNING);
    };
    notice(kWinIniChanged, "BFileWinIni", 158);
    notice(kSystemIniChanged, "BFileSysIni", 157);
    // Another program's atom asks for a restart of a good install only.
    if (ATOM a = GlobalFindAtom(kBiDiAtom)) {
        if (s.result == SetupResult::kInstalled) s.result = SetupResult::kInstalledRestart;
        // Global atoms are reference counted and each delete drops one reference, so the loop goes
        // on until the name is no longer found.
        while (a) {
            GlobalDeleteAtom(a);
            a = GlobalFindAtom(kBiDiAtom);
        }
    }
    // Comes after the atom check, so a restart asked for by the atom also brings up this message.
    if (s.result == SetupResult::kInstalledRestart && s.vxdMessage)
        in_.Box(in_.Text(165) + in_.Text(166) + in_.Text(s.readmeTextId), in_.Text(kTextCaptionNote),
                MB_OK | MB_ICONWARNING);
    if (s.win95SetupOnly) {
        in_.Box(in_.Text(178) + in_.Text(179) + in_.Text(180) + in_.Text(181), in_.Text(kTextCaptionNote),
                MB_OK | MB_ICONWARNING);
    } else {
        std::string printer = in_.Text(240);
        SetField(s.modelName, printer);
        std::string tip = s.showTroubleshootingTip ? "\n\n" + in_.Text(kTextTroubleshootingTip) : std::string();
        // Called only when rebootMode is not 0; for 0 the cases below show a text instead.
        auto restart = [&] {
            if (s.rebootMode == 1)
                RunWinRestart(in_, 0, 0xFFFFFFFF);
            else
                RunWinRestart(in_, EWX_REBOOT, 0);
        };
        std::string caption = in_.Text(kTextCaptionInstall);
        switch (s.result) {
            case SetupResult::kInstallFailed:
                in_.Box(ReplaceMarker(in_.Text(153), printer), caption, MB_OK | MB_ICONERROR);
                break;
            case SetupResult::kUninstallFailed:
                in_.Box(ReplaceMarker(in_.Text(154), printer), caption, MB_OK | MB_ICONERROR);
                break;
            case SetupResult::kDriverRemoved:
                in_.Box(ReplaceMarker(in_.Text(155), printer), caption, MB_OK | MB_ICONINFORMATION);
                if (s.rebootMode != 0)
                    restart();
                else
                    in_.Box(in_.Text(230), caption, MB_OK | MB_ICONWARNING);
                break;
            case SetupResult::kInstalled:
                in_.Box(ReplaceMarker(in_.Text(156), printer) + tip, caption, MB_OK | MB_ICONINFORMATION);
                break;
            case SetupResult::kInstalledRestart:
                if (s.rebootMode != 0)
                    restart();
                else
                    in_.Box(in_.Text(kTextMustRestart) + tip, caption, MB_OK | MB_ICONWARNING);
                break;
            // With no result recorded, the run ends without a closing message.
            case SetupResult::kNone: break;
        }
    }
    in_.scripts.FreeScript();
    CloseWindow();
}

}  // namespace quorvel::installer
