// The quick-setup program's settings file, its start and the "Setting" dialog.
#include "quick_setup.h"

#include "quorvel/core/ascii.h"

#include "ansi.h"
#include "placement.h"
#include "printerdata_io.h"
#include "sheet_context.h"
#include "values.h"

#include <quorvel/core/machine.h>
#include <quorvel/core/process.h>
#include <quorvel/core/profile.h>
#include <quorvel/driver/description/helpers.h>
#include <quorvel/ui/dlgtemplate.h>
#include <quorvel/ui/services.h>
#include <quorvel/ui/xwindow.h>

#include <cctype>
#include <cstdio>
#include <vector>

namespace quorvel::driver::ui {

using namespace description;

namespace {

constexpr const char* kJessaly = "Jessaly";
constexpr const char* kKeyPrinter = "Printer";
constexpr const char* kKeyModel = "Model";
constexpr const char* kKeyLang = "Lang";
constexpr const char* kKey10C = "10C";
constexpr const char* kKeyProc = "Proc";
constexpr const char* kKeyNew = "New";
constexpr const char* kKeySet = "Set";
constexpr const char* kKeyBits = "Bits";
constexpr const char* kWithoutMaker = "10L1";
constexpr const char* kProgram = "\\2\\Jessaly.EXE";
// The low 12 bits of the stored source value hold the devmode's paper source. The bits above them
// show that the entry is in use and are kept when it is rewritten.
constexpr DWORD kSourceBits = 0xFFF;
constexpr DWORD kStringChars = 260;

// The number appears in the comma-separated Set list and is also the name of the key that holds
// the item's value. The sync and the write-back spell these keys out as literals, so a change here
// must be made there as well.
struct Item {
    DWORD bit;
    int number;  // the item's number and key
};
// The order of the item list.
constexpr Item kItems[] = {
    {kQuickMultiplePage, 10}, {kQuickManualDuplex, 11}, {kQuickTonerSave, 12}, {kQuickSource, 1}, {kQuickMediaType, 2}};

struct Language {
    int id;
    const char* code;
};
// Locale ids that are not in this table get kOtherLanguage.
constexpr Language kLanguages[] = {{1030, "DEN"}, {1031, "GER"}, {1033, "ENG"}, {1034, "SPA"}, {1036, "FRE"},
                                   {1040, "ITA"}, {1043, "DUT"}, {1044, "NOR"}, {1049, "RUS"}, {1053, "SWE"}};
constexpr const char* kOtherLanguage = "SCH";

bool SameText(const std::string& a, const std::string& b)
{
    // Unequal lengths settle it early and let the loop index both strings with one counter.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (quorvel::ascii::ToLower(a[i]) != quorvel::ascii::ToLower(b[i])) return false;
    return true;
}

// The profile with empty-string and integer defaults.
struct Profile {
    std::string file;
    std::string Get(const std::string& section, const char* key) const
    {
        // A missing key and an empty value both come back as an empty string, and the callers take
        // either as not set. Longer values are cut at 259 characters.
        char buf[kStringChars] = {};
        GetPrivateProfileString(section.c_str(), key, "", buf, sizeof buf, file.c_str());
        return buf;
    }
    int Int(const std::string& section, const char* key, int def) const
    {
        return int(GetPrivateProfileInt(section.c_str(), key, def, file.c_str()));
    }
    void Put(const std::string& section, const char* key, const char* value) const
    {
        // A null value removes the key, as in the Win32 call; CommonStart relies on this.
        WritePrivateProfileString(section.c_str(), key, value, file.c_str());
    }
    void PutInt(const std::string& section, const char* key, long value) const
    {
        Put(section, key, std::to_string(value).c_str());
    }
    void PutBits(const std::string& section, DWORD bits) const
    {
        char text[16];
        // Bits are stored in hexadecimal, so 21 is written as 0x15.
        std::snprintf(text, sizeof text, "0x%x", unsigned(bits));
        Put(section, kKeyBits, text);
    }
};

// The printer's name doubles as its section in the settings file. Callers stop on an empty name,
// since there would be no section to read or write.
std::string PrinterName(HANDLE printer)
{
    Block info = GetPrinterInfo(printer, 2);
    if (!info) return {};
    const WCHAR* name = reinterpret_cast<const PRINTER_INFO_2W*>(info.get())->pPrinterName;
    return name ? Narrow(name) : std::string();
}

std::string SystemModelPath(const std::string& model)
{
    char dir[MAX_PATH] = {};
    GetSystemDirectory(dir, sizeof dir);
    return std::string(dir) + "\\" + model;
}

// Steps shared by the sync and the write-back; true when the printer's entries
// without the maker's processor were written just now.
bool CommonStart(HANDLE printer, const Profile& ini, const std::string& section, bool maker)
{
    // The printer entry names the one last handled. The model name is looked up again only when
    // that changes, which spares a driver query on the other calls.
    if (!SameText(ini.Get(kJessaly, kKeyPrinter), section)) {
        ini.Put(kJessaly, kKeyPrinter, section.c_str());
        const std::string model = ini.Get(section, kKeyModel);
        std::string path, name;
        if (GetModelIniName(printer, &path, &name) && !SameText(model, name)) ini.Put(section, kKeyModel, name.c_str());
    }
    const std::string lang = GetQuickSetupLanguage();
    if (!SameText(ini.Get(section, kKeyLang), lang)) ini.Put(section, kKeyLang, lang.c_str());
    const std::string tenC = ini.Get(section, kKey10C);
    // Both branches act only on a change: a section already in the right state is left alone, so
    // New is not raised at every call. With the maker's processor the two keys are removed,
    // without it they are written.
    if (maker && !tenC.empty()) {
        ini.Put(section, kKeyNew, "1");
        ini.Put(section, kKey10C, nullptr);
        ini.Put(section, kKeyProc, nullptr);
    } else if (!maker && !SameText(tenC, kWithoutMaker)) {
        ini.Put(section, kKeyNew, "1");
        ini.Put(section, kKey10C, kWithoutMaker);
        ini.Put(section, kKeyProc, "1");
        return true;
    }
    return false;
}

}  // namespace

std::string QuickSetupIniPath()
{
    char dir[MAX_PATH] = {};
    GetWindowsDirectory(dir, sizeof dir);
    return std::string(dir) + "\\" + kQuickSetupIni;
}

const char* LanguageCode(int localeId)
{
    // 1033 gives ENG, while an id such as 1041 falls through to SCH.
    for (const Language& l : kLanguages)
        if (l.id == localeId) return l.code;
    return kOtherLanguage;
}

// A missing setting reads as 0, which is not in the table, so the language is then SCH.
std::string GetQuickSetupLanguage() { return LanguageCode(int(GetProfileInt("Fevrin", "SplLang", 0))); }

// Numbers follow the order of kItems, not of the bits or the clicks, so equal sets always give
// equal text. SaveQuickSetupItems depends on this when it compares lists.
std::string QuickItemList(DWORD bits)
{
    std::string list;
    for (const Item& it : kItems)
        if (bits & it.bit) list += (list.empty() ? "" : ",") + std::to_string(it.number);
    return list;
}

DWORD QuickItemBits(const std::string& list)
{
    DWORD bits = 0;
    std::size_t at = 0;
    // The condition includes the end position, so the last word is also handled when no comma
    // follows it. "10,1" is read as the words 10 and 1.
    while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const std::string word = list.substr(at, comma - at);
        // Whole words are compared, so 10 is not mistaken for 1. Unknown numbers, empty words and
        // words with spaces add no bit.
        for (const Item& it : kItems)
            if (word == std::to_string(it.number)) bits |= it.bit;
        at = comma + 1;
    }
    return bits;
}

