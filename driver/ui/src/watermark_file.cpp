// corsty.ini and the devmode's watermark fields: load, save, delete, merge,
// the temporary copy of a bitmap, and the editing state's memory.
#include "watermark_file.h"

#include "quorvel/core/ascii.h"

#include "ansi.h"
#include "bmp.h"
#include "entry.h"
#include "printerdata_io.h"
#include "sheet_context.h"
#include "values.h"

#include <quorvel/core/file.h>
#include <quorvel/core/machine.h>
#include <quorvel/core/path.h>
#include <quorvel/core/profile.h>
#include <quorvel/core/tempfile.h>
#include <quorvel/core/wholefile.h>
#include <quorvel/driver/description/helpers.h>
#include <quorvel/ui/services.h>
#include <quorvel/ui/window.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace quorvel::driver::ui {

using namespace description;

namespace {

namespace fs = std::filesystem;

// Keeps watermarks in a profile file and moves them to and from the devmode and the editing state.
// One section lists the titles by number, each title has a section with its values, and a
// printer's section names its current number. Loading follows that chain from number to title to
// values, and saving writes it back. Under userDefault the changes also go to a master file, which
// is merged into the user's file when the list is filled. A bitmap watermark also has a temporary
// copy, which is overwritten or deleted only when IsOurTemporaryFile accepts its name.
constexpr const char* kKeyCurrent = "Current";
constexpr const char* kDefaultFace = "Arial";
// Profile values are read into a buffer of this size, so at most 259 characters of one survive.
constexpr DWORD kStringChars = 260;

// Folds case byte by byte with the ASCII helper. Profile section names ignore case, so titles have
// to be compared the same way.
bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (quorvel::ascii::ToLower(a[i]) != quorvel::ascii::ToLower(b[i])) return false;
    return true;
}

// A profile with the file's name kept; missing values empty or the default.
struct Ini {
    std::string file;
    std::string Get(const std::string& section, const std::string& key) const
    {
        char buf[kStringChars] = {};
        // A missing key and an empty value both read as "", and callers treat them alike: an empty
        // "File" means a text watermark.
        GetPrivateProfileString(section.c_str(), key.c_str(), "", buf, sizeof buf, file.c_str());
        return buf;
    }
    int Int(const std::string& section, const char* key, int def) const
    {
        return int(GetPrivateProfileInt(section.c_str(), key, def, file.c_str()));
    }
    void Put(const std::string& section, const std::string& key, const std::string& value) const
    {
        WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), file.c_str());
    }
    void PutInt(const std::string& section, const char* key, long value) const
    {
        Put(section, key, std::to_string(value));
    }
    void Remove(const std::string& section) const
    {
        // A null key makes the profile call drop the whole section, not a single value.
        WritePrivateProfileString(section.c_str(), nullptr, nullptr, file.c_str());
    }
    // The section's lines, up to 1024 characters; empty when it has none.
    std::string Section(const std::string& section) const
    {
        std::vector<char> buf(kSectionChars, 0);
        const DWORD n = GetPrivateProfileSection(section.c_str(), buf.data(), kSectionChars, file.c_str());
        return std::string(buf.data(), n ? n + 1 : 0);  // the lines and their final zero
    }
    void PutSection(const std::string& section, const std::string& lines) const
    {
        std::string list = lines;
        // The profile call expects lines that each end in zero and one more zero after the last.
        // Empty input therefore writes a section without lines.
        list.push_back('\0');
        WritePrivateProfileSection(section.c_str(), list.c_str(), file.c_str());
    }
    bool HasSection(const std::string& section) const { return !Section(section).empty(); }
    void WriteTitles(const std::vector<std::string>& titles) const
    {
        // The old section goes first and the numbers restart at 0. Leftover higher numbers would
        // show up as extra titles, and a gap would hide the ones behind it, since
        // ReadWatermarkTitles stops there.
        Remove(kTitleSection);
        for (std::size_t i = 0; i < titles.size(); ++i) Put(kTitleSection, std::to_string(i), titles[i]);
    }
};

