// The run state of one installer run: SetupState, the model list, the file
// table, the driver value list and the copy engine's state. One Installer
// object holds them all and is passed to every part of the engine.
#pragma once

#include "script.h"
#include "texts.h"

#include "quorvel/core/file.h"
#include "quorvel/core/types.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::installer {

// Text fields hold 143 characters and the NUL.
inline constexpr size_t kTextField = 144;
using TextField = std::array<char, kTextField>;

// Copies text into a field when it fits; false leaves the field as it was.
bool SetField(TextField& field, std::string_view text);
inline std::string_view Field(const TextField& f) { return {f.data(), std::strlen(f.data())}; }

enum class SetupResult : int {
    kNone = 0,
    kInstallFailed = 1,
    kUninstallFailed = 2,
    kDriverRemoved = 3,
    kInstalled = 4,
    kInstalledRestart = 5,
};

enum PhaseFlag : unsigned { kHasDriverPath = 1u << 0, kHasFonts = 1u << 1, kHasInteractive = 1u << 2 };
enum IniChanged : unsigned { kSystemIniChanged = 1u << 0, kWinIniChanged = 1u << 1 };
inline constexpr unsigned kCompanionMode = 1u << 0;

// The command line's two forms that install (any other text starts the uninstall).
inline constexpr const char* kNoDriverRun = "/ND";
inline constexpr const char* kCompanionRun = "/1";
// The printer script's copy in the Windows folder.
inline constexpr const char* kPrinterInfCopy = "~QV00002.txt";

struct SetupState {
    TextField commandLine{};
    WORD modeFlags = 0;
    TextField windowsDir{}, systemDir{};
    TextField exeDir{};
    TextField sourceDir{};
    TextField driverDir{};
    TextField fontPath{};
    TextField privateIniPath{};
    TextField scriptCopyPath{};
    TextField printerInfPath{};
    TextField savedPrinterInfName{};
    unsigned phaseFlags = 0;
    unsigned iniChanged = 0;
    SetupResult result = SetupResult::kNone;
    int language = 0;
    std::array<char, 4> languageCode{};
    int languageSlot = 0, defaultLanguageSlot = 0;
    unsigned disabledLanguages = 0;
    std::array<char, 32> diagnosticProgram{};
    bool showTroubleshootingTip = true;
    bool setDefaultPrinter = true;
    bool vxdMessage = false;
    bool vxdPlainCopy = false;
    bool hasDemoFile = false;
    bool deleteInstaller = false;
    int rebootMode = 0;
    bool showVersion = false;
    bool checkEcp = false;
    bool win95SetupOnly = false;
    bool versionType = false;
    bool modelsInstalled = false;
    int uninstallChosen = 0;
    UINT readmeTextId = 168;
    TextField modelName{}, hardwareId{};
    TextField neededKb{};
    // The printer's name when one of the model's name exists (empty: modelName).
    std::string alternativeName;
};

// Model list: 8 slots of a name (119 characters) and the selection mark.
inline constexpr int kModelSlots = 8;
inline constexpr size_t kModelNameMax = 119;
inline constexpr size_t kModelMarkAt = 120;
inline constexpr size_t kModelSlotSize = 128;
inline constexpr char kMarkChosen = '1';
inline constexpr char kMarkNotChosen = '0';
using ModelSlot = std::array<char, kModelSlotSize>;

// File table: 160 entries of 144 bytes, "<kind><disk>:<name>".
inline constexpr int kFileEntries = 160;
inline constexpr size_t kFileEntrySize = 144;
inline constexpr size_t kFileNameMax = kFileEntrySize - 3 - 1;
inline constexpr BYTE kAskBeforeReplace = 0x80;

enum FileKind : char {
    kKindSkip = '0',
    kKindSystem = '1',
    kKindVxd = '2',
    kKindPlain = '3',
    kKindFont = '5',
    kKindRenamed = '6',
    kKindInteractive = '8',
};

struct FileTableEntry {
    std::array<char, kFileEntrySize> text{};
    // A kind-6 entry's target name; it travels with the entry through sorting.
    std::string targetName;

    bool Empty() const { return text[0] == 0; }
    char Kind() const { return static_cast<char>(static_cast<BYTE>(text[0]) & 0x7F); }
    bool AskBeforeReplace() const { return static_cast<BYTE>(text[0]) & kAskBeforeReplace; }
    char Disk() const { return text[1]; }
    const char* Name() const { return text.data() + 3; }
    void SetKind(char kind, bool ask);
    bool Set(char kind, bool ask, char disk, std::string_view name);
    // The name the file gets in its target folder.
    std::string Target() const { return Kind() == kKindRenamed && !targetName.empty() ? targetName : Name(); }
};

// Driver value list: 0 DriverFile, 1 DefaultDataType, 2 HelpFile,
// 3 LanguageMonitor, 4 PortMonitor, 5 PrintProcessor.
inline constexpr int kDriverInfoValues = 6;
inline constexpr size_t kDriverInfoMax = 1536;

// Copy state kept for the whole run.
struct CopyState {
    int currentDisk = 1;
    int diskPass = 1;
    bool confirmReplace = true;
    int promptState = 0;
    std::string promptPath;
    std::string lastPromptDir;
    bool keepDefaultFolder = false;
    // Set while the driver's own files are copied: a stop then fails the install.
    bool driverCopy = false;
    // Whether the engine ran before in this run (later runs start a new pass).
    bool ranBefore = false;
};