bool GetModelIniName(HANDLE printer, std::string* path, std::string* fileName)
{
    Block info = GetPrinterDriverInfo(printer, 2);
    if (!info) return false;
    auto* d = reinterpret_cast<const DRIVER_INFO_2W*>(info.get());
    if (!d->pDataFile || !*d->pDataFile) return false;
    std::string p = Narrow(d->pDataFile);
    // The dot is searched for only after the last backslash, so a dot in a directory name does not
    // cut the path. A file AB.DAT becomes AB.INI, and a name without a dot is kept as it is.
    const std::size_t slash = p.find_last_of('\\');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = p.find('.', name);
    if (dot != std::string::npos) p = p.substr(0, dot + 1) + "INI";
    *path = p;
    *fileName = p.substr(name);
    return true;
}

// Returns 0 when there is nothing to do or the launch fails, ERROR_FILE_NOT_FOUND when the
// directory or the program cannot be found, and kWinExecStarted once launched.
UINT StartQuickSetupProgram(const DriverDevmode& dm)
{
    const bool running = quorvel::ui::FindXWindow(QString::fromLatin1(kQuickSetupWindowClass), QString()).IsValid();
    const bool flag = dm.PrivByte(kPrivQuickPrint) != 0;
    // With quick print off, the program is called only if its window already exists, so that it
    // can be told.
    if (!running && !flag) return 0;
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
    // Two zero bytes beyond the reported size keep the directory terminated as a wide string.
    std::vector<BYTE> dir(needed + 2, 0);
    if (!needed || !GetPrinterDriverDirectoryW(nullptr, nullptr, 1, dir.data(), needed, &needed))
        return ERROR_FILE_NOT_FOUND;
    const std::string program = Narrow(reinterpret_cast<const WCHAR*>(dir.data())) + kProgram;
    // Found out first: a missing program calls no service, from any thread.
    const std::optional<std::string> host = process::ProgramPath(program);
    if (!host) return ERROR_FILE_NOT_FOUND;
    // "1" is passed when quick print is on, and "0" tells a running program that it is off.
    const QString argument = running && !flag ? QStringLiteral("0") : QStringLiteral("1");
    return quorvel::ui::LaunchProgram(QString::fromStdString(*host), {argument}) ? UINT(kWinExecStarted) : 0u;
}

