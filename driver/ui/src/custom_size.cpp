// The saved custom paper sizes and the User Defined Size dialog.
#include "custom_size.h"

#include "ansi.h"
#include "placement.h"
#include "sheet_context.h"
#include "values.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/spooler/nt/spoolnt.h>
#include <quorvel/ui/controls.h>
#include <quorvel/ui/dlgtemplate.h>

#include <QComboBox>
#include <QLineEdit>
#include <QValidator>

#include <cstring>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// Keeps a printer's list of named paper sizes as text records and runs the dialog that edits it. A
// record is name, unit, width and length with commas between and a semicolon at the end; sizes are
// in tenths of a millimetre whichever unit is shown. The dialog edits a copy of the list but
// writes the chosen unit and size straight into the caller's devmode, from which its fields are
// filled. The list goes back to the printer on OK, if it changed. On any other result
// RunUserDefinedSize puts the unit, width and length back.
enum class Scan { Name, Unit, Width, Length };

// The record separators never reach a name: typed, pasted or set, they go.
class NameCharacters : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override
    {
        // Going backwards keeps the indexes still to be visited right after a removal.
        for (int i = input.size() - 1; i >= 0; --i)
            if (input[i] == ',' || input[i] == ';') {
                input.remove(i, 1);
                // A cursor behind the removed character moves with the text: "A,B" with the cursor
                // at 3 becomes "AB" with it at 2.
                if (pos > i) --pos;
            }
        return Acceptable;
    }
};

}  // namespace

// Walks the text one character at a time: "Card,0,1000,1500;" gives the name Card, unit 0, width
// 1000 and length 1500. A record joins the list at its semicolon, so an unfinished last one is
// dropped.
std::vector<CustomPaper> ParseCustomPapers(const BYTE* data, DWORD size)
{
    std::vector<CustomPaper> out;
    if (!data) return out;
    // The value may lack a terminator, so the length is bounded by the bytes given.
    const std::size_t n = strnlen(reinterpret_cast<const char*>(data), size);
    const std::u16string text = Widen(std::string(reinterpret_cast<const char*>(data), n));
    Scan state = Scan::Name;
    CustomPaper p;
    DWORD number = 0;
    for (char16_t c : text) {
        if (out.size() >= kMaxCustomPapers) break;
        const bool digit = c >= u'0' && c <= u'9';
        switch (state) {
            case Scan::Name:
                if (c == u',') {
                    state = Scan::Unit;
                    // Starting the number at zero here also clears the length left over from the
                    // record before.
                    number = 0;
                } else if (p.name.size() < kCustomNameLength) {
                    // Characters beyond the longest name are skipped, and the scan goes on to the
                    // comma.
                    p.name += c;
                }
                break;
            case Scan::Unit:
            case Scan::Width:
                if (c == u',') {
                    if (state == Scan::Unit) {
                        // Any nonzero number counts as inches and is kept as 1.
                        p.unit = number != 0 ? 1 : 0;
                        state = Scan::Width;
                    } else {
                        p.width = number;
                        state = Scan::Length;
                    }
                    number = 0;
                } else if (digit) {
                    // Digits build up from the left, 2, 21, 210; other characters are passed over,
                    // so "2x1" reads as 21.
                    number = number * 10 + DWORD(c - u'0');
                }
                break;
            case Scan::Length:
                if (c == u';') {
                    p.length = number;
                    out.push_back(p);
                    p = CustomPaper{};
                    state = Scan::Name;
                } else if (digit) {
                    number = number * 10 + DWORD(c - u'0');
                }
                break;
        }
    }
    return out;
}

// Writes the form ParseCustomPapers reads. Nothing is escaped, so names must already be free of
// commas and semicolons, which the dialog's validator sees to.
std::string FormatCustomPapers(const std::vector<CustomPaper>& papers)
{
    std::string text;
    for (const CustomPaper& p : papers) {
        text += Narrow(p.name.substr(0, kCustomNameLength));
        text += "," + std::to_string(p.unit ? 1 : 0) + "," + std::to_string(int(p.width)) + "," +
                std::to_string(int(p.length)) + ";";
    }
    return text;
}

std::vector<CustomPaper> ReadCustomPapers(HANDLE printer)
{
    BYTE data[kCustomPaperReadBytes] = {};
    DWORD type = 0, needed = 0;
    // A missing value or any other failure reads as an empty list.
    if (GetPrinterDataW(printer, kCustomPaperValue, &type, data, sizeof data, &needed) != ERROR_SUCCESS) return {};
    return ParseCustomPapers(data, std::min<DWORD>(needed, sizeof data));
}

