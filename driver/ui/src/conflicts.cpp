// The "Conflicts" dialog (100): which item and choice meet which feature and
// option of the description, with Resolve, Cancel and Ignore. At apply it
// comes in its closing form: no Resolve, and no Ignore for a conflict with
// another document selection, which therefore cannot be applied.
#include "conflicts.h"

#include "entry.h"
#include "sheet_items.h"
#include "sheet_context.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/ui/dlgtemplate.h>

#include <QLabel>
#include <QPushButton>

namespace quorvel::driver::ui {

using namespace description;
using namespace quorvel::ui;

namespace {

// Shows one conflict in a modal dialog and returns the id of the button that ended it.
// RunConflictsDialog builds the dialog over the sheet's window; OnInitTemplate fills the texts
// from the item and from the conflict code held in its selected choice's Value, so the marks must
// be set first. In the closing form it also takes away the buttons that do not apply. The dialog
// itself changes neither the item nor the devmode: acting on the answer is left to the caller.
enum : int {
    kDialogId = 100,
    kItemName = 102,
    kChoiceText = 103,
    kFeatureText = 104,
    kOptionText = 105,
    kCancelLine = 106,
    kIgnoreLine = 107,
    kResolveLine = 109,
};
enum : UINT { kClosingCancelText = 1032, kClosingIgnoreText = 1033 };
constexpr DWORD kDocumentConflict = 2;  // byte 2 of a conflict code: another document selection
constexpr int kNameChars = 64;

// The button ids double as the dialog's results, so they must stay the values that ShowConflicts
// compares. The four name lines start blank and are filled when the dialog opens.
DlgTemplate ConflictsTemplate()
{
    DlgTemplate t;
    t.name = std::to_string(kDialogId);
    t.caption = "Conflicts";
    t.cx = 262;
    t.cy = 124;
    t.items = {
        LText(-1, "Your current selections have caused the following items to conflict with each other.",
              {7, 7, 248, 17}),
        LText(kItemName, "", {16, 28, 112, 9}),
        LText(kChoiceText, "", {134, 28, 120, 9}),
        LText(kFeatureText, "", {16, 39, 112, 9}),
        LText(kOptionText, "", {134, 39, 120, 9}),
        LText(kResolveLine, "Click RESOLVE to let system automatically resolve the conflict.", {7, 56, 248, 9}),
        LText(kCancelLine, "Click CANCEL to return to the previous selection.", {7, 67, 248, 9}),
        LText(kIgnoreLine, "Click IGNORE to stay with the conflicting selection and don't show this message anymore.",
              {7, 78, 248, 17}),
        DefPushButton(kConflictResolve, "Resolve", {40, 102, 56, 14}),
        PushButton(IDCANCEL, "Cancel", {103, 102, 56, 14}),
        PushButton(kConflictIgnore, "Ignore", {166, 102, 56, 14}),
    };
    return t;
}

// A text as a static shows it: "&&" is one "&", another "&" marks the next letter.
QString WithoutMnemonics(const std::u16string& text)
{
    QString out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "Paper && &Tray" becomes "Paper & Tray". The second "&" of a pair is skipped so it is
        // not read as a marker, and a single one at the end is dropped.
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += QChar(u'&');
                ++i;
            }
            continue;
        }
        out += QChar(text[i]);
    }
    return out;
}

std::u16string NodeName(const DescView& v, DWORD translation, DWORD keyword)
{
    const char* s = v.Str(translation);
    // An option or feature without a translation shows its keyword; without either, the name is
    // empty.
    if (!s || !*s) s = v.Str(keyword);
    WCHAR wide[kNameChars];
    AnsiToWide(wide, s ? s : "", kNameChars);
    return std::u16string(wide);
}

// Borrows the context and the item, which must outlive the dialog. The item's Sel must be a valid
// choice, since it is used as an index unchecked; ShowConflicts makes sure of that through Marked.
class ConflictsDialog : public CTemplateDialog {
public:
    ConflictsDialog(SheetContext* context, OPTITEM* item, bool closing, QWidget* owner)
        : CTemplateDialog(ConflictsTemplate(), owner), m_context(context), m_item(item), m_closing(closing)
    {}

protected:
    BOOL OnInitTemplate() override
    {
        WCHAR buffer[kNameChars];
        // The same buffer serves both names, so each text has to be put in its label before the
        // next is loaded.
        Put(kItemName, LoadItemText(buffer, m_item->Name, m_context));
        const OPTPARAM& choice = m_item->pOptType->pOptParam[m_item->Sel];
        Put(kChoiceText, LoadItemText(buffer, choice.Text, m_context));
        // Byte 0 is the option, byte 1 the feature and byte 2 the kind of conflict: 0x020305 means
        // option 5 of feature 3, against another document selection.
        const DWORD code = DWORD(choice.Value);
        DWORD feature = 0, option = 0;
        // If the code leads to no feature and option, both lines stay blank and the dialog still
        // opens.
        if (GetFeatureAndOption(m_context->description, WORD((code >> 8) & 0xFF), WORD(code & 0xFF), &feature,
                                &option)) {
            DescView v(m_context->description);
            const FeatureNode f = v.Feature(feature);
            const OptionNode o = v.Option(option);
            Put(kFeatureText, NodeName(v, f.translation, f.keyword).c_str());
            Put(kOptionText, NodeName(v, o.translation, o.keyword).c_str());
        }
        if (m_closing) {
            Show(kConflictResolve, false);
            Put(kResolveLine, u"");
            // With Resolve already hidden, hiding Ignore too leaves Cancel as the only button, so
            // such a conflict cannot be waved through.
            if (((code >> 16) & 0xFF) & kDocumentConflict) {
                Show(kConflictIgnore, false);
                Put(kIgnoreLine, u"");
            } else {
                Put(kIgnoreLine, LoadText(kClosingIgnoreText).c_str());
            }
            Put(kCancelLine, LoadText(kClosingCancelText).c_str());
        }
        return TRUE;
    }

    bool OnCommand(int id) override
    {
        // These three ids end the dialog and become the result of DoModal; anything else is
        // reported as not handled.
        if (id == kConflictResolve || id == IDCANCEL || id == kConflictIgnore) {
            EndDialog(id);
            return true;
        }
        return false;
    }

private:
    void Put(int id, const WCHAR* text)
    {
        // Null text clears the label, and an id without a label is passed over.
        if (auto* label = FindControlAs<QLabel>(this, id)) label->setText(WithoutMnemonics(text ? text : u""));
    }
    void Show(int id, bool on)
    {
        if (QWidget* w = GetDlgItem(id)) w->setVisible(on);
    }

    SheetContext* m_context;
    OPTITEM* m_item;
    bool m_closing;
};

}  // namespace

LONG RunConflictsDialog(SheetContext* context, OPTITEM* item, bool closing)
{
    // Without a sheet window the dialog simply has no owner.
    CWnd* sheet = context->sheetWindow ? CWnd::FromHandle(context->sheetWindow) : nullptr;
    ConflictsDialog dialog(context, item, closing, sheet ? sheet->Widget() : nullptr);
    // A dialog that cannot be created counts as Cancel, so at apply an unanswered conflict stops
    // the sheet instead of slipping through.
    if (!dialog.Create()) return IDCANCEL;
    return dialog.DoModal();
}

}  // namespace quorvel::driver::ui
