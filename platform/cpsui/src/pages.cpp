/*
 * Builds the property sheet, its tree page and its standard page, and the editor widgets for a
 * single option item. Widgets hold no settings of their own: a user's action goes through
 * OptionSet, and the resulting Reread comes back to the listening pages, which refresh their nodes
 * or groups and call Fill on the editors concerned. Build creates widgets and Fill loads them from
 * the records, with m_filling set so that loading is not taken for a user's change. OK and Apply
 * first ask the active page, then the option sets, then the built pages.
 */
#include "pages.h"

#include "icons.h"
#include "texts.h"

#include "quorvel/ui/services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace quorvel::cpsui {

using ui::SetControlId;

namespace {

constexpr int kSmallIcon = 16;
constexpr int kLargeIcon = 32;

// The order of a list's rows: by choice, or by text for a sorted list.
std::vector<int> RowOrder(const OptionSet& set, int i)
{
    std::vector<int> order(std::size_t(set.ChoiceCount(i)));
    // Entries are choice indexes in row order. Choices "B", "A", "C" sorted by text give 1, 0, 2,
    // and each row stores its index so that Sel keeps meaning the choice and not the row.
    for (std::size_t c = 0; c < order.size(); ++c) order[c] = int(c);
    const OPTTYPE* t = set.Item(i).pOptType;
    // The sort is stable, so choices with equal texts stay in the caller's order.
    if (t && (t->Style & OTS_LBCB_SORT))
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return QString::localeAwareCompare(set.ChoiceText(i, a), set.ChoiceText(i, b)) < 0;
        });
    return order;
}

QIcon ChoiceIcon(const OptionSet& set, int i, int c, int size)
{
    return QIcon(IconPixmap(set.ChoiceIcon(i, c), &set.Record(), size, set.ChoiceWarned(i, c)));
}

void Help(const OptionSet& set, int item)
{
    // Without an item, as for the tree's root, the help file opens with context 0.
    const DWORD index = item >= 0 ? set.Item(item).HelpIndex : 0;
    ui::WinHelp(Wide(set.Record().pHelpFile, MAX_PATH), HELP_CONTEXT, index);
}

// The block a push button's editor changes, to tell whether OK changed it.
QByteArray PushBlock(const OPTPARAM& p)
{
    if (p.Style == PUSHBUTTON_TYPE_HTCLRADJ)
        return QByteArray(static_cast<const char*>(p.pData), sizeof(COLORADJUSTMENT));
    // For halftone setup the adjusted information is the part compared; the default information is
    // left out.
    const auto* ht = static_cast<const DEVHTADJDATA*>(p.pData);
    return QByteArray(reinterpret_cast<const char*>(ht->pAdjHTInfo), sizeof(DEVHTINFO));
}

// An editor's widgets go once the signal that brought us here is done; until
// then they are hidden and answer to no control id.
void Retire(QWidget* w)
{
    // A first build has nothing to replace and passes null.
    if (!w) return;
    w->hide();
    for (QWidget* child : w->findChildren<QWidget*>()) child->setObjectName(QString());
    w->deleteLater();
}

}  // namespace

// ---- the sheet ------------------------------------------------------------

CommonSheet::CommonSheet(SheetApply* run, const QString& caption, QWidget* parent, int startPage, bool applyButton)
    : CPropertySheet(caption, parent, startPage), m_run(run)
{
    setObjectName(QString::fromLatin1(kSheetName));
    if (applyButton) SetApplyButton(true);
    // OK and Apply run the option sets' apply callbacks between the page rules.
    auto* ok = ui::FindControlAs<QPushButton>(this, ui::IDOK);
    // The handlers connected by the base class are removed first; otherwise one click would run
    // both its own closing steps and ours.
    QObject::disconnect(ok, &QPushButton::clicked, this, nullptr);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OK(); });
    if (auto* apply = ui::FindControlAs<QPushButton>(this, ui::ID_APPLY_NOW)) {
        QObject::disconnect(apply, &QPushButton::clicked, this, nullptr);
        QObject::connect(apply, &QPushButton::clicked, this, [this, apply] {
            ui::CPropertyPage* cur = GetActivePage();
            // A page that refuses to be left stops Apply before any callback has run, and the
            // button stays enabled for another try.
            if (cur && !cur->OnKillActive()) return;
            if (!ApplyAll()) return;
            // Reached only when all sets and pages accepted, so the run does not note a
            // half-finished apply.
            m_run->NoteApplied();
            apply->setEnabled(false);
        });
    }
    m_help = new QPushButton(OwnString(kStrHelp), this);
    SetControlId(m_help, ui::IDHELP);
    // This relies on the base sheet's layout having its button row as item 1. If that item is not
    // a horizontal box layout, the button is still the sheet's child but is placed in no row.
    if (auto* row = qobject_cast<QHBoxLayout*>(ok->parentWidget()->layout()->itemAt(1)->layout()))
        row->addWidget(m_help);
    QObject::connect(m_help, &QPushButton::clicked, this, [this] {
        if (ui::CPropertyPage* page = GetActivePage()) page->OnHelp();
    });
    if (auto* tabs = findChild<QTabWidget*>())
        QObject::connect(tabs, &QTabWidget::currentChanged, this, [this] { ShowHelpButton(); });
}

