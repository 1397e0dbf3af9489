#include "startup.h"

#include "background.h"
#include "copy_engine.h"
#include "dialogs.h"
#include "file_table.h"
#include "paths.h"
#include "phases.h"
#include "spooler_setup.h"
#include "uninstall.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/file.h"
#include "quorvel/core/locale.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/module.h"
#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/xwindow.h"

#include <QApplication>

#include <algorithm>
#include <cctype>

namespace quorvel::installer {

namespace {

using namespace quorvel::ui;

constexpr const char* kInstallSection = "Install";
constexpr const char* kInstallerDll = "pavlomer.dll";
constexpr const char* kInstallerExe = "pavlin32.exe";
constexpr const char* kReadme = "readme.wri";
constexpr DWORD kVxdMessageMax = 384;
constexpr DWORD kSetinfMax = 32;
constexpr size_t kDiagnosticMax = 31;

// The first line's text of a section; none for a missing or empty section.
std::optional<std::string> FirstLine(const Installer& in, std::string_view section, size_t limit = 1024)
{
    const char* l = FindScriptSection(in.script(), section);
    if (!l) return std::nullopt;
    std::string v;
    ScriptField(l, 1, v, limit);
    return v;
}

void TrimTrailingBackslashes(TextField& f)
{
    std::string s(Field(f));
    while (!s.empty() && s.back() == '\\') s.pop_back();
    SetField(f, s);
}

// What the file of the hand-off's name turned out to be.
enum class HandOff { kTaken, kRefused, kLeftover };

// The box of a second installer: another one runs over the same files.
void AlreadyRunning(Installer& in)
{
    in.Box(in.Text(kTextAlreadyRunning), in.Text(kTextAlreadyRunningCaption),
           MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
}

// A file another open keeps from being deleted: a run that still lives holds its copy.
bool Held() { return GetLastError() == ERROR_SHARING_VIOLATION; }

// The hand-off file names the private INI of the run that wrote it: one line of 1-143
// characters without control characters (a line break may end it). The same name is every
// run's copy of the setup script, held by its run while the run lives: one that is held belongs to a run
// still starting (the start is refused as a second installer's); one that is not, and
// is no hand-off, is what a run that ended without its clean-up left, and goes with the
// copy of the printer's script beside it. An empty file is deleted and ends the start.
HandOff ReadHandOff(Installer& in, const std::string& path)
{
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE && Held()) {
        AlreadyRunning(in);
        return HandOff::kRefused;
    }
    char buf[kHandOffRead] = {};
    DWORD got = 0;
    bool read = h != INVALID_HANDLE_VALUE && ReadFile(h, buf, sizeof buf, &got, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    std::string text(buf, std::find(buf, buf + got, '\0'));
    // The name's one line may end in a line break, as an editor or echo writes it.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    bool handOff = read && !text.empty() && text.size() < kTextField &&
                   std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (!DeleteFile(path.c_str()) && Held() && !handOff) {
        AlreadyRunning(in);
        return HandOff::kRefused;
    }
    if (handOff) return SetField(in.state.privateIniPath, text) ? HandOff::kTaken : HandOff::kRefused;
    if (!read || got == 0) {
        in.FileTrouble(in.Text(kTextBadHandOff), kTextBadHandOffCaption);
        return HandOff::kRefused;
    }
    std::string inf = Join(std::string(Field(in.state.windowsDir)), kPrinterInfCopy);
    if (Exists(inf)) DeleteFile(inf.c_str());
    return HandOff::kLeftover;
}

void ReadScriptFlags(Installer& in)
{
    SetupState& s = in.state;
    if (auto v = FirstLine(in, in.Text(82))) {
        std::string d = v->substr(0, kDiagnosticMax);
        std::copy(d.begin(), d.end(), s.diagnosticProgram.begin());
        s.diagnosticProgram[d.size()] = 0;
    }
    s.showTroubleshootingTip = FirstLine(in, in.Text(84)) != std::optional<std::string>("0");
    s.setDefaultPrinter = FirstLine(in, in.Text(85)) != std::optional<std::string>("0");
    s.hasDemoFile = FindScriptSection(in.script(), in.Text(38)) != nullptr;
    s.deleteInstaller = FirstLine(in, in.Text(76)) == std::optional<std::string>("1");
    auto reboot = FirstLine(in, "REBOOTSYSTEM");
    s.rebootMode = reboot == std::optional<std::string>("1") ? 1 : reboot == std::optional<std::string>("2") ? 2 : 0;
    s.showVersion = FindScriptSection(in.script(), "InstVersion") != nullptr;
    s.versionType = FirstLine(in, in.Text(70)) == std::optional<std::string>("1");
}

void ReadVxdSettings(Installer& in)
{
    const char* vxd = FindScriptSection(in.script(), in.Text(kTextVxd));
    if (!vxd || CountScriptLines(vxd) < 2) return;
    std::string file = Join(Field(in.state.sourceDir), in.Text(kTextInstallInf));
    std::string section = in.Text(kTextVxd);
    char message[kVxdMessageMax] = {}, setinf[kSetinfMax] = {};
    GetPrivateProfileString(section.c_str(), "message", "", message, sizeof message, file.c_str());
    GetPrivateProfileString(section.c_str(), "setinf", "1", setinf, sizeof setinf, file.c_str());
    std::string m(message);
    for (char& c : m) c = quorvel::ascii::ToUpper(c);
    in.state.vxdMessage = m == "TRUE";
    in.state.vxdPlainCopy = setinf[0] == '0';
}

// Windows later than 4.0 (the driver ships with the system there).
bool LaterThanWindows95()
{
    DWORD v = GetVersion();
    int major = static_cast<int>(v & 0xFF), minor = static_cast<int>((v >> 8) & 0xFF);
    return major > 4 || (major == 4 && minor > 0);
}

}  // namespace

std::string JoinCommandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

namespace {

// Where the run's private INI is: named by the hand-off file an earlier
// start left, else by the setup script beside the program (an uninstall
// start reads the installed one first).
bool FindPrivateIni(Installer& in, const std::string& windows, const std::string& exeFolder)
{
    std::string handOff = Join(windows, in.Text(kTextScriptCopy));
    if (Exists(handOff)) {
        const HandOff found = ReadHandOff(in, handOff);
        if (found != HandOff::kLeftover) return found == HandOff::kTaken;
    }
    if (IsUninstallStart(in) && !StartUninstall(in)) {
        in.FileTrouble(in.Text(kTextCannotReadInf), kTextCaptionWarning);
        return false;
    }
    std::string script = exeFolder + in.Text(kTextInstallInf);
    if (!Exists(script)) {
        in.FileTrouble(in.Text(kTextInstallInf) + in.Text(kTextNotFound), kTextCaptionInstall);
        return false;
    }
    if (!in.ParseOrSay(script, script, kTextCaptionWarning)) return false;
    auto name = FirstLine(in, in.Text(kTextPrivateIni));
    in.scripts.FreeScript();
    if (!name || !SetField(in.state.privateIniPath, Join(windows, *name))) {
        const std::string why =
            name ? "the name of its private INI is too long" : "no [" + in.Text(kTextPrivateIni) + "] section in it";
        in.FileTrouble(in.Text(kTextCannotReadInf) + "\n" + script + ": " + why, kTextCaptionWarning);
        return false;
    }
    return true;
}

// The private INI of an earlier run is read through the profile functions,
// which take a file they cannot read for one without settings: one that is
// there and cannot be read (a folder, a read that fails) ends the start.
bool PrivateIniReadable(Installer& in)
{
    const std::string path(Field(in.state.privateIniPath));
    return !Exists(path) || in.ReadableOrSay(path, kTextCaptionWarning);
}

// The printer's script the setup script names, where the start's look for an
// installed model and the driver's phase find it: one that is there and cannot
// be read as a script ends the start before anything is changed. (A missing
// one is told where each of them looks.)
bool PrinterScriptReadable(Installer& in)
{
    auto name = FirstLine(in, in.Text(kTextOemInf));
    if (!name || name->empty()) return true;
    for (std::string_view folder : {Field(in.state.sourceDir), Field(in.state.driverDir)}) {
        const std::string path = Join(folder, *name);
        if (!Exists(path)) continue;
        ParseResult r = ReadScript(path);
        if (r.status == ParseStatus::kOk) continue;
        in.ScriptTrouble(path, r.status, r.cause, kTextCaptionInstall);
        return false;
    }
    return true;
}

// The folders and the language the private INI keeps (the font folder, the
// language, the source disk's folder), with the system's defaults.
void ReadPrivateIni(Installer& in, const std::string& exeFolder)
{
    SetupState& s = in.state;
    char buf[MAX_PATH] = {};
    GetSystemDirectory(buf, sizeof buf);
    SetField(s.systemDir, buf);
    const char* ini = s.privateIniPath.data();
    GetPrivateProfileString(kInstallSection, "FontPath", s.systemDir.data(), buf, kTextField, ini);
    std::string font(buf);
    if (!font.empty() && font.back() == '\\') font.pop_back();
    SetField(s.fontPath, font);
    s.language = static_cast<int>(GetPrivateProfileInt(kInstallSection, "Language", 0, ini));
    if (s.language < 0 || s.language > 8) s.language = 0;
    std::string code = in.Text(kTextFirstLanguageCode + static_cast<UINT>(s.language)).substr(0, 3);
    std::copy(code.begin(), code.end(), s.languageCode.begin());
    s.languageCode[code.size()] = 0;
    in.texts.SetLanguage(s.language);

    SetField(s.exeDir, exeFolder);
    GetPrivateProfileString(kInstallSection, "DiskPath", exeFolder.c_str(), buf, kTextField, ini);
    SetField(s.sourceDir, IsUninstallStart(in) ? exeFolder : std::string(buf));
    TrimTrailingBackslashes(s.sourceDir);
}

// What the setup script (its copy at `copy`) says of the run: the driver's
// folder and the phases it has, its flags and VxD settings, the ECP ports,
// the installed models and the languages it turns off. False when the
// printer's script it names cannot be read.
bool ReadScriptSettings(Installer& in, const std::string& copy)
{
    SetupState& s = in.state;
    SetField(s.driverDir, Field(s.sourceDir));
    char value[kTextField] = {};
    if (GetScriptDottedValue(in.script(), in.Text(kTextPrinterDriverPath), value, sizeof value)) {
        s.phaseFlags |= kHasDriverPath;
        if (value[0]) SetField(s.driverDir, Join(Field(s.sourceDir), value));
    }
    if (GetScriptDottedValue(in.script(), in.Text(13), value, sizeof value) && value[0]) s.phaseFlags |= kHasFonts;
    if (GetScriptDottedValue(in.script(), in.Text(81), value, sizeof value) && value[0])
        s.phaseFlags |= kHasInteractive;
    if (!PrinterScriptReadable(in)) return false;

    ReadScriptFlags(in);
    ReadVxdSettings(in);

    if (!IsNoDriverRun(in) && !IsCompanionRun(in)) {
        auto ecp = FirstLine(in, "CheckECP");
        s.checkEcp = !(ecp && !ecp->empty() && ecp->front() == '0');
        if (s.checkEcp) DetectEcpPorts(in);
    }
    s.win95SetupOnly = FirstLine(in, in.Text(71)) == std::optional<std::string>("1") && LaterThanWindows95();

    // The look-up of the models frees the setup script: what step 13 needs of it comes first.
    const bool hasDisabled = FindScriptSection(in.script(), in.Text(77)) != nullptr;
    s.modelsInstalled = FindInstalledOemModels(in) || s.uninstallChosen == 1;

    if (!IsNoDriverRun(in) && hasDisabled) {
        std::string section = in.Text(77);
        for (int n = 0; n < 9; ++n) {
            std::string label;
            for (char c : in.Text(kTextFirstLanguageLabel + static_cast<UINT>(n)))
                if (c != '&') label += c;
            if (GetPrivateProfileInt(section.c_str(), label.c_str(), 0, copy.c_str()) != 0)
                s.disabledLanguages |= 1u << n;
        }
    }
    s.readmeTextId = Exists(Join(Field(s.sourceDir), kReadme)) ? 167 : 168;
    return true;
}

}  // namespace

bool InitInstaller(Installer& in)
{
    SetupState& s = in.state;
    char buf[MAX_PATH] = {};
    GetWindowsDirectory(buf, sizeof buf);
    std::string windows(buf);
    for (char& c : windows) c = quorvel::ascii::ToUpper(c);
    SetField(s.windowsDir, windows);
    s.disabledLanguages = 0;
    s.savedPrinterInfName[0] = 0;

    std::string exe(MAX_PATH, '\0');
    exe.resize(GetModuleFileName(nullptr, exe.data(), MAX_PATH));
    std::string exeFolder = exe.substr(0, exe.find_last_of('\\') + 1);
    if (!FindPrivateIni(in, windows, exeFolder) || !PrivateIniReadable(in)) return false;
    ReadPrivateIni(in, exeFolder);

    std::string copy = Join(windows, in.Text(kTextScriptCopy));
    SetField(s.scriptCopyPath, copy);
    const std::string source = Join(Field(s.sourceDir), in.Text(kTextInstallInf));
    // The run holds its copy from before it is written until the run ends, so another
    // start tells it from one a run left behind (the hold goes with the process).
    in.scriptCopyHold =
        quorvel::file::File(copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
    // A start that fails takes its copy away.
    struct CopyGuard {
        Installer& in;
        const std::string& path;
        bool keep = false;
        ~CopyGuard()
        {
            if (keep) return;
            in.scriptCopyHold.Close();
            DeleteFile(path.c_str());
        }
    } guard{in, copy};
    if (!CopyScriptFile(in, source, copy)) return false;
    if (!Exists(copy)) {
        in.FileTrouble(in.Text(kTextInstallInf) + in.Text(kTextNotFound), kTextCaptionInstall);
        return false;
    }
    // A failure's box names the setup script the copy was made of.
    if (!in.ParseOrSay(copy, source, kTextCaptionWarning) || !ReadScriptSettings(in, copy) ||
        !in.ParseOrSay(copy, source, kTextCaptionWarning))
        return false;
    RegisterMainClass(in);
    guard.keep = true;
    return true;
}

void CleanUpInstaller(Installer& in)
{
    in.scripts.FreeScript();
    std::string sys(Field(in.state.systemDir)), win(Field(in.state.windowsDir));
    if (in.state.deleteInstaller) {
        for (const char* f : {kInstallerDll, kInstallerExe}) {
            std::string p = Join(sys, f);
            if (Exists(p)) DeleteFile(p.c_str());
        }
    }
    in.scriptCopyHold.Close();
    for (std::string f : {in.Text(kTextScriptCopy), std::string(kPrinterInfCopy)}) {
        std::string p = Join(win, f);
        if (Exists(p)) DeleteFile(p.c_str());
    }
    DeleteScriptCopies(in, false);
}

int WinMain(Installer& in, const std::string& commandLine, Phases* phases)
{
    SetField(in.state.commandLine, commandLine.substr(0, kTextField - 1));
    if (commandLine == kCompanionRun) in.state.modeFlags |= kCompanionMode;
    // Another installer runs over the same files: one test, taken at once, that no other start
    // holds the run (kept for the whole run, so a start a moment later is refused before any
    // window is there), and then a window of either class (an installer of the other kind).
    const SessionHold run(QString::fromLatin1(kMainClass));
    if (run.takenElsewhere() || FindXWindow(kMainClass, {}).IsValid() || FindXWindow(kOtherMainClass, {}).IsValid()) {
        AlreadyRunning(in);
        return 0;
    }
    std::unique_ptr<SetupPhases> own;
    if (!phases) {
        own = std::make_unique<SetupPhases>(in);
        phases = own.get();
    }
    // From the first script copy on, a missing file is asked for.
    InstallDiskPrompt(in);
    if (!InitInstaller(in)) {
        // The script copies an uninstall start put in place go again too.
        for (const RestoredCopy& r : in.restoredCopies) {
            DeleteFile(r.path.c_str());
            if (!r.aside.empty()) MoveFile(r.aside.c_str(), r.path.c_str());
        }
        in.restoredCopies.clear();
        RemoveDiskPrompt();
        // A start refused because another installer runs has only said so.
        return in.troubled ? 1 : 0;
    }
    RegisterProgressClasses(in);
    WindowDialogs dialogs(in);
    in.dialogs = &dialogs;
    SetupWindow* window = CreateMainWindow(in, *phases);
    int code = 0;
    if (window) code = QApplication::exec();
    delete window;
    in.dialogs = nullptr;
    CleanUpInstaller(in);
    RemoveDiskPrompt();
    // A box told of a file the run could not read or write: the run failed.
    return code == 0 && in.troubled ? 1 : code;
}

}  // namespace quorvel::installer