WCHAR* NewName(const std::string& ansi)
{
    // Allocated with calloc because the editing state's names are released with std::free. The
    // caller owns the result, which is null when memory runs out.
    auto* name = static_cast<WCHAR*>(std::calloc(kWatermarkPathChars, sizeof(WCHAR)));
    if (name) AnsiToWide(name, ansi.c_str(), int(kWatermarkPathChars));
    return name;
}

std::string NameOf(const WCHAR* name) { return name ? Narrow(name) : std::string(); }

// Makes a temporary file of ours; its Windows path, or empty.
std::string MakeTemporaryName()
{
    char dir[MAX_PATH] = {}, out[MAX_PATH] = {};
    if (!GetTempPath(sizeof dir, dir)) return {};
    // With 0 as its number the call picks a free name and creates the file. The "qv" prefix is
    // what IsOurTemporaryFile later looks for.
    if (!GetTempFileName(dir, "qv", 0, out)) return {};
    return out;
}

// The bitmap over our temporary copy, made writable.
void CopyBitmap(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) return;
    // FALSE allows an existing copy to be replaced. CopyFile carries the source's attributes over,
    // so a read-only bitmap would make a copy that the next refresh could not overwrite; the line
    // below resets them.
    CopyFile(from.c_str(), to.c_str(), FALSE);
    SetFileAttributes(to.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A title from a file that may be a section of it.
bool Structural(const std::string& title) { return IsValidWatermarkTitle(title, std::string()); }

// Packs italic into bit 0 and bold into bit 1, the form LoadCurrentWatermark unpacks: italic with
// weight 700 gives 3.
WORD StyleIndex(const WatermarkFields& f) { return WORD((f.italic ? 1 : 0) | (f.weight >= 700 ? 2 : 0)); }

}  // namespace

std::string GetWatermarkIniPath()
{
    char dir[MAX_PATH] = {};
    GetWindowsDirectory(dir, sizeof dir);
    return std::string(dir) + "\\" + kWatermarkIni;
}

std::string MasterWatermarkIniPath()
{
    DWORD needed = 0;
    // The first call only asks for the size in bytes; the second fills the buffer. Two spare zero
    // bytes keep the text ended, and an empty result tells the caller that there is no driver
    // directory.
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
    std::vector<BYTE> dir(needed + 2, 0);
    if (!needed || !GetPrinterDriverDirectoryW(nullptr, nullptr, 1, dir.data(), needed, &needed)) return {};
    return Narrow(reinterpret_cast<const WCHAR*>(dir.data())) + "\\2\\" + kWatermarkIni;
}

std::u16string GetWatermarkSection(HANDLE printer, const DriverDevmode* dm)
{
    // The printer's full name is preferred. The devmode's device name is the fallback, as it has
    // room for only 32 characters and may cut a longer name short.
    if (Block info = GetPrinterInfo(printer, 2)) {
        const WCHAR* name = reinterpret_cast<const PRINTER_INFO_2W*>(info.get())->pPrinterName;
        if (name && *name) return name;
    }
    std::u16string device;
    if (dm)
        for (DWORD i = 0; i < 32; ++i) {
            // A name filling the whole field has no final zero, so the loop's bound ends it as
            // well.
            const WCHAR c = dm->Word(kDmDeviceName + 2 * i);
            if (!c) break;
            device += c;
        }
    return device;
}

std::string WatermarkSectionAnsi(const SheetContext* c) { return Narrow(GetWatermarkSection(c->printer, &c->devmode)); }

bool IsValidWatermarkTitle(const std::string& title, const std::string& printerSection)
{
    // A leading ';' would make the line a comment, ']' would end the section header early and '='
    // would split the line as a key. The empty test also has to come first because front and back
    // need a character.
    if (title.empty() || title.front() == ';' || title.find(']') != std::string::npos ||
        title.find('=') != std::string::npos)
        return false;
    // Profile reading trims blanks around names, so a title with outer blanks would not be found
    // again under the same text.
    if (std::isspace(static_cast<unsigned char>(title.front())) ||
        std::isspace(static_cast<unsigned char>(title.back())))
        return false;
    // The title list and the printer's entry are sections of the same file; a watermark of that
    // name would mix its values with theirs. An empty printerSection skips the second test.
    if (SameText(title, kTitleSection)) return false;
    return printerSection.empty() || !SameText(title, printerSection);
}