CommonSheet::~CommonSheet()
{
    // The pages leave the tabs as the sheet goes: no page is told it is being left then.
    if (auto* tabs = findChild<QTabWidget*>()) tabs->blockSignals(true);
}

void CommonSheet::SetPageHelp(int page, bool help)
{
    // The list grows to fit the page, and pages skipped on the way count as having no help.
    // Setting page 2 on an empty list makes three entries, the first two false.
    if (page >= int(m_pageHelp.size())) m_pageHelp.resize(std::size_t(page) + 1, false);
    m_pageHelp[std::size_t(page)] = help;
    ShowHelpButton();
}

void CommonSheet::ShowHelpButton()
{
    // Before a page is active the index may be negative, and page 0 then decides.
    const int active = GetActiveIndex() >= 0 ? GetActiveIndex() : 0;
    m_help->setEnabled(active < int(m_pageHelp.size()) && m_pageHelp[std::size_t(active)]);
}

bool CommonSheet::ApplyAll()
{
    // A value of 0 or more is the page to stay on because a set refused; a negative one means that
    // all went through. The sets come first, so a refusal there leaves the pages' OnApply
    // uncalled.
    const int stay = m_run->ApplySets();
    if (stay >= 0) {
        SetActivePage(stay);
        return false;
    }
    for (int p = 0; p < GetPageCount(); ++p)
        if (GetPage(p)->IsBuilt() && !GetPage(p)->OnApply()) return false;
    return true;
}

void CommonSheet::OK()
{
    ui::CPropertyPage* cur = GetActivePage();
    if (cur && !cur->OnKillActive()) return;  // the page keeps its tab
    // A refusal by a set or a page leaves the sheet open with its controls as they are.
    if (ApplyAll()) EndDialog(ui::IDOK);
}

LRESULT CommonSheet::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != PSM_CHANGED) return CPropertySheet::OnMessage(msg, wParam, lParam);
    for (int p = 0; p < GetPageCount(); ++p) {
        if (GetPage(p)->GetSafeHwnd() != wParam) continue;
        // Each page is recorded once, however often it reports a change.
        if (std::find(m_changed.begin(), m_changed.end(), p) == m_changed.end()) m_changed.push_back(p);
    }
    // The button exists only on sheets made with one, hence the test. It is enabled for any
    // PSM_CHANGED, even if no page matched wParam.
    if (auto* apply = ui::FindControlAs<QPushButton>(this, ui::ID_APPLY_NOW)) apply->setEnabled(true);
    return 0;
}

// ---- one item's editor --------------------------------------------------------

ItemEditor::ItemEditor(OptionSet* set, int item, QWidget* parent, QVBoxLayout* into, bool combo, int base, int extBoxId,
                       int extPushId)
    : QObject(parent), m_set(set), m_item(item), m_useCombo(combo), m_base(base), m_extBoxId(extBoxId),
      m_extPushId(extPushId), m_into(into)
{
    // Build leaves most texts, states and selections empty, so Fill has to follow it, here and
    // after every rebuild.
    Build();
    Fill();
}