// What the engine asks of the dialogs (the program's windows implement it;
// tests answer it). Without one, the engine takes the default answers.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    virtual void OpenWaiting() {}
    virtual void CloseWaiting() {}
    virtual void OpenCopyProgress() {}
    virtual void CloseCopyProgress() {}
    virtual void SetProgressRange(int) {}
    virtual void StepProgress() {}
    virtual void ShowCopyFile(const std::string&) {}
    // SelectDrive with promptPath: true and the typed path, false when cancelled.
    virtual bool SelectDrive(std::string&) { return false; }
    // CONFIRMDLG for the target's file name: its button's id, IDOK, IDCANCEL,
    // kConfirmNo or kYesToAll (copy_engine.h); -1 when the box could not open.
    virtual int ConfirmReplace(const std::string&, int) { return 1; }
    // VER_CHECK: 1 copy, 0 keep, -1 when the box could not open.
    virtual int VerCheck(int) { return 1; }
};

struct DdeConversation;

// A script copy a run put in systemDir, and where the file of that name that
// stood there before waits (empty: there was none).
struct RestoredCopy {
    std::string path;
    std::string aside;
};

// Phase messages go back to the program's window as queued calls.
enum : UINT {
    kPhaseDriver = 0x190,
    kPhaseFonts = 0x193,
    kPhaseFinish = 0x194,
    kPhaseDemo = 0x195,
    kPhaseInteractive = 0x4C8,
};
class PhaseSink {
public:
    virtual ~PhaseSink() = default;
    virtual void PostPhaseMessage(UINT message) = 0;
};

class Installer {
public:
    Installer();

    SetupState state;
    std::array<ModelSlot, kModelSlots> models{};
    std::array<FileTableEntry, kFileEntries> files{};
    int fileCount = 0;  // entries appended so far in this run
    std::string driverInfo;
    CopyState copy;
    ScriptSlot scripts;
    Texts texts;

    // The background window the dialogs are modal over (may be null).
    QPointer<QWidget> window;
    PhaseSink* phases = nullptr;
    DialogHost* dialogs = nullptr;
    DialogHost noDialogs;
    DialogHost& ui() { return dialogs ? *dialogs : noDialogs; }

    // The INI edits' mode, kept across lines of [DeleteIni], and what this run did.
    char iniEditMode = '0';
    std::string iniDisplayName;
    bool declinedRemoval = false;
    bool winIniBackupRecorded = false;
    bool sysIniBackupRecorded = false;
    // The Program Manager conversation (progman.h), made on first use.
    std::shared_ptr<DdeConversation> dde;
    // The script copies this run restored (the uninstall start) and may delete.
    std::vector<RestoredCopy> restoredCopies;
    // The run's open of its copy of the setup script, kept until the clean-up: while it
    // lasts the copy cannot be deleted, which tells other starts the run lives.
    quorvel::file::File scriptCopyHold;

    void PostPhase(UINT message)
    {
        ++postedPhases;
        if (phases) phases->PostPhaseMessage(message);
    }
    // Phase messages posted so far (a phase sees whether the engine ended the run).
    int postedPhases = 0;
    // Models a local printer uses, found before the uninstall's choice.
    int installedCount = 0;
    const InstallScript* script() const { return scripts.current(); }

    // Whether the program rests (a dialog or box waits for its user) or
    // works (a phase runs): a script's "settled" step waits for rest. A
    // scope sets it and puts back what was before, so a box over a busy
    // copy leaves the copy busy again.
    class SettledScope {
    public:
        explicit SettledScope(bool settled);
        ~SettledScope();
        SettledScope(const SettledScope&) = delete;
        SettledScope& operator=(const SettledScope&) = delete;
        static bool Settled();

    private:
        bool before_;
    };

    // The background's hold on the mouse, let go while a dialog or box of
    // the run stands over it so the user can answer it; the program rests
    // meanwhile.
    class MouseGrabPause {
    public:
        explicit MouseGrabPause(const Installer& in);
        ~MouseGrabPause();
        MouseGrabPause(const MouseGrabPause&) = delete;
        MouseGrabPause& operator=(const MouseGrabPause&) = delete;

    private:
        QPointer<QWidget> held_;
        SettledScope resting_{true};
    };

    // A box with texts of the table (bytes in code page 936).
    int Box(const std::string& text, const std::string& caption, UINT type);
    // The caption of an id, the text of an id.
    std::string Text(UINT id) const { return texts.Get(id); }
    // Reports a script fault: text 131, the missing name, caption "Error".
    void ReportScriptError(std::string_view name);
    // A box that tells of a file the run could not read or write (or whose
    // bytes are no script); the run then ends with a failure exit.
    void FileTrouble(const std::string& text, UINT caption);
    // The box of a script that could not be read: text 133 when memory ran
    // short, else text 131 and "NAME: CAUSE" on a line of its own.
    void ScriptTrouble(std::string_view name, ParseStatus status, std::string_view cause, UINT caption);
    // Parses the script at path into the emptied slot; a failure's box
    // (ScriptTrouble) names the file as the user knows it (`shown`, else the path).
    bool ParseOrSay(std::string_view path, std::string_view shown, UINT caption);
    // The box of a script without a section the run needs: text 133, and the
    // file and the section on a line of their own.
    void NoSection(std::string_view path, const std::string& section, UINT caption);
    // Whether a file that is there can be read whole; else its box tells the
    // file and the cause. The profile functions take a file they cannot read
    // for one without keys, so their callers ask first.
    bool ReadableOrSay(const std::string& path, UINT caption);
    // Whether a box told of such a file, or of a bad script.
    bool troubled = false;
};

// Whether the command line is the no-driver, companion or empty form.
bool IsNoDriverRun(const Installer& in);
bool IsCompanionRun(const Installer& in);
bool IsUninstallStart(const Installer& in);

}  // namespace quorvel::installer