// Brings the settings file's values into the devmode, for the items whose bits are set.
// SaveQuickSetupIni is the way back and uses the same keys and encodings.
void SyncQuickSetupIni(HANDLE printer, DriverDevmode* dm, bool maker)
{
    if (!dm->PrivByte(kPrivQuickPrint)) {
        StartQuickSetupProgram(*dm);
        return;
    }
    const std::string section = PrinterName(printer);
    if (section.empty()) return;
    const Profile ini{QuickSetupIniPath()};
    const bool justWritten = CommonStart(printer, ini, section, maker);
    int bits = ini.Int(section, kKeyBits, -1);
    // A section without Bits falls back to the model's own file, under the current language. If
    // that has none either, -1 turns into a set with every bit on, and all the items are read.
    if (bits < 0) {
        std::string path, name;
        if (GetModelIniName(printer, &path, &name)) bits = Profile{path}.Int(GetQuickSetupLanguage(), kKeyBits, -1);
    }
    const DWORD set = DWORD(bits);
    if (set & kQuickMultiplePage) {
        const int v = ini.Int(section, "10", 0);
        // The low 16 bits are read as a signed number. A stored -2 goes into pages per sheet and
        // clears the multiple page word, while a positive value goes into the multiple page word.
        const SHORT low = SHORT(WORD(v));
        if (low < 0) {
            dm->SetPrivDword(kPrivPagesPerSheet, DWORD(LONG(low)));
            dm->SetPrivWord(kPrivMultiplePage, 0);
        } else {
            dm->SetPrivWord(kPrivMultiplePage, WORD(v));
            LONG nup = v;
            // At a scale of 100, pages per sheet is cleared for PCL printers and for values under
            // 4. So 2 gives 0, while 4 on a printer without kCapsPcl stays 4.
            if (dm->Short(kDmScale) == 100 && ((dm->PrivWord(kPrivCaps) & kCapsPcl) || v < 4)) nup = 0;
            dm->SetPrivDword(kPrivPagesPerSheet, DWORD(nup));
        }
    }
    if (set & kQuickTonerSave) dm->SetPrivWord(kPrivTonerSave, WORD(ini.Int(section, "12", 0)));
    if (set & kQuickMediaType) dm->SetPrivWord(kPrivMediaType, WORD(ini.Int(section, "2", 0)));
    // When CommonStart has only just written the entries for a printer without the maker's
    // processor, the file's manual duplex value is not taken and the devmode keeps its own.
    if ((set & kQuickManualDuplex) && !justWritten) dm->SetPrivWord(kPrivManualDuplex, WORD(ini.Int(section, "11", 0)));
    if (set & kQuickSource) {
        const DWORD v = DWORD(ini.Int(section, "1", 0));
        // A value with nothing above the low 12 bits leaves the paper source alone. 0x1007 sets it
        // to 7.
        if (v & ~kSourceBits) dm->SetWord(kDmDefaultSource, WORD(v & kSourceBits));
    }
    StartQuickSetupProgram(*dm);
}