void ItemEditor::Build()
{
    // This also runs for a rebuild. The pointers are cleared before the old host is retired, so
    // nothing in Fill can reach widgets that are waiting to be deleted.
    m_radios.clear();
    m_spin = nullptr;
    m_list = nullptr;
    m_combo = nullptr;
    m_push = nullptr;
    m_extBox = nullptr;
    m_extPush = nullptr;
    Retire(m_host);
    m_host = new QWidget(m_into->parentWidget());
    m_into->addWidget(m_host);
    auto* lay = new QVBoxLayout(m_host);
    lay->setContentsMargins(0, 0, 0, 0);

    const OPTTYPE* t = m_set->Item(m_item).pOptType;
    // The count the widgets are made for is kept, and Fill compares it with the record to see
    // whether they still fit.
    m_choices = m_set->ChoiceCount(m_item);
    // An item without a type takes the value 0xFF, which leads to the default branch and no main
    // editor.
    switch (t ? t->Type : 0xFF) {
        case OPTTYPE_2STATES:
        case OPTTYPE_3STATES: BuildRadios(lay); break;
        case OPTTYPE_UPDOWN: BuildSpin(lay); break;
        case OPTTYPE_LISTBOX:
            if (m_useCombo)
                BuildCombo(lay);
            else
                BuildList(lay);
            break;
        case OPTTYPE_PUSHBUTTON: BuildPush(lay); break;
        default: break;
    }
    BuildExtension(lay);
    m_host->show();
}

void ItemEditor::Choose(int c)
{
    // A choice that is hidden, disabled or out of range is not passed on. Fill then sets the
    // widget back to the selection in the record, undoing what the click already showed.
    if (m_set->Selectable(m_item, c))
        Change(m_set->Select(m_item, c));
    else
        Fill();
}

void ItemEditor::BuildRadios(QVBoxLayout* lay)
{
    for (int c = 0; c < m_choices; ++c) {
        auto* radio = new QRadioButton(m_host);
        // The ids follow the base: with a base of 100 the first choice is 101 and the third 103.
        SetControlId(radio, m_base + 1 + c);
        radio->setIconSize(QSize(kLargeIcon, kLargeIcon));
        lay->addWidget(radio);
        m_radios.push_back(radio);
        QObject::connect(radio, &QRadioButton::clicked, this, [this, c] {
            if (!m_filling) Choose(c);
        });
    }
}

void ItemEditor::BuildSpin(QVBoxLayout* lay)
{
    m_spin = new QSpinBox(m_host);
    SetControlId(m_spin, m_base);
    // Without keyboard tracking, typing 125 reports one value when the entry is finished. With it,
    // 1 and 12 would also reach the caller's callback as selections.
    m_spin->setKeyboardTracking(false);
    lay->addWidget(m_spin);
    QObject::connect(m_spin, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_filling) return;
        if (m_set->Selectable(m_item, v)) Change(m_set->Select(m_item, v));
    });
}

void ItemEditor::BuildCombo(QVBoxLayout* lay)
{
    m_combo = new QComboBox(m_host);
    SetControlId(m_combo, m_base);
    m_combo->setIconSize(QSize(kSmallIcon, kSmallIcon));
    // Rows start with no text and carry only the choice index; Fill adds texts and icons and can
    // do so again without changing the order.
    for (int c : RowOrder(*m_set, m_item)) m_combo->addItem(QString(), c);
    lay->addWidget(m_combo);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so loading
    // the box does not fire it.
    QObject::connect(m_combo, &QComboBox::activated, this, [this](int row) {
        if (m_filling || row < 0) return;
        Choose(m_combo->itemData(row).toInt());
    });
}

void ItemEditor::BuildList(QVBoxLayout* lay)
{
    m_list = new QListWidget(m_host);
    SetControlId(m_list, m_base);
    m_list->setIconSize(QSize(kSmallIcon, kSmallIcon));
    for (int c : RowOrder(*m_set, m_item)) {
        auto* row = new QListWidgetItem(m_list);
        row->setData(Qt::UserRole, c);
    }
    lay->addWidget(m_list);
    // Unlike the combo box's signal, this one also fires when code moves the current row, so the
    // m_filling test below is essential. A negative row means that nothing is current.
    QObject::connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_filling || row < 0) return;
        Choose(m_list->item(row)->data(Qt::UserRole).toInt());
    });
}

void ItemEditor::BuildPush(QVBoxLayout* lay)
{
    m_push = new QPushButton(OwnString(kStrPushButton), m_host);
    SetControlId(m_push, m_base);
    m_push->setIcon(QIcon(IconPixmap(m_set->ChoiceIcon(m_item, 0), &m_set->Record(), kSmallIcon)));
    lay->addWidget(m_push, 0, Qt::AlignLeft);
    QObject::connect(m_push, &QPushButton::clicked, this, [this] { Push(); });
}

