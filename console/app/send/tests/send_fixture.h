// What the send tests share: the console fixture, printers added to psim's
// profile, the send dialog run modally with a step, and its rows.
#pragma once

#include "quorvel/console/testing/app.h"

#include "quorvel/console/app/send/send_dialogs.h"
#include "quorvel/console/app/document.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

namespace sendtest {

using namespace quorvel::console::apptest;
using quorvel::testing::Press;
using quorvel::testing::WhenModal;

inline constexpr const char* kModel = "Quorvel QL-5380N";
// The buttons a search turns off.
inline const std::vector<int> kSearchButtons = {IDC_SEND_ADD, IDC_SEND_REMOVE, IDC_SEND_SEARCH, ui::IDOK, ui::IDCANCEL};

// A printer of its own for the search, with a profile's identity texts.
inline QJsonObject Extra(const char* name, const char* ip, const char* description, const char* location = "")
{
    return QJsonObject{{"name", name},
                       {"code", 5},
                       {"ip", ip},
                       {"community", "fernwork"},
                       {"description", description},
                       {"sys_name", QString("%1-name").arg(name)},
                       {"location", location},
                       {"password", ""}};
}

inline void AddPrinters(QJsonObject& doc, const std::vector<QJsonObject>& more)
{
    QJsonArray printers = doc.value("printers").toArray();
    for (const QJsonObject& p : more) printers.append(p);
    doc["printers"] = printers;
}

// The printer of this name in the profile, patched.
inline std::function<void(QJsonObject&)> Patch(const char* name, QJsonObject fields)
{
    return [name, fields](QJsonObject& p) {
        if (p.value("name").toString() != name) return;
        for (auto it = fields.begin(); it != fields.end(); ++it) p[it.key()] = it.value();
    };
}

inline QTreeWidget* TargetList(QWidget* d) { return ui::FindControlAs<QTreeWidget>(d, IDC_SEND_TARGETS); }

inline std::vector<std::string> Column(QWidget* d, int id, int column = 0)
{
    std::vector<std::string> out;
    auto* list = ui::FindControlAs<QTreeWidget>(d, id);
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->text(column).toStdString());
    return out;
}

inline void SelectRows(QWidget* d, const std::vector<int>& rows)
{
    QTreeWidget* list = TargetList(d);
    list->clearSelection();
    for (int r : rows) list->topLevelItem(r)->setSelected(true);
}

inline void SelectAll(QWidget* d)
{
    QTreeWidget* list = TargetList(d);
    std::vector<int> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(i);
    SelectRows(d, rows);
}

inline void Type(QWidget* d, const std::string& address)
{
    quorvel::testing::SetText(d, IDC_SEND_ADDRESS, QString::fromStdString(address));
    Press(d, IDC_SEND_ADD);
}

// Runs the send dialog modally; `step` acts on it once it is up. Whatever the
// step leaves, the dialog then ends with Cancel. Answers the dialog's result.
inline int RunSendDialog(CConsoleApp& app, std::function<void(CSendSettingsDlg&)> step)
{
    WhenModal("262", [step](QWidget* w) {
        auto* d = dynamic_cast<CSendSettingsDlg*>(w);
        ASSERT_NE(nullptr, d);
        step(*d);
        if (::testing::Test::HasFailure()) d->grab().save(ShotPath("send-dialog-failure.png"));
        if (d->isVisible()) d->EndDialog(ui::IDCANCEL);
    });
    CSendSettingsDlg d(app, app.Document().description, app.Frame());
    return d.DoModal();
}

// Searches and waits for its end.
inline void Search(CSendSettingsDlg& d)
{
    Press(&d, IDC_SEND_SEARCH);
    EXPECT_TRUE(SpinUntil([&] { return !d.IsSearching(); }, std::chrono::seconds(20)));
}

}  // namespace sendtest