std::string WatermarkFileFault(const std::string& file)
{
    const fs::path host = quorvel::profile::ProfilePath(file.c_str());
    if (host.empty()) return file + ": the path does not resolve";
    std::string error;
    // A file that does not exist is no fault here; only one that exists and cannot be read gives a
    // text.
    if (!quorvel::file::ReadHostFileIfAny(host, &error))
        return file + ": " + quorvel::file::CauseAfter(error, host.string());
    const std::vector<std::string> faults = quorvel::profile::LoadErrors(host);
    char names[64] = {};  // room for a name: a list cut to a buffer too small answers 0
    // Damaged lines are tolerated as long as one section name can still be read. Only a file with
    // nothing but damage is reported.
    if (!faults.empty() && GetPrivateProfileSectionNames(names, sizeof names, file.c_str()) == 0)
        return file + ": no profile, only damaged lines (" + faults.front() + ")";
    return {};
}

std::vector<std::string> ReadWatermarkTitles(const std::string& file)
{
    const Ini ini{file};
    std::vector<std::string> titles;
    // Numbers must run from 0 without a gap: with keys 0, 1 and 3 the result is two titles. The
    // position in the result is therefore also the title's number.
    for (int i = 0;; ++i) {
        std::string t = ini.Get(kTitleSection, std::to_string(i));
        if (t.empty()) break;
        titles.push_back(std::move(t));
    }
    return titles;
}

// ---- the devmode's fields -----------------------------------------------------

void SetWatermarkText(DriverDevmode* dm, const std::string& ansi)
{
    BYTE* at = dm->Private() + kPrivWatermarkText;
    // The whole field is cleared first, so no tail of a longer old text remains and the last byte
    // stays zero even when the text is cut.
    std::memset(at, 0, kWatermarkTextBytes);
    std::memcpy(at, ansi.data(), std::min<std::size_t>(ansi.size(), kWatermarkTextBytes - 1));
}

std::string WatermarkText(const DriverDevmode& dm)
{
    const char* at = reinterpret_cast<const char*>(dm.raw + kPublicDevmodeSize + kPrivWatermarkText);
    // The length is bounded by the field, so a devmode whose text lacks the final zero is not read
    // past its end.
    return std::string(at, strnlen(at, kWatermarkTextBytes));
}

void SetWatermarkFace(DriverDevmode* dm, const std::u16string& face)
{
    // Writes the full width of the field: characters past the name become zero, and the last place
    // is zero for a name that is too long.
    for (DWORD i = 0; i < kFontFaceChars; ++i)
        dm->SetPrivWord(kPrivWatermarkFont + kFontFaceName + 2 * i,
                        i < face.size() && i < kFontFaceChars - 1 ? face[i] : 0);
}

std::u16string WatermarkFace(const DriverDevmode& dm)
{
    std::u16string face;
    for (DWORD i = 0; i < kFontFaceChars - 1; ++i) {
        const WCHAR c = dm.PrivWord(kPrivWatermarkFont + kFontFaceName + 2 * i);
        if (!c) break;
        face += c;
    }
    return face;
}

WatermarkFields ReadWatermarkFields(const DriverDevmode& dm)
{
    // Gathers the fields so that callers can read them, change some and write them back with
    // WriteWatermarkFields. A member added to one of the two must be added to the other, or that
    // round trip would lose it.
    WatermarkFields f;
    f.text = WatermarkText(dm);
    f.face = WatermarkFace(dm);
    f.size = LONG(dm.PrivDword(kPrivWatermarkFont + kFontHeight));
    f.escapement = LONG(dm.PrivDword(kPrivWatermarkFont + kFontEscapement));
    f.weight = LONG(dm.PrivDword(kPrivWatermarkFont + kFontWeight));
    f.italic = dm.PrivByte(kPrivWatermarkFont + kFontItalic) != 0;
    f.darkness = LONG(dm.PrivDword(kPrivWatermarkDarkness));
    f.x = LONG(dm.PrivDword(kPrivWatermarkX));
    f.y = LONG(dm.PrivDword(kPrivWatermarkY));
    f.rop = dm.PrivDword(kPrivWatermarkRop);
    f.on = dm.PrivDword(kPrivWatermarkOn);
    f.firstPage = dm.PrivDword(kPrivWatermarkFirstPage);
    f.outline = dm.PrivByte(kPrivWatermarkOutline);
    f.scale = dm.PrivWord(kPrivWatermarkScale);
    return f;
}