bool WriteCustomPapers(HANDLE printer, const std::vector<CustomPaper>& papers)
{
    const std::string text = FormatCustomPapers(papers);
    // The terminator is stored too, so an empty list still writes one byte.
    return SetPrinterDataAllRights(printer, kCustomPaperValue, REG_BINARY, reinterpret_cast<const BYTE*>(text.c_str()),
                                   DWORD(text.size() + 1));
}

std::u16string CustomName(const DriverDevmode& dm)
{
    std::u16string name;
    // The name is stored as 16-bit words and ends at a zero word, or before the last place if
    // there is none.
    for (DWORD i = 0; i < kCustomNameChars - 1; ++i) {
        const WCHAR c = dm.PrivWord(kPrivCustomName + 2 * i);
        if (!c) break;
        name += c;
    }
    return name;
}

void SetCustomName(DriverDevmode* dm, const std::u16string& name)
{
    // Every place is written and the last is zero, so a short name leaves nothing of a longer one:
    // "Card" over "Envelope" does not end in "lope".
    for (DWORD i = 0; i < kCustomNameChars; ++i)
        dm->SetPrivWord(kPrivCustomName + 2 * i, i < name.size() && i < kCustomNameChars - 1 ? name[i] : 0);
}

namespace {

// Lays out the dialog in dialog units with texts in the context's language. Save and Delete start
// disabled, and the range numbers start empty; both are settled once the dialog has its controls.
quorvel::ui::DlgTemplate UserDefinedSizeTemplate(const SheetContext* c)
{
    using namespace quorvel::ui;
    auto t = [c](UINT n) { return ContextText(c, n).toStdString(); };
    DlgTemplate d;
    d.name = std::to_string(kUserDefinedSizeDialog);
    d.caption = t(kTextCustomCaption);
    d.cx = 262;
    d.cy = 104;
    d.items = {
        LText(kIdcCustomNameLabel, t(1149), {7, 7, 120, 8}),
        ComboBox(kIdcCustomName, {7, 18, 126, 80}, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, int(kCustomNameLength)),
        GroupBox(kIdcCustomUnitGroup, t(1150), {142, 4, 56, 38}),
        AutoRadioButton(kIdcCustomMm, t(1151), {150, 15, 44, 10}, WS_GROUP | WS_TABSTOP),
        AutoRadioButton(kIdcCustomInch, t(1152), {150, 27, 44, 10}),
        LText(kIdcWidthRangeLabel, t(1153), {7, 48, 62, 8}),
        RText(kIdcRangeMin1, "", {69, 48, 26, 8}),
        CText(-1, "..", {95, 48, 10, 8}),
        LText(kIdcRangeMax1, "", {105, 48, 26, 8}),
        LText(-1, "]", {131, 48, 6, 8}),
        LText(kIdcLengthRangeLabel, t(1154), {7, 60, 62, 8}),
        RText(kIdcRangeMin2, "", {69, 60, 26, 8}),
        CText(-1, "..", {95, 60, 10, 8}),
        LText(kIdcRangeMax2, "", {105, 60, 26, 8}),
        LText(-1, "]", {131, 60, 6, 8}),
        LText(kIdcWidthLabel, t(1155), {7, 80, 30, 8}),
        EditText(kIdcCustomWidth, {38, 78, 44, 12}, 29),
        LText(kIdcLengthLabel, t(1156), {92, 80, 30, 8}),
        EditText(kIdcCustomLength, {124, 78, 44, 12}, 29),
        DefPushButton(IDOK, t(1162), {205, 7, 50, 14}),
        PushButton(IDCANCEL, t(1163), {205, 24, 50, 14}),
        PushButton(IDHELP, t(1170), {205, 41, 50, 14}),
        PushButton(kIdcCustomSave, t(1157), {205, 62, 50, 14}, WS_DISABLED),
        PushButton(kIdcCustomDelete, t(1158), {205, 79, 50, 14}, WS_DISABLED),
    };
    return d;
}

// The devmode and the context are borrowed and must outlive the dialog. The devmode is the working
// state: handlers write unit and size there first, then show the fields from it.
class UserDefinedSizeDialog : public quorvel::ui::CTemplateDialog {
public:
    UserDefinedSizeDialog(QWidget* owner, DriverDevmode* dm, SheetContext* context)
        : CTemplateDialog(UserDefinedSizeTemplate(context), owner), dm_(dm), context_(context)
    {}

protected:
    BOOL OnInitTemplate() override
    {
        papers_ = read_ = ReadCustomPapers(context_->printer);
        combo_ = quorvel::ui::FindControlAs<QComboBox>(this, kIdcCustomName);
        // The combo box is the validator's parent, so Qt deletes it along with the box.
        combo_->lineEdit()->setValidator(new NameCharacters(combo_));
        FillCombo();
        // FillCombo posts a selection change that is handled later; these two calls fill the
        // fields before that.
        FindSelected();
        ShowFields();
        EnableControl(kIdcCustomSave, !papers_.empty() && context_->updatePermission);
        EnableControl(kIdcCustomDelete, !papers_.empty() && context_->updatePermission);
        return TRUE;
    }

