/*
 * Registers the printer with the spooler and makes the registry, INI and port driver changes that
 * go with it. RegisterPrinter takes the driver value list and the file table, adds print
 * processor, monitor, driver and printer in that order, and only after success writes the run line
 * and the Plug and Play entries. A name that is taken leads through AskFreeName to the name
 * dialog, and the answer travels back in state.alternativeName, where an empty string stands for
 * the model name. The port detection, the lpt.vxd replacement and the private INI lines are
 * separate steps that do not depend on the registration.
 */
#include "spooler_setup.h"

#include "copy_engine.h"
#include "dialogs.h"
#include "file_table.h"
#include "listing.h"
#include "paths.h"

#include "quorvel/core/file.h"
#include "quorvel/core/lz.h"
#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"
#include "quorvel/shell/version.h"
#include "quorvel/spooler/win95/spool95.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>
#include <cstring>
#include <vector>

namespace quorvel::installer {

namespace {

using quorvel::path::EqualNoCase;

// Bounds both the listed drivers and printers that are compared and the number tried in " (Copy
// n)".
constexpr int kMostListed = 100;
constexpr const char* kBuiltInProcessor = "WinPrint";
constexpr const char* kDefaultDatatype = "RAW";
constexpr DWORD kPrinterAttributes = PRINTER_ATTRIBUTE_ENABLE_BIDI | PRINTER_ATTRIBUTE_DEFAULT;
constexpr const char* kLptEnumKey = "Enum\\LptEnum";
constexpr const char* kPortRoots[] = {"Enum\\BIOS\\", "Enum\\ROOT\\"};
constexpr const char* kPortIds[] = {"*PNP0400", "*PNP0401"};
constexpr const char* kEcpRoots[] = {"Enum\\Root\\", "Enum\\BIOS\\"};
constexpr const char* kEcpIds[] = {"*PNP0401", "*CPQA0E0"};
constexpr int kSubkeyTries = 8;
constexpr DWORD kPnpBlock = 80;
// In "LPT1" the digit stands at index 3.
constexpr size_t kEcpDigitAt = 3;
constexpr const char* kLptVxd = "lpt.vxd";
constexpr const char* kLptBackup = "lpt.vxz";
constexpr const char* kLptPacked = "lpt.bz";
constexpr const char* kLptTemporary = "~QVLPT.TMP";
constexpr const char* kReplacedVersion = "4.0.0.950";

// A value that is absent reads as an empty string, so callers test only for empty.
std::string Value(const Installer& in, int n) { return GetDriverInfoValue(in, n).value_or(std::string()); }

// A text value of at least the 80-byte block, zero-filled; a longer text keeps all of it and its NUL.
LONG SetBlockValue(HKEY key, const char* name, const std::string& text)
{
    std::string block = text;
    // "printer" needs 8 bytes with its NUL and is stored as 80; a text of 80 characters is stored
    // as 81.
    block.resize(std::max<size_t>(text.size() + 1, kPnpBlock), '\0');
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(block.data()),
                         static_cast<DWORD>(block.size()));
}

// The first subkey of root + id that enumerates, tried at most eight times.
bool FindParallelPortNode(const std::string& rootAndId, std::string& subkey)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, rootAndId.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    bool found = false;
    // An index that fails does not end the search; the remaining ones up to 7 are still tried.
    for (DWORD i = 0; i < kSubkeyTries && !found; ++i) {
        char name[MAX_PATH];
        if (RegEnumKey(key, i, name, sizeof name) == ERROR_SUCCESS) {
            subkey = name;
            found = true;
        }
    }
    RegCloseKey(key);
    return found;
}

