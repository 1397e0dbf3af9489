// The person dialog (P_PROPDLG), the group dialog (G_PROPDLG) with its member
// selection (SELMEMDLG), the saves they end with, and the member rows the two
// last draw: the person picture and the service name.
#pragma once

#include "dialog_base.h"

#include "quorvel/addressbook/rows.h"

#include <QStyledItemDelegate>

#include <cstdint>
#include <vector>

class QListWidget;

namespace quorvel::addressbook {

class OmbrelFrame;

// New (position -1): appended, its row at the top of the list, personal.inf
// written. Existing: replaced, the lists repainted, both files written
// (groups name their members by service name). A failed save has shown its box.
void SavePerson(OmbrelFrame& frame, const PersonFields& fields, int position);
// New: appended with the members in list order, its row at the top; existing:
// name, memo and members replaced whole, the lists repainted; group.inf written.
void SaveGroup(OmbrelFrame& frame, const GroupFields& fields, const std::vector<std::uint32_t>& members, int position);

class PersonDialog : public OmbrelDialog {
public:
    PersonDialog(OmbrelFrame* frame, int position, ui::DlgTemplate t, QWidget* owner);
    // The edits' texts as the bytes to store.
    PersonFields Fields() const;

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;

private:
    OmbrelFrame* frame_;
    int position_;
};

// ---- member rows ----

// A member row: its text (what a script selects, a shot lists) the service
// name in display form, its data the person's position.
void AddMemberRow(QListWidget* list, const OmbrelFrame& frame, std::uint32_t person);
// The persons of the rows (or of the selected rows) in list order.
std::vector<std::uint32_t> MemberPositions(const QListWidget* list, bool selectedOnly = false);
// The selected rows go, from the last.
void RemoveSelectedRows(QListWidget* list);
// Owner drawing and the rows' height for a member list.
void MakeMemberList(QListWidget* list);

class GroupDialog : public OmbrelDialog {
public:
    GroupDialog(OmbrelFrame* frame, int position, ui::DlgTemplate t, QWidget* owner);
    QListWidget* members() const;
    GroupFields Fields() const;

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;

private:
    void UpdateButtons();
    void MemberProperties();
    void SelectMembers();

    OmbrelFrame* frame_;
    int position_;
};

// Chooses members: list 100 every live person, list 101 the pending members.
// OK replaces `pending` with list 101's rows; Cancel leaves it.
class SelectMembersDialog : public OmbrelDialog {
public:
    SelectMembersDialog(OmbrelFrame* frame, std::vector<std::uint32_t>& pending, ui::DlgTemplate t, QWidget* owner);

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;

private:
    void UpdateButtons();

    OmbrelFrame* frame_;
    std::vector<std::uint32_t>& pending_;
};

// The person dialog's, group dialog's and member selection's control ids.
enum DialogControl : int {
    kIdServiceEdit = 100,
    kIdEmailEdit = 101,
    kIdFirstEdit = 102,
    kIdMiddleEdit = 103,
    kIdLastEdit = 104,
    kIdMemoEdit = 105,
    kIdGroupNameEdit = 100,
    kIdMemberList = 101,
    kIdNewMembers = 102,
    kIdMemberProperties = 103,
    kIdDeleteMembers = 104,
    kIdGroupMemoEdit = 105,
    kIdAllPersons = 100,
    kIdChosenMembers = 101,
    kIdAppendMembers = 102,
    kIdRemoveMembers = 103,
};

}  // namespace quorvel::addressbook