void WriteWatermarkFields(DriverDevmode* dm, const WatermarkFields& f)
{
    // Writes the complete set, so f should come from ReadWatermarkFields and not from a blank
    // structure; otherwise the on switch, first page and outline would be overwritten as well.
    SetWatermarkText(dm, f.text);
    SetWatermarkFace(dm, f.face);
    dm->SetPrivDword(kPrivWatermarkFont + kFontHeight, DWORD(f.size));
    dm->SetPrivDword(kPrivWatermarkFont + kFontEscapement, DWORD(f.escapement));
    dm->SetPrivDword(kPrivWatermarkFont + kFontWeight, DWORD(f.weight));
    dm->SetPrivByte(kPrivWatermarkFont + kFontItalic, f.italic ? 1 : 0);
    dm->SetPrivDword(kPrivWatermarkDarkness, DWORD(f.darkness));
    dm->SetPrivDword(kPrivWatermarkX, DWORD(f.x));
    dm->SetPrivDword(kPrivWatermarkY, DWORD(f.y));
    dm->SetPrivDword(kPrivWatermarkRop, f.rop);
    dm->SetPrivDword(kPrivWatermarkOn, f.on);
    dm->SetPrivDword(kPrivWatermarkFirstPage, f.firstPage);
    dm->SetPrivByte(kPrivWatermarkOutline, f.outline);
    dm->SetPrivWord(kPrivWatermarkScale, f.scale);
}

void ResetWatermarkFields(DriverDevmode* dm)
{
    // Starting from the present fields keeps those not set below: the on switch, the first page
    // and the outline.
    WatermarkFields f = ReadWatermarkFields(*dm);
    f.text.clear();
    f.face = u"Arial";
    f.size = 72;
    f.italic = false;
    f.weight = 400;
    f.darkness = 20;
    f.escapement = 0;
    f.x = f.y = 0;
    f.scale = 100;
    f.rop = kRopInBackground;
    WriteWatermarkFields(dm, f);
    // The character set is not part of WatermarkFields, so it is handled apart. The bits are added
    // to the byte and those already there stay.
    dm->SetPrivByte(kPrivWatermarkFont + kFontCharSet,
                    BYTE(dm->PrivByte(kPrivWatermarkFont + kFontCharSet) | kCharSetBits));
}

// ---- the editing state --------------------------------------------------------

void ReleaseWatermarkState(SheetContext* c)
{
    WatermarkState& w = c->watermark;
    // The state owns these three blocks. Setting the pointers to null afterwards lets the method
    // run again, as freeing null does nothing. The style, centring and current index are kept.
    std::free(w.bitmap);
    std::free(w.bitmapFile);
    std::free(w.tempFile);
    w.bitmap = nullptr;
    w.bitmapSize = 0;
    w.colourCount = 0;
    w.bitmapFile = nullptr;
    w.tempFile = nullptr;
}

std::string BitmapFileName(const SheetContext* c) { return NameOf(c->watermark.bitmapFile); }

void SetBitmapFileName(SheetContext* c, const std::string& ansi)
{
    // The name arrives as a string of its own, so freeing the old one first cannot destroy the
    // argument even when it was read from this state.
    std::free(c->watermark.bitmapFile);
    c->watermark.bitmapFile = NewName(ansi);
}

std::string TemporaryFileName(const SheetContext* c) { return NameOf(c->watermark.tempFile); }

