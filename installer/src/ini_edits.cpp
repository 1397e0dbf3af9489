/*
 * Adds a device line to SYSTEM.INI and takes named files out of value lists in INI files, working
 * on the whole text in memory so that untouched lines keep their bytes. AddDeviceLine and
 * EditValueList turn old text into new text; AddSystemIniDevice and ApplyIniEdit wrap them in one
 * sequence: copy the file, read the copy, edit, replace, then keep or delete the copy.
 * ProcessIniEdits walks the script and sets in.iniEditMode, which AskBeforeFirstRemoval reads and
 * changes in the middle of an edit. Both routes share the BackupRecorded flags, so the first
 * changing edit decides which backup is recorded.
 */
#include "ini_edits.h"

#include "paths.h"

#include "quorvel/core/file.h"
#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/codes.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel::installer {

namespace {

using quorvel::path::EqualNoCase;

constexpr int kBackupSlots = 100;
// The underscore keeps this name apart from the numbered backups, whose "B" is followed by digits.
constexpr const char* kTemporaryExtension = "B_0";
constexpr const char* kCrLf = "\r\n";
constexpr const char* kSysIniRecord = "BFileSysIni";
constexpr const char* kWinIniRecord = "BFileWinIni";
constexpr char kWindowsFolder = '2';
constexpr char kSysIniFile = '0';
// The modes a [DeleteIni] mode line can set. Skip passes over edit lines, Ask puts a yes/no
// question before a removal, Warn shows a box with OK alone, and Edit removes without a box.
constexpr char kModeSkip = '0';
constexpr char kModeAsk = '5';
constexpr char kModeWarn = '6';
constexpr char kModeEdit = '3';
constexpr char kWholeLine = '1';
constexpr UINT kTextRemoveQuestion[] = {101, 0, 102, 103, 104, 0, 105, 0, 106};  // 0: the display name

// On failure out keeps its old content and the error text is dropped; callers see just false.
bool ReadWhole(const std::string& path, std::string& out)
{
    std::string error;
    std::optional<std::string> bytes = quorvel::file::ReadWindowsFile(path, &error, kTextFileLimit);
    if (!bytes) return false;
    out = std::move(*bytes);
    return true;
}

// The new content in place of the old through the atomic save: the old file
// stays byte for byte when it fails.
bool Replace(const std::string& path, const std::string& bytes)
{
    return quorvel::file::SaveAtomically(path.c_str(), bytes);
}

// The lines of a file, each with its line feed.
std::vector<std::string> Lines(const std::string& text)
{
    // A last line without a line feed is kept as it is, so joining the pieces gives back the text
    // byte for byte. Empty text gives no lines.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string_view Trim(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

// The section name of a header line, or none.
bool HeaderName(std::string_view line, std::string_view& name)
{
    // A header without "]" still counts: find gives npos and substr then takes the rest of the
    // line. Blanks inside the brackets stay part of the name. The name is a view into the caller's
    // line and lives no longer than that.
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    size_t close = line.find(']');
    name = line.substr(0, close);
    return true;
}

bool IsSection(std::string_view line, std::string_view section)
{
    std::string_view name;
    return HeaderName(line, name) && EqualNoCase(name, section);
}

bool EndsWithBreak(const std::string& line) { return !line.empty() && line.back() == '\n'; }

// A second call for the same file overwrites the first entry, which ApplyIniEdit uses to move the
// record from the temporary copy to the numbered one.
void Record(Installer& in, bool sysIni, const std::string& backup)
{
    WritePrivateProfileString("Install", sysIni ? kSysIniRecord : kWinIniRecord, backup.c_str(),
                              Field(in.state.privateIniPath).data());
}

// The display name in the chosen language's own word for "or".
std::string DisplayName(const Installer& in)
{
    // Indexed by state.language; the guard below keeps the null entry 0 from being used. The
    // replacement starts after the blank and covers the two letters "or", so "A or B" in language
    // 2 becomes "A oder B".
    static const char* const kOr[] = {nullptr, "ou", "oder", "of", "eller", "eller"};
    std::string name = in.iniDisplayName;
    int lang = in.state.language;
    if (lang >= 1 && lang <= 5) {
        size_t at = name.find(" or ");
        if (at != std::string::npos) name.replace(at + 1, 2, kOr[lang]);
    }
    return name;
}

// The item's file-name part: after the last slash, backslash or colon.
std::string_view FileNamePart(std::string_view item)
{
    size_t cut = item.find_last_of("/\\:");
    return cut == std::string_view::npos ? item : item.substr(cut + 1);
}

}  // namespace

// The search for the dot starts behind the Windows folder and its backslash, so a dot in that
// folder's name does not cut the path. With "C:\WINDOWS" (10 characters) and "C:\WINDOWS\WIN.INI"
// it starts at 11, finds the dot at 14 and yields "C:\WINDOWS\WIN.B00" when that is free. A name
// without a dot gets one appended.
std::string MakeBackupName(const Installer& in, std::string_view path)
{
    std::string out(path);
    size_t from = Field(in.state.windowsDir).size();
    from = out.size() > from ? from + 1 : 0;
    size_t dot = out.find('.', from);
    if (dot == std::string::npos) {
        dot = out.size();
        out += '.';
    }
    out.resize(dot + 1);
    char digits[8];
    for (int n = 0; n < kBackupSlots; ++n) {
        std::snprintf(digits, sizeof digits, "B%02d", n);
        if (!Exists(out + digits)) return out + digits;
    }
    // All taken: the last one goes again, never B00, the original.
    std::snprintf(digits, sizeof digits, "B%02d", kBackupSlots - 1);
    return out + digits;
}

// out is set before the copy is tried, so it can hold a name even when the result is false; it
// stays untouched when the source is missing. FALSE lets the copy overwrite, which the reuse of
// B99 needs.
bool BackupFile(const Installer& in, std::string_view path, std::string& out)
{
    std::string p(path);
    if (!Exists(p)) return false;
    out = MakeBackupName(in, p);
    return CopyFile(p.c_str(), out.c_str(), FALSE);
}

// Searching from the last backslash leaves dots in folder names alone: "C:\WINDOWS\WIN.INI" gives
// "C:\WINDOWS\WIN.B_0". A copy left from an earlier run is overwritten.
bool MakeTemporaryBackup(std::string_view path, std::string& out)
{
    std::string p(path);
    if (!Exists(p)) return false;
    size_t cut = p.find_last_of('\\');
    size_t dot = p.find('.', cut == std::string::npos ? 0 : cut);
    out = (dot == std::string::npos ? p : p.substr(0, dot)) + "." + kTemporaryExtension;
    return CopyFile(p.c_str(), out.c_str(), FALSE);
}

// Three loops share the index i: the first copies up to the section header and inserts the line,
// the second looks for an identical line in the rest of the section, the third copies what
// remains. Each line is therefore written once.
std::string AddDeviceLine(std::string_view old, std::string_view name, bool* identical)
{
    if (identical) *identical = false;
    std::string device = std::string(kDeviceKey) + "=" + std::string(name);
    std::string out;
    std::vector<std::string> lines = Lines(std::string(old));
    size_t i = 0;
    bool found = false;
    for (; i < lines.size(); ++i) {
        if (!found && IsSection(lines[i], kEnhancedSection)) {
            found = true;
            out += lines[i];
            // A header that ends the file without a line feed needs one first, or the device line
            // would run on behind the "]".
            if (!EndsWithBreak(lines[i])) out += kCrLf;
            out += device + kCrLf;
            ++i;
            break;
        }
        out += lines[i];
    }
    if (found) {
        for (; i < lines.size(); ++i) {
            std::string_view l = lines[i];
            // The next header ends the section; i still points at it, so the last loop copies it.
            if (!Trim(l).empty() && Trim(l).front() == '[') break;
            size_t eq = l.find('=');
            if (eq != std::string_view::npos) {
                // Blanks around "=" and the line end are dropped for the comparison, so "Device =
                // a.vxd" equals "device=a.vxd". A line already commented out has ";device" as its
                // key and does not match.
                std::string joined = std::string(Trim(l.substr(0, eq))) + "=" + std::string(Trim(l.substr(eq + 1)));
                if (EqualNoCase(joined, device)) {
                    if (identical) *identical = true;
                    // The old line is disabled in place since the same line now stands at the top
                    // of the section. The search ends here, so further duplicates stay as they
                    // are.
                    out += ";";
                    out += lines[i];
                    ++i;
                    break;
                }
            }
            out += lines[i];
        }
        for (; i < lines.size(); ++i) out += lines[i];
    } else {
        if (!lines.empty() && !EndsWithBreak(lines.back())) out += kCrLf;
        out += std::string("[") + kEnhancedSection + "]" + kCrLf + device + kCrLf;
    }
    return out;
}

// Order matters: the copy is made before anything is written, and the edit starts from the text of
// that copy, so backup and edit agree. A missing file is created by the profile call, with no
// backup, record or change flag, as there is no old content to keep.
void AddSystemIniDevice(Installer& in, std::string_view name)
{
    std::string ini = Join(Field(in.state.windowsDir), kSystemIni);
    if (!Exists(ini)) {
        WritePrivateProfileString(kEnhancedSection, kDeviceKey, std::string(name).c_str(), ini.c_str());
        return;
    }
    std::string backup, old;
    // Without a backup the file is not touched.
    if (!BackupFile(in, ini, backup) || !ReadWhole(backup, old)) {
        if (!backup.empty()) DeleteFile(backup.c_str());
        return;
    }
    bool identical = false;
    std::string out = AddDeviceLine(old, name, &identical);
    // On failure the old file still stands, so the copy serves no purpose.
    if (!Replace(ini, out)) {
        DeleteFile(backup.c_str());
        return;
    }
    // A device line that was there already changes nothing the system reads: no
    // backup, no record. Otherwise the run's first backup is kept and recorded.
    if (identical) {
        DeleteFile(backup.c_str());
        return;
    }
    in.state.iniChanged |= kSystemIniChanged;
    // A later copy already contains this run's own edits. The recorded one shows the file before
    // them, so the new copy goes.
    if (in.sysIniBackupRecorded) {
        DeleteFile(backup.c_str());
        return;
    }
    in.sysIniBackupRecorded = true;
    Record(in, true, backup);
}

ValueEdit EditValueList(std::string_view old, std::string_view section, std::string_view key, std::string_view value,
                        std::string_view comment, const std::function<bool()>& firstMatch)
{
    ValueEdit edit;
    // substr(2) below throws on a shorter value; such a value leaves the text unchanged.
    if (value.size() < 2) {
        edit.text = old;
        return edit;
    }
    std::string& out = edit.text;
    std::string_view wanted = value.substr(2);
    std::vector<std::string> lines = Lines(std::string(old));
    // The loop ends after one edit or a refusal, with i already on the next line, and the last
    // loop copies the rest. A line that does not match is copied and the search goes on, so later
    // lines with the same key get their turn.
    bool inSection = false, stop = false;
    size_t i = 0;
    for (; i < lines.size() && !edit.edited && !stop; ++i) {
        const std::string& line = lines[i];
        std::string_view name;
        if (HeaderName(line, name)) {
            inSection = EqualNoCase(name, section);
            out += line;
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos || !EqualNoCase(Trim(std::string_view(line).substr(0, eq)), key)) {
            out += line;
            continue;
        }
        // Items of the value, with the separators between them.
        std::string_view body = std::string_view(line).substr(eq + 1);
        while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
        // The line break is kept apart so that it is neither taken for part of the last item nor
        // lost; it is empty for a last line without one.
        std::string_view ending = std::string_view(line).substr(eq + 1 + body.size());
        struct Item {
            size_t at, len;
        };
        // Items are kept as offsets into body rather than as copies, so the cut below can leave
        // the remaining separators just as they were. Runs of commas, blanks and tabs count as one
        // gap.
        std::vector<Item> items;
        for (size_t p = 0; p < body.size();) {
            if (body[p] == ',' || body[p] == ' ' || body[p] == '\t') {
                ++p;
                continue;
            }
            size_t e = body.find_first_of(", \t", p);
            if (e == std::string_view::npos) e = body.size();
            items.push_back({p, e - p});
            p = e;
        }
        // Just the file name is compared, so an item with a folder matches too: "C:\X\A.DRV"
        // matches "A.DRV". The first match in the line wins.
        int match = -1;
        for (size_t k = 0; k < items.size(); ++k)
            if (EqualNoCase(FileNamePart(body.substr(items[k].at, items[k].len)), wanted)) {
                match = static_cast<int>(k);
                break;
            }
        if (match < 0) {
            out += line;
            continue;
        }
        // Asked after a match is found, so the user sees no question about a file that needs no
        // change.
        if (firstMatch && !firstMatch()) {
            out += line;
            stop = true;
            continue;
        }
        // In "a.exe,b.exe c.exe" the items start at 0, 6 and 12. Removing b.exe cuts from 6 to 12
        // and leaves "a.exe,c.exe"; removing c.exe cuts from 11 to 17 and leaves "a.exe,b.exe".
        // With a single item there is no neighbour to measure from, so the whole line goes.
        if (items.size() > 1 && value[0] != kWholeLine) {
            // The item goes with the separator after it, the last with the one before.
            const Item& it = items[static_cast<size_t>(match)];
            size_t from = it.at, to = it.at + it.len;
            if (static_cast<size_t>(match) + 1 < items.size())
                to = items[static_cast<size_t>(match) + 1].at;
            else
                from = items[static_cast<size_t>(match) - 1].at + items[static_cast<size_t>(match) - 1].len;
            std::string kept = std::string(body.substr(0, from)) + std::string(body.substr(to));
            // The key and "=" are taken over as spelled. A missing line break is supplied because
            // the commented old line follows.
            out += line.substr(0, eq + 1) + kept + std::string(ending.empty() ? kCrLf : ending);
        }
        out += ";" + std::string(comment) + " " + line;
        edit.edited = true;
    }
    for (; i < lines.size(); ++i) out += lines[i];
    return edit;
}

namespace {

// Before the first removal in a file, the edit mode's question or warning;
// false when the user declines the removal.
bool AskBeforeFirstRemoval(Installer& in)
{
    // Yes switches the mode to Edit, so later removals are not asked about again, and sets the
    // restart result. No switches to Skip and sets declinedRemoval, which ProcessIniEdits reads at
    // its end. The warning also switches to Skip but returns true: the current removal goes ahead,
    // and later edit lines are passed over until a new mode line. Other modes show no box.
    std::string display = DisplayName(in);
    if (in.iniEditMode == kModeAsk) {
        std::string q;
        for (UINT id : kTextRemoveQuestion) q += id ? in.Text(id) : display;
        if (in.Box(q, in.Text(kTextCaptionWarning), ui::MB_YESNO | ui::MB_ICONWARNING) == ui::IDNO) {
            in.iniEditMode = kModeSkip;
            in.declinedRemoval = true;
            return false;
        }
        in.iniEditMode = kModeEdit;
        in.state.result = SetupResult::kInstalledRestart;
    } else if (in.iniEditMode == kModeWarn) {
        std::string model = ReplaceMarker(in.Text(kTextMonitorModel), Field(in.state.modelName));
        std::string w = in.Text(107) + display + in.Text(kTextMonitorWarning) + in.Text(109) + display +
                        in.Text(kTextMonitorModels) + display + model + in.Text(kTextMonitorAgain) + display +
                        in.Text(113) + display + in.Text(114);
        in.Box(w, in.Text(kTextCaptionWarning), ui::MB_OK | ui::MB_ICONWARNING);
        in.iniEditMode = kModeSkip;
    }
    return true;
}

}  // namespace

// Returns 0 when the edit could not be tried (short fields, missing file, failed copy or read) and
// 1 otherwise, even if no line matched or the save failed. In "20:SYSTEM.INI" the "2" picks the
// Windows folder, the "0" the SYSTEM.INI flags and record, and the name starts at the fourth
// character.
int ApplyIniEdit(Installer& in, std::string_view fileSpec, std::string_view section, std::string_view key,
                 std::string_view value, std::string_view comment)
{
    if (fileSpec.size() < 4 || value.size() < 3) return 0;
    bool sysIni = fileSpec[1] == kSysIniFile;
    std::string folder(fileSpec[0] == kWindowsFolder ? Field(in.state.windowsDir) : Field(in.state.systemDir));
    std::string ini = Join(folder, fileSpec.substr(3));
    std::string temp, old;
    if (!Exists(ini) || !MakeTemporaryBackup(ini, temp)) return 0;
    if (!ReadWhole(temp, old)) {
        DeleteFile(temp.c_str());
        return 0;
    }
    ValueEdit edit = EditValueList(old, section, key, value, comment, [&in] { return AskBeforeFirstRemoval(in); });
    if (!edit.edited) {
        DeleteFile(temp.c_str());
        return 1;
    }
    if (!Replace(ini, edit.text)) {
        DeleteFile(temp.c_str());
        return 1;
    }
    in.state.iniChanged |= sysIni ? kSystemIniChanged : kWinIniChanged;
    // A reference, so that setting it below marks the flag of the file at hand.
    bool& recorded = sysIni ? in.sysIniBackupRecorded : in.winIniBackupRecorded;
    if (recorded) {
        DeleteFile(temp.c_str());
        return 1;
    }
    recorded = true;
    // The temporary copy is recorded first and the numbered name replaces it once that copy
    // exists. If the second copy fails, the record still points at a file that is there. Waiting
    // until now also spares a numbered slot when nothing was edited.
    Record(in, sysIni, temp);
    std::string numbered = MakeBackupName(in, ini);
    if (CopyFile(temp.c_str(), numbered.c_str(), FALSE)) {
        DeleteFile(temp.c_str());
        Record(in, sysIni, numbered);
    }
    return 1;
}

// A line starting with "2" is an edit line under the current mode. A different first character
// makes it a mode line: field 1 holds the mode, its third character onward the display name, and
// the line after it is taken as an edit line without a further check.
void ProcessIniEdits(Installer& in)
{
    const char* first = FindScriptSection(in.script(), "DeleteIni");
    if (!first) return;
    in.ui().OpenWaiting();
    in.iniEditMode = kModeSkip;
    for (const char* l = first; l; l = NextScriptLine(l)) {
        if (l[0] != '2') {
            std::string mode;
            ScriptField(l, 1, mode, kTextField - 1);
            in.iniEditMode = mode.empty() ? kModeSkip : mode[0];
            in.iniDisplayName = mode.size() > 2 ? mode.substr(2) : std::string();
            l = NextScriptLine(l);
            if (!l) break;
        }
        if (in.iniEditMode == kModeSkip) continue;
        // One element more than needed, so that the indexes equal the script's field numbers.
        std::string f[6];
        for (int n = 1; n <= 5; ++n) ScriptField(l, n, f[n], kTextField - 1);
        ApplyIniEdit(in, f[1], f[2], f[3], f[4], f[5]);
    }
    const char* vxd = FindScriptSection(in.script(), "VxD");
    if (in.declinedRemoval && vxd) {
        // After a refusal the VxD's own device line is taken out again. The last mode line may
        // have left Ask or Warn, so Edit is set to keep a box from appearing.
        in.iniEditMode = kModeEdit;
        ApplyIniEdit(in, "20:SYSTEM.INI", kEnhancedSection, kDeviceKey, vxd, kRemovedBySetup);
    }
    in.ui().CloseWaiting();
}

}  // namespace quorvel::installer
