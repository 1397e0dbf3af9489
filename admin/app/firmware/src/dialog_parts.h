// Pieces the firmware dialogs share: buttons, the record lists, boxes, strings.
#pragma once

#include "quorvel/admin/admin_strings.h"
#include "quorvel/admin/tftp_address.h"
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::admin::app::dialog_parts {

// Inline helpers that build Qt widgets directly in code and tag them with control ids.
// AddServerList puts a labelled list into a layout under an id, and ShowServers later finds that
// list by the same id, fills it through AddRecords and moves the focus to the password field. The
// list therefore has to be in the dialog before ShowServers runs, or the lookup finds nothing and
// no rows appear. Box and Str wrap message boxes and string loading for std::string callers.
inline QPushButton* Button(const char* text, int id)
{
    auto* b = new QPushButton(QString::fromLatin1(text));
    ui::SetControlId(b, id);
    return b;
}

inline QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    // The stretch comes first and takes the spare width, so the buttons sit at the right in the
    // order given.
    row->addStretch();
    for (auto* b : buttons) row->addWidget(b);
    return row;
}

inline QTreeWidget* List(int id, std::initializer_list<std::pair<const char*, int>> columns)
{
    auto* list = new QTreeWidget;
    ui::SetControlId(list, id);
    list->setRootIsDecorated(false);
    // Qt stretches the last section by default, which would override the last column's width set
    // below.
    list->header()->setStretchLastSection(false);
    QStringList titles;
    for (const auto& c : columns) titles << QString::fromLatin1(c.first);
    list->setHeaderLabels(titles);
    int i = 0;
    for (const auto& c : columns) list->setColumnWidth(i++, c.second);
    return list;
}

inline void AddRecords(QTreeWidget* list, const std::vector<TftpAddress>& records)
{
    // The cells follow the column order of AddServerList: address first, then name.
    for (const auto& r : records)
        list->addTopLevelItem(new QTreeWidgetItem({ui::ToControl(r.address), ui::ToControl(r.nodeName)}));
}

// The load dialogs' "Print Servers" list of the chosen records under its label.
inline void AddServerList(QVBoxLayout* v, int id)
{
    auto* label = new QLabel(QStringLiteral("Print &Servers"));
    v->addWidget(label);
    auto* list = List(id, {{"Address", 200}, {"Name", 150}});
    // With the buddy set, the label's Alt+S shortcut moves the focus to the list.
    label->setBuddy(list);
    list->setMinimumWidth(360);
    v->addWidget(list);
}

// A load dialog's start: its records in the list, the focus on the password.
inline void ShowServers(ui::CDialog* dialog, int listId, int passwordId, const std::vector<TftpAddress>& records)
{
    if (auto* list = ui::FindControlAs<QTreeWidget>(dialog, listId)) AddRecords(list, records);
    if (QWidget* pw = dialog->GetDlgItem(passwordId)) pw->setFocus();
}

inline int Box(const std::string& text, UINT type) { return ui::AfxMessageBox(ui::ToControl(text), type); }

inline std::string Str(unsigned id) { return LoadAdminString(id); }

}  // namespace quorvel::admin::app::dialog_parts