bool IsOurTemporaryFile(const std::string& windowsPath)
{
    if (windowsPath.empty()) return false;
    char dir[MAX_PATH] = {};
    if (!GetTempPath(sizeof dir, dir)) return false;
    // Both paths are resolved to real files before they are compared, so a link or a ".." cannot
    // make a file elsewhere appear to lie in the temporary folder. Any failure on the way answers
    // false. A file that does not exist fails too, which RefreshWatermarkBitmapCopy has to allow
    // for.
    const auto host = path::Resolve(windowsPath);
    const auto temp = path::Resolve(dir);
    if (!host || !temp) return false;
    std::error_code ec;
    const fs::path real = fs::canonical(*host, ec);
    if (ec || !fs::is_regular_file(real, ec)) return false;
    const fs::path folder = fs::canonical(*temp, ec);
    if (ec || real.parent_path() != folder) return false;
    const std::string name = real.filename().string();
    // Ten characters are the prefix, four hexadecimal digits and the extension: "qv1A2B.tmp"
    // passes, "qvnote.tmp" does not. Deleting and overwriting depend on this answer, so loosening
    // it would expose other files in the folder.
    if (name.size() != 10 || (name[0] != 'q' && name[0] != 'Q') || (name[1] != 'v' && name[1] != 'V')) return false;
    for (int i = 2; i < 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[std::size_t(i)]))) return false;
    return SameText(name.substr(6), ".TMP");
}

// ---- load, save, delete, merge ------------------------------------------------

int LoadCurrentWatermark(quorvel::ui::DialogView* page, SheetContext* c, bool fillList)
{
    DriverDevmode& dm = c->devmode;
    // Clearing the text first means that each early return 0 below leaves the devmode without a
    // watermark text instead of the previous one.
    SetWatermarkText(&dm, "");
    dm.SetPrivByte(kPrivWatermarkFont + kFontCharSet,
                   BYTE(dm.PrivByte(kPrivWatermarkFont + kFontCharSet) | kCharSetBits));
    const std::string user = GetWatermarkIniPath();
    // A copy that does not read is left as it is: nothing loads from it, nothing is written to it.
    if (!WatermarkFileFault(user).empty()) return 0;
    // Merging comes before any title is read, so watermarks taken from the master already appear
    // in the list filled below.
    if (fillList && c->userDefault) MergeMasterWatermarks(user);
    const Ini ini{user};
    const std::string section = WatermarkSectionAnsi(c);
    std::string current = ini.Get(section, kKeyCurrent);
    // A printer without an entry starts at the first title, and the entry is created.
    if (current.empty()) {
        current = "0";
        ini.Put(section, kKeyCurrent, current);
    }
    std::string title = ini.Get(kTitleSection, current);
    // A number without a title, for instance 4 after the list has shrunk to three, falls back to
    // title 0. Without a title 0 there is nothing to load.
    if (title.empty()) {
        if (current == "0") return 0;
        ini.Put(section, kKeyCurrent, "0");
        title = ini.Get(kTitleSection, "0");
        if (title.empty()) return 0;
    }
    if (fillList && page) {
        page->ClearRows(kIdcWatermarkList);
        const std::vector<std::string> titles = ReadWatermarkTitles(user);
        int selected = -1;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            page->InsertRow(kIdcWatermarkList, -1, titles[i]);
            // The first row that matches the title is selected. It becomes currentIndex, so the
            // page and the state name the same watermark.
            if (selected < 0 && SameText(titles[i], title)) selected = int(i);
        }
        if (selected < 0) selected = 0;
        page->SelectRow(kIdcWatermarkList, titles.empty() ? -1 : selected);
        c->watermark.currentIndex = WORD(selected);
    }
    // Reading the fields first preserves those the file does not hold, such as the on switch.
    WatermarkFields f = ReadWatermarkFields(dm);
    f.text = ini.Get(title, "Strings").substr(0, kWatermarkTextBytes - 1);
    std::string face = ini.Get(title, "Font");
    f.face = Widen(face.empty() ? kDefaultFace : face);
    int size = ini.Int(title, "Size", 24);
    // A missing size reads as 24, while one outside 1..400 becomes 72. The file can be edited by
    // hand, so each number below is checked in the same way before it reaches the devmode.
    f.size = size < 1 || size > 400 ? 72 : size;
    int style = ini.Int(title, "Style", 0);
    // Only the two bits for italic and bold are meaningful: 2 gives weight 700 without italic.
    if (style < 0 || style > 3) style = 0;
    f.italic = style & 1;
    f.weight = (style & 2) ? 700 : 400;
    const int darkness = ini.Int(title, "Color", 0);
    f.darkness = darkness < 0 || darkness > 100 ? 0 : darkness;
    // Any angle at all: kept within 0..359, which the preview's tables hold.
    const int angle = ((ini.Int(title, "Angle", 0) % 360) + 360) % 360;
    // The devmode holds tenths of a degree: -90 in the file becomes 270 above and 2700 here.
    f.escapement = angle * 10;
    c->watermark.autoCenter = ini.Int(title, "AutoCenter", 0) != 0;
    const int x = ini.Int(title, "x", 0), y = ini.Int(title, "y", 0);
    f.x = x < -100 || x > 100 ? 0 : x;
    f.y = y < -100 || y > 100 ? 0 : y;
    const int scale = ini.Int(title, "Scale", 100);
    f.scale = WORD(scale < 25 || scale > 999 ? 100 : scale);
    WriteWatermarkFields(&dm, f);
    const std::string file = ini.Get(title, "File");
    // The style is not stored by itself; a non-empty "File" makes it a bitmap watermark.
    if (!file.empty()) {
        c->watermark.style = kStyleBitmap;
        SetBitmapFileName(c, file);
        // A sheet's own load shows what went wrong; a silent one does not.
        LoadWatermarkBitmap(file.c_str(), c, page != nullptr || c->sheetWindow != 0);
        std::free(c->watermark.tempFile);
        const std::string temp = ini.Get(title, "TmpFile");
        // The name is taken over without checking that the copy exists. SaveWatermark and
        // RefreshWatermarkBitmapCopy test it before they write to it.
        c->watermark.tempFile = temp.empty() ? nullptr : NewName(temp);
    } else {
        c->watermark.style = kStyleText;
        ReleaseWatermarkState(c);
    }
    return 1;
}