void ItemEditor::BuildExtension(QVBoxLayout* lay)
{
    // An item has a check box or a push button, never both, because the two tests read the same
    // flag in opposite ways.
    const int i = m_item;
    if (m_set->HasExtBox(i)) {
        m_extBox = new QCheckBox(m_host);
        SetControlId(m_extBox, m_extBoxId);
        const DWORD icon = m_set->Item(i).pExtChkBox->IconID;
        if (icon) m_extBox->setIcon(QIcon(IconPixmap(icon, &m_set->Record(), kSmallIcon)));
        lay->addWidget(m_extBox);
        QObject::connect(m_extBox, &QCheckBox::clicked, this, [this](bool on) {
            if (m_filling) return;
            // The test is made again at the click, as the caller may have changed the flags since
            // the last Fill. The box has toggled by then, so a refusal needs Fill to put the tick
            // back.
            if (m_set->ExtChangeable(m_item))
                Change(m_set->SetExtChecked(m_item, on));
            else
                Fill();
        });
    } else if (m_set->HasExtPush(i)) {
        m_extPush = new QPushButton(m_host);
        SetControlId(m_extPush, m_extPushId);
        const DWORD icon = m_set->Item(i).pExtPush->IconID;
        if (icon) m_extPush->setIcon(QIcon(IconPixmap(icon, &m_set->Record(), kSmallIcon)));
        lay->addWidget(m_extPush, 0, Qt::AlignLeft);
        QObject::connect(m_extPush, &QPushButton::clicked, this, [this] {
            if (m_set->ExtChangeable(m_item)) Change(m_set->ExtPush(m_item));
        });
    }
}

void ItemEditor::Fill()
{
    const int i = m_item;
    if (m_set->ChoiceCount(i) != m_choices) {
        // The caller gave the item other choices: new widgets, once the signal that got here is done.
        if (!m_rebuilding) {
            // Several calls may arrive before the timer runs, and the flag makes them share one
            // rebuild. The timer is bound to this editor, so nothing runs if the editor goes
            // first.
            m_rebuilding = true;
            QTimer::singleShot(0, this, [this] {
                m_rebuilding = false;
                Build();
                Fill();
            });
        }
        return;
    }
    // From here to the end, signals raised by setValue or setCurrentRow are ignored. Without that,
    // loading the widgets would write back into the records and call the caller again.
    m_filling = true;
    const bool can = m_set->Changeable(i);
    const LONG_PTR sel = m_set->Item(i).Sel;
    for (int c = 0; c < int(m_radios.size()); ++c) {
        QAbstractButton* r = m_radios[std::size_t(c)];
        r->setText(m_set->ChoiceText(i, c));
        r->setIcon(ChoiceIcon(*m_set, i, c, kLargeIcon));
        r->setVisible(!m_set->ChoiceHidden(i, c));
        r->setEnabled(can && !m_set->ChoiceDisabled(i, c));
    }
    // No radio checked when the selection names none of them.
    for (QAbstractButton* r : m_radios) r->setAutoExclusive(false);
    // Qt does not let the checked button of an exclusive group be unchecked by itself, so
    // exclusion is off during this loop. With a Sel of -1 every radio ends up unchecked.
    for (int c = 0; c < int(m_radios.size()); ++c) m_radios[std::size_t(c)]->setChecked(c == sel);
    for (QAbstractButton* r : m_radios) r->setAutoExclusive(true);
    if (m_spin) {
        // The range must come before the value. Going from 1 to 10 up to 1 to 100 with a Sel of
        // 50, setting the value first would clamp it to 10.
        m_spin->setRange(int(m_set->Low(i)), int(m_set->High(i)));
        const QString suffix = m_set->Suffix(i);
        m_spin->setSuffix(suffix.isEmpty() ? QString() : QStringLiteral(" ") + suffix);
        m_spin->setValue(int(sel));
        m_spin->setEnabled(can);
    }
    if (m_list) {
        // It stays -1 when no row holds the selection, and the list then shows no current row.
        int current = -1;
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem* it = m_list->item(row);
            const int c = it->data(Qt::UserRole).toInt();
            it->setText(m_set->ChoiceText(i, c));
            it->setIcon(ChoiceIcon(*m_set, i, c, kSmallIcon));
            it->setHidden(m_set->ChoiceHidden(i, c));
            it->setFlags(m_set->ChoiceDisabled(i, c) ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (c == sel) current = row;
        }
        m_list->setCurrentRow(current);
        m_list->setEnabled(can);
    }
    if (m_combo) {
        // A combo box has no calls of its own to hide or disable a row, so this goes through its
        // view and model. If either cast gives null, that step is skipped.
        auto* model = qobject_cast<QStandardItemModel*>(m_combo->model());
        auto* view = qobject_cast<QListView*>(m_combo->view());
        int current = -1;
        for (int row = 0; row < m_combo->count(); ++row) {
            const int c = m_combo->itemData(row).toInt();
            m_combo->setItemText(row, m_set->ChoiceText(i, c));
            m_combo->setItemIcon(row, ChoiceIcon(*m_set, i, c, kSmallIcon));
            if (view) view->setRowHidden(row, m_set->ChoiceHidden(i, c));
            if (model && model->item(row)) model->item(row)->setEnabled(!m_set->ChoiceDisabled(i, c));
            if (c == sel) current = row;
        }
        m_combo->setCurrentIndex(current);
        m_combo->setEnabled(can);
    }
    if (m_push) m_push->setEnabled(can);
    if (m_extBox) {
        m_extBox->setText(m_set->ExtTitle(i));
        m_extBox->setChecked(m_set->ExtChecked(i));
        m_extBox->setVisible(m_set->ExtVisible(i));
        m_extBox->setEnabled(m_set->ExtChangeable(i));
    }
    if (m_extPush) {
        m_extPush->setText(m_set->ExtTitle(i));
        m_extPush->setVisible(m_set->ExtVisible(i));
        m_extPush->setEnabled(m_set->ExtChangeable(i));
    }
    m_filling = false;
}

