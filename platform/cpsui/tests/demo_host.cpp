// The demo option set on the common property sheet, in a program of its own:
// it loads "compstui.dll" by name as a driver does and shows the sheet; the
// extended push of "Quick Print Setup" opens a dialog of the caller's
// ("272", "Setting"). When the sheet ends it prints what the call gave and
// every item the user changed:
//     call <answer> result <result>
//     changed <user data> sel <selection>
//     setting <answer of the Setting dialog>
// Options: --read-only (no update permission), --page <title> (a page of the
// caller's at index 1), --tree (open on the tree page).
#include "demo.h"

#include "quorvel/ui/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The caller's own dialog, opened from its callback.
class SettingDlg : public quorvel::ui::CDialog {
public:
    explicit SettingDlg(QWidget* owner) : CDialog(QStringLiteral("272"), owner) {}

protected:
    void BuildControls() override
    {
        setWindowTitle(QStringLiteral("Setting"));
        auto* lay = new QVBoxLayout(this);
        auto* box = new QCheckBox(QStringLiteral("Show the quick-setup items"), this);
        quorvel::ui::SetControlId(box, 1001);
        lay->addWidget(box);
        auto* row = new QHBoxLayout;
        row->addStretch();
        for (int id : {quorvel::ui::IDOK, quorvel::ui::IDCANCEL}) {
            auto* b = new QPushButton(id == quorvel::ui::IDOK ? QStringLiteral("OK") : QStringLiteral("Cancel"), this);
            quorvel::ui::SetControlId(b, id);
            row->addWidget(b);
        }
        lay->addLayout(row);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bool readOnly = false;
    cpsuidemo::Driver driver;
    std::u16string pageTitle;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--read-only")) {
            readOnly = true;
        } else if (!std::strcmp(argv[i], "--tree")) {
            driver.startPage = SSP_TVPAGE;
        } else if (!std::strcmp(argv[i], "--page") && i + 1 < argc) {
            pageTitle = QString::fromLocal8Bit(argv[++i]).toStdU16String();
        } else {
            std::fprintf(stderr, "usage: cpsui_demo [--read-only] [--tree] [--page <title>]\n");
            return 2;
        }
    }
    cpsuidemo::DemoSet set(!readOnly);
    driver.set = &set;
    if (!pageTitle.empty()) driver.pages.push_back({pageTitle, false, -1, false, 1, nullptr});
    std::vector<int> settings;
    set.onExtPush = [&](HWND sheet) {
        quorvel::ui::CWnd* owner = quorvel::ui::CWnd::FromHandle(sheet);
        SettingDlg dlg(owner ? owner->Widget() : nullptr);
        settings.push_back(dlg.DoModal());
    };
    const std::vector<OPTITEM> opening = set.array;

    DWORD result = 0;
    const LONG call = cpsuidemo::Show(driver, &result);
    std::printf("call %ld result %lu\n", long(call), static_cast<unsigned long>(result));
    for (std::size_t i = 0; i < set.array.size(); ++i) {
        const OPTITEM& item = set.array[i];
        if (item.Sel == opening[i].Sel && (item.Flags & OPTIF_ECB_CHECKED) == (opening[i].Flags & OPTIF_ECB_CHECKED))
            continue;
        std::printf("changed %s sel %ld%s\n", item.pKeyword ? item.pKeyword : std::to_string(item.UserData).c_str(),
                    long(item.Sel), item.Flags & OPTIF_ECB_CHECKED ? " checked" : "");
    }
    for (int s : settings) std::printf("setting %d\n", s);
    return call == 1 ? 0 : 1;
}