void SaveWatermark(SheetContext* c, quorvel::ui::DialogView* page, const std::string& title)
{
    DriverDevmode& dm = c->devmode;
    const std::string user = GetWatermarkIniPath();
    const Ini ini{user};
    const std::string section = WatermarkSectionAnsi(c);
    // The title's row in the page is its number in the file. Without a page or a match the state's
    // current index is used, or 0 when there is none.
    int position = -1;
    const int rows = page ? page->RowCount(kIdcWatermarkList) : 0;
    for (int i = 0; i < rows && position < 0; ++i)
        if (SameText(page->RowText(kIdcWatermarkList, i), title)) position = i;
    if (position < 0) position = c->watermark.currentIndex == kNoWatermark ? 0 : c->watermark.currentIndex;
    ini.PutInt(section, kKeyCurrent, position);
    // A title just added by the dialog is the last row, so this is where it enters the list: with
    // four rows it is stored as number 3. Rewriting an existing last title changes nothing but its
    // spelling.
    if (page && position == rows - 1) ini.Put(kTitleSection, std::to_string(position), title);

    // Read before the devmode's text is cleared or the state released below, so f still holds the
    // text being saved.
    WatermarkFields f = ReadWatermarkFields(dm);
    const bool bitmap = c->watermark.style == kStyleBitmap;
    ini.Put(title, "Strings", bitmap ? std::string() : f.text);
    ini.Put(title, "Font", Narrow(f.face));
    ini.PutInt(title, "Size", f.size);
    // Italic and weight go out as one number, and the angle below in whole degrees, matching what
    // LoadCurrentWatermark expects.
    ini.PutInt(title, "Style", StyleIndex(f));
    ini.PutInt(title, "Color", f.darkness);
    ini.PutInt(title, "Angle", f.escapement / 10);
    ini.PutInt(title, "AutoCenter", c->watermark.autoCenter ? 1 : 0);
    ini.PutInt(title, "x", f.x);
    ini.PutInt(title, "y", f.y);
    ini.PutInt(title, "Scale", f.scale);
    if (bitmap) {
        const std::string file = BitmapFileName(c);
        ini.Put(title, "File", file);
        // A bitmap watermark carries no text, neither in the file nor in the devmode.
        SetWatermarkText(&dm, "");
        // Only a copy of ours is written over; any other name gets a new one.
        std::string temp = TemporaryFileName(c);
        if (!IsOurTemporaryFile(temp)) {
            temp = MakeTemporaryName();
            std::free(c->watermark.tempFile);
            c->watermark.tempFile = temp.empty() ? nullptr : NewName(temp);
        }
        // When no temporary file could be made temp is empty, the copy does nothing and "TmpFile"
        // is stored empty.
        CopyBitmap(file, temp);
        ini.Put(title, "TmpFile", temp);
    } else {
        SetWatermarkText(&dm, f.text);
        // Frees the bitmap and both names, so a switch from bitmap to text leaves nothing of the
        // old image in the state.
        ReleaseWatermarkState(c);
        ini.Put(title, "File", "");
        ini.Put(title, "TmpFile", "");
    }
    if (c->userDefault) {
        const Ini master{MasterWatermarkIniPath()};
        // A title the master lacks is appended under the next free number: with three titles there
        // it gets number 3. A known one only has its section replaced.
        if (!master.HasSection(title)) {
            const std::vector<std::string> titles = ReadWatermarkTitles(master.file);
            master.Put(kTitleSection, std::to_string(titles.size()), title);
        }
        // Copied from the user's file at the end, when the values above have been written, so the
        // master receives the complete section.
        master.PutSection(title, ini.Section(title));
    }
}