void PressPush(OptionSet* set, int item, QWidget* owner)
{
    const OPTPARAM& p = set->Item(item).pOptType->pOptParam[0];
    // The copy is taken before the dialog opens. An OK that left the bytes the same counts as no
    // change, so no callback runs and no page re-reads.
    const QByteArray before = PushBlock(p);
    if (EditPushBlock(owner, p, set->Name(item)) == ui::IDOK && PushBlock(p) != before) set->Notify(set->Edited(item));
}

void ItemEditor::Push() { PressPush(m_set, m_item, m_host->window()); }

// ---- the tree page ------------------------------------------------------------

TreePage::TreePage(OptionSet* set, const QString& title)
    : CPropertyPage(QStringLiteral("TreeViewPage"), title), m_set(set)
{}

void TreePage::BuildControls()
{
    auto* lay = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    SetControlId(m_tree, kIdTree);
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(kSmallIcon, kSmallIcon));
    m_tree->setColumnCount(1);
    lay->addWidget(m_tree, 3);

    const COMPROPSHEETUI& rec = m_set->Record();
    auto* root = new QTreeWidgetItem(m_tree);
    QString rootText = Plain(m_set->Text(rec.OptItemName));
    // The root is named after the option items, or after the caller when that text is empty.
    if (rootText.isEmpty()) rootText = Plain(m_set->Text(rec.CallerName));
    root->setText(0, OwnString(kStrSettings).replace(QStringLiteral("%s"), rootText));
    root->setIcon(0, QIcon(IconPixmap(rec.IconID, &rec, kSmallIcon)));
    // The root stores -1 where the others store their item index, and CurrentItem returns it to
    // mean the set itself.
    root->setData(0, Qt::UserRole, -1);
    m_nodes.resize(std::size_t(m_set->Count()));
    for (int i = 0; i < m_set->Count(); ++i) {
        // A parent's index is lower than its child's, so its node has already been made by the
        // time it is looked up.
        QTreeWidgetItem* parent = m_set->Parent(i) < 0 ? root : m_nodes[std::size_t(m_set->Parent(i))];
        auto* node = new QTreeWidgetItem(parent);
        node->setData(0, Qt::UserRole, i);
        m_nodes[std::size_t(i)] = node;
        UpdateNode(i);
    }
    m_tree->expandAll();
    // Collapsing follows expandAll, which would otherwise open these nodes again.
    for (int i = 0; i < m_set->Count(); ++i)
        if (m_set->Item(i).Flags & OPTIF_COLLAPSE) m_nodes[std::size_t(i)]->setExpanded(false);

    m_group = new QGroupBox(this);
    SetControlId(m_group, kIdEditorGroup);
    auto* groupLay = new QVBoxLayout(m_group);
    m_editorHost = new QWidget(m_group);
    auto* hostLay = new QVBoxLayout(m_editorHost);
    hostLay->setContentsMargins(0, 0, 0, 0);
    groupLay->addWidget(m_editorHost);
    lay->addWidget(m_group, 2);

    auto* buttons = new QHBoxLayout;
    if (m_set->HasAbout()) {
        auto* about = new QPushButton(OwnString(kStrAbout), this);
        SetControlId(about, kIdAbout);
        buttons->addWidget(about);
        QObject::connect(about, &QPushButton::clicked, this, [this] { m_set->Notify(m_set->About()); });
    }
    buttons->addStretch();
    m_revert = new QPushButton(OwnString(kStrRevert), this);
    SetControlId(m_revert, kIdRevert);
    m_revert->setEnabled(m_set->Permitted());
    buttons->addWidget(m_revert);
    QObject::connect(m_revert, &QPushButton::clicked, this, [this] {
        // The permission is read again at the click, since the flag lies in the caller's record
        // and may have changed after the button was set up.
        if (m_set->Permitted()) m_set->Notify(m_set->Revert());
    });
    lay->addLayout(buttons);

    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { ShowEditor(); });
    m_tree->setCurrentItem(root);
    ShowEditor();
    // Listening starts last, when the nodes and the editor that Reread touches are in place.
    m_set->Listen([this](const cpsui::Reread& r) { Reread(r); });
}

