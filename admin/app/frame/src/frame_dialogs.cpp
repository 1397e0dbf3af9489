// "Contacting Print Server", "Status" and the about box.
#include "quorvel/admin/app/frame_dialogs.h"

#include "quorvel/admin/admin_strings.h"
#include "quorvel/core/path.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quorvel::admin::app {

using ui::SetControlId;

namespace {

QPushButton* Button(QWidget* parent, int id, const char* text, int x, int y)
{
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    SetControlId(b, id);
    b->setGeometry(x, y, 80, 24);
    return b;
}

QLineEdit* Field(QWidget* parent, int id, int x, int y, int w)
{
    auto* e = new QLineEdit(parent);
    SetControlId(e, id);
    e->setReadOnly(true);
    e->setGeometry(x, y, w, 22);
    return e;
}

QLabel* Label(QWidget* parent, const char* text, int x, int y, int w)
{
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setGeometry(x, y, w, 22);
    return l;
}

// A numbered text with one number or letter put in, as the string table gives it.
template <class... Args>
std::string Format(unsigned id, Args... args)
{
    const std::string pattern = LoadAdminString(id);
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern.c_str(), args...);
    return buf;
}

}  // namespace

// ---- StatusQueryDialog ------------------------------------------------------

StatusQueryDialog::StatusQueryDialog(QWidget* parent) : CDialog(QStringLiteral("134"), parent), logic_(*this)
{
    SetSwallowHelp(true);
}

int StatusQueryDialog::Run(const std::string&, const std::string& address, int family)
{
    if (logic_.Prepare(address, family) != 0) return StatusQuery::kInvalidAddress;
    return DoModal();
}

void StatusQueryDialog::BuildControls()
{
    setWindowTitle(QStringLiteral("Contacting Print Server"));
    setFixedSize(330, 80);
    auto* text = Field(this, StatusQuery::kText, 10, 12, 220);
    text->setFrame(false);
    Button(this, ui::IDCANCEL, "Cancel", 240, 10)->setDefault(true);
}

BOOL StatusQueryDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    return logic_.OnInitDialog(this);
}

LRESULT StatusQueryDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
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

void StatusDisplayDialog::BuildControls()
{
    setWindowTitle(QStringLiteral("Status"));
    setFixedSize(330, 210);
    auto* name = new QGroupBox(QStringLiteral("Name"), this);
    name->setGeometry(10, 6, 220, 52);
    Field(name, StatusDisplay::kName, 10, 20, 200);
    auto* panel = new QGroupBox(QStringLiteral("Front Panel"), this);
    panel->setGeometry(10, 62, 220, 52);
    Field(panel, StatusDisplay::kFrontPanel, 10, 20, 200);
    auto* jobs = new QGroupBox(QStringLiteral("Jobs"), this);
    jobs->setGeometry(10, 118, 220, 82);
    Label(jobs, "Current:", 10, 20, 60);
    Field(jobs, StatusDisplay::kCurrent, 70, 20, 140);
    Label(jobs, "Waiting:", 10, 50, 60);
    Field(jobs, StatusDisplay::kWaiting, 70, 50, 60);
    Button(this, ui::IDOK, "OK", 240, 10)->setDefault(true);
}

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
    const unsigned long long kb =
        pages > 0 && size > 0 ? (unsigned long long)pages * (unsigned long long)size / 1024 : 0;
    return Format(103, static_cast<unsigned long>(kb));
}

std::string CAboutDlg::DiskText(const std::string& hostFolder, char drive)
{
    struct statvfs fs {};
    if (hostFolder.empty() || statvfs(hostFolder.c_str(), &fs) != 0) return LoadAdminString(106);
    // Wide enough for drives with more than 4 GB free.
    const unsigned long long kb = (unsigned long long)fs.f_bsize * (unsigned long long)fs.f_bavail / 1024;
    return Format(105, static_cast<unsigned long>(kb), drive);
}

void CAboutDlg::BuildControls()
{
    setWindowTitle(QStringLiteral("About ") + QString::fromStdString(LoadAdminString(1315)));
    setFixedSize(360, 150);
    auto* icon = new QLabel(this);
    icon->setGeometry(12, 12, 32, 32);
    icon->setPixmap(windowIcon().pixmap(32, 32));
    int y = 12;
    for (unsigned id : {1315u, 1316u, 1314u}) {
        auto* l = new QLabel(QString::fromStdString(LoadAdminString(id)), this);
        l->setGeometry(56, y, 200, 20);
        y += 22;
    }
    Label(this, "Physical Memory:", 56, 84, 110);
    Field(this, kMemory, 170, 84, 120)->setFrame(false);
    Label(this, "Disk Space:", 56, 110, 110);
    Field(this, kDisk, 170, 110, 180)->setFrame(false);
    Button(this, ui::IDOK, "OK", 270, 12)->setDefault(true);
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetControlText(kMemory, MemoryText());
    const std::string current = path::CurrentDirectory();
    const auto host = path::Resolve(current);
    const char drive = current.size() > 1 && current[1] == ':' ? char(std::toupper((unsigned char)current[0])) : 'C';
    SetControlText(kDisk, DiskText(host ? host->string() : std::string(), drive));
    return TRUE;
}

}  // namespace quorvel::admin::app