// Adds the model below Enum\LptEnum, under the part of the hardware ID behind its first backslash:
// "A\B" gives the device key "B". An ID without a backslash writes nothing. Each pairing of a port
// root and a port ID that has a subkey gets one node, so a device ends up with at most four. A
// node that cannot be created is passed over and the others still follow.
void WritePnpEntries(Installer& in)
{
    std::string hardware(Field(in.state.hardwareId));
    size_t slash = hardware.find('\\');
    if (slash == std::string::npos) return;
    std::string device = hardware.substr(slash + 1);
    HKEY lpt = nullptr, dev = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kLptEnumKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &lpt, nullptr) !=
        ERROR_SUCCESS)
        return;
    if (RegCreateKeyEx(lpt, device.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dev, nullptr) == ERROR_SUCCESS) {
        std::string model(Field(in.state.modelName));
        for (const char* root : kPortRoots) {
            for (const char* id : kPortIds) {
                std::string subkey;
                if (!FindParallelPortNode(std::string(root) + id, subkey)) continue;
                // "Enum\BIOS\" + "*PNP0400" + "&0F" -> "BIOS&*PNP0400&0F".
                std::string rootName(root + 5);
                // The offset of 5 drops "Enum\" and this drops the closing backslash, so every
                // string in kPortRoots must have both.
                rootName.pop_back();
                std::string node = rootName + "&" + id + "&" + subkey;
                HKEY k = nullptr;
                DWORD disposition = 0;
                if (RegCreateKeyEx(dev, node.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition) !=
                    ERROR_SUCCESS)
                    continue;
                // A node that was already there keeps its values, so a repeated install does not
                // overwrite them.
                if (disposition == REG_CREATED_NEW_KEY) {
                    SetBlockValue(k, "Class", "printer");
                    SetBlockValue(k, "DeviceDesc", model);
                    SetBlockValue(k, "HardwareID", hardware);
                    SetBlockValue(k, "Manufacturer", "");
                    SetBlockValue(k, "Model", model);
                    const BYTE zeros[4] = {};
                    RegSetValueEx(k, "ConfigFlags", 0, REG_BINARY, zeros, sizeof zeros);
                }
                RegCloseKey(k);
            }
        }
        RegCloseKey(dev);
    }
    RegCloseKey(lpt);
}

// The run line: the diagnostic program in front of the old value, once.
void AddRunLine(Installer& in)
{
    std::string program(in.state.diagnosticProgram.data());
    if (program.empty()) return;
    char old[1024] = {};
    GetProfileString("windows", "run", "", old, sizeof old);
    std::string oldValue = old, upperOld = old, upperProgram = program;
    // Both sides are folded so that the search ignores case. It looks for the bare program name
    // anywhere in the value, so an entry with a different folder also counts as present.
    for (char& c : upperOld) c = quorvel::path::FoldCase(c);
    for (char& c : upperProgram) c = quorvel::path::FoldCase(c);
    if (upperOld.find(upperProgram) != std::string::npos) return;
    std::string path = Join(Field(in.state.systemDir), program);
    // The run line gets no entry for a program that is not in the system folder.
    if (!Exists(path)) return;
    WriteProfileString("windows", "run", (oldValue.empty() ? path : path + "," + oldValue).c_str());
}

// The structure wants writable strings, so each argument is copied into a local that lives until
// the call returns. The caller owns the returned handle and must close it; null means failure,
// with the cause in GetLastError.
HANDLE AddPrinter(const std::string& name, const std::string& driver, const std::string& processor,
                  const std::string& datatype, DWORD attributes)
{
    std::string n = name, port = kPrinterPort, d = driver, p = processor, t = datatype;
    PRINTER_INFO_2A info{};
    info.pPrinterName = n.data();
    info.pPortName = port.data();
    info.pDriverName = d.data();
    info.pPrintProcessor = p.data();
    info.pDatatype = t.data();
    info.Attributes = attributes;
    info.Priority = 1;
    info.DefaultPriority = 1;
    return AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&info));
}

