// The person, group and member-selection dialogs.

#include "dialogs.h"

#include "fonts.h"
#include "frame.h"
#include "resources.h"

#include "quorvel/addressbook/dialog_rules.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

namespace quorvel::addressbook {
namespace {

// Fills the person, group and member-selection dialogs from the book and writes their results
// back. On OK the person and group dialogs read their edits as bytes, let the book check them, and
// then call SavePerson or SaveGroup, which change the book, bring the frame's rows up to date and
// commit last. A position of kNoRecord stands for a new record. Member rows carry the person's
// position as item data, so a list's rows serve as the member list until the save. The selection
// dialog edits a vector the group dialog lends it.
constexpr int kPersonRole = Qt::UserRole;
constexpr int kTextX = 22;  // the service name starts here, after the picture

// Member rows: picture 118 at the left, centred; a blank and the service
// name from 22 pixels, centred; highlight colours when selected; the focus
// rectangle.
class MemberDelegate : public QStyledItemDelegate {
public:
    // The row height is fixed here as the larger of a text line and the picture, a missing picture
    // counting as 0: a line of 16 and a picture of 18 give 18.
    explicit MemberDelegate(QObject* parent) : QStyledItemDelegate(parent), person_(Picture("bitmap118"))
    {
        const QPalette pal = QApplication::palette();
        highlight_ = pal.color(QPalette::Highlight);
        highlightText_ = pal.color(QPalette::HighlightedText);
        height_ = std::max(LineHeight(FontFor(FontUse::List)), person_.isNull() ? 0 : person_.height());
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, height_}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, selected ? highlight_ : option.palette.color(QPalette::Base));
        // The spare height is halved in whole pixels: a picture of 15 in a row of 18 starts 1
        // pixel down and leaves 2 below.
        if (!person_.isNull()) p->drawPixmap(r.left(), r.top() + (r.height() - person_.height()) / 2, person_);
        p->setFont(option.font);
        p->setPen(selected ? highlightText_ : option.palette.color(QPalette::Text));
        p->drawText(r.adjusted(kTextX, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    ' ' + index.data(Qt::DisplayRole).toString());
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(p->pen().color(), 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so both
            // are cut by 1 to stay inside the row.
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    QPixmap person_;
    QColor highlight_, highlightText_;
    int height_ = 0;
};

QPushButton* Button(QWidget* dialog, int id) { return ui::FindControlAs<QPushButton>(dialog, id); }

void Enable(QWidget* dialog, int id, bool on)
{
    if (QPushButton* b = Button(dialog, id)) b->setEnabled(on);
}

int SelectedCount(const QListWidget* list) { return int(list->selectedItems().size()); }

}  // namespace

// ---- saves ----

void SavePerson(OmbrelFrame& frame, const PersonFields& fields, int position)
{
    AddressBook& book = frame.book();
    if (position == kNoRecord) {
        // The row stores the position that the append returns, so the record must be in the book
        // before its row is inserted.
        const int pos = book.AppendPerson(book.PersonFromFields(fields));
        frame.InsertPersonRow(pos);
        book.Commit(Change::NewPerson);
        return;
    }
    book.ReplacePerson(position, book.PersonFromFields(fields));
    frame.RefreshRows();
    book.Commit(Change::ChangedPerson);
}

void SaveGroup(OmbrelFrame& frame, const GroupFields& fields, const std::vector<std::uint32_t>& members, int position)
{
    AddressBook& book = frame.book();
    AddressGroup g;
    g.name = fields.name;
    g.memo = fields.memo;
    g.members = members;  // no rows: no member array
    if (position == kNoRecord) {
        const int pos = book.AppendGroup(std::move(g));
        frame.InsertGroupRow(pos);
        book.Commit(Change::NewGroup);
        return;
    }
    book.ReplaceGroup(position, std::move(g));
    frame.RefreshRows();
    book.Commit(Change::ChangedGroup);
}

// ---- the person dialog ----

PersonDialog::PersonDialog(OmbrelFrame* frame, int position, ui::DlgTemplate t, QWidget* owner)
    : OmbrelDialog(std::move(t), owner ? owner : frame, frame->book().codePage()), frame_(frame), position_(position)
{}

BOOL PersonDialog::OnInitTemplate()
{
    LimitAnsi(kIdServiceEdit, kServiceEditMax);
    LimitAnsi(kIdEmailEdit, kEmailEditMax);
    LimitAnsi(kIdFirstEdit, kNamePartEditMax);
    LimitAnsi(kIdMiddleEdit, kNamePartEditMax);
    LimitAnsi(kIdLastEdit, kNamePartEditMax);
    LimitAnsi(kIdMemoEdit, kMemoEditMax);
    const AddressBook& book = frame_->book();
    if (position_ != kNoRecord && book.IsLivePerson(position_)) {
        const AddressEntry e = book.Person(position_)->Own();
        ShowAnsi(kIdServiceEdit, e.serviceName);
        ShowAnsi(kIdEmailEdit, e.email);
        ShowAnsi(kIdMemoEdit, e.memo);
        // The book keeps the name as one field; it is split for the three edits, and Fields hands
        // the three parts back for PersonFromFields to work from.
        const NameParts parts = SplitName(e.name);
        ShowAnsi(kIdFirstEdit, parts.first);
        ShowAnsi(kIdMiddleEdit, parts.middle);
        ShowAnsi(kIdLastEdit, parts.last);
    }
    return TRUE;
}

PersonFields PersonDialog::Fields() const
{
    PersonFields f;
    f.service = ReadAnsi(kIdServiceEdit);
    f.email = ReadAnsi(kIdEmailEdit);
    f.first = ReadAnsi(kIdFirstEdit);
    f.middle = ReadAnsi(kIdMiddleEdit);
    f.last = ReadAnsi(kIdLastEdit);
    f.memo = ReadAnsi(kIdMemoEdit);
    return f;
}

bool PersonDialog::OnCommand(int id)
{
    if (id != ui::IDOK) return OmbrelDialog::OnCommand(id);
    // Read once, so the bytes that pass the check are the very bytes saved.
    const PersonFields f = Fields();
    // A failed check has shown its box; the dialog stays with its texts.
    if (!frame_->book().CheckPersonFields(f, true, position_)) return true;
    SavePerson(*frame_, f, position_);
    EndDialog(ui::IDOK);
    return true;
}

// ---- member rows ----

void AddMemberRow(QListWidget* list, const OmbrelFrame& frame, std::uint32_t person)
{
    // Giving the list to the constructor appends the item at once, so rowsInserted is sent before
    // the position and text are set; a handler of that signal must not read the row.
    auto* item = new QListWidgetItem(list);
    item->setData(kPersonRole, QVariant::fromValue(person));
    item->setText(frame.Display(TextsOf(frame.book(), {RowKind::Person, person}).name));
}

std::vector<std::uint32_t> MemberPositions(const QListWidget* list, bool selectedOnly)
{
    // Goes by row index because selectedItems makes no promise of list order, and the group stores
    // its members in this order.
    std::vector<std::uint32_t> out;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (!selectedOnly || item->isSelected()) out.push_back(item->data(kPersonRole).value<std::uint32_t>());
    }
    return out;
}

void RemoveSelectedRows(QListWidget* list)
{
    // Counting down keeps the indexes still to visit valid: going up, taking row 2 would move row
    // 3 into its place and skip it. takeItem gives the item up to the caller, hence the delete.
    for (int i = list->count() - 1; i >= 0; --i)
        if (list->item(i)->isSelected()) delete list->takeItem(i);
}

void MakeMemberList(QListWidget* list)
{
    list->setUniformItemSizes(true);
    // The view does not take ownership of its delegate, so the list is made its parent.
    list->setItemDelegate(new MemberDelegate(list));
}

// ---- the group dialog ----

GroupDialog::GroupDialog(OmbrelFrame* frame, int position, ui::DlgTemplate t, QWidget* owner)
    : OmbrelDialog(std::move(t), owner ? owner : frame, frame->book().codePage()), frame_(frame), position_(position)
{}

QListWidget* GroupDialog::members() const { return ui::FindControlAs<QListWidget>(this, kIdMemberList); }

BOOL GroupDialog::OnInitTemplate()
{
    LimitAnsi(kIdGroupNameEdit, kGroupNameEditMax);
    LimitAnsi(kIdGroupMemoEdit, kGroupMemoEditMax);
    QListWidget* list = members();
    if (!list) return FALSE;
    MakeMemberList(list);
    const AddressBook& book = frame_->book();
    if (position_ != kNoRecord && book.IsLiveGroup(position_)) {
        const AddressGroup& g = *book.Group(position_);
        ShowAnsi(kIdGroupNameEdit, g.name);
        ShowAnsi(kIdGroupMemoEdit, g.memo);
        // Members deleted since are left without a row, and OK stores the rows: members 4, 7 and 9
        // with 7 deleted are saved as 4 and 9.
        for (std::uint32_t person : g.members)
            if (book.IsLivePerson(int(person))) AddMemberRow(list, *frame_, person);
    }
    // Connected after the fill, so loading a large group does not run UpdateButtons row by row;
    // the call below sets the first state.
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(list->model(), &QAbstractItemModel::rowsRemoved, this, [this] { UpdateButtons(); });
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, [this] { UpdateButtons(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { MemberProperties(); });
    UpdateButtons();
    return TRUE;
}

void GroupDialog::UpdateButtons()
{
    const int selected = SelectedCount(members());
    Enable(this, kIdDeleteMembers, selected >= 1);
    Enable(this, kIdMemberProperties, selected == 1);
}

GroupFields GroupDialog::Fields() const { return GroupFields{ReadAnsi(kIdGroupNameEdit), ReadAnsi(kIdGroupMemoEdit)}; }

void GroupDialog::MemberProperties()
{
    // A double click comes here without the button's demand for exactly one row, so the selection
    // may be empty or longer; the first row is taken.
    const std::vector<std::uint32_t> selected = MemberPositions(members(), true);
    if (selected.empty()) return;
    // Stored at once by the person dialog, whatever this dialog's end.
    frame_->ShowProperties({RowKind::Person, selected.front()}, this);
    QListWidget* list = members();
    // Items hold a copy of the name, and the person dialog may just have changed it, so the rows'
    // texts are read from the book again.
    for (int i = 0; i < list->count(); ++i) {
        const auto person = list->item(i)->data(kPersonRole).value<std::uint32_t>();
        list->item(i)->setText(frame_->Display(TextsOf(frame_->book(), {RowKind::Person, person}).name));
    }
    list->viewport()->update();
}

void GroupDialog::SelectMembers()
{
    auto t = LoadLocalizedDialog("SELMEMDLG", frame_->setup().language);
    if (!t) return;
    QListWidget* list = members();
    std::vector<std::uint32_t> pending = MemberPositions(list);
    {
        // The guard counts this dialog as open, and OnQueryEndSession refuses to end the session
        // while the count is above 0. It is declared before the dialog so that it outlives it.
        ModalCounter::Guard guard(frame_->modal());
        SelectMembersDialog d(frame_, pending, std::move(*t), this);
        if (d.Create()) d.DoModal();
    }
    // After Cancel pending is unchanged and the same rows come back. clear resets the model
    // without rowsRemoved, so an empty result would send no row signal; the buttons are therefore
    // updated by hand.
    list->clear();
    for (std::uint32_t person : pending) AddMemberRow(list, *frame_, person);
    UpdateButtons();
}

bool GroupDialog::OnCommand(int id)
{
    switch (id) {
        case kIdMemberProperties: MemberProperties(); return true;
        case kIdDeleteMembers: RemoveSelectedRows(members()); return true;
        case kIdNewMembers: SelectMembers(); return true;
        case ui::IDOK: {
            const GroupFields f = Fields();
            if (!frame_->book().CheckGroupFields(f, true, position_)) return true;
            SaveGroup(*frame_, f, MemberPositions(members()), position_);
            EndDialog(ui::IDOK);
            return true;
        }
        default: return OmbrelDialog::OnCommand(id);
    }
}

// ---- the member selection ----

SelectMembersDialog::SelectMembersDialog(OmbrelFrame* frame, std::vector<std::uint32_t>& pending, ui::DlgTemplate t,
                                         QWidget* owner)
    : OmbrelDialog(std::move(t), owner, frame->book().codePage()), frame_(frame), pending_(pending)
{}

BOOL SelectMembersDialog::OnInitTemplate()
{
    auto* all = ui::FindControlAs<QListWidget>(this, kIdAllPersons);
    auto* chosen = ui::FindControlAs<QListWidget>(this, kIdChosenMembers);
    if (!all || !chosen) return FALSE;
    MakeMemberList(all);
    MakeMemberList(chosen);
    const AddressBook& book = frame_->book();
    // p is the person's position, so deleted slots are counted though not listed: of slots 0 to 2
    // with 1 deleted, rows for 0 and 2 appear.
    if (const auto& persons = book.Persons())
        for (std::uint32_t p = 0; p < persons->count(); ++p)
            if (!persons->deleted(p)) AddMemberRow(all, *frame_, p);
    for (std::uint32_t person : pending_) AddMemberRow(chosen, *frame_, person);
    for (QListWidget* list : {all, chosen}) {
        connect(list, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
        connect(list->model(), &QAbstractItemModel::rowsRemoved, this, [this] { UpdateButtons(); });
    }
    UpdateButtons();
    return TRUE;
}

void SelectMembersDialog::UpdateButtons()
{
    Enable(this, kIdAppendMembers, SelectedCount(ui::FindControlAs<QListWidget>(this, kIdAllPersons)) > 0);
    Enable(this, kIdRemoveMembers, SelectedCount(ui::FindControlAs<QListWidget>(this, kIdChosenMembers)) > 0);
}

bool SelectMembersDialog::OnCommand(int id)
{
    auto* all = ui::FindControlAs<QListWidget>(this, kIdAllPersons);
    auto* chosen = ui::FindControlAs<QListWidget>(this, kIdChosenMembers);
    switch (id) {
        case kIdAppendMembers: {
            std::vector<std::uint32_t> rows = MemberPositions(chosen);
            // Relies on AppendMembers adding at the end and leaving the earlier entries in place:
            // with 3 rows before and 5 after, items are made for entries 3 and 4.
            const std::size_t before = rows.size();
            AppendMembers(rows, MemberPositions(all, true));
            for (std::size_t i = before; i < rows.size(); ++i) AddMemberRow(chosen, *frame_, rows[i]);
            UpdateButtons();
            return true;
        }
        case kIdRemoveMembers:
            RemoveSelectedRows(chosen);
            UpdateButtons();
            return true;
        case ui::IDOK:
            pending_ = MemberPositions(chosen);
            EndDialog(ui::IDOK);
            return true;
        default: return OmbrelDialog::OnCommand(id);
    }
}

}  // namespace quorvel::addressbook
