// The sheet and this library's two pages: the tree page (every item of an
// option set by level, the current item's editor) and the standard page
// (the items with public ids 1-9). Pages show what the option set holds and
// hand the user's changes to it; the re-reads it answers come back to both.
#pragma once

#include "optionset.h"

#include "quorvel/ui/dialog.h"

#include <QPointer>

#include <map>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace quorvel::cpsui {

// What the sheet asks of the call that shows it when Apply or OK is pressed.
class SheetApply {
public:
    // Every option set's apply callback in order; the page to stay on when one refused, else -1.
    virtual int ApplySets() = 0;
    // An Apply went through: Cancel keeps what it applied.
    virtual void NoteApplied() = 0;

protected:
    ~SheetApply() = default;
};

// Control ids of the library's windows.
enum : int {
    kIdTree = 1100,
    kIdEditorGroup = 1101,
    kIdTreeEditor = 1110,  // the spin box, list or push button; + 1 + choice: the radios
    kIdExtBox = 1130,
    kIdExtPush = 1131,
    kIdAbout = 1140,
    kIdRevert = 1141,
    kIdStandardFirst = 1200,  // + 10 x public id: the editor; + 1 + choice: its radios
    kIdStandardExtBox = 8,    // + the item's base
    kIdStandardExtPush = 9,
};

inline constexpr char kSheetName[] = "CommonPropertySheetUI";
enum : UINT { HELP_CONTEXT = 1 };

class CommonSheet : public ui::CPropertySheet {
public:
    CommonSheet(SheetApply* run, const QString& caption, QWidget* parent, int startPage, bool applyButton);
    ~CommonSheet() override;

    void SetPageHelp(int page, bool help);
    // Pages that told the sheet they changed (PSM_CHANGED).
    const std::vector<int>& ChangedPages() const { return m_changed; }
    // What OK does: leave the current page, each set's apply callback, each built page's apply, the end.
    void OK();

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool ApplyAll();
    void ShowHelpButton();
    SheetApply* m_run;
    QPushButton* m_help = nullptr;
    std::vector<bool> m_pageHelp;
    std::vector<int> m_changed;
};

// Editor widgets for one item, shared by both pages: radio buttons, a spin
// box, a list (or combo box), the push button, the extended box or push.
class ItemEditor : public QObject {
public:
    // Builds the editor of item i into the layout; the main control is `base`, radios base+1+c.
    ItemEditor(OptionSet* set, int item, QWidget* parent, QVBoxLayout* into, bool combo, int base, int extBoxId,
               int extPushId);
    int Item() const { return m_item; }
    // Shows what the item holds; a changed number of choices builds the widgets again once the
    // signal that asked is done.
    void Fill();

private:
    void Build();
    // The controls of each kind of item, and the extended box or push below them.
    void BuildRadios(QVBoxLayout* lay);
    void BuildSpin(QVBoxLayout* lay);
    void BuildCombo(QVBoxLayout* lay);
    void BuildList(QVBoxLayout* lay);
    void BuildPush(QVBoxLayout* lay);
    void BuildExtension(QVBoxLayout* lay);
    // Selects choice c when it may be, else shows again what the item holds.
    void Choose(int c);
    void Change(const Reread& r) const { m_set->Notify(r); }
    void Push();

    OptionSet* m_set;
    int m_item;
    bool m_useCombo;
    int m_base, m_extBoxId, m_extPushId;
    int m_choices = 0;
    QVBoxLayout* m_into;
    QPointer<QWidget> m_host;
    std::vector<QAbstractButton*> m_radios;
    QSpinBox* m_spin = nullptr;
    QListWidget* m_list = nullptr;
    QComboBox* m_combo = nullptr;
    QPushButton* m_push = nullptr;
    QCheckBox* m_extBox = nullptr;
    QPushButton* m_extPush = nullptr;
    bool m_filling = false;
    bool m_rebuilding = false;
};

class TreePage : public ui::CPropertyPage {
public:
    TreePage(OptionSet* set, const QString& title);
    OptionSet* Set() const { return m_set; }
    void SelectItem(int item);
    int CurrentItem() const;

    BOOL OnSetActive() override;
    void OnHelp() override;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override { return TRUE; }

private:
    void Reread(const cpsui::Reread& r);
    void UpdateNode(int i);
    void ShowEditor();

    OptionSet* m_set;
    QTreeWidget* m_tree = nullptr;
    std::vector<QTreeWidgetItem*> m_nodes;
    QGroupBox* m_group = nullptr;
    QWidget* m_editorHost = nullptr;
    QPointer<QWidget> m_editorPanel;
    ItemEditor* m_editor = nullptr;
    QPushButton* m_revert = nullptr;
};

class StandardPage : public ui::CPropertyPage {
public:
    StandardPage(OptionSet* set, const QString& title);
    void OnHelp() override;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override { return TRUE; }

private:
    void Reread(const cpsui::Reread& r);
    void Refresh(int pub);

    struct Group {
        int item;
        QGroupBox* box;
        QLabel* icon;
        ItemEditor* editor;
    };
    OptionSet* m_set;
    std::map<int, Group> m_groups;  // by public id
};

// The push-button editors: IDOK when the block was written.
int EditPushBlock(QWidget* owner, const OPTPARAM& param, const QString& title);
// An item's push button pressed: its editor, then the callback when OK changed the block.
void PressPush(OptionSet* set, int item, QWidget* owner);

}  // namespace quorvel::cpsui
