// "Contacting Print Server", "Status" and the about box.
#include "quorvel/admin/app/frame/frame_dialogs.h"

#include "quorvel/core/ascii.h"
#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/core/path.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/wndclass.h"

#include <QLabel>
#include <QLineEdit>

#include <cstdio>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quorvel::admin::app {

using namespace ui;

namespace {

constexpr DWORD kReadOnlyField = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER;
constexpr char kIconClass[] = "MarovinAppIcon";

// A read-only edit without a border: its text reads as part of the dialog.
DlgItem PlainText(int id, DlgRect r)
{
    DlgItem it = EditText(id, r, 0, ES_READONLY | ES_AUTOHSCROLL);
    // EditText's own styles may include the border, so the bit is cleared afterwards; Build later
    // takes its absence as the sign to drop the Qt frame.
    it.style &= ~WS_BORDER;
    return it;
}

// The program's icon, as the about box shows it.
DlgItem Icon(DlgRect r)
{
    if (!FindWindowClass(kIconClass))
        RegisterWindowClass(kIconClass, [](const CreateStruct& cs) -> QWidget* {
            auto* label = new QLabel(cs.parent);
            // Read when the control is made, from the dialog itself; QWidget::windowIcon falls
            // back to the application's icon where the dialog has none.
            label->setPixmap(cs.parent->windowIcon().pixmap(32, 32));
            return label;
        });
    return Control(-1, "", kIconClass, 0, r);
}

DlgTemplate StatusQueryTemplate()
{
    return ui::Dialog("134", "Contacting Print Server", 220, 49,
                      {
                          PlainText(StatusQuery::kText, {7, 7, 147, 14}),
                          DefPushButton(IDCANCEL, "Cancel", {160, 6, 53, 15}),
                      });
}

DlgTemplate StatusDisplayTemplate()
{
    return ui::Dialog("145", "Status", 220, 129,
                      {
                          GroupBox(-1, "Name", {7, 4, 147, 32}),
                          EditText(StatusDisplay::kName, {13, 16, 133, 14}, 0, kReadOnlyField),
                          GroupBox(-1, "Front Panel", {7, 38, 147, 32}),
                          EditText(StatusDisplay::kFrontPanel, {13, 50, 133, 14}, 0, kReadOnlyField),
                          GroupBox(-1, "Jobs", {7, 73, 147, 50}),
                          LText(-1, "Current:", {13, 88, 40, 8}),
                          EditText(StatusDisplay::kCurrent, {53, 85, 93, 14}, 0, kReadOnlyField),
                          LText(-1, "Waiting:", {13, 106, 40, 8}),
                          EditText(StatusDisplay::kWaiting, {53, 103, 40, 14}, 0, kReadOnlyField),
                          DefPushButton(IDOK, "OK", {160, 6, 53, 15}),
                      });
}

// The three texts come from the string table as the box is built, shown as they are.
DlgTemplate AboutTemplate()
{
    const auto text = [](unsigned id) { return LoadAdminString(id); };
    // SS_NOPREFIX keeps an ampersand in these texts; without it the character would vanish and
    // underline the letter after it.
    const auto shown = [&](unsigned id, DlgRect r) { return LText(-1, text(id), r, SS_NOPREFIX); };
    return ui::Dialog("100", "About " + text(1315), 240, 92,
                      {
                          Icon({8, 7, 21, 20}),
                          shown(1315, {37, 9, 133, 8}),
                          shown(1316, {37, 23, 133, 8}),
                          shown(1314, {37, 36, 133, 8}),
                          LText(-1, "Physical Memory:", {37, 55, 73, 8}),
                          PlainText(CAboutDlg::kMemory, {113, 52, 80, 14}),
                          LText(-1, "Disk Space:", {37, 71, 73, 8}),
                          PlainText(CAboutDlg::kDisk, {113, 68, 120, 14}),
                          DefPushButton(IDOK, "OK", {180, 7, 53, 15}),
                      });
}

// Builds the template into the dialog; its borderless edits are drawn without a frame.
void Build(QWidget* dialog, const DlgTemplate& t)
{
    // The controls must exist before the loop can look them up by id. In the templates here only
    // PlainText's edits lack WS_BORDER, so the other read-only fields keep their frames.
    BuildTemplate(dialog, t);
    for (const DlgItem& it : t.items)
        if (it.className == "Edit" && !(it.style & WS_BORDER))
            if (auto* edit = FindControlAs<QLineEdit>(dialog, it.id)) edit->setFrame(false);
}

// A numbered text with one number or letter put in, as the string table gives it.
template <class... Args>
std::string Format(unsigned id, Args... args)
{
    // The stored text is itself the printf pattern, so each caller's arguments must match its
    // conversions in number, order and type. Changing text 103 or 105 means checking MemoryText or
    // DiskText as well.
    const std::string pattern = LoadAdminString(id);
    char buf[256];
    // Longer results are cut to 255 characters and the closing zero.
    std::snprintf(buf, sizeof buf, pattern.c_str(), args...);
    return buf;
}

}  // namespace