void DeleteWatermark(quorvel::ui::DialogView* page, SheetContext* c)
{
    const std::string user = GetWatermarkIniPath();
    const Ini ini{user};
    const std::string section = WatermarkSectionAnsi(c);
    // The state after the last watermark is gone: index 0 for the printer, no text in the devmode
    // and no bitmap held.
    auto empty = [&] {
        ini.Put(section, kKeyCurrent, "0");
        SetWatermarkText(&c->devmode, "");
        ReleaseWatermarkState(c);
    };
    // A negative key state means Shift is held down, which turns the command into deleting the
    // entire profile file, the other printers' entries included.
    if (quorvel::ui::GetKeyState(quorvel::ui::VK_SHIFT) < 0) {
        if (quorvel::ui::MessageBox(BoxOwner(c, nullptr), QStringLiteral("Delete All ?"),
                                    ContextText(c, kTextDeleteWatermark),
                                    quorvel::ui::MB_YESNO | quorvel::ui::MB_ICONQUESTION) != quorvel::ui::IDYES)
            return;
        if (page) page->ClearRows(kIdcWatermarkList);
        quorvel::profile::DeleteProfile(user.c_str());
        SetWatermarkText(&c->devmode, "");
        ReleaseWatermarkState(c);
        return;
    }
    const int selected = page ? page->SelectedRow(kIdcWatermarkList) : -1;
    // Without a page selected is -1 as well, so the code after this line may use page freely.
    if (selected < 0) return;
    const std::string shown = page->RowText(kIdcWatermarkList, selected);
    // The title is the file's ANSI text: widened by the machine's code page like the file's other texts.
    const QString question =
        QString::fromStdU16String(FillMarkers(ContextText(c, kTextDeleteOne).toStdU16String(), u"%s", {Widen(shown)}));
    if (quorvel::ui::MessageBox(BoxOwner(c, nullptr), question, ContextText(c, kTextDeleteWatermark),
                                quorvel::ui::MB_YESNO | quorvel::ui::MB_ICONQUESTION) != quorvel::ui::IDYES)
        return;
    // The row number leads to the title as the file spells it; the shown text serves only when the
    // file has no such number.
    std::string title = ini.Get(kTitleSection, std::to_string(selected));
    if (title.empty()) title = shown;
    // The copy is removed only when it is ours: another file a shared file names stays.
    const std::string temp = ini.Get(title, "TmpFile");
    // The name had to be fetched before the title's section, which holds it, is removed below.
    if (IsOurTemporaryFile(temp)) DeleteFile(temp.c_str());
    ini.Remove(kTitleSection);
    ini.Remove(title);
    if (c->userDefault) {
        const Ini master{MasterWatermarkIniPath()};
        std::vector<std::string> kept;
        // The master is filtered by title, not by number, because its order may differ from the
        // user's list.
        for (const std::string& t : ReadWatermarkTitles(master.file))
            if (!SameText(t, title)) kept.push_back(t);
        master.WriteTitles(kept);
        master.Remove(title);
    }
    page->DeleteRow(kIdcWatermarkList, selected);
    std::vector<std::string> titles;
    // Collected after the row is gone, so the titles are renumbered without a gap: deleting number
    // 1 of 0, 1, 2 moves the last title from 2 to 1.
    for (int i = 0; i < page->RowCount(kIdcWatermarkList); ++i) titles.push_back(page->RowText(kIdcWatermarkList, i));
    ini.WriteTitles(titles);
    if (!titles.empty()) {
        page->SelectRow(kIdcWatermarkList, 0);
        // The first remaining watermark becomes current. The index and "Current" are set before
        // the load, which reads the one from the file and does not set the other when the list is
        // not filled.
        c->watermark.currentIndex = 0;
        ini.Put(section, kKeyCurrent, "0");
        LoadCurrentWatermark(page, c, false);
    } else {
        c->watermark.currentIndex = kNoWatermark;
        empty();
    }
}