void TreePage::UpdateNode(int i)
{
    QTreeWidgetItem* node = m_nodes[std::size_t(i)];
    node->setText(0, m_set->TreeText(i));
    node->setIcon(0, QIcon(IconPixmap(m_set->ItemIcon(i), &m_set->Record(), kSmallIcon, m_set->SelectionWarned(i))));
    // The item's own flag is enough here, because the tree hides everything below a hidden node.
    // StandardPage has no such nesting and asks Hidden instead.
    node->setHidden(m_set->Item(i).Flags & OPTIF_HIDE);
    const QPalette::ColorGroup group = m_set->Disabled(i) ? QPalette::Disabled : QPalette::Active;
    node->setForeground(0, m_tree->palette().brush(group, QPalette::Text));
}

int TreePage::CurrentItem() const
{
    // Before the controls are built there is no tree, and -1 is the answer then too.
    QTreeWidgetItem* node = m_tree ? m_tree->currentItem() : nullptr;
    return node ? node->data(0, Qt::UserRole).toInt() : -1;
}

void TreePage::SelectItem(int item)
{
    // Calls before the tree is built, or with an index outside the items, do nothing. Otherwise
    // the change of current node brings up the editor through ShowEditor.
    if (m_tree && item >= 0 && item < int(m_nodes.size())) m_tree->setCurrentItem(m_nodes[std::size_t(item)]);
}

void TreePage::ShowEditor()
{
    Retire(m_editorPanel);
    // The old editor belongs to the retired panel and lives until that is deleted. Clearing the
    // pointer now keeps Reread from filling it in the meantime.
    m_editor = nullptr;
    auto* panel = new QWidget(m_editorHost);
    m_editorPanel = panel;
    auto* lay = new QVBoxLayout(panel);
    lay->setContentsMargins(0, 0, 0, 0);
    m_editorHost->layout()->addWidget(panel);
    const int i = CurrentItem();
    // The root and headers have nothing to edit, so they get an empty panel, with the header's
    // name as the title and none for the root.
    if (i < 0 || m_set->IsHeader(i)) {
        m_group->setTitle(i < 0 ? QString() : m_set->Name(i));
    } else {
        m_group->setTitle(OwnString(kStrChangeSetting).replace(QStringLiteral("%s"), m_set->Name(i)));
        // The false asks for a list box, as there is room under the tree; the standard page passes
        // true for a combo box.
        m_editor = new ItemEditor(m_set, i, panel, lay, false, kIdTreeEditor, kIdExtBox, kIdExtPush);
    }
    lay->addStretch();
    panel->show();
}