    // A posted command carries its notification in the high word.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        const int id = int(wParam & 0xFFFF);
        const UINT code = UINT((wParam >> 16) & 0xFFFF);
        // Anything but a click goes to OnControlNotify, where the combo box's notifications are
        // handled.
        if (code != quorvel::ui::BN_CLICKED) return OnControlNotify(id, code) ? TRUE : FALSE;
        if (id != quorvel::ui::IDOK && id != quorvel::ui::IDCANCEL && OnCommand(id)) return TRUE;
        return CDialog::OnCommand(wParam, lParam);
    }

    bool OnControlNotify(int id, UINT code) override
    {
        if (id != kIdcCustomName) return false;
        if (code == quorvel::ui::CBN_SELCHANGE) {
            // The order matters: FindSelected puts the entry into the devmode, and ShowFields
            // reads it from there.
            FindSelected();
            ShowFields();
            // An empty box has no entry to save over or delete.
            const bool chosen = combo_->currentIndex() >= 0 && context_->updatePermission;
            EnableControl(kIdcCustomSave, chosen);
            EnableControl(kIdcCustomDelete, chosen);
            return true;
        }
        if (code == quorvel::ui::CBN_EDITCHANGE) {
            // Typed text is no chosen entry, so Delete goes off, while Save needs some text to use
            // as a name.
            EnableControl(kIdcCustomDelete, false);
            EnableControl(kIdcCustomSave, !combo_->currentText().isEmpty() && context_->updatePermission);
            return true;
        }
        return false;
    }

    bool OnCommand(int id) override
    {
        switch (id) {
            case kIdcCustomMm:
            case kIdcCustomInch: ChangeUnit(id == kIdcCustomInch); return true;
            case kIdcCustomSave: Save(); return true;
            case kIdcCustomDelete: Delete(); return true;
            case quorvel::ui::IDHELP: return true;  // nothing to show
            case quorvel::ui::IDOK: Ok(); return true;
            case quorvel::ui::IDCANCEL: EndDialog(quorvel::ui::IDCANCEL); return true;
            default: return false;
        }
    }

private:
    bool Inches() const { return dm_->PrivWord(kPrivCustomUnit) != 0; }
    int WidthMin(bool in) const { return in ? kCustomWidthMinInch : kCustomWidthMin; }
    int WidthMax(bool in) const { return in ? kCustomWidthMaxInch : kCustomWidthMax; }
    int LengthMin(bool in) const { return in ? kCustomLengthMinInch : kCustomLengthMin; }
    int LengthMax(bool in) const { return in ? kCustomLengthMaxInch : kCustomLengthMax; }
    // The devmode keeps tenths of a millimetre, while the inch fields work in hundredths: 2159
    // stored, 215.9 mm, is 850 shown, 8.50 inches.
    int ToShown(int tenthsMm, bool in) const { return in ? TenthsMmToHundredthsInch(tenthsMm) : tenthsMm; }
    int ToStored(int shown, bool in) const { return in ? HundredthsInchToTenthsMm(shown) : shown; }

    int FindPaper(const std::u16string& name) const
    {
        // The search runs from the end, so of two entries with one name the later is found.
        for (int i = int(papers_.size()) - 1; i >= 0; --i)
            if (papers_[std::size_t(i)].name == name) return i;
        return -1;
    }

    void FillCombo()
    {
        combo_->setUpdatesEnabled(false);
        combo_->clear();
        // The newest entry comes first in the box, so a row number is not an index into papers_.
        for (auto it = papers_.rbegin(); it != papers_.rend(); ++it)
            combo_->addItem(QString::fromStdU16String(it->name));
        combo_->setUpdatesEnabled(true);
        const int at = combo_->findText(QString::fromStdU16String(CustomName(*dm_)), Qt::MatchExactly);
        // The devmode's own name is selected when listed, otherwise the first row, and no row when
        // the list is empty.
        combo_->setCurrentIndex(at >= 0 ? at : (combo_->count() ? 0 : -1));
        // Posted, not sent: the fields and buttons follow the new selection after the caller has
        // finished.
        PostMessage(quorvel::ui::WM_COMMAND, WPARAM(kIdcCustomName) | (WPARAM(quorvel::ui::CBN_SELCHANGE) << 16),
                    LPARAM(GetSafeHwnd()));
    }