// " (Copy n)" from 2 on while a printer has that name (below 100), then PRINTERNAME:
// false when the user gave up.
bool AskFreeName(Installer& in)
{
    std::string model(Field(in.state.modelName));
    int n = 2;
    in.state.alternativeName = AppendCopySuffix(model, n);
    // The loop ends at n = 100 without asking whether that last name is free. The dialog checks
    // the name again on OK, so a taken suggestion is not accepted.
    while (PrinterNameExists(in.state.alternativeName) && n < kMostListed)
        in.state.alternativeName = AppendCopySuffix(model, ++n);
    // Anything but IDOK asks whether to give up. Without a yes the dialog opens again with the
    // same suggestion, because a cancelled dialog does not store what was typed.
    while (RunPrinterName(in) != ui::IDOK)
        if (ConfirmCancel(in) == ui::IDYES) return false;
    return true;
}

// Asks for a printer name, starting from state.alternativeName. Only an accepted OK writes the new
// name back there; Cancel leaves the suggestion in place.
class PrinterNameDialog : public InstallerDialog {
public:
    explicit PrinterNameDialog(Installer& in) : InstallerDialog(*ResourceTemplate("PRINTERNAME"), in, false) {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        SetDlgTexts(this, in_,
                    {{0, kTextPrinterNameCaption},
                     {151, kTextPrinterNameTaken},
                     {152, kTextPrinterNameLabel},
                     {ui::IDOK, kTextOk},
                     {ui::IDCANCEL, kTextCancel}});
        SetDlgText(this, 2107, FromCp936(Field(in_.state.modelName)));
        if (auto* edit = ui::FindControlAs<QLineEdit>(this, kPrinterNameEdit)) {
            edit->setMaxLength(kPrinterNameMax);
            edit->setText(FromCp936(in_.state.alternativeName));
            edit->setFocus();
            // OK only while there is a name: an empty one means the model's, which is taken.
            QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) {
                if (QWidget* b = GetDlgItem(ui::IDOK)) b->setEnabled(!t.trimmed().isEmpty());
            });
            // The signal was connected after setText, so the first state of the button has to be
            // set by hand.
            if (QWidget* b = GetDlgItem(ui::IDOK)) b->setEnabled(!edit->text().trimmed().isEmpty());
        }
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == ui::IDCANCEL) {
            EndDialog(ui::IDCANCEL);
        } else if (id == ui::IDOK) {
            std::string typed = ToCp936(GetDlgText(this, kPrinterNameEdit));
            if (GetDlgText(this, kPrinterNameEdit).trimmed().isEmpty()) return true;
            // A taken name shows a box and leaves the dialog open with the text still in the field
            // for correction.
            if (PrinterNameExists(typed)) {
                ui::MessageBox(this, kNameTakenText, kNameTakenCaption, ui::MB_OK | ui::MB_ICONERROR);
                return true;
            }
            in_.state.alternativeName = typed;
            EndDialog(ui::IDOK);
        }
        return true;
    }
};

}  // namespace

// The name is shortened, not the suffix: " (Copy 2)" is 9 characters long, so at most kCopyNameMax
// - 9 characters of the name stay in front of it. Without this, long names would lose the number
// that makes them differ.
std::string AppendCopySuffix(std::string_view name, int n)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (Copy %d)", n);
    std::string base(name);
    size_t s = std::strlen(suffix);
    if (base.size() + s > kCopyNameMax) base.resize(kCopyNameMax > s ? kCopyNameMax - s : 0);
    return base + suffix;
}

// Also clears state.alternativeName. Call it before a name is chosen: afterwards it would drop the
// choice, and RegisterPrinter would fall back to the model name. The comparison ignores case.
bool DriverExists(Installer& in, std::string_view name)
{
    in.state.alternativeName.clear();
    DWORD count = 0;
    auto buf = Listing([](BYTE* b, DWORD n, DWORD* need,
                          DWORD* got) { return EnumPrinterDriversA(nullptr, nullptr, 1, b, n, need, got); },
                       count);
    auto* drivers = reinterpret_cast<DRIVER_INFO_1A*>(buf.data());
    for (DWORD i = 0; i < count && i < kMostListed; ++i)
        if (drivers[i].pName && EqualNoCase(drivers[i].pName, name)) return true;
    return false;
}

