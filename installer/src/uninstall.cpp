/*
 * Undoes an install, and at install time saves what a later uninstall starts from.
 * SaveScriptCopies stores both scripts in the system folder and notes their paths in the private
 * INI; StartUninstall reads those paths back and puts the scripts under their working names again.
 * The marks in the model table then choose the models whose files, WIN.INI entries and printers
 * go. CollectDriverFiles fills the shared file table, RemoveModelFiles strikes out what must stay,
 * and DeleteRecordedFiles deletes the rest. The steps that read script sections need the setup
 * script loaded in the installer state.
 */
#include "uninstall.h"

#include "copy_engine.h"
#include "file_table.h"
#include "ini_edits.h"
#include "listing.h"
#include "paths.h"

#include "quorvel/core/file.h"
#include "quorvel/core/lz.h"
#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/spooler/win95/spool95.h"
#include "quorvel/ui/codes.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace quorvel::installer {

namespace {

using namespace quorvel::ui;
using quorvel::path::EqualNoCase;

constexpr const char* kInstallSection = "Install";
// Handed to the profile functions as the default, so reading this word back means that the key is
// absent.
constexpr const char* kMissing = "ERROR";
// Room for a path of 143 characters and its NUL.
constexpr DWORD kPathRead = 144;

// The last backslash goes too, and a path without one gives an empty folder.
std::string FolderOf(std::string_view path)
{
    size_t cut = path.find_last_of('\\');
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

// A path without a backslash is already a bare name and comes back whole.
std::string NameOf(std::string_view path)
{
    size_t cut = path.find_last_of('\\');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// An expanding copy that says nothing; false leaves no target behind.
bool QuietLzCopy(const std::string& from, const std::string& to)
{
    OFSTRUCT ofs;
    INT s = LZOpenFile(from.c_str(), &ofs, OF_READ);
    // The LZ functions report errors as negative numbers. The target is created only once the
    // source is open, so an unreadable source does not empty an existing target at this step.
    INT t = s >= 0 ? LZOpenFile(to.c_str(), &ofs, OF_CREATE) : LZERROR_BADOUTHANDLE;
    LONG copied = s >= 0 && t >= 0 ? LZCopy(s, t) : LZERROR_READ;
    // Both handles are closed before the target may be deleted, because an open file cannot be
    // deleted.
    if (t >= 0) LZClose(t);
    if (s >= 0) LZClose(s);
    if (copied >= 0) return true;
    DeleteFile(to.c_str());
    return false;
}

// A file of the target's name that this run did not write (another
// product's INSTALL.INF) goes aside in the same folder until the run deletes
// its own copy.
bool PutInPlace(Installer& in, const std::string& from, const std::string& to)
{
    RestoredCopy record{to, {}};
    bool ours = false;
    // A target this run already put in place is simply overwritten. Setting it aside would treat
    // the run's own copy as the foreign original, and a second record would make the clean-up
    // handle one path twice.
    for (const RestoredCopy& r : in.restoredCopies) ours |= EqualNoCase(r.path, to);
    if (!ours && Exists(to)) {
        // Tries ~QVKEEP1.TMP up to ~QVKEEP999.TMP and keeps the first free name to which the
        // rename succeeds. The name stays in the target's folder, so the move is a plain rename.
        for (int n = 1; n < 1000 && record.aside.empty(); ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "~QVKEEP%d.TMP", n);
            std::string aside = Join(FolderOf(to), name);
            if (!Exists(aside) && MoveFile(to.c_str(), aside.c_str())) record.aside = aside;
        }
        // Nothing has been changed yet, so the existing file stays where it is.
        if (record.aside.empty()) return false;
    }
    if (!CopyFile(from.c_str(), to.c_str(), FALSE)) {
        // The copy failed after the original had moved away, so the original gets its name back.
        if (!record.aside.empty()) MoveFile(record.aside.c_str(), to.c_str());
        return false;
    }
    // Recorded only after the copy succeeded: DeleteRestored, and the start's own undo when it
    // fails, delete whatever is listed here.
    if (!ours) in.restoredCopies.push_back(record);
    return true;
}

void ErrorBox(Installer& in, const std::string& text) { in.FileTrouble(text, kTextCaptionWarning); }

// Deletes a copy this run restored, putting back what stood there before.
void DeleteRestored(Installer& in, const std::string& path)
{
    // A path without a record is left alone, so a file this run did not put there is not deleted
    // by this call.
    for (auto it = in.restoredCopies.begin(); it != in.restoredCopies.end(); ++it) {
        if (!EqualNoCase(it->path, path)) continue;
        DeleteFile(path.c_str());
        if (!it->aside.empty()) MoveFile(it->aside.c_str(), path.c_str());
        // Erasing invalidates the iterator, so the loop must end here. PutInPlace keeps one record
        // for a path, so there is no second one to look for.
        in.restoredCopies.erase(it);
        return;
    }
}

}  // namespace

// Replaces the last character of the private INI's name and moves the result to the system folder:
// for an INI named MODEL.INI, '1' gives MODEL.IN1 and '2' gives MODEL.IN2. Saving and deleting
// both build the names here, so they agree.
std::string ScriptCopyName(const Installer& in, char which)
{
    std::string name = NameOf(Field(in.state.privateIniPath));
    if (!name.empty()) name.back() = which;
    return Join(Field(in.state.systemDir), name);
}

// Takes the whole command line as the path of the private INI an install left. Every check that
// only reads comes before the first PutInPlace. A failure after that leaves its records in
// restoredCopies, from which the caller's failed start puts the folders back.
bool StartUninstall(Installer& in)
{
    std::string p(Field(in.state.commandLine));
    if (!Exists(p)) {
        ErrorBox(in, p + in.Text(kTextNotFound));
        return false;
    }
    if (!in.ReadableOrSay(p, kTextCaptionWarning)) return false;
    char inf1[kPathRead] = {}, inf2[kPathRead] = {};
    // SaveScriptCopies writes these keys as inf1 and inf2; the profile functions ignore case in
    // key names.
    GetPrivateProfileString(kInstallSection, "Inf1", kMissing, inf1, sizeof inf1, p.c_str());
    GetPrivateProfileString(kInstallSection, "Inf2", kMissing, inf2, sizeof inf2, p.c_str());
    for (const auto& [value, key] : {std::pair<const char*, const char*>{inf1, "Inf1"}, {inf2, "Inf2"}}) {
        if (std::string_view(value) != kMissing) continue;
        ErrorBox(in, std::string(kMissing) + "\n" + p + ": no " + key + " in its [" + kInstallSection + "] section");
        return false;
    }
    for (const char* copy : {inf1, inf2}) {
        if (!Exists(copy)) {
            ErrorBox(in, copy + in.Text(kTextNotFound));
            return false;
        }
    }
    // Both copies are read as scripts before anything is put in place.
    for (const char* copy : {inf1, inf2}) {
        ParseResult r = ReadScript(copy);
        if (r.status == ParseStatus::kOk) continue;
        if (r.status == ParseStatus::kNoMemory)
            ErrorBox(in, in.Text(kTextNoMemory));
        else if (r.status == ParseStatus::kReadError)
            ErrorBox(in, std::string(copy) + ": " + r.cause);
        else
            ErrorBox(in, in.Text(kTextCannotReadInf) + "\n" + copy + ": " + r.cause);
        return false;
    }
    // The setup script goes under its working name into the folder where its saved copy lies.
    std::string script = Join(FolderOf(inf1), in.Text(kTextInstallInf));
    if (!PutInPlace(in, inf1, script)) {
        ErrorBox(in, script + ": " + quorvel::file::ErrorText(GetLastError()));
        return false;
    }
    const InstallScript* loaded = nullptr;
    in.scripts.FreeScript();
    std::string cause;
    ParseStatus st = in.scripts.LoadScript(script.c_str(), &loaded, &cause);
    if (st != ParseStatus::kOk) {
        // The box names the saved copy, the file the user's INI points to, and not the working
        // copy made of it.
        in.ScriptTrouble(inf1, st, cause, kTextCaptionWarning);
        return false;
    }
    std::string name;
    // The printer script's name must be there, be non-empty and fit its field; it is kept because
    // DeleteScriptCopies needs it to find the restored file again.
    if (!ScriptField(FindScriptSection(in.script(), in.Text(kTextOemInf)), 1, name, kTextField - 1) || name.empty() ||
        !SetField(in.state.savedPrinterInfName, name)) {
        in.NoSection(inf1, in.Text(kTextOemInf), kTextCaptionWarning);
        in.scripts.FreeScript();
        return false;
    }
    std::string printerInf = Join(FolderOf(inf2), name);
    // The name is held in its own string, so the script can be freed before the name is used for
    // the second copy.
    in.scripts.FreeScript();
    if (!SetField(in.state.printerInfPath, printerInf)) return false;
    if (!PutInPlace(in, inf2, printerInf)) {
        ErrorBox(in, printerInf + ": " + quorvel::file::ErrorText(GetLastError()));
        return false;
    }
    // Set only when both scripts are in place. ReadScriptSettings then counts the models as
    // installed even if its own look-up finds none.
    in.state.uninstallChosen = 1;
    return true;
}

// A key is written only after its file has been copied, so a failed copy adds no path to the INI.
// If the second copy fails, the first file and its inf1 line remain.
void SaveScriptCopies(Installer& in)
{
    std::string one = ScriptCopyName(in, '1'), two = ScriptCopyName(in, '2');
    const char* ini = in.state.privateIniPath.data();
    if (!QuietLzCopy(std::string(Field(in.state.scriptCopyPath)), one)) return;
    WritePrivateProfileString(kInstallSection, "inf1", one.c_str(), ini);
    if (!QuietLzCopy(std::string(Field(in.state.printerInfPath)), two)) return;
    WritePrivateProfileString(kInstallSection, "inf2", two.c_str(), ini);
}

void DeleteScriptCopies(Installer& in, bool withPrivate)
{
    std::string sys(Field(in.state.systemDir));
    DeleteRestored(in, Join(sys, NameOf(Field(in.state.printerInfPath))));
    DeleteRestored(in, Join(sys, in.Text(kTextInstallInf)));
    // This may be the same file as printerInfPath. The first call has then dropped the record, and
    // this one finds nothing to do.
    if (in.state.savedPrinterInfName[0]) DeleteRestored(in, Join(sys, Field(in.state.savedPrinterInfName)));
    // CleanUpInstaller passes false, so the saved scripts and the private INI outlive an ordinary
    // run and a later uninstall can start from them.
    if (!withPrivate) return;
    DeleteFile(ScriptCopyName(in, '1').c_str());
    DeleteFile(ScriptCopyName(in, '2').c_str());
    DeleteFile(in.state.privateIniPath.data());
}

namespace {

constexpr int kMostPrinters = 100;
constexpr const char* kEnvironment = "Windows 4.0";

// Holds its own strings, because those in the spooler's answer point into a buffer that is freed
// when the listing returns.
struct Printer {
    std::string name, driver;
    DWORD attributes = 0;
};

// Reads at most kMostPrinters records, and turns a null name into an empty one so that callers can
// compare without a test.
std::vector<Printer> LocalPrinters()
{
    DWORD count = 0;
    auto buf = Listing([](BYTE* b, DWORD n, DWORD* need,
                          DWORD* c) { return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, n, need, c); },
                       count);
    std::vector<Printer> out;
    auto* p = reinterpret_cast<PRINTER_INFO_2A*>(buf.data());
    for (DWORD i = 0; i < count && i < static_cast<DWORD>(kMostPrinters); ++i)
        out.push_back(
            {p[i].pPrinterName ? p[i].pPrinterName : "", p[i].pDriverName ? p[i].pDriverName : "", p[i].Attributes});
    return out;
}

// The dependent files of the driver a printer uses, read at the size the spooler answers.
std::optional<std::vector<std::string>> DriverFilesOf(const std::string& printer)
{
    std::string name = printer;
    HANDLE h = nullptr;
    if (!OpenPrinterA(name.data(), &h, nullptr)) return std::nullopt;
    std::string env = kEnvironment;
    DWORD need = 0;
    std::vector<BYTE> buf;
    // This call has no buffer and is expected to fail; it is made for the size it leaves in need.
    GetPrinterDriverA(h, env.data(), 3, nullptr, 0, &need);
    // Stays without a value when the spooler does not answer, which callers can tell from a driver
    // that lists no dependent files.
    std::optional<std::vector<std::string>> out;
    if (need > 0) {
        buf.resize(need);
        if (GetPrinterDriverA(h, env.data(), 3, buf.data(), need, &need)) {
            out.emplace();
            auto* d = reinterpret_cast<DRIVER_INFO_3A*>(buf.data());
            // The names stand one after another, each with its NUL, and an empty name ends the
            // list.
            for (const char* f = d->pDependentFiles; f && *f; f += std::strlen(f) + 1) out->push_back(f);
        }
    }
    ClosePrinter(h);
    return out;
}

// Every dependent file of the installed drivers other than these, by name
// in lower case. A driver need not have a printer, so the records come from
// the spooler's own listing of its drivers.
std::set<std::string> FilesOfOtherDrivers(const std::set<std::string>& removed)
{
    std::set<std::string> out;
    std::istringstream rows(quorvel::spooler::win95::ListDrivers());
    for (std::string row; std::getline(rows, row);) {
        // The first field of a row is the driver's name and the last its files, parted by commas.
        // From "Foo | x | A.DLL,B.DRV" the set gets a.dll and b.drv, unless Foo is among the
        // removed drivers.
        size_t bar = row.find(" | ");
        std::string driver = row.substr(0, bar);
        bool gone = false;
        for (const std::string& r : removed) gone |= EqualNoCase(r, driver);
        size_t last = row.rfind(" | ");
        // Files of a driver being removed must not count as shared, or its own listing would keep
        // them on the disk.
        if (gone || last == std::string::npos) continue;
        std::string files = row.substr(last + 3);
        size_t start = 0;
        while (start < files.size()) {
            size_t comma = files.find(',', start);
            std::string f = files.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            for (char& c : f) c = quorvel::path::FoldCase(c);
            if (!f.empty()) out.insert(f);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return out;
}

std::string Lower(std::string s)
{
    for (char& c : s) c = quorvel::path::FoldCase(c);
    return s;
}

// The [Install] lines of the private INI as key and value.
std::vector<std::pair<std::string, std::string>> InstallLines(const Installer& in)
{
    std::vector<char> buf(65536);
    DWORD n = GetPrivateProfileSection(kInstallSection, buf.data(), static_cast<DWORD>(buf.size()),
                                       in.state.privateIniPath.data());
    std::vector<std::pair<std::string, std::string>> out;
    // The section comes as key=value strings, each ended by a NUL. An absent section gives n = 0
    // and an empty result.
    for (const char* l = buf.data(); l < buf.data() + n && *l; l += std::strlen(l) + 1) {
        std::string_view line(l);
        // Only the first '=' splits the line, so a value may contain further ones.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return out;
}

// Reads the slot up to its first NUL. The index must lie inside the table, as it is not checked
// here.
std::string ModelName(const Installer& in, int m) { return in.models[static_cast<size_t>(m)].data(); }

}  // namespace

// Marks those of the first n models whose name equals the driver name of a local printer, and
// returns how many were marked. A model counts once however many printers use it. With no match
// the first model is marked and 1 is returned, so the result is at least 1.
int MarkInstalledModels(Installer& in, int n)
{
    for (auto& m : in.models) m[kModelMarkAt] = kMarkNotChosen;
    int count = 0;
    std::vector<Printer> printers = LocalPrinters();
    for (int j = 0; j < n && j < kModelSlots; ++j) {
        for (const Printer& p : printers) {
            if (!EqualNoCase(p.driver, ModelName(in, j))) continue;
            in.models[static_cast<size_t>(j)][kModelMarkAt] = kMarkChosen;
            ++count;
            break;
        }
    }
    if (count == 0) {
        in.models[0][kModelMarkAt] = kMarkChosen;
        count = 1;
    }
    return count;
}

// Appends the driver's files, as paths in the system folder, behind those already in the table, so
// calls for several models add up. Returns 1 when they were added, 0 when the table is full, and 2
// when no local printer uses the driver or the spooler does not give its files. The first matching
// printer is enough, since the file list belongs to the driver.
int CollectDriverFiles(Installer& in, int model)
{
    std::string name = ModelName(in, model);
    for (const Printer& p : LocalPrinters()) {
        if (!EqualNoCase(p.driver, name)) continue;
        auto files = DriverFilesOf(p.name);
        if (!files) return 2;
        for (const std::string& f : *files) {
            // The last slot is kept free for the empty entry that ends the list.
            if (in.fileCount >= kFileEntries - 1) return 0;
            FileTableEntry& e = in.files[static_cast<size_t>(in.fileCount)];
            e = FileTableEntry{};
            std::string path = Join(Field(in.state.systemDir), f);
            // The entry has just been cleared and the copy stops one byte short, so a path that is
            // too long is cut and still ends in a NUL.
            std::memcpy(e.text.data(), path.data(), std::min(path.size(), kFileEntrySize - 1));
            ++in.fileCount;
        }
        in.files[static_cast<size_t>(in.fileCount)] = FileTableEntry{};
        return 1;
    }
    return 2;
}

// Takes the first LanguageMonitor line of [Printer1]: a value of "Foo Monitor,FOOMON.DLL" gives
// FOOMON.DLL. Without the section or the line the result is empty, which RemoveModelFiles takes as
// no monitor to spare.
std::string GetLanguageMonitorDll(const Installer& in)
{
    for (const char* l = FindScriptSection(in.script(), "Printer1"); l; l = NextScriptLine(l)) {
        std::string key, value;
        if (!ScriptField(l, 0, key) || !EqualNoCase(key, "LanguageMonitor")) continue;
        // The value is "name,dll", quoted as one.
        ScriptKeyValue(l, key, value);
        return GetCommaField(value, 2);
    }
    return {};
}

// Follows two sections: languageSlot picks a line from manufacturer onward, field 1 of that line
// names the section of models, and field 2 of the model's line there is the id. Both indexes count
// from 0, so slot 1 and model 2 read the second line and then the third. Running off either
// section gives an empty id.
std::string ModelHardwareId(const Installer& in, const char* manufacturer, int model)
{
    const char* line = manufacturer;
    for (int i = 0; line && i < in.state.languageSlot; ++i) line = NextScriptLine(line);
    std::string section, id;
    if (!line || !ScriptField(line, 1, section)) return {};
    const char* m = FindScriptSection(in.script(), section);
    for (int i = 0; m && i < model; ++i) m = NextScriptLine(m);
    if (m) ScriptField(m, 2, id);
    return id;
}

// Returns 1 after the deletion, 2 when installed models remain and the files therefore stay, and 0
// when it stopped without deleting files.
int RemoveModelFiles(Installer& in)
{
    for (auto& e : in.files) e = FileTableEntry{};
    in.fileCount = 0;
    int chosen = 0;
    std::set<std::string> removed;
    // The first slot with an empty name ends the model list.
    for (int m = 0; m < kModelSlots && in.models[static_cast<size_t>(m)][0]; ++m) {
        if (in.models[static_cast<size_t>(m)][kModelMarkAt] != kMarkChosen) continue;
        ++chosen;
        removed.insert(ModelName(in, m));
        // Only a full table stops the run; a model whose files cannot be found (2) just adds none.
        if (CollectDriverFiles(in, m) == 0) {
            in.state.result = SetupResult::kUninstallFailed;
            return 0;
        }
    }
    // With three models installed and one chosen, the other two still need the common files, so
    // the function leaves before any file is touched.
    if (chosen < in.installedCount) {
        in.state.result = SetupResult::kDriverRemoved;
        return 2;
    }
    std::string lmDll = GetLanguageMonitorDll(in);
    std::string lmPath = lmDll.empty() ? std::string() : Join(Field(in.state.systemDir), lmDll);
    if (!Exists(std::string(Field(in.state.scriptCopyPath)))) {
        in.Box(in.Text(kTextInstallInf) + in.Text(kTextNotFound), in.Text(kTextCaptionInstall), MB_OK | MB_ICONERROR);
        return 0;
    }
    // Only files this product's install recorded, and that no other driver still lists.
    std::set<std::string> recorded;
    for (const auto& [key, value] : InstallLines(in))
        if (key.size() == 8 && EqualNoCase(key.substr(0, 4), "File")) recorded.insert(Lower(value));
    // Compared by bare name, while the recorded files are compared by full path.
    std::set<std::string> shared = FilesOfOtherDrivers(removed);
    for (int i = 0; i < in.fileCount; ++i) {
        FileTableEntry& e = in.files[static_cast<size_t>(i)];
        std::string path = e.text.data();
        std::string name = NameOf(path);
        // The language monitor's DLL, a file the install did not record and a file another driver
        // lists all stay. The mark overwrites the first character of the path, so the path must be
        // copied out before this.
        if ((!lmPath.empty() && EqualNoCase(path, lmPath)) || !recorded.count(Lower(path)) ||
            shared.count(Lower(name))) {
            e.text[0] = kKindSkip;
            continue;
        }
        // Every remaining file is tested before the first one is deleted, so a file in use ends
        // the removal with all of them still there.
        if (IsFileInUse(in, name)) {
            in.Box(in.Text(136) + in.Text(kTextWaitOrClose), in.Text(kTextCaptionWarning), MB_OK | MB_ICONWARNING);
            return 0;
        }
    }
    {
        BusyScope busy(in);
        in.state.result = SetupResult::kDriverRemoved;
        in.ui().OpenCopyProgress();
        DeleteRecordedFiles(in, CopyProgressCallback(in));
        in.ui().CloseCopyProgress();
    }
    return 1;
}

// Deletes the table's unmarked files and the files under the InteractiveFile keys, and takes their
// lines out of the private INI. With neither kind present it returns before the progress display
// is touched.
int DeleteRecordedFiles(Installer& in, const CopyCallback& callback)
{
    const char* ini = in.state.privateIniPath.data();
    std::vector<int> entries;
    for (int i = 0; i < in.fileCount; ++i)
        if (in.files[static_cast<size_t>(i)].text[0] != kKindSkip) entries.push_back(i);
    // A snapshot, so keys can be removed from the INI while the loops below still walk the list.
    std::vector<std::pair<std::string, std::string>> lines = InstallLines(in);
    std::vector<std::string> interactive;
    for (const auto& [key, value] : lines)
        if (key.size() > 15 && EqualNoCase(key.substr(0, 15), "InteractiveFile")) interactive.push_back(key);
    if (entries.empty() && interactive.empty()) return 1;
    in.ui().SetProgressRange(static_cast<int>(entries.size()));
    if (callback) callback(kCopyStart, 0, {});
    for (int i : entries) {
        std::string path = in.files[static_cast<size_t>(i)].text.data();
        // The match is on the value, because the number in a key such as File0012 has no relation
        // to the table's index. A null value makes the profile function remove the key.
        for (const auto& [key, value] : lines)
            if (key.size() == 8 && EqualNoCase(key.substr(0, 4), "File") && EqualNoCase(value, path))
                WritePrivateProfileString(kInstallSection, key.c_str(), nullptr, ini);
        in.ui().ShowCopyFile(NameOf(path));
        if (callback) callback(kCopyFile, kCopyValueName, NameOf(path));
        if (callback) callback(kCopyFile, kCopyValueDone, NameOf(path));
        DeleteFile(path.c_str());
    }
    // Every InteractiveFile key, whatever its number.
    for (const std::string& key : interactive) {
        char file[128] = {};
        GetPrivateProfileString(kInstallSection, key.c_str(), "", file, sizeof file, ini);
        if (file[0]) {
            in.ui().ShowCopyFile(NameOf(file));
            DeleteFile(file);
        }
        // The key goes even when its value was empty.
        WritePrivateProfileString(kInstallSection, key.c_str(), nullptr, ini);
    }
    if (callback) callback(kCopyEnd, 0, {});
    return 1;
}

// The text must begin with the model's name, in any case: model "Foo 10" matches "FOO 10,LPT1:".
// An empty name or text matches nothing, so a missing script field does not select an entry.
bool MatchesModel(std::string_view model, std::string_view text)
{
    return !text.empty() && !model.empty() && text.size() >= model.size() &&
           EqualNoCase(text.substr(0, model.size()), model);
}

// Removes the chosen models' entries from WIN.INI. When r is below 2 it also clears the diagnostic
// program from the run line, keeps a numbered backup and edits SYSTEM.INI.
void RestoreIniEntries(Installer& in, int r)
{
    std::string win = Join(Field(in.state.windowsDir), "WIN.INI");
    std::string temp;
    bool backedUp = false;
    if (const char* del = FindScriptSection(in.script(), in.Text(25)); del && Exists(win)) {
        // Copied before the first edit, so the backup kept further down holds WIN.INI as it was
        // before this function changed it.
        backedUp = MakeTemporaryBackup(win, temp);
        for (int m = 0; m < kModelSlots && in.models[static_cast<size_t>(m)][0]; ++m) {
            if (in.models[static_cast<size_t>(m)][kModelMarkAt] != kMarkChosen) continue;
            std::string model = ModelName(in, m);
            for (const char* l = del; l; l = NextScriptLine(l)) {
                std::string section, key, value;
                ScriptField(l, 1, section);
                ScriptField(l, 2, key);
                ScriptField(l, 3, value);
                bool valueMatched = false;
                if (!value.empty()) {
                    char now[256] = {};
                    GetProfileString(section.c_str(), key.c_str(), "123", now, sizeof now);
                    // The default "123" coming back means that the key is not there, and there is
                    // nothing to undo.
                    if (std::string_view(now) == "123") continue;
                    // From here on, value is empty if the entry still holds what the script names,
                    // else it is the entry's present text. Empty leads to removal of the key, text
                    // that begins with the model's name is blanked, and other text is written back
                    // unchanged.
                    value = value == now ? std::string() : std::string(now);
                    valueMatched = MatchesModel(model, value);
                }
                if (!MatchesModel(model, section) && !MatchesModel(model, key) && !valueMatched) continue;
                const char* v = value.empty() ? nullptr : valueMatched ? "" : value.c_str();
                // A null key makes WriteProfileString remove the whole section, which is what a
                // script line without a key asks for.
                WriteProfileString(section.empty() ? nullptr : section.c_str(), key.empty() ? nullptr : key.c_str(), v);
            }
        }
    }
    // Models remain installed, so the run line and SYSTEM.INI stay as they are and the temporary
    // backup is dropped.
    if (r >= 2) {
        if (backedUp) DeleteFile(temp.c_str());
        return;
    }
    std::string diag = in.state.diagnosticProgram.data();
    if (!diag.empty()) {
        char run[1024] = {};
        GetProfileString("windows", "run", "", run, sizeof run);
        std::string items(run), kept;
        bool removedOne = false;
        size_t start = 0;
        // Drops the first item that contains the program's name and joins the others again: with
        // diag.exe, "a.exe,C:\X\DIAG.EXE,b.exe" becomes "a.exe,b.exe". The line is written only if
        // an item was dropped.
        while (start <= items.size()) {
            size_t comma = items.find(',', start);
            std::string item = items.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!removedOne && Lower(item).find(Lower(diag)) != std::string::npos) {
                removedOne = true;
            } else {
                if (!kept.empty()) kept += ',';
                kept += item;
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (removedOne) WriteProfileString("windows", "run", kept.c_str());
    }
    if (backedUp) {
        std::string numbered = MakeBackupName(in, win);
        // The backup's name goes into the private INI only if the numbered copy was made; the
        // temporary one is deleted either way.
        if (CopyFile(temp.c_str(), numbered.c_str(), FALSE))
            WritePrivateProfileString(kInstallSection, "BFileWinIni", numbered.c_str(), in.state.privateIniPath.data());
        DeleteFile(temp.c_str());
    }
    std::string sys = Join(Field(in.state.windowsDir), kSystemIni);
    // The first line of [VxD] is the edit's value as it stands (two characters, then the file).
    if (const char* vxd = FindScriptSection(in.script(), in.Text(kTextVxd)); vxd && Exists(sys)) {
        in.iniEditMode = '3';
        ApplyIniEdit(in, "20:SYSTEM.INI", kEnhancedSection, kDeviceKey, vxd, "Removed by Printer Driver Uninstall:");
    }
}

// Deletes the model's printers first and its driver after them, because the spooler refuses to
// delete a driver that a printer still uses. Returns 0 when the driver could not be deleted, else
// 1.
int DeleteModelPrinters(Installer& in, int model)
{
    std::string name = ModelName(in, model);
    bool wasDefault = false;
    std::string other;
    for (const Printer& p : LocalPrinters()) {
        if (!EqualNoCase(p.driver, name)) {
            // The first printer of another driver is remembered as the one that can take over as
            // default.
            if (other.empty()) other = p.name;
            continue;
        }
        std::string n = p.name;
        HANDLE h = nullptr;
        if (!OpenPrinterA(n.data(), &h, nullptr)) continue;
        // Only a printer that was really deleted can leave the system without its default.
        if (DeletePrinter(h)) wasDefault |= (p.attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0;
        ClosePrinter(h);
    }
    std::string env = kEnvironment;
    if (!DeletePrinterDriverA(nullptr, env.data(), name.data())) return 0;
    if (wasDefault && !other.empty()) {
        HANDLE h = nullptr;
        if (OpenPrinterA(other.data(), &h, nullptr)) {
            DWORD need = 0;
            GetPrinterA(h, 2, nullptr, 0, &need);
            std::vector<BYTE> buf(need);
            // The whole record is read and sent back with one attribute bit added, so the
            // printer's other settings keep their values.
            if (need && GetPrinterA(h, 2, buf.data(), need, &need)) {
                reinterpret_cast<PRINTER_INFO_2A*>(buf.data())->Attributes |= PRINTER_ATTRIBUTE_DEFAULT;
                SetPrinterA(h, 2, buf.data(), 0);
            }
            ClosePrinter(h);
        }
    }
    return 1;
}

}  // namespace quorvel::installer
