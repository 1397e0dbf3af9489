// The Preferences tests: a fresh machine root per case (with a NetWare world
// when the case writes one), the program's settings loaded from it, scripted
// boxes, and the sheet driven by the modal-dialog driver.
#pragma once

#include "quorvel/testing/netware_world.h"

#include "quorvel/admin/app/options/options_sheet.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/core/path.h"
#include "quorvel/core/registry.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/controls.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace prefstest {

namespace fs = std::filesystem;
namespace admin = quorvel::admin;
namespace ui = quorvel::ui;
using quorvel::testing::Press;
using quorvel::testing::SetText;
using quorvel::testing::Text;
using quorvel::testing::WhenModal;

inline QApplication& App() { return quorvel::testing::Application<QApplication>("admin_app_options_prefs"); }

inline std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A sheet page's tab, chosen as the user's click chooses it (the page may refuse to be left).
inline void ShowPage(QWidget* sheet, int index)
{
    auto* tabs = ui::FindControlAs<QTabWidget>(sheet, ui::AFX_IDC_TAB_CONTROL);
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(index);
}

// The window whose controls a step means: a sheet's active page (both list
// pages have a list 1134 and buttons 1151 and 1152), else the window itself.
inline QWidget* Active(QWidget* window)
{
    if (auto* sheet = dynamic_cast<ui::CPropertySheet*>(window)) return sheet->GetActivePage();
    return window;
}

inline ui::CCheckListBox* List(QWidget* window, int id = 1134)
{
    return ui::CCheckListBox::FromDlgItem(Active(window), id);
}

// Once the named dialog is up, runs the step; a dialog that never came leaves
// no step behind to act on a later one.
class ScopedModal {
public:
    ScopedModal(const QString& name, std::function<void(QWidget*)> step) : poll_(WhenModal(name, std::move(step))) {}
    ~ScopedModal() { delete poll_.data(); }
    ScopedModal(const ScopedModal&) = delete;
    ScopedModal& operator=(const ScopedModal&) = delete;

private:
    QPointer<QTimer> poll_;
};

// Each row as "text mark", for comparing a whole list at once.
inline std::vector<std::string> Rows(QWidget* window, int id = 1134)
{
    std::vector<std::string> rows;
    if (ui::CCheckListBox* list = List(window, id))
        for (int i = 0; i < list->GetCount(); ++i)
            rows.push_back(list->GetText(i).toStdString() + (list->GetCheck(i) == 1 ? " 1" : " 0"));
    return rows;
}

// Sets a row's mark as a click on its box does: through the list's model.
inline void Mark(QWidget* window, const QString& text, bool on, int id = 1134)
{
    ui::CCheckListBox* list = List(window, id);
    ASSERT_NE(list, nullptr);
    const int row = list->FindStringExact(-1, text);
    ASSERT_GE(row, 0) << "no row " << text.toStdString();
    list->model()->setData(list->model()->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

inline void SelectRow(QWidget* window, const QString& text, int id = 1134)
{
    ui::CCheckListBox* list = List(window, id);
    ASSERT_NE(list, nullptr);
    const int row = list->FindStringExact(-1, text);
    ASSERT_GE(row, 0) << "no row " << text.toStdString();
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

inline std::vector<std::string> Messages()
{
    std::vector<std::string> out;
    for (const auto& e : ui::Record())
        if (e.kind == "messagebox") out.push_back(e.text.toStdString());
    return out;
}

class PrefsTest : public quorvel::testing::NetwareWorldTest {
protected:
    void SetUp() override
    {
        App();
        NetwareWorldTest::SetUp();
        fs::create_directories(Work());
        quorvel::path::SetCurrentDirectory("C:\\work");
        ui::UseScript({});
        ui::ClearRecord();
    }
    void TearDown() override
    {
        admin::GlobalOptions() = admin::Options();
        NetwareWorldTest::TearDown();
    }

    fs::path Work() const { return root_ / "c" / "work"; }
    void WriteWork(const char* name, const std::string& text)
    {
        std::ofstream(Work() / name, std::ios::binary) << text;
    }
    std::string ReadWork(const char* name) const { return Slurp(Work() / name); }

    void Store(const char* name, DWORD value)
    {
        ASSERT_EQ(quorvel::registry::SetDword(HKEY_CURRENT_USER, admin::kSettingsKey, name, value), ERROR_SUCCESS);
    }
    std::optional<DWORD> Stored(const char* name) const
    {
        DWORD v = 0;
        if (!quorvel::registry::GetDword(HKEY_CURRENT_USER, admin::kSettingsKey, name, v)) return std::nullopt;
        return v;
    }

    // The program's start: its settings from this root, then a clean call log.
    void LoadSettings()
    {
        admin::GlobalOptions() = admin::Options();
        admin::GlobalOptions().LoadAll();
        quorvel::netware::ClearCallLog();
    }

    // The Preferences command with the step acting in the sheet once it is up.
    int RunPreferences(std::function<void(QWidget*)> step)
    {
        bool ran = false;
        WhenModal("OptionsSheet", [&](QWidget* sheet) {
            step(sheet);
            ran = true;
            // A step that did not end the sheet leaves it with Cancel, so a failed check cannot hang the test.
            if (sheet->isVisible()) static_cast<ui::CPropertySheet*>(sheet)->PressCancel();
        });
        const int result = admin::app::RunPreferences();
        EXPECT_TRUE(ran);
        return result;
    }
};

}  // namespace prefstest