// Compares without case against local printers only. A clash it does not see, such as one beyond
// the first 100 entries, still comes up in RegisterPrinter as ERROR_PRINTER_ALREADY_EXISTS.
bool PrinterNameExists(std::string_view name)
{
    DWORD count = 0;
    auto buf = Listing([](BYTE* b, DWORD n, DWORD* need,
                          DWORD* got) { return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 5, b, n, need, got); },
                       count);
    auto* printers = reinterpret_cast<PRINTER_INFO_5A*>(buf.data());
    for (DWORD i = 0; i < count && i < kMostListed; ++i)
        if (printers[i].pPrinterName && EqualNoCase(printers[i].pPrinterName, name)) return true;
    return false;
}

int RunPrinterName(Installer& in) { return ShowNamedDialog<PrinterNameDialog>(in, in); }

// On true, alternativeName holds a usable name, which is the model name itself if that was free.
// On false the user gave up and the field still holds the last suggestion, so the caller must go
// by the result and not by the field.
bool ChooseUniquePrinterName(Installer& in)
{
    in.state.alternativeName = Field(in.state.modelName);
    if (!PrinterNameExists(in.state.alternativeName)) return true;
    return AskFreeName(in);
}

// Returns 1 only when both the driver and the printer were accepted, else 0. An empty driver value
// list returns 0 before the spooler is touched.
int RegisterPrinter(Installer& in)
{
    if (in.driverInfo.empty()) return 0;
    const std::string driverFile = Value(in, 0), datatypeValue = Value(in, 1), help = Value(in, 2),
                      monitor = Value(in, 3), processorValue = Value(in, 5);
    std::string env = kPrinterEnvironment;
    std::string processor = kBuiltInProcessor;
    if (!processorValue.empty()) {
        processor = GetCommaField(processorValue, 1);
        // WinPrint comes with the system and is not added. For any other processor the value holds
        // name and DLL, as in "Proc,proc.dll". The outcome of the call is not used, since a
        // processor left by an earlier install makes it fail as already installed.
        if (!EqualNoCase(processor, kBuiltInProcessor)) {
            std::string dll = GetCommaField(processorValue, 2);
            AddPrintProcessorA(nullptr, env.data(), dll.data(), processor.data());
        }
    }
    std::string monitorName;
    // As with the processor, the result does not stop the run. What counts is the name, which the
    // driver record below refers to.
    if (!monitor.empty()) {
        monitorName = GetCommaField(monitor, 1);
        std::string dll = GetCommaField(monitor, 2);
        MONITOR_INFO_2A m{monitorName.data(), env.data(), dll.data()};
        AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&m));
    }

    // The dependent files: every entry of the table in its order, a renamed one by its target name.
    std::string dependent;
    // The first empty entry ends the table, so entries must stand without gaps. Two files give
    // "a.dll", NUL, "b.hlp", NUL and a final NUL, the double-NUL list that the spooler expects.
    for (int i = 0; i < kFileEntries && !in.files[static_cast<size_t>(i)].Empty(); ++i) {
        dependent += in.files[static_cast<size_t>(i)].Target();
        dependent += '\0';
    }
    dependent += '\0';
    std::string model(Field(in.state.modelName)), file = driverFile, helpFile = help;
    std::string datatype = datatypeValue.empty() ? kDefaultDatatype : datatypeValue;
    // One file serves as driver, data file and configuration file. The structure only points into
    // the local strings, which must stay unchanged until the call is done. A missing monitor is
    // passed as null, not as an empty name.
    DRIVER_INFO_3A d{kDriverVersion,  model.data(),     env.data(),
                     file.data(),     file.data(),      file.data(),
                     helpFile.data(), dependent.data(), monitorName.empty() ? nullptr : monitorName.data(),
                     datatype.data()};
    int result = AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&d)) ? 1 : 0;

    if (result) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        DWORD attributes = in.state.setDefaultPrinter ? kPrinterAttributes : DWORD(PRINTER_ATTRIBUTE_ENABLE_BIDI);
        const std::string& alt = in.state.alternativeName;
        HANDLE h = AddPrinter(alt.empty() ? model : alt, model, processor, datatype, attributes);
        // GetLastError has to be read directly after the failed call, before the cursor calls can
        // change it.
        if (!h && GetLastError() == ERROR_PRINTER_ALREADY_EXISTS) {
            // The wait cursor is lifted while the user answers and set again afterwards. Qt stacks
            // override cursors, so each set needs its restore on every path, including the one
            // where the user gives up.
            QApplication::restoreOverrideCursor();
            bool named = AskFreeName(in);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The new name gets a single try; if this fails too, the handle stays null and the
            // result becomes 0.
            if (named) h = AddPrinter(in.state.alternativeName, model, processor, datatype, attributes);
        }
        QApplication::restoreOverrideCursor();
        // A printer the spooler did not take is no installed printer.
        if (h)
            ClosePrinter(h);
        else
            result = 0;
    }
    // Cleared on success and failure alike, so a second call does nothing until the list is filled
    // again.
    in.driverInfo.clear();
    if (!result) return 0;
    AddRunLine(in);
    WritePnpEntries(in);
    return result;
}