    // The entry the box shows: its unit and sizes; none: the sizes kept in range.
    void FindSelected()
    {
        const int i = FindPaper(combo_->currentText().toStdU16String());
        if (i >= 0) {
            const CustomPaper& p = papers_[std::size_t(i)];
            dm_->SetPrivWord(kPrivCustomUnit, WORD(p.unit));
            dm_->SetPrivWord(kPrivCustomWidth, WORD(p.width));
            dm_->SetPrivWord(kPrivCustomLength, WORD(p.length));
            return;
        }
        // Read as signed, a word above 32767 turns negative and falls below the minimum. Each size
        // out of range is set to its minimum separately, against the limits in stored units.
        const int w = SHORT(dm_->PrivWord(kPrivCustomWidth)), l = SHORT(dm_->PrivWord(kPrivCustomLength));
        if (w < kCustomWidthMin || w > kCustomWidthMax) dm_->SetPrivWord(kPrivCustomWidth, kCustomWidthMin);
        if (l < kCustomLengthMin || l > kCustomLengthMax) dm_->SetPrivWord(kPrivCustomLength, kCustomLengthMin);
    }

    void ShowUnit(bool in)
    {
        // Sets the buttons and the range texts but leaves the typed sizes alone, which ChangeUnit
        // relies on when it refuses a change.
        SetCheck(kIdcCustomMm, in ? 0 : 1);
        SetCheck(kIdcCustomInch, in ? 1 : 0);
        ShowValue(*this, kIdcRangeMin1, WidthMin(in), in);
        ShowValue(*this, kIdcRangeMax1, WidthMax(in), in);
        ShowValue(*this, kIdcRangeMin2, LengthMin(in), in);
        ShowValue(*this, kIdcRangeMax2, LengthMax(in), in);
    }

    void ShowFields()
    {
        const bool in = Inches();
        ShowUnit(in);
        ShowValue(*this, kIdcCustomWidth, ToShown(SHORT(dm_->PrivWord(kPrivCustomWidth)), in), in);
        ShowValue(*this, kIdcCustomLength, ToShown(SHORT(dm_->PrivWord(kPrivCustomLength)), in), in);
    }

    // Both sizes in the shown unit, with their boxes; false when either is out.
    bool ValidateBoth(int* width, int* length)
    {
        const bool in = Inches();
        *width = ValidateValue(*this, kIdcCustomWidth, in, WidthMin(in), WidthMax(in), kTextWidthRange, context_, this);
        // A negative result means the field was refused. The length is not checked until the width
        // passes, so one field is dealt with at a time.
        if (*width < 0) {
            FocusControl(kIdcCustomWidth);
            return false;
        }
        *length =
            ValidateValue(*this, kIdcCustomLength, in, LengthMin(in), LengthMax(in), kTextLengthRange, context_, this);
        if (*length < 0) {
            FocusControl(kIdcCustomLength);
            return false;
        }
        return true;
    }

    void StoreSizes(int width, int length)
    {
        // Converts by the unit word, so it must run before that word is changed.
        const bool in = Inches();
        dm_->SetPrivWord(kPrivCustomWidth, WORD(ToStored(width, in)));
        dm_->SetPrivWord(kPrivCustomLength, WORD(ToStored(length, in)));
    }

    void ChangeUnit(bool toInches)
    {
        const bool in = Inches();
        if (toInches == in) return;
        // Both fields are checked here without a message text; the range message comes below, once
        // the buttons and the focus are set back.
        const int w = ValidateValue(*this, kIdcCustomWidth, in, WidthMin(in), WidthMax(in), 0, context_, this);
        const int l = ValidateValue(*this, kIdcCustomLength, in, LengthMin(in), LengthMax(in), 0, context_, this);
        if (w < 0 || l < 0) {
            // The click has already moved the radio mark, so it is returned to the unit still in
            // force.
            ShowUnit(in);
            const int bad = w < 0 ? kIdcCustomWidth : kIdcCustomLength;
            FocusControl(bad);
            if (w < 0)
                ValidateValue(*this, kIdcCustomWidth, in, WidthMin(in), WidthMax(in), kTextWidthRange, context_, this);
            else
                ValidateValue(*this, kIdcCustomLength, in, LengthMin(in), LengthMax(in), kTextLengthRange, context_,
                              this);
            return;
        }
        // The sizes are stored under the old unit and then shown in the new one: 2159 typed in
        // millimetre mode is stored as 2159 and reappears as 850.
        StoreSizes(w, l);
        dm_->SetPrivWord(kPrivCustomUnit, toInches ? 1 : 0);
        ShowFields();
    }

