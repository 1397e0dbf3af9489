// The browse export called with another library's dialog: the wizard, driven by
// a script of the framework's, writes its path into that dialog's control 1008 found by id.
#include "quorvel/core/types.h"
#include "quorvel/ui/dialog.h"
#include "quorvel/testing/tempdir.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

extern "C" int ConfigNetBEUICommandBrowse(void* hDlg);

namespace fs = std::filesystem;

namespace {

// Stands for the caller's dialog, with an edit numbered 1008 as the only control the wizard needs
// from it.
class SetupDialog : public quorvel::ui::CDialog {
public:
    SetupDialog() : CDialog("SetupDialog") {}

protected:
    void BuildControls() override
    {
        auto* v = new QVBoxLayout(this);
        auto* edit = new QLineEdit("\\\\OLD\\PATH");
        quorvel::ui::SetControlId(edit, 1008);
        // Adding the edit to the layout makes it a child of the dialog, which then deletes it.
        v->addWidget(edit);
    }
};

}  // namespace

TEST(MonitorForeignDialog, WizardFillsAnotherLibrarysDialog)
{
    const quorvel::testing::TempDir dir("monitor-foreign");
    const fs::path root = dir.Path();
    ::setenv("QUORVEL_ROOT", root.c_str(), 1);
    fs::create_directories(root / "net" / "WORKGROUP" / "SRV1" / "LASER");
    std::ofstream(root / "net" / "WORKGROUP" / "SRV1" / "LASER" / ".share") << "type=print\ncomment=\n";
    const int dbl = 0x10000 | 1014;
    // There is one "dialog 107" block for each of the two calls below. The first walks to LASER
    // and finishes by the double-click command, written in decimal as 66550; the second cancels at
    // once.
    std::ofstream(root / "script") << "dialog 107\nselect 1014 WORKGROUP\npress 4\nselect 1014 SRV1\npress 4\n"
                                   << "select 1014 LASER\ncommand " << dbl << "\ndialog 107\npress 2\n";
    ::setenv("QUORVEL_UI_SCRIPT", (root / "script").c_str(), 1);

    // QApplication keeps references to argc and argv, so both are locals that outlive it.
    int argc = 1;
    char name[] = "monitor_foreign_dialog_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    SetupDialog dlg;
    // The edit and the window handle are fetched only after this call, which has the controls
    // built.
    dlg.EnsureCreated();
    auto* edit = quorvel::ui::FindControlAs<QLineEdit>(&dlg, 1008);
    ASSERT_NE(edit, nullptr);
    void* hwnd = reinterpret_cast<void*>(dlg.GetSafeHwnd());
    ASSERT_NE(hwnd, nullptr);

    EXPECT_EQ(ConfigNetBEUICommandBrowse(hwnd), 1);
    EXPECT_EQ(edit->text().toStdString(), "\\\\SRV1\\LASER");

    // A fresh text makes any write by the cancelled run visible; the old path could not be told
    // from a repeated result.
    edit->setText("\\\\KEEP\\ME");
    EXPECT_EQ(ConfigNetBEUICommandBrowse(hwnd), 2);
    // 1223 is ERROR_CANCELLED.
    EXPECT_EQ(GetLastError(), 1223u);
    EXPECT_EQ(edit->text().toStdString(), "\\\\KEEP\\ME");
}