// Finds which of LPT1 to LPT3 have a node under the listed IDs and writes "1" or "0" for each port
// to the "quensy" section of win.ini. A PortName of "LPT2" has the digit '2', sets ecp[1] and so
// gives LPT2=1.
void DetectEcpPorts(Installer&)
{
    bool ecp[3] = {};
    for (const char* root : kEcpRoots) {
        for (const char* id : kEcpIds) {
            HKEY key = nullptr;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, (std::string(root) + id).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
                continue;
            for (DWORD i = 0; i < kSubkeyTries; ++i) {
                char name[MAX_PATH];
                if (RegEnumKey(key, i, name, sizeof name) != ERROR_SUCCESS) break;
                HKEY node = nullptr;
                if (RegOpenKeyEx(key, name, 0, KEY_READ, &node) != ERROR_SUCCESS) continue;
                // The buffer is one byte longer than the size passed to the query, so a value that
                // fills all 80 bytes without a NUL still ends in one. A longer value makes the
                // query fail, and the node is skipped.
                char port[kPnpBlock + 1] = {};
                DWORD type = 0, size = kPnpBlock;
                if (RegQueryValueEx(node, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size) ==
                        ERROR_SUCCESS &&
                    std::strlen(port) > kEcpDigitAt) {
                    char digit = port[kEcpDigitAt];
                    if (digit >= '1' && digit <= '3') ecp[digit - '1'] = true;
                }
                RegCloseKey(node);
            }
            RegCloseKey(key);
        }
    }
    const char* keys[] = {"LPT1", "LPT2", "LPT3"};
    // All three keys are written each time, so a "1" from an earlier detection does not outlive
    // its port.
    for (int i = 0; i < 3; ++i) WriteProfileString("quensy", keys[i], ecp[i] ? "1" : "0");
}