    void Save()
    {
        int w = 0, l = 0;
        if (!ValidateBoth(&w, &l)) return;
        // Cut to the stored length, so that the search below compares names as the list holds
        // them.
        const std::u16string name = combo_->currentText().toStdU16String().substr(0, kCustomNameLength);
        // The name goes into the devmode before FillCombo, which picks the row by it.
        SetCustomName(dm_, name);
        StoreSizes(w, l);
        // The sizes are taken from the devmode after StoreSizes, so the entry holds tenths of a
        // millimetre in either unit.
        const CustomPaper entry{name, dm_->PrivWord(kPrivCustomUnit) ? 1u : 0u, dm_->PrivWord(kPrivCustomWidth),
                                dm_->PrivWord(kPrivCustomLength)};
        // A known name has its entry replaced in place; a new one is added at the end while the
        // list has room. The printer's value is not touched before OK.
        const int at = FindPaper(name);
        if (at >= 0)
            papers_[std::size_t(at)] = entry;
        else if (papers_.size() < kMaxCustomPapers)
            papers_.push_back(entry);
        FillCombo();
        FocusControl(quorvel::ui::IDOK);
    }

    void Delete()
    {
        const int row = combo_->currentIndex();
        if (row >= 0) {
            // The row is looked up by its name because the box shows the list in reverse.
            const int at = FindPaper(combo_->itemText(row).toStdU16String());
            if (at >= 0) papers_.erase(papers_.begin() + at);
        }
        FillCombo();
        // With no entries left nothing can be chosen, so both buttons go off at once.
        if (papers_.empty()) {
            EnableControl(kIdcCustomSave, false);
            EnableControl(kIdcCustomDelete, false);
        }
        FocusControl(quorvel::ui::IDOK);
    }

    void Ok()
    {
        int w = 0, l = 0;
        // A refused size leaves the dialog open, with the focus on its field.
        if (!ValidateBoth(&w, &l)) return;
        StoreSizes(w, l);
        // The name in the box is kept for the job even when it was never saved to the list.
        SetCustomName(dm_, combo_->currentText().toStdU16String().substr(0, kCustomNameLength));
        // The job's devmode carries the size either way; the list needs the
        // printer's rights, so it is written only when it changed.
        if (papers_ != read_ && !WriteCustomPapers(context_->printer, papers_))
            ContextBox(context_, this, kTextCustomNotSaved, kTextUserDefinedSize,
                       quorvel::ui::MB_OK | quorvel::ui::MB_ICONHAND);
        // A list that could not be written is reported, but the dialog still ends with OK and the
        // devmode keeps the size.
        EndDialog(quorvel::ui::IDOK);
    }

    DriverDevmode* dm_;
    SheetContext* context_;
    std::vector<CustomPaper> papers_;
    std::vector<CustomPaper> read_;  // as the printer's value held it
    QComboBox* combo_ = nullptr;
};

}  // namespace

int RunUserDefinedSize(QWidget* owner, DriverDevmode* dm, SheetContext* context)
{
    // Taken before the dialog opens, because it writes to this devmode while the user is still
    // choosing.
    const WORD unit = dm->PrivWord(kPrivCustomUnit), width = dm->PrivWord(kPrivCustomWidth),
               length = dm->PrivWord(kPrivCustomLength);
    UserDefinedSizeDialog d(owner, dm, context);
    if (!d.Create()) return quorvel::ui::IDCANCEL;
    CenterDialogOverSheet(&d);
    const int result = d.DoModal();
    if (result != quorvel::ui::IDOK) {
        dm->SetPrivWord(kPrivCustomUnit, unit);
        dm->SetPrivWord(kPrivCustomWidth, width);
        dm->SetPrivWord(kPrivCustomLength, length);
    }
    return result;
}

int RunUserDefinedSize(std::uintptr_t owner, BYTE* privatePart, SheetContext* context)
{
    if (!privatePart || !context) return quorvel::ui::IDCANCEL;
    // The private part is always a whole devmode's: the public part lies before it.
    auto* dm = reinterpret_cast<DriverDevmode*>(privatePart - kPublicDevmodeSize);
    // Without a window for the handle the dialog runs with no owner.
    quorvel::ui::CWnd* window = quorvel::ui::CWnd::FromHandle(quorvel::ui::HWND(owner));
    return RunUserDefinedSize(window ? window->Widget() : nullptr, dm, context);
}

}  // namespace quorvel::driver::ui