// ---- StatusQueryDialog ------------------------------------------------------

StatusQueryDialog::StatusQueryDialog(QWidget* parent) : CDialog(QStringLiteral("134"), parent), logic_(*this)
{
    SetSwallowHelp(true);
}

// An address that Prepare turns down ends the call with kInvalidAddress before any window opens;
// otherwise the result is the dialog's own. The node name is not used.
int StatusQueryDialog::Run(const std::string&, const std::string& address, int family)
{
    if (logic_.Prepare(address, family) != 0) return StatusQuery::kInvalidAddress;
    return DoModal();
}

void StatusQueryDialog::BuildControls() { Build(this, StatusQueryTemplate()); }

BOOL StatusQueryDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    return logic_.OnInitDialog(this);
}

LRESULT StatusQueryDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The reply comes in as a window message, so the logic handles it in turn with the dialog's
    // other messages, and the base class does not see it.
    if (msg == kNwStatusMessage) {
        logic_.OnReply();
        return 0;
    }
    return CDialog::OnMessage(msg, wParam, lParam);
}

// ---- StatusDisplayDialog ----------------------------------------------------

StatusDisplayDialog::StatusDisplayDialog(const std::string& node, const PrintServer* model, QWidget* parent)
    : CDialog(QStringLiteral("145"), parent), logic_(*this, node, model)
{
    SetSwallowHelp(true);
}

void StatusDisplayDialog::BuildControls() { Build(this, StatusDisplayTemplate()); }

BOOL StatusDisplayDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    return logic_.OnInitDialog();
}

// ---- CAboutDlg --------------------------------------------------------------

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(QStringLiteral("100"), parent) { SetSwallowHelp(true); }

std::string CAboutDlg::MemoryText()
{
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell, which makes the result 0 KB. The factors are
    // widened before they are multiplied, so the product cannot overflow a 32-bit long: 4194304
    // pages of 4096 bytes give 16777216 KB.
    const unsigned long long kb =
        pages > 0 && size > 0 ? (unsigned long long)pages * (unsigned long long)size / 1024 : 0;
    return Format(103, static_cast<unsigned long>(kb));
}

std::string CAboutDlg::DiskText(const std::string& hostFolder, char drive)
{
    struct statvfs fs {};
    // No folder, or one the system cannot query, gives text 106 instead of a figure; the empty
    // test comes first and spares the call.
    if (hostFolder.empty() || statvfs(hostFolder.c_str(), &fs) != 0) return LoadAdminString(106);
    // Wide enough for drives with more than 4 GB free.
    const unsigned long long kb = (unsigned long long)fs.f_bsize * (unsigned long long)fs.f_bavail / 1024;
    return Format(105, static_cast<unsigned long>(kb), drive);
}

void CAboutDlg::BuildControls() { Build(this, AboutTemplate()); }

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetControlText(kMemory, MemoryText());
    const std::string current = path::CurrentDirectory();
    const auto host = path::Resolve(current);
    // The letter comes from the current directory when its second character is a colon, so
    // d:\tools gives D; any other form, an empty one included, falls back to C. The length test
    // keeps current[1] within the string.
    const char drive = current.size() > 1 && current[1] == ':' ? quorvel::ascii::ToUpper(current[0]) : 'C';
    // A directory that does not resolve to a host path is passed as an empty string, which
    // DiskText answers with text 106.
    SetControlText(kDisk, DiskText(host ? host->string() : std::string(), drive));
    return TRUE;
}

}  // namespace quorvel::admin::app
