/*
 * Fills the fixed-size fields and file table entries, keeps the rest-or-work flag and the mouse
 * grab right around boxes, and turns failures into boxes. Script failures pass from ParseOrSay
 * through ScriptTrouble to FileTrouble, which sets `troubled` before Box opens. Box wraps its
 * message in a MouseGrabPause, so reports need no handling of their own.
 */
#include "setup_state.h"

#include "paths.h"

#include "quorvel/core/wholefile.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/services.h"

namespace quorvel::installer {

// 143 characters fit, 144 do not. Bytes behind the new NUL keep their old content, so readers must
// stop at the NUL.
bool SetField(TextField& field, std::string_view text)
{
    if (text.size() >= field.size()) return false;
    std::memcpy(field.data(), text.data(), text.size());
    field[text.size()] = 0;
    return true;
}

void FileTableEntry::SetKind(char kind, bool ask)
{
    text[0] = static_cast<char>(static_cast<BYTE>(kind) | (ask ? kAskBeforeReplace : 0));
}

// The zero fill supplies the closing NUL, so kind '1', disk '2' and "a.dll" give "12:a.dll". It
// also clears targetName, so a kind-6 entry's target must be assigned after this call.
bool FileTableEntry::Set(char kind, bool ask, char disk, std::string_view name)
{
    if (name.size() > kFileNameMax) return false;
    text.fill(0);
    SetKind(kind, ask);
    text[1] = disk;
    text[2] = ':';
    std::memcpy(text.data() + 3, name.data(), name.size());
    targetName.clear();
    return true;
}

Installer::Installer() { texts.LoadBeside(); }

namespace {
bool g_settled = false;
}

// before_ is read before the flag changes; nested scopes must therefore end in reverse order.
Installer::SettledScope::SettledScope(bool settled) : before_(g_settled)
{
    g_settled = settled;
    quorvel::ui::SetSettled(settled);
}

Installer::SettledScope::~SettledScope()
{
    g_settled = before_;
    quorvel::ui::SetSettled(before_);
}

bool Installer::SettledScope::Settled() { return g_settled; }

Installer::MouseGrabPause::MouseGrabPause(const Installer& in)
{
    if (in.window && QWidget::mouseGrabber() == in.window) {
        held_ = in.window;
        held_->releaseMouse();
    }
}

// held_ turns null if the window dies meanwhile. The grab returns first, then resting_ restores
// the flag.
Installer::MouseGrabPause::~MouseGrabPause()
{
    if (held_) held_->grabMouse();
}

int Installer::Box(const std::string& text, const std::string& caption, UINT type)
{
    MouseGrabPause pause(*this);
    return quorvel::ui::MessageBox(window, FromCp936(text), FromCp936(caption), type);
}

void Installer::ReportScriptError(std::string_view name)
{
    troubled = true;
    Box(Text(kTextCannotReadInf) + "\n strings = " + std::string(name), "Error", quorvel::ui::MB_OK);
}

void Installer::FileTrouble(const std::string& text, UINT caption)
{
    troubled = true;
    Box(text, Text(caption), quorvel::ui::MB_OK | quorvel::ui::MB_ICONERROR);
}

void Installer::ScriptTrouble(std::string_view name, ParseStatus status, std::string_view cause, UINT caption)
{
    if (status == ParseStatus::kNoMemory) return FileTrouble(Text(kTextNoMemory), caption);
    FileTrouble(Text(kTextCannotReadInf) + "\n" + std::string(name) + ": " + std::string(cause), caption);
}

// The slot is emptied first, so even a failure loses the previous script.
bool Installer::ParseOrSay(std::string_view path, std::string_view shown, UINT caption)
{
    scripts.FreeScript();
    std::string p(path), cause;
    const ParseStatus st = scripts.LoadScript(p.c_str(), nullptr, &cause);
    if (st == ParseStatus::kOk && script()) return true;
    ScriptTrouble(shown.empty() ? path : shown, st, cause, caption);
    return false;
}

void Installer::NoSection(std::string_view path, const std::string& section, UINT caption)
{
    FileTrouble(Text(kTextNoMemory) + "\n" + std::string(path) + ": no [" + section + "] section in it", caption);
}

bool Installer::ReadableOrSay(const std::string& path, UINT caption)
{
    std::string error;
    if (quorvel::file::ReadWindowsFile(path, &error, kTextFileLimit)) return true;
    FileTrouble(error, caption);
    return false;
}

bool IsNoDriverRun(const Installer& in) { return Field(in.state.commandLine) == kNoDriverRun; }
bool IsCompanionRun(const Installer& in) { return in.state.modeFlags & kCompanionMode; }
// The match is exact and case-sensitive; an empty line is no uninstall.
bool IsUninstallStart(const Installer& in)
{
    std::string_view c = Field(in.state.commandLine);
    return !c.empty() && c != kCompanionRun && c != kNoDriverRun;
}

}  // namespace quorvel::installer