// Puts the file packed in lpt.bz in place of lpt.vxd, but only when lpt.bz is there and the
// installed file has exactly version 4.0.0.950. An lpt.vxd of another version, or one whose
// version cannot be read, is left alone.
void ReplaceLptVxd(Installer& in)
{
    std::string system(Field(in.state.systemDir));
    std::string vxd = Join(system, kLptVxd), packed = Join(system, kLptPacked);
    if (!Exists(packed)) return;
    DWORD handle = 0;
    DWORD size = quorvel::shell::GetFileVersionInfoSize(vxd.c_str(), &handle);
    if (size == 0) return;
    std::vector<BYTE> block(size);
    void* fixed = nullptr;
    UINT len = 0;
    if (!quorvel::shell::GetFileVersionInfo(vxd.c_str(), handle, size, block.data()) ||
        !quorvel::shell::VerQueryValue(block.data(), "\\", &fixed, &len) ||
        len < sizeof(quorvel::shell::VS_FIXEDFILEINFO))
        return;
    const auto* info = static_cast<const quorvel::shell::VS_FIXEDFILEINFO*>(fixed);
    char version[48];
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", static_cast<int>(info->dwFileVersionMS >> 16),
                  static_cast<int>(info->dwFileVersionMS & 0xFFFF), static_cast<int>(info->dwFileVersionLS >> 16),
                  static_cast<int>(info->dwFileVersionLS & 0xFFFF));
    if (std::string(version) != kReplacedVersion) return;

    // LZCopy expands a packed source and copies a plain one as it is, so the same helper serves
    // the backup and the unpacking. Negative results are errors. Both handles are closed before it
    // returns, which lets the caller reopen or rename the target.
    auto lzCopy = [](const std::string& from, const std::string& to) {
        OFSTRUCT ofs;
        INT src = LZOpenFile(from.c_str(), &ofs, OF_READ);
        if (src < 0) return false;
        INT dst = LZOpenFile(to.c_str(), &ofs, OF_CREATE);
        if (dst < 0) {
            LZClose(src);
            return false;
        }
        LONG copied = LZCopy(src, dst);
        LZClose(dst);
        LZClose(src);
        return copied >= 0;
    };
    // The backup comes first; if it fails, nothing is replaced.
    if (!lzCopy(vxd, Join(system, kLptBackup))) return;
    // Expanded beside it and renamed over it only when whole, so a failure leaves lpt.vxd as it was.
    std::string temp = Join(system, kLptTemporary);
    bool ok = lzCopy(packed, temp);
    if (ok) {
        // Opened without sharing, so the handle must be closed by the end of this block or the
        // rename below would fail.
        quorvel::file::File f(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        DWORD wrote = 0;
        const FILETIME stamp{kVxdTimeLow, kVxdTimeHigh};
        // Writes "MZ", the DOS executable signature, over the first two bytes, then sets a fixed
        // write time. The time comes last because a later write would change it again.
        ok = f.ok() && SetFilePointer(f.handle(), 0, nullptr, FILE_BEGIN) == 0 &&
             WriteFile(f.handle(), "MZ", 2, &wrote, nullptr) && wrote == 2 && FlushFileBuffers(f.handle()) &&
             SetFileTime(f.handle(), nullptr, nullptr, &stamp);
    }
    // The move is tried only if all steps before it worked; otherwise the temporary file is
    // removed.
    if (!ok || !MoveFileEx(temp.c_str(), vxd.c_str(), MOVEFILE_REPLACE_EXISTING)) DeleteFile(temp.c_str());
}

void WritePrivateIniLines(Installer& in)
{
    // Each line gives file, section, key and value as fields 1 to 4; f[0] stays unused so that the
    // indexes match the field numbers.
    for (const char* l = FindScriptSection(in.script(), "WRITEPRIVATE.INI"); l; l = NextScriptLine(l)) {
        std::string f[5];
        for (int n = 1; n <= 4; ++n) ScriptField(l, n, f[n], kTextField - 1);
        // A line short of its file, section or key names no entry.
        if (f[1].empty() || f[2].empty() || f[3].empty()) continue;
        // An empty fourth field writes an empty value. It does not remove the key, which would
        // take a null pointer.
        WritePrivateProfileString(f[2].c_str(), f[3].c_str(), f[4].c_str(), f[1].c_str());
    }
}

}  // namespace quorvel::installer