void TreePage::Reread(const cpsui::Reread& r)
{
    if (!m_tree) return;
    if (r.all) {
        for (int i = 0; i < m_set->Count(); ++i) UpdateNode(i);
    } else {
        for (int i : r.items)
            if (i >= 0 && i < m_set->Count()) UpdateNode(i);
    }
    // The editor is refilled only if its own item is concerned, which leaves the user's place in
    // it alone when other items change.
    if (m_editor && (r.all || std::count(r.items.begin(), r.items.end(), m_editor->Item()))) m_editor->Fill();
}

BOOL TreePage::OnSetActive()
{
    // The records are the caller's memory and can change while another page is in front, so coming
    // back reads every node and the editor again.
    cpsui::Reread all;
    all.all = true;
    Reread(all);
    return TRUE;
}

void TreePage::OnHelp() { Help(*m_set, CurrentItem()); }

// ---- the standard page ---------------------------------------------------------

StandardPage::StandardPage(OptionSet* set, const QString& title)
    : CPropertyPage(QStringLiteral("StandardPage"), title), m_set(set)
{}

void StandardPage::BuildControls()
{
    auto* grid = new QGridLayout(this);
    // Paper on the left, the page's shape and count on the right.
    const int columns[2][5] = {{DMPUB_FORMNAME, DMPUB_DEFSOURCE, DMPUB_PRINTQUALITY, DMPUB_COLOR, DMPUB_TTOPTION},
                               {DMPUB_ORIENTATION, DMPUB_DUPLEX, DMPUB_COPIES_COLLATE, DMPUB_SCALE, 0}};
    for (int col = 0; col < 2; ++col) {
        auto* column = new QVBoxLayout;
        for (int pub : columns[col]) {
            if (!pub) continue;
            int item = -1;
            // The first item with this id that is not a header is taken, and later ones with the
            // same id get no group here. An id without an item leaves no gap.
            for (int i = 0; i < m_set->Count() && item < 0; ++i)
                if (m_set->Item(i).DMPubID == pub && !m_set->IsHeader(i)) item = i;
            if (item < 0) continue;
            auto* box = new QGroupBox(this);
            auto* row = new QHBoxLayout(box);
            auto* icon = new QLabel(box);
            icon->setFixedSize(kLargeIcon, kLargeIcon);
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* holder = new QWidget(box);
            auto* editorLay = new QVBoxLayout(holder);
            editorLay->setContentsMargins(0, 0, 0, 0);
            row->addWidget(holder, 1);
            // Each id gets a block of ten control ids. For a pub of 3 the block starts 30 above
            // kIdStandardFirst, with the radio buttons from 31 on.
            const int base = kIdStandardFirst + 10 * pub;
            auto* editor = new ItemEditor(m_set, item, holder, editorLay, true, base, base + kIdStandardExtBox,
                                          base + kIdStandardExtPush);
            // The group must be stored before Refresh is called, since Refresh looks it up with
            // at(), which throws for an unknown id.
            m_groups[pub] = Group{item, box, icon, editor};
            column->addWidget(box);
            Refresh(pub);
        }
        column->addStretch();
        grid->addLayout(column, 0, col);
    }
    m_set->Listen([this](const cpsui::Reread& r) { Reread(r); });
}

void StandardPage::Refresh(int pub)
{
    Group& g = m_groups.at(pub);
    g.box->setTitle(m_set->Name(g.item));
    // A group box stands alone on this page, so a hidden parent item has to be looked for
    // explicitly.
    g.box->setVisible(!m_set->Hidden(g.item));
    g.icon->setPixmap(
        IconPixmap(m_set->ItemIcon(g.item), &m_set->Record(), kLargeIcon, m_set->SelectionWarned(g.item)));
}

void StandardPage::Reread(const cpsui::Reread& r)
{
    for (auto& [pub, g] : m_groups) {
        // Groups whose item is not named are skipped, unless everything is to be re-read.
        if (!r.all && !std::count(r.items.begin(), r.items.end(), g.item)) continue;
        Refresh(pub);
        g.editor->Fill();
    }
}

void StandardPage::OnHelp()
{
    QWidget* focus = focusWidget();
    for (const auto& [pub, g] : m_groups)
        if (focus && g.box->isAncestorOf(focus)) return Help(*m_set, g.item);
    // With the focus elsewhere, the first group in m_groups answers, or the set itself when the
    // page has no groups.
    Help(*m_set, m_groups.empty() ? -1 : m_groups.begin()->second.item);
}

}  // namespace quorvel::cpsui
