#include "copy_engine.h"

#include "ini_edits.h"
#include "paths.h"

#include "quorvel/core/file.h"
#include "quorvel/core/locale.h"
#include "quorvel/core/lz.h"
#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/shell/version.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace quorvel::installer {

namespace {

using quorvel::path::EqualNoCase;

constexpr const char* kTrueTypeSuffix = " (TrueType)";
constexpr const char* kWriteTestFile = "UTEMP.DAT";
constexpr const char* kFloppyRoot = "a:\\";
constexpr const char* kFontTagExtension = "tt_";
constexpr int kLanguageDeu = 2;
constexpr const char* kNoMemoryForVersion = "     Memory cannot get.";
constexpr size_t kVersionMsAt = 28;
constexpr size_t kVersionLsAt = 32;
// Far more than a file of the set holds; a device in a source's place is not read without end.
constexpr std::uint64_t kSourceReadLimit = std::uint64_t(256) << 20;
constexpr const char* kDamagedCompressed = "a compressed file that is damaged or cut";

std::atomic<Installer*> g_prompting{nullptr};

std::string CutAtLastBackslash(const std::string& p)
{
    size_t cut = p.find_last_of('\\');
    if (cut == std::string::npos) return p;
    // A drive root keeps its backslash.
    if (cut == 2 && p.size() > 1 && p[1] == ':') return p.substr(0, 3);
    return p.substr(0, cut);
}

std::string FileNameOf(const std::string& p)
{
    size_t cut = p.find_last_of("\\:");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string Compressed(std::string name)
{
    if (!name.empty()) name.back() = '_';
    return name;
}

bool HasExtension(const std::string& name, const char* ext)
{
    size_t dot = name.rfind('.');
    return dot != std::string::npos && EqualNoCase(std::string_view(name).substr(dot + 1), ext);
}

void Private(Installer& in, const std::string& key, const std::string& value)
{
    WritePrivateProfileString("Install", key.c_str(), value.c_str(), Field(in.state.privateIniPath).data());
}

std::string Key(const char* form, int a, int b = -1)
{
    char k[32];
    if (b < 0)
        std::snprintf(k, sizeof k, form, a);
    else
        std::snprintf(k, sizeof k, form, a, b);
    return k;
}

// A stop of the run. An unfinished driver never reads as installed; a later
// copy (demo, fonts, help) that stops leaves the driver's result alone.
bool Stop(Installer& in, bool postFinish)
{
    if (in.copy.driverCopy) in.state.result = SetupResult::kInstallFailed;
    if (postFinish) in.PostPhase(kPhaseFinish);
    return false;
}

bool LastWriteTime(const std::string& path, FILETIME& t)
{
    quorvel::file::File f(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    return f.ok() && GetFileTime(f.handle(), nullptr, nullptr, &t);
}

std::string DateAndTime(const std::string& path)
{
    FILETIME utc{}, local{};
    SYSTEMTIME st{};
    if (!LastWriteTime(path, utc) || !FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st))
        return {};
    char a[64], b[64], c[16];
    GetDateFormat(LOCALE_USER_DEFAULT, 0, &st, "ddd MMM d ", a, sizeof a);
    GetTimeFormat(LOCALE_USER_DEFAULT, 0, &st, "HH':'mm':'ss", b, sizeof b);
    GetDateFormat(LOCALE_USER_DEFAULT, 0, &st, "yyyy", c, sizeof c);
    return std::string(a) + " " + b + " " + c;
}

// The file name to look for on the disk: the plain name, else the compressed one.
std::string SourceOf(const std::string& base, const std::string& name)
{
    std::string plain = Join(base, name);
    if (Exists(plain)) return plain;
    std::string packed = Join(base, Compressed(name));
    if (Exists(packed)) return packed;
    return plain;
}

}  // namespace

void InstallDiskPrompt(Installer& in)
{
    g_prompting.store(&in);
    // The file and where it was looked for: the user brings the disk or file and tries again.
    quorvel::lz::SetPromptHook([](const std::string& name, const std::string& folder) {
        Installer* run = g_prompting.load();
        if (!run) return false;
        return run->Box(name + run->Text(kTextNotFound) + "\n\n" + run->Text(kTextInsertDisk) + folder,
                        run->Text(kTextCaptionNote), ui::MB_RETRYCANCEL | ui::MB_ICONWARNING) == ui::IDRETRY;
    });
}

void RemoveDiskPrompt()
{
    quorvel::lz::SetPromptHook(nullptr);
    g_prompting.store(nullptr);
}

bool CopyScriptFile(Installer& in, const std::string& source, const std::string& target)
{
    // On any failure the target goes (a folder there stays). A script that is
    // there and cannot be read is told as such, not as missing.
    auto failed = [&](const std::string& text) {
        if (!IsFolder(target)) DeleteFile(target.c_str());
        in.FileTrouble(text, kTextCaptionInstall);
        return false;
    };
    std::string error;
    if (Exists(source) && !quorvel::file::ReadWindowsFile(source, &error, kTextFileLimit))
        return failed(in.Text(kTextCannotReadInf) + "\n" + error);
    OFSTRUCT ofs;
    INT from = LZOpenFile(source.c_str(), &ofs, OF_READ | OF_PROMPT);
    if (from < 0) {
        if (Exists(source)) return failed(in.Text(kTextCannotReadInf) + "\n" + source + ": " + kDamagedCompressed);
        return failed(in.Text(kTextInstallInf) + in.Text(kTextNotFound));
    }
    INT to = LZOpenFile(target.c_str(), &ofs, OF_CREATE);
    LONG copied = to >= 0 ? LZCopy(from, to) : LZERROR_BADOUTHANDLE;
    const DWORD cause = GetLastError();
    if (to >= 0) LZClose(to);
    LZClose(from);
    if (copied >= 0) return true;
    return failed(target + ": " +
                  (IsFolder(target) ? quorvel::file::ErrnoText(EISDIR) : quorvel::file::ErrorText(cause)));
}

void PromptForDisk(Installer& in, const std::string& label)
{
    in.Box(in.Text(kTextInsertDisk) + label, in.Text(kTextCaptionNote), ui::MB_OK | ui::MB_ICONINFORMATION);
}

int ConfirmCancel(Installer& in)
{
    UINT id = static_cast<int>(in.state.result) <= static_cast<int>(SetupResult::kDriverRemoved) ? kTextCancelBeforeEnd
                                                                                                 : kTextCancelAfterEnd;
    return in.Box(in.Text(id), in.Text(kTextCaptionInstall), ui::MB_YESNO | ui::MB_ICONWARNING | ui::MB_DEFBUTTON2);
}

CopyCallback CopyProgressCallback(Installer& in)
{
    return [&in](int event, int value, const std::string& name) {
        static UINT saved = 0;
        if (event == kCopyStart) {
            saved = SetErrorMode(SEM_FAILCRITICALERRORS);
        } else if (event == kCopyEnd) {
            SetErrorMode(saved);
        } else if (event == kCopyFile) {
            if (value == kCopyValueName)
                in.ui().ShowCopyFile(name);
            else if (value == kCopyValueDone)
                in.ui().StepProgress();
        }
    };
}

bool EnsureDirectory(Installer& in, std::string_view path)
{
    std::string p(path);
    size_t at = p.size() > 2 && p[1] == ':' ? 3 : 0;
    while (at <= p.size()) {
        size_t next = p.find('\\', at);
        std::string part = p.substr(0, next == std::string::npos ? p.size() : next);
        if (!part.empty() && part.back() != ':' && !Exists(part) && !CreateDirectory(part.c_str(), nullptr)) {
            in.Box(in.Text(kTextFolderCannotBeCreated) + in.Text(kTextEnterFullPath) +
                       std::string(Field(in.state.fontPath)),
                   in.Text(kTextCaptionInstall), ui::MB_ICONERROR);
            return false;
        }
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return true;
}

bool CheckDiskSpace(Installer& in, bool withWriteTest, int whichDrive)
{
    std::string_view from = whichDrive == 1 ? Field(in.state.fontPath) : Field(in.state.windowsDir);
    std::string root(from.substr(0, std::min<size_t>(3, from.size())));
    std::string letter = root.substr(0, 1);
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    if (!GetDiskFreeSpace(root.c_str(), &spc, &bps, &freeClusters, &total)) {
        in.Box(in.Text(kTextDrive) + letter + in.Text(kTextInvalidDrive), in.Text(kTextCaptionWarning),
               ui::MB_ICONERROR);
        return false;
    }
    // In 64 bits: a large drive overflows 32.
    unsigned long long freeKb = static_cast<unsigned long long>(freeClusters) * spc * bps / 1024;
    unsigned long long needed = std::strtoull(Field(in.state.neededKb).data(), nullptr, 10);
    if (freeKb < needed) {
        in.Box(in.Text(kTextNeedsAbout) + std::string(Field(in.state.neededKb)) + in.Text(kTextKbOfSpace),
               in.Text(kTextCaptionWarning), ui::MB_ICONWARNING);
        return false;
    }
    if (withWriteTest) {
        UINT saved = SetErrorMode(SEM_FAILCRITICALERRORS);
        std::string test = Join(root, kWriteTestFile);
        HANDLE h = CreateFile(test.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool ok = h != INVALID_HANDLE_VALUE;
        if (ok) {
            CloseHandle(h);
            ok = DeleteFile(test.c_str());
        }
        SetErrorMode(saved);
        if (!ok) {
            in.Box(in.Text(kTextDrive) + letter + in.Text(kTextReadOnlyDrive), in.Text(kTextCaptionWarning),
                   ui::MB_ICONERROR);
            return false;
        }
    }
    return true;
}

bool IsInstalledFileNewer(const Installer& in, std::string_view name)
{
    std::string n(name);
    FILETIME installed{}, source{};
    if (!LastWriteTime(Join(Field(in.state.systemDir), n), installed)) return false;
    std::string src = Join(Field(in.state.sourceDir), n);
    if (!Exists(src)) src = Join(Field(in.state.sourceDir), Compressed(n));
    // A time that cannot be read is not newer.
    if (!LastWriteTime(src, source)) return false;
    return CompareFileTime(&installed, &source) > 0;
}

std::string GetVersionText(const Installer& in, const std::string& path)
{
    DWORD handle = 0;
    DWORD size = quorvel::shell::GetFileVersionInfoSize(path.c_str(), &handle);
    if (size == 0) return {};
    std::vector<std::uint8_t> block;
    try {
        block.resize(size);
    } catch (const std::bad_alloc&) {
        return kNoMemoryForVersion;
    }
    // The words at bytes 28 and 32 of the block: dwFileVersionMS and LS.
    if (!quorvel::shell::GetFileVersionInfo(path.c_str(), handle, size, block.data()) ||
        size < kVersionLsAt + sizeof(DWORD))
        return {};
    DWORD ms = 0, ls = 0;
    std::memcpy(&ms, block.data() + kVersionMsAt, sizeof ms);
    std::memcpy(&ls, block.data() + kVersionLsAt, sizeof ls);
    char v[48];
    if (in.state.versionType)
        std::snprintf(v, sizeof v, "%d.%d", static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
    else
        std::snprintf(v, sizeof v, "%d.%d%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                      static_cast<int>(ls >> 16));
    return in.Text(kTextVersionLabel) + v;
}

std::string VerCheckText(const Installer& in, int entry)
{
    std::string name = in.files[static_cast<size_t>(entry)].Name();
    std::string installed = Join(Field(in.state.systemDir), name);
    std::string source = Join(Field(in.state.sourceDir), name);
    if (!Exists(source)) source = Join(Field(in.state.sourceDir), Compressed(name));
    std::string t = "      " + name + in.Text(kTextAlreadyExists) + DateAndTime(installed) + "\n " +
                    GetVersionText(in, installed) + in.Text(kTextReplaceWith) + DateAndTime(source) + "\n " +
                    GetVersionText(in, source);
    if (in.state.language == kLanguageDeu) t += in.Text(kTextReplaceTail);
    return t + "\n\n";
}

int CheckNewerInstalledFiles(Installer& in, int entry)
{
    const FileTableEntry& e = in.files[static_cast<size_t>(entry)];
    if (!e.AskBeforeReplace() || !Exists(Join(Field(in.state.systemDir), e.Name()))) return 1;
    if (!IsInstalledFileNewer(in, e.Name())) return 1;
    // Only the user's OK replaces the newer file: a box that could not open keeps it.
    return in.ui().VerCheck(entry) == 1 ? 1 : 0;
}

namespace {

// What becomes of one entry of the table.
enum class Next { kCopy, kRegisterOnly, kSkip, kStopAndFinish, kStop };

// The entries up to the first empty one.
int TableEntries(const Installer& in)
{
    int entries = 0;
    while (entries < kFileEntries && !in.files[static_cast<size_t>(entries)].Empty()) ++entries;
    return entries;
}

// The disk's folder beside the current one (...DISK1 -> ...DISK2 and on),
// taken without asking when it holds the disk's tag file.
void FindSiblingDisk(SetupState& s, const std::string& tag, const std::string& suffix)
{
    const std::string src(Field(s.sourceDir));
    if (Exists(Join(src, tag)) || src.empty() || src[0] == 'A' || src[0] == 'a' || src.back() < '1' || src.back() > '8')
        return;
    for (char digit = static_cast<char>(src.back() + 1); digit <= '9'; ++digit) {
        std::string next = src.substr(0, src.size() - 1) + digit;
        if (Exists(Join(next, tag))) {
            SetField(s.sourceDir, next);
            SetField(s.driverDir, next + suffix);
            return;
        }
    }
}

// Asks for the disk until its tag file is where the user points; false when
// the user gives up.
bool AskForDisk(Installer& in, const std::string& label, const std::string& tag, const std::string& suffix)
{
    CopyState& c = in.copy;
    SetupState& s = in.state;
    ui::MessageBeep(ui::MB_OK);
    PromptForDisk(in, label);
    const std::string before = Join(Field(s.sourceDir), tag);
    c.promptPath = std::string(kFloppyRoot) + tag;
    SetField(s.sourceDir, kFloppyRoot);
    SetField(s.driverDir, kFloppyRoot);
    c.promptState = 1;
    for (int pass = 0; !Exists(c.promptPath); ++pass) {
        if (pass > 0) {
            UINT id = HasExtension(tag, kFontTagExtension) ? kTextFontFilesMissing : kTextNotFound;
            in.Box(tag + in.Text(id), in.Text(kTextCaptionNote), ui::MB_ICONWARNING);
        } else {
            c.promptPath = before;
        }
        std::string typed = c.promptPath;
        if (!in.ui().SelectDrive(typed)) return false;
        while (typed.size() > 3 && typed.back() == '\\') typed.pop_back();
        if (!SetField(s.sourceDir, typed) || !SetField(s.driverDir, typed + suffix)) return false;
        c.promptPath = Join(typed, tag);
    }
    return true;
}

// Source disk `disk` made the current one (its label and tag file in the
// script's disk section): a sibling folder, else the disk the user brings.
// False when the script names no such disk or the user gives up.
bool ChangeDisk(Installer& in, int disk, const std::string& suffix)
{
    std::string section = in.Text(kTextFirstDiskSection + static_cast<UINT>(disk - 1));
    const char* first = FindScriptSection(in.script(), section);
    if (disk < 1 || disk > 9 || !first) return false;
    std::string label, tag;
    ScriptField(first, 1, label, kTextField - 1);
    ScriptField(first, 2, tag, kTextField - 1);
    FindSiblingDisk(in.state, tag, suffix);
    if (!Exists(Join(Field(in.state.sourceDir), tag)) && !AskForDisk(in, label, tag, suffix)) return false;
    ++in.copy.diskPass;
    return true;
}

// The folder an entry of kind `d` is read from: where the user pointed for
// this disk; else, below kind 8, where an earlier prompt pointed; else the
// driver folder.
std::string SourceFolder(CopyState& c, const SetupState& s, int d)
{
    if (c.promptState == 1) {
        c.lastPromptDir = CutAtLastBackslash(c.promptPath);
        c.promptPath = c.lastPromptDir;
        c.promptState = 2;
    }
    if (c.promptState == 2) return c.promptPath;
    if (c.promptState == 0 && d < 8 && !c.lastPromptDir.empty()) return c.lastPromptDir;
    return std::string(Field(s.driverDir));
}

// A TrueType font entry: a face the registry has already is not installed
// again (OK goes on without it, Cancel stops), and an existing file is
// replaced, kept (registered as it is) or left, as the user says.
Next AskAboutFont(Installer& in, const std::string& face, const std::string& target, int entry)
{
    CopyState& c = in.copy;
    const std::string valueName = face + kTrueTypeSuffix;
    HKEY key = nullptr;
    LONG r = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kFontsKey, 0, KEY_READ, &key);
    if (r == ERROR_SUCCESS) {
        DWORD type = 0, size = 0;
        r = RegQueryValueEx(key, valueName.c_str(), nullptr, &type, nullptr, &size);
        RegCloseKey(key);
    }
    if (r == ERROR_SUCCESS) {
        int answer = in.Box(ReplaceMarker(in.Text(kTextFontInstalled), valueName), in.Text(kTextCaptionNote),
                            ui::MB_OKCANCEL | ui::MB_ICONWARNING);
        return answer == ui::IDOK ? Next::kSkip : Next::kStopAndFinish;
    }
    if (r != ERROR_FILE_NOT_FOUND) return Next::kStopAndFinish;
    if (!c.confirmReplace || !Exists(target)) return Next::kCopy;
    int answer;
    while ((answer = in.ui().ConfirmReplace(FileNameOf(target), entry)) == ui::IDCANCEL)
        if (ConfirmCancel(in) == ui::IDYES) return Next::kStopAndFinish;
    // A box that could not open (-1, said by its own box) is no Yes: the file stays as it is.
    if (answer == kConfirmNo || answer < 0) return c.keepDefaultFolder ? Next::kSkip : Next::kRegisterOnly;
    if (answer == kYesToAll) c.confirmReplace = false;
    return Next::kCopy;
}

// Expands the open source and puts it in place of the target through the one
// writer (the installed file stays whole when the write fails; a device there
// is written, not replaced), then records it; the source is closed either way.
// A failure is told with the file and the cause.
bool CopyEntry(Installer& in, INT lzIn, const std::string& source, const std::string& target, int entry,
               const CopyCallback& callback)
{
    const FileTableEntry& e = in.files[static_cast<size_t>(entry)];
    if (callback) {
        callback(kCopyFile, kCopyValueName, e.Name());
        callback(kCopyFile, kCopyValueDone, e.Name());
    }
    std::string bytes;
    std::vector<char> buf(1 << 16);
    INT got = 0;
    while ((got = LZRead(lzIn, buf.data(), static_cast<INT>(buf.size()))) > 0)
        bytes.append(buf.data(), static_cast<size_t>(got));
    LZClose(lzIn);
    if (got < 0) {
        in.FileTrouble(source + ": " + quorvel::file::ErrorText(GetLastError()), kTextCaptionInstall);
        return false;
    }
    const std::optional<std::filesystem::path> host = quorvel::file::HostPath(target);
    std::string error;
    if (!host) error = target + ": " + quorvel::file::ErrnoText(ENOENT);
    if (host && !quorvel::file::WriteHostFile(*host, bytes, &error)) {
        // The user knows the file by its Windows name.
        if (error.compare(0, host->string().size(), host->string()) == 0)
            error = target + error.substr(host->string().size());
    } else if (host) {
        Private(in, Key("File%02d%02d", in.copy.diskPass, entry), target);
        return true;
    }
    in.FileTrouble(error, kTextCaptionInstall);
    return false;
}

// A source that is there and does not open: the cause of its read, else a
// compressed file that cannot be expanded.
void SayUnreadableSource(Installer& in, const std::string& source)
{
    std::string error;
    if (quorvel::file::ReadWindowsFile(source, &error, kSourceReadLimit)) error = source + ": " + kDamagedCompressed;
    in.FileTrouble(error, kTextCaptionInstall);
}

// One entry of kind `d` (1-8) from the current disk: a VxD (2) goes into
// SYSTEM.INI with a backup of the file it replaces, a font (5) is asked about
// and registered, an interactive file (8) recorded as such.
Next HandleEntry(Installer& in, int i, int d, const CopyCallback& callback)
{
    CopyState& c = in.copy;
    SetupState& s = in.state;
    FileTableEntry& e = in.files[static_cast<size_t>(i)];
    if (e.AskBeforeReplace() && CheckNewerInstalledFiles(in, i) == 0) {
        e.SetKind(kKindSkip, false);
        return Next::kSkip;
    }
    const std::string source = SourceOf(SourceFolder(c, s, d), e.Name());
    const std::string folder(d == 5 || d == 8 ? Field(s.fontPath) : Field(s.systemDir));
    if (d == 2) {
        AddSystemIniDevice(in, e.Name());
        s.result = SetupResult::kInstalledRestart;
    }
    if (!EnsureDirectory(in, folder)) return Next::kStop;
    const std::string target = Join(folder, e.Target());
    if (d == 2) {
        std::string backup;
        if (BackupFile(in, target, backup)) Private(in, Key("BFile%02d%02d", c.diskPass, i), backup);
    }
    OFSTRUCT ofs;
    INT lzIn = LZOpenFile(source.c_str(), &ofs, OF_READ | OF_PROMPT);
    if (lzIn < 0) {
        if (Exists(source)) SayUnreadableSource(in, source);
        return Next::kStop;
    }
    // A font entry is followed by the entry that names its face.
    const std::string face = d == 5 && i + 1 < kFileEntries ? in.files[static_cast<size_t>(i + 1)].Name() : "";
    const Next next = d == 5 ? AskAboutFont(in, face, target, i) : Next::kCopy;
    if (next == Next::kCopy) {
        if (!CopyEntry(in, lzIn, source, target, i, callback)) return Next::kStop;
    } else {
        LZClose(lzIn);
        if (next != Next::kRegisterOnly) return next;
    }
    if (d == 5) {
        std::string path = Join(Field(s.fontPath), FileNameOf(target));
        ui::AddFontResource(path.c_str());
        quorvel::registry::SetString(HKEY_LOCAL_MACHINE, kFontsKey, (face + kTrueTypeSuffix).c_str(), path);
    } else if (d == 8) {
        Private(in, Key("InteractiveFile%02d", i), target);
    }
    return Next::kCopy;
}

}  // namespace

bool CopyFileTable(Installer& in, const CopyCallback& callback)
{
    CopyState& c = in.copy;
    SetupState& s = in.state;
    // A later run of the engine in this run starts a pass of its own, so its
    // File records never reuse an earlier run's keys.
    if (c.ranBefore) ++c.diskPass;
    c.ranBefore = true;
    const int entries = TableEntries(in);
    int count = 0;
    for (int i = 0; i < entries; ++i)
        if (in.files[static_cast<size_t>(i)].Kind() != kKindSkip) ++count;
    in.ui().SetProgressRange(count);
    if (callback) callback(kCopyStart, 0, {});
    c.promptState = 0;
    int runDisk = 0;
    // driverDir is sourceDir and the driver subfolder.
    std::string sourceNow(Field(s.sourceDir)), driverNow(Field(s.driverDir));
    std::string suffix = driverNow.size() >= sourceNow.size() && driverNow.compare(0, sourceNow.size(), sourceNow) == 0
                             ? driverNow.substr(sourceNow.size())
                             : std::string();

    for (int i = 0; i < entries; ++i) {
        const FileTableEntry& e = in.files[static_cast<size_t>(i)];
        const int d = e.Kind() - '0';
        const int disk = e.Disk() - '0';
        if (d <= 0 || d > 8) continue;
        if (i == 0) {
            if (disk == c.currentDisk) runDisk = disk;
            if (disk < 1) return Stop(in, true);
        }
        if (disk != runDisk && !ChangeDisk(in, disk, suffix)) return Stop(in, true);
        runDisk = c.currentDisk = disk;
        switch (HandleEntry(in, i, d, callback)) {
            case Next::kStopAndFinish: return Stop(in, true);
            case Next::kStop: return Stop(in, false);
            default: break;
        }
    }
    if (callback) callback(kCopyEnd, 0, {});
    return true;
}

BusyScope::BusyScope(Installer& in) : in_(in)
{
    if (in_.window) in_.window->grabMouse();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyScope::~BusyScope()
{
    QApplication::restoreOverrideCursor();
    if (in_.window) in_.window->releaseMouse();
}

bool CopyWithProgress(Installer& in)
{
    // A copy after the driver's that stops ends with the result the run had.
    const SetupResult before = in.state.result;
    if (in.state.result != SetupResult::kInstalledRestart) in.state.result = SetupResult::kInstalled;
    BusyScope busy(in);
    in.ui().OpenCopyProgress();
    bool ok = CopyFileTable(in, CopyProgressCallback(in));
    in.ui().CloseCopyProgress();
    if (!ok) in.state.result = before;
    return ok;
}

}  // namespace quorvel::installer