void SaveQuickSetupIni(HANDLE printer, const DriverDevmode& dm, bool maker)
{
    if (!dm.PrivByte(kPrivQuickPrint)) {
        StartQuickSetupProgram(dm);
        return;
    }
    const std::string section = PrinterName(printer);
    if (section.empty()) return;
    const Profile ini{QuickSetupIniPath()};
    // The result is not needed here, as the devmode is the source of the values and nothing is
    // read back into it.
    CommonStart(printer, ini, section, maker);
    int bits = 0;
    bool fresh = false;
    // A section without an item list takes it from the model's file, along with the bits worked
    // out from it. If the model's file cannot be named, nothing is written and the program is not
    // started.
    if (ini.Get(section, kKeySet).empty()) {
        std::string path, name;
        if (!GetModelIniName(printer, &path, &name)) return;
        const std::string set = Profile{path}.Get(GetQuickSetupLanguage(), kKeySet);
        if (!set.empty()) {
            ini.Put(section, kKeySet, set.c_str());
            bits = int(QuickItemBits(set));
            ini.PutBits(section, DWORD(bits));
            fresh = true;
        }
    }
    // Otherwise the stored bits are used, and -1 for a missing entry selects all the items.
    if (!fresh) bits = ini.Int(section, kKeyBits, -1);
    const DWORD set = DWORD(bits);
    auto put = [&](DWORD bit, const char* key, long value) {
        // Writes only what differs. A missing key reads as 0, so a zero value does not create it.
        if ((set & bit) && ini.Int(section, key, 0) != value) ini.PutInt(section, key, value);
    };
    const WORD multiple = dm.PrivWord(kPrivMultiplePage);
    const LONG nup = LONG(dm.PrivDword(kPrivPagesPerSheet));
    // One key carries both fields: a nonzero multiple page value goes first, otherwise a negative
    // pages per sheet, otherwise 0. The sync tells them apart by the sign.
    put(kQuickMultiplePage, "10", multiple ? long(multiple) : nup < 0 ? long(nup) : 0);
    put(kQuickTonerSave, "12", dm.PrivWord(kPrivTonerSave));
    put(kQuickMediaType, "2", dm.PrivWord(kPrivMediaType));
    put(kQuickManualDuplex, "11", dm.PrivWord(kPrivManualDuplex));
    if (set & kQuickSource) {
        const DWORD stored = DWORD(ini.Int(section, "1", 0));
        // The upper bits of the stored value are kept and the source is put below them: with
        // 0x1007 stored and source 4, 0x1004 is written. An entry without upper bits is not
        // touched.
        if (stored & ~kSourceBits) put(kQuickSource, "1", long((stored & ~kSourceBits) | dm.Word(kDmDefaultSource)));
    }
    StartQuickSetupProgram(dm);
}

DWORD GetQuickSetupItems(HANDLE printer, const DriverDevmode& dm)
{
    if (!dm.PrivByte(kPrivQuickPrint)) return 0;
    const std::string section = PrinterName(printer);
    if (section.empty()) return 0;
    const Profile ini{QuickSetupIniPath()};
    const std::string model = ini.Get(section, kKeyModel);
    const std::string lang = ini.Get(section, kKeyLang);
    if (ini.Get(section, kKeySet).empty()) {
        // The first request for a printer without a list copies it from the model's file in the
        // system directory, using the model and language named in the section, so reading the
        // items can write to the settings file.
        const std::string set = Profile{SystemModelPath(model)}.Get(lang, kKeySet);
        if (!set.empty()) {
            ini.Put(section, kKeySet, set.c_str());
            const DWORD bits = QuickItemBits(set);
            ini.PutBits(section, bits);
            return bits & kQuickItemMask;
        }
    }
    // A missing Bits entry reads as -1, which the mask reduces to all the quick items.
    return DWORD(ini.Int(section, kKeyBits, -1)) & kQuickItemMask;
}

void SaveQuickSetupItems(HANDLE printer, const DriverDevmode& dm, DWORD bits)
{
    const std::string section = PrinterName(printer);
    if (section.empty()) return;
    const Profile ini{QuickSetupIniPath()};
    const std::string list = QuickItemList(bits);
    std::string current = ini.Get(section, kKeySet);
    // When the section has no list, the model's default is compared instead, so choosing just the
    // default items writes nothing.
    if (current.empty())
        current = Profile{SystemModelPath(ini.Get(section, kKeyModel))}.Get(ini.Get(section, kKeyLang), kKeySet);
    if (SameText(list, current)) return;
    // The list and the bits describe the same choice and must be written together. New is set and
    // the program started only after both are in place.
    ini.Put(section, kKeySet, list.c_str());
    ini.PutBits(section, bits);
    ini.Put(section, kKeyNew, "1");
    StartQuickSetupProgram(dm);
}

