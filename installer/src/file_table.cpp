/*
 * Turns the loaded printer script into the list of files to copy for one model. ListModels offers
 * the models; BuildModelFileTable takes the chosen one, packs its driver values into in.driverInfo
 * and passes each CopyFiles section to AddCopyFilesSection, which appends to in.files.
 * SortFileTableByDisk then regroups that table, and GetDriverInfoValue and GetCommaField read the
 * packed values back. FindInstalledOemModels stands apart: it replaces the loaded script with the
 * printer's own and frees it before returning, so a caller must load a script again afterwards.
 */
#include "file_table.h"

#include "paths.h"

#include "quorvel/core/file.h"
#include "quorvel/core/path.h"
#include "quorvel/core/process.h"
#include "quorvel/core/profile.h"
#include "quorvel/spooler/win95/spool95.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/xwindow.h"

#include <algorithm>

namespace quorvel::installer {

namespace {

using quorvel::path::EqualNoCase;

constexpr int kInstallKeys = kDriverInfoValues;
// The position of a key here is the number its value gets in driverInfo, so GetDriverInfoValue(in,
// 1) reads DefaultDataType. Reordering the list changes what each number means.
constexpr const char* kDriverInfoKeys[kInstallKeys] = {"DriverFile",      "DefaultDataType", "HelpFile",
                                                       "LanguageMonitor", "PortMonitor",     "PrintProcessor"};
constexpr UINT kStartedAtLeast = 32;

// Line n of a section (0-based), or none.
const char* LineAt(const char* first, int n)
{
    const char* l = first;
    // A null first line or too few lines both end in null, so callers can pass a failed section
    // lookup straight in.
    for (int i = 0; l && i < n; ++i) l = NextScriptLine(l);
    return l;
}

// The text after the first dot of a name.
std::string_view Extension(std::string_view name)
{
    // The first dot counts, not the last: "A.B.DRV" gives "B.DRV", which matches none of the
    // extensions tested below.
    size_t dot = name.find('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The file that tells an installed model: its driver file. That is the
// install section's DriverFile; a section without one names it first, as a
// single-file copy ("CopyFiles=@QL5380.DRV,...") or a line of its own.
bool InstalledDriverFile(const char* install, std::string& driver)
{
    if (ScriptKeyValue(install, "DriverFile", driver, kTextField - 1) && !driver.empty()) return true;
    if (!ScriptField(install, 1, driver, kTextField - 1)) return false;
    if (!driver.empty() && driver.front() == '@') driver.erase(0, 1);
    return !driver.empty();
}

}  // namespace

bool FindInstalledOemModels(Installer& in)
{
    std::string name;
    if (!ScriptField(FindScriptSection(in.script(), "OEM.INF"), 1, name, kTextField - 1) || name.empty()) {
        in.FileTrouble(in.Text(kTextOemSetupInf) + in.Text(kTextNotFound), kTextCaptionInstall);
        return false;
    }
    std::string path = Join(Field(in.state.sourceDir), name);
    if (!Exists(path) || !SetField(in.state.printerInfPath, path)) {
        in.FileTrouble(in.Text(kTextOemSetupInf) + in.Text(kTextNotFound), kTextCaptionInstall);
        return false;
    }
    // From here on pointers into the old script are dead; name and path are copies and stay
    // usable.
    in.scripts.FreeScript();
    bool installed = false, ok = false;
    std::string cause;
    const ParseStatus read = in.scripts.LoadScript(path.c_str(), nullptr, &cause);
    if (read != ParseStatus::kOk) {
        in.ScriptTrouble(path, read, cause, kTextCaptionInstall);
        return false;
    }
    const InstallScript* s = in.script();
    std::string models, section, hardware, driver;
    const char* manufacturer = FindScriptSection(s, "Manufacturer");
    if (manufacturer && ScriptField(manufacturer, 1, models, kTextField - 1)) {
        const char* model = FindScriptSection(s, models);
        if (model && ScriptField(model, 1, section, kTextField - 1)) {
            std::string modelName;
            ScriptField(model, 0, modelName, kModelNameMax);
            SetField(in.state.modelName, modelName);
            ScriptField(model, 2, hardware, kTextField - 1);
            SetField(in.state.hardwareId, hardware);
            const char* install = FindScriptSection(s, section);
            if (install) {
                // ok says that the model has an install section, installed that its driver file is
                // in systemDir. A driver that is not there is a normal answer and brings no
                // message, so false alone does not mean an error.
                ok = true;
                if (InstalledDriverFile(install, driver)) installed = Exists(Join(Field(in.state.systemDir), driver));
            }
        }
    }
    in.scripts.FreeScript();
    if (!ok)
        in.FileTrouble(in.Text(kTextNoMemory) + "\n" + path + ": no model with an install section under [Manufacturer]",
                       kTextCaptionInstall);
    return installed;
}

int ListModels(Installer& in, const char* manufacturer, int languageSlot)
{
    std::string section;
    const char* line = LineAt(manufacturer, languageSlot);
    if (!line || !ScriptField(line, 1, section, kTextField - 1)) {
        in.ReportScriptError(line ? line : "Manufacturer");
        return 0;
    }
    const char* first = FindScriptSection(in.script(), section);
    if (!first) {
        in.ReportScriptError(section);
        return 0;
    }
    // The memcpy below copies no end NUL; clearing the slots first supplies it and also wipes
    // longer names of an earlier list.
    for (auto& m : in.models) m.fill(0);
    int n = 0;
    for (const char* l = first; l; l = NextScriptLine(l), ++n) {
        std::string name;
        // The list holds 8 models of 119 characters: more is a fault of the script.
        if (n == kModelSlots || !ScriptField(l, 0, name, kModelNameMax)) {
            in.ReportScriptError(n == kModelSlots ? section : std::string(l));
            // One bad line empties the whole list, so the caller gets either every model of the
            // section or none.
            for (auto& m : in.models) m.fill(0);
            return 0;
        }
        std::memcpy(in.models[n].data(), name.data(), name.size());
        in.models[n][kModelMarkAt] = kMarkNotChosen;
    }
    return n;
}

// Entries are appended at in.fileCount, which is not reset here. On false, the model name, the INI
// entry and files of sections already added stay as they were set.
bool BuildModelFileTable(Installer& in, const char* manufacturer, int languageSlot, int model)
{
    std::string section, name, install, hardware, copyFiles;
    const char* line = LineAt(manufacturer, languageSlot);
    if (!line || !ScriptField(line, 1, section, kTextField - 1)) {
        in.ReportScriptError(line ? line : "Manufacturer");
        return false;
    }
    const char* modelLine = LineAt(FindScriptSection(in.script(), section), model);
    if (!modelLine) {
        in.ReportScriptError(section);
        return false;
    }
    if (!ScriptField(modelLine, 0, name, kModelNameMax) || !ScriptField(modelLine, 1, install, kTextField - 1) ||
        !SetField(in.state.modelName, name)) {
        in.ReportScriptError(modelLine);
        return false;
    }
    // The hardware id is optional: a model line without a third field goes on, whereas a missing
    // name or install section stops the build.
    ScriptField(modelLine, 2, hardware, kTextField - 1);
    SetField(in.state.hardwareId, hardware);
    WritePrivateProfileString("Install", "DriverName", name.c_str(), Field(in.state.privateIniPath).data());

    const char* installFirst = FindScriptSection(in.script(), install);
    if (!installFirst || !ScriptKeyValue(installFirst, "CopyFiles", copyFiles, kDriverInfoMax)) {
        in.ReportScriptError(install);
        return false;
    }
    // The driver values, each "n NUL value NUL CR", ended by 0x1A.
    std::string info;
    for (int k = 0; k < kInstallKeys; ++k) {
        std::string v;
        // A record is written whether or not the key is found, so that each of the six numbers has
        // one.
        ScriptKeyValue(installFirst, kDriverInfoKeys[k], v, kDriverInfoMax);
        info += std::to_string(k);
        info += '\0';
        info += v;
        info += '\0';
        info += '\r';
    }
    info += kScriptEnd;
    // Each record costs four bytes besides its value and the end mark one more, so six values may
    // together take kDriverInfoMax - 25 bytes.
    if (info.size() > kDriverInfoMax) {
        in.ReportScriptError(install);
        return false;
    }
    in.driverInfo = std::move(info);

    size_t start = 0;
    // index counts positions, empty ones included: in "A,,B" section B has index 2. A trailing
    // comma leaves start equal to the size, which substr accepts and turns into an empty item.
    for (int index = 0; start <= copyFiles.size(); ++index) {
        size_t comma = copyFiles.find(',', start);
        std::string one = copyFiles.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!one.empty() && one.front() == ' ') one.erase(0, 1);
        while (!one.empty() && one.back() == ' ') one.pop_back();
        if (!one.empty() && !AddCopyFilesSection(in, one, index)) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// Appends one entry per line of the section, after checking its disk, the room in the table and,
// for some extensions, that the installed file is not in use. A failure keeps the entries added
// before it.
bool AddCopyFilesSection(Installer& in, std::string_view section, int index)
{
    const char* first = FindScriptSection(in.script(), section);
    if (!first) {
        in.ReportScriptError(section);
        return false;
    }
    const char* disks = FindScriptSection(in.script(), "SourceDisksFiles");
    if (!disks) {
        in.ReportScriptError("SourceDisksFiles");
        return false;
    }
    bool companion = in.state.modeFlags & kCompanionMode;
    for (const char* l = first; l; l = NextScriptLine(l)) {
        std::string target, source;
        // With a comma the line gives the target name and then the name on the disk; without one,
        // a single name serves as both.
        bool renamed = std::strchr(l, ',') != nullptr;
        bool ok = renamed ? ScriptField(l, 1, target, kFileNameMax) && ScriptField(l, 2, source, kFileNameMax)
                          : ScriptField(l, 1, source, kFileNameMax);
        if (!renamed) target = source;
        std::string disk;
        if (!ok || source.empty() || !ScriptKeyValue(disks, source, disk, kTextField - 1) || disk.empty() ||
            disk[0] < '1' || disk[0] > '9') {
            // A name not on any disk 1-9 would be dropped by the sort: refuse it here.
            in.ReportScriptError(l);
            return false;
        }
        std::string_view ext = Extension(target);
        bool isDrv = EqualNoCase(ext, "drv");
        bool isVxd = ext == "386";
        // In companion mode the first section yields just its .386 files. The others are passed
        // over, except that a .drv in use stops the build with a message; later sections are taken
        // in full.
        if (companion && index == 0 && !isVxd) {
            if (isDrv && IsFileInUse(in, source)) {
                in.Box(in.Text(kTextCompanionOnly), "", ui::MB_OK);
                return false;
            }
            continue;
        }
        if (in.fileCount >= kFileEntries) {
            in.ReportScriptError(l);  // more files than the table holds
            return false;
        }
        char kind = renamed ? kKindRenamed : kKindSystem;
        bool ask = false, test = false;
        if (isDrv) {
            ask = true;
            test = true;
        } else if (isVxd) {
            kind = in.state.vxdPlainCopy ? kKindPlain : kKindVxd;
            ask = true;
        } else if (EqualNoCase(ext, "exe")) {
            // A result of 32 or more means that WinExec started the status monitor, and the in-use
            // test is left out. Any other .exe gets 0 and is tested.
            test = RestartStatusMonitor(source) < kStartedAtLeast;
        } else if (EqualNoCase(ext, "dll")) {
            test = true;
        }
        if (test && IsFileInUse(in, source)) {
            if (!companion)
                in.Box(in.Text(kTextDriverInUse) + in.Text(kTextWaitOrClose), in.Text(kTextCaptionWarning),
                       ui::MB_ICONWARNING);
            return false;
        }
        FileTableEntry& e = in.files[in.fileCount];
        e.Set(kind, ask, disk[0], source);
        // A source already listed, whatever its letter case, keeps its place in the table but is
        // marked to be skipped. As its kind is then no longer kKindRenamed, no target name is
        // stored for it.
        for (int i = 0; i < in.fileCount; ++i) {
            if (EqualNoCase(in.files[i].Name(), source)) {
                e.SetKind(kKindSkip, false);
                break;
            }
        }
        if (e.Kind() == kKindRenamed) e.targetName = target;
        ++in.fileCount;
    }
    // SortFileTableByDisk finds the end by the first empty entry, not by fileCount, so leftovers
    // from a longer table must be cut off here. A full table has no such entry.
    if (in.fileCount < kFileEntries) in.files[in.fileCount] = FileTableEntry{};
    return true;
}

// Walks the records from the front. An empty string means that the record is there without a
// value; nullopt means no such number or a broken record.
std::optional<std::string> GetDriverInfoValue(const Installer& in, int n)
{
    const std::string& b = in.driverInfo;
    size_t at = 0;
    while (at < b.size() && b[at] != kScriptEnd) {
        size_t nul = b.find('\0', at);
        if (nul == std::string::npos) return std::nullopt;
        std::string index = b.substr(at, nul - at);
        size_t end = b.find('\0', nul + 1);
        if (end == std::string::npos) return std::nullopt;
        if (index == std::to_string(n)) return b.substr(nul + 1, end - nul - 1);
        // With "0 NUL QL5380.DRV NUL CR" first, nul is 1 and end is 12, so the next record starts
        // at 14.
        at = end + 2;  // past NUL and CR
    }
    return std::nullopt;
}

std::string GetCommaField(std::string_view value, int n)
{
    std::string_view v = value;
    for (int i = 1; i < n; ++i) {
        size_t comma = v.find(',');
        if (comma == std::string_view::npos) return {};
        v.remove_prefix(comma + 1);
    }
    // For the value "\"A B\",2", field 1 loses its opening quote here and ends at the closing one,
    // giving A B; field 2 gives 2. A missing field gives an empty string, like an empty one.
    if (!v.empty() && v.front() == '"') v.remove_prefix(1);
    size_t end = v.find_first_of("\",\r");
    return std::string(v.substr(0, end));
}

bool SortFileTableByDisk(Installer& in)
{
    std::array<FileTableEntry, kFileEntries> sorted{};
    int n = 0;
    int count = 0;
    while (count < kFileEntries && !in.files[count].Empty()) ++count;
    // One pass per disk keeps the order of the files within a disk. Entries with another disk
    // character are left out.
    for (char disk = '1'; disk <= '9'; ++disk)
        for (int i = 0; i < count; ++i)
            if (in.files[i].Disk() == disk) sorted[n++] = in.files[i];
    in.files = sorted;
    in.fileCount = n;
    return true;
}

bool IsFileInUse(const Installer& in, std::string_view name)
{
    std::string path = Join(Field(in.state.systemDir), name);
    // Share mode 0 asks for the file alone, so the open fails while another handle to it exists.
    // OPEN_EXISTING keeps the test from creating the file.
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    // A file that is missing or fails to open for another reason counts as not in use.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

UINT RestartStatusMonitor(std::string_view name)
{
    if (!EqualNoCase(name, kStatusMonitorFile)) return 0;
    if (!quorvel::ui::FindXWindow(kStatusMonitorClass, QString()).IsValid()) return 0;
    char dir[MAX_PATH] = {};
    DWORD need = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir, &need)) return 0;
    std::string line = Join(dir, kStatusMonitorFile) + " 0";
    return WinExec(line.c_str(), SW_SHOWNORMAL);
}

}  // namespace quorvel::installer