void MergeMasterWatermarks(const std::string& userPath)
{
    const std::string masterPath = MasterWatermarkIniPath();
    if (masterPath.empty() || GetFileAttributes(masterPath.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    const Ini master{masterPath}, user{userPath};
    // New titles continue the user's numbering: with two titles present the first one added gets
    // number 2.
    std::size_t n = ReadWatermarkTitles(userPath).size();
    for (const std::string& title : ReadWatermarkTitles(masterPath)) {
        // A title that cannot be a section of the file would break the user's.
        if (!Structural(title)) continue;
        // A title the user's file already has is not listed twice, but its section is still
        // replaced by the master's below, so the master's values win.
        if (!user.HasSection(title)) user.Put(kTitleSection, std::to_string(n++), title);
        user.PutSection(title, master.Section(title));
    }
}

void RefreshWatermarkBitmapCopy(SheetContext* c, bool always)
{
    if (!c->devmode.PrivDword(kPrivWatermarkOn) || c->watermark.style != kStyleBitmap) return;
    const std::string file = BitmapFileName(c);
    if (file.empty()) return;
    const std::string temp = TemporaryFileName(c);
    if (!temp.empty() && IsOurTemporaryFile(temp)) {
        // With always false an existing copy is left as it is; with true it is made afresh, which
        // picks up a bitmap changed since.
        if (always) CopyBitmap(file, temp);
        return;
    }
    if (!temp.empty() && GetFileAttributes(temp.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Named but gone: made again where it was when that place is our folder's.
        char dir[MAX_PATH] = {};
        GetTempPath(sizeof dir, dir);
        // The file is gone, so IsOurTemporaryFile cannot judge it yet. Folder, length, prefix
        // letter and extension are compared as text first; once the copy exists the full test
        // decides whether it is kept or a new name is made.
        const std::string name = temp.substr(temp.find_last_of('\\') + 1);
        if (SameText(temp.substr(0, temp.size() - name.size()), dir) && name.size() == 10 &&
            (name[0] == 'q' || name[0] == 'Q') && SameText(name.substr(6), ".TMP")) {
            CopyBitmap(file, temp);
            if (IsOurTemporaryFile(temp)) return;
        }
    }
    const std::string made = MakeTemporaryName();
    if (made.empty()) return;
    CopyBitmap(file, made);
    // The new name replaces the old one in the state and below in the current title's section, so
    // the next load finds this copy and does not make another.
    std::free(c->watermark.tempFile);
    c->watermark.tempFile = NewName(made);
    const Ini ini{GetWatermarkIniPath()};
    const std::string current = ini.Get(WatermarkSectionAnsi(c), kKeyCurrent);
    const std::string title = ini.Get(kTitleSection, current.empty() ? "0" : current);
    if (!title.empty()) ini.Put(title, "TmpFile", made);
}

void PreloadWatermark(SheetContext* c)
{
    if (!c->devmode.PrivDword(kPrivWatermarkOn)) return;
    // The load supplies the style and names that the refresh works from, so it has to come first.
    // Without a page no list is touched.
    LoadCurrentWatermark(nullptr, c, false);
    RefreshWatermarkBitmapCopy(c, false);
    // The bitmap memory was needed only for the refresh; the devmode's fields and the temporary
    // file stay behind.
    ReleaseWatermarkState(c);
}

}  // namespace quorvel::driver::ui