namespace {

// Ties a check box to its caption's string id and its item bit. The template, the initial checks
// and the click handler all run over kBoxes, so a new row is picked up by all three.
struct Box {
    int id;
    UINT text;
    DWORD bit;
};
constexpr Box kBoxes[] = {{273, 1298, kQuickMultiplePage},
                          {274, 1165, kQuickManualDuplex},
                          {275, 1299, kQuickTonerSave},
                          {276, 1297, kQuickSource},
                          {277, 1300, kQuickMediaType}};
constexpr int kIdcSettingText = 278;

quorvel::ui::DlgTemplate SettingTemplate(const SheetContext* c)
{
    using namespace quorvel::ui;
    auto t = [c](UINT n) { return ContextText(c, n).toStdString(); };
    DlgTemplate d;
    d.name = std::to_string(kQuickSetupDialog);
    d.caption = t(1295);
    d.cx = 186;
    d.cy = 110;
    d.items.push_back(LText(kIdcSettingText, t(1296), {7, 7, 172, 26}));
    // Rows are 13 units apart from 36 on, so the fifth box starts at 88 and ends at 98 in a dialog
    // 110 high. Another row would not fit without a larger cy.
    int y = 36;
    for (const Box& b : kBoxes) {
        d.items.push_back(AutoCheckBox(b.id, t(b.text), {14, y, 110, 10}));
        y += 13;
    }
    d.items.push_back(DefPushButton(IDOK, t(1162), {129, 36, 50, 14}));
    d.items.push_back(PushButton(IDCANCEL, t(1163), {129, 53, 50, 14}));
    return d;
}

// Works on its own copy of the bits and changes it at each click, so the caller's value is not
// touched while the dialog is open.
class SettingDialog : public quorvel::ui::CTemplateDialog {
public:
    SettingDialog(QWidget* owner, const SheetContext* context, DWORD bits)
        : CTemplateDialog(SettingTemplate(context), owner), bits_(bits)
    {}
    DWORD Bits() const { return bits_; }

protected:
    BOOL OnInitTemplate() override
    {
        for (const Box& b : kBoxes) SetCheck(b.id, (bits_ & b.bit) ? 1 : 0);
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        for (const Box& b : kBoxes) {
            if (b.id != id) continue;
            // An unset bit is always added. A set one is removed only when another quick item
            // remains, so with toner save alone chosen a click on it changes nothing.
            if (!(bits_ & b.bit))
                bits_ |= b.bit;
            else if (bits_ & kQuickItemMask & ~b.bit)
                bits_ &= ~b.bit;  // one item always stays chosen
            // The box is set from bits_ after each click, so a refused click leaves it checked.
            SetCheck(b.id, (bits_ & b.bit) ? 1 : 0);
            return true;
        }
        // Ids that are not check boxes, such as OK and Cancel, go to the base class.
        return CTemplateDialog::OnCommand(id);
    }

private:
    DWORD bits_;
};

}  // namespace

int RunQuickSetupDialog(QWidget* owner, const SheetContext* context, DWORD* bits)
{
    SettingDialog d(owner, context, *bits);
    // Returns 0, as for a cancelled dialog, and leaves the caller's bits as they were.
    if (!d.Create()) return 0;
    CenterDialogOverSheet(&d);
    // The bits are handed back whichever button closed the dialog, so only a return of 1 tells the
    // caller that the choice was confirmed.
    const int result = d.DoModal();
    *bits = d.Bits();
    return result == quorvel::ui::IDOK ? 1 : 0;
}

// ---- the context's forms, as the sheets call them -----------------------------

void SyncQuickSetupIni(SheetContext* c) { SyncQuickSetupIni(c->printer, &c->devmode, c->makerProcessor != 0); }

// Any nonzero makerProcessor counts as having the maker's processor.
void SaveQuickSetupIni(SheetContext* c) { SaveQuickSetupIni(c->printer, c->devmode, c->makerProcessor != 0); }

DWORD GetQuickSetupItems(SheetContext* c) { return GetQuickSetupItems(c->printer, c->devmode); }

int RunQuickSetupSettingDialog(std::uintptr_t owner, SheetContext* c, DWORD* items)
{
    // The handle is turned back into a window object to get at its widget. A handle without a
    // window gives a dialog without an owner.
    quorvel::ui::CWnd* window = quorvel::ui::CWnd::FromHandle(quorvel::ui::HWND(owner));
    return RunQuickSetupDialog(window ? window->Widget() : nullptr, c, items);
}

// Only the settings file changes here; the context's devmode is passed along for the program
// start.
void SaveQuickSetupItems(SheetContext* c, DWORD items) { SaveQuickSetupItems(c->printer, c->devmode, items); }

}  // namespace quorvel::driver::ui
