// The Watermark Setting dialog.
#include "watermark_dialog.h"

#include "ansi.h"
#include "bmp.h"
#include "sheet_context.h"
#include "spin.h"
#include "values.h"
#include "watermark_file.h"
#include "watermark_preview.h"

#include <quorvel/core/module.h>
#include <quorvel/driver/description/helpers.h>
#include <quorvel/ui/commdlg.h>
#include <quorvel/ui/controls.h>
#include <quorvel/core/profile.h>
#include <quorvel/ui/services.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMouseEvent>

#include <cctype>

namespace quorvel::driver::ui {

using namespace description;

namespace {

// Lays out a modal dialog and keeps three copies of one watermark in step: the controls, the
// devmode's private fields and the context's WatermarkState. An edit or spin change reads the
// fields, alters one, writes them back and has the preview redraw, so the sheet's context already
// changes while the dialog is open. For that reason OnInitTemplate takes a snapshot, which Cancel
// writes back. Ok checks the title and the bitmap, then hands over to SaveWatermark. A drag on the
// preview page moves the watermark by rewriting the X and Y boxes.
constexpr DWORD kSpinStyle = 0x19;  // vertical, text range, invert; the template adds child and visible
constexpr int kPositionBias = 100;  // the x and y spins hold the offset + 100

bool SameText(const std::u16string& a, const std::u16string& b)
{
    return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive) == 0;
}

// Reads the bytes as Latin-1 up to the first zero and ignores case. Ok matches a typed title
// against the page's rows with it, so "draft" finds an existing "Draft" instead of adding a second
// row for the same profile section.
bool SameText(const std::string& a, const std::string& b)
{
    return QString::fromLatin1(a.c_str()).compare(QString::fromLatin1(b.c_str()), Qt::CaseInsensitive) == 0;
}

// A signed decimal at the text's start (blanks first, anything after it); none without a digit.
std::optional<long> LeadingInteger(const std::string& text)
{
    // Parsing stops at the first character that is no digit, so the angle box's own text reads
    // back: "45 °" gives 45 and "-7x" gives -7. A lone sign or an empty box gives none, which
    // callers must tell apart from a typed 0.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long v = 0;
    bool digits = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Digits are taken in only while v is below 100000000, so v stays under 1000000000 and
        // fits a 32-bit long. Further digits are skipped but still count as part of the number;
        // the callers clamp or wrap the result anyway.
        if (v < 100000000) v = v * 10 + (text[i] - '0');
        digits = true;
    }
    if (!digits) return std::nullopt;
    return negative ? -v : v;
}

// "45 °" in the ANSI code page.
std::string AngleText(long degrees) { return std::to_string(degrees) + " \xB0"; }

}  // namespace

quorvel::ui::DlgTemplate WatermarkDialogTemplate(const SheetContext* c)
{
    using namespace quorvel::ui;
    // The preview's frame and page are named by window class in the items below, so the classes
    // have to be registered before a dialog is created from this template.
    RegisterPreviewClasses();
    auto t = [c](UINT n) { return ContextText(c, n).toStdString(); };
    DlgTemplate d;
    d.name = std::to_string(kWatermarkDialogId);
    d.caption = t(kTextWatermarkSetting);
    d.cx = 338;
    d.cy = 186;
    // A spin's text holds its low end, high end and starting position, as in "8,255,24". The X and
    // Y spins run 0..200 from 100, which stands for offset 0. The scaling range given here is
    // widened in OnInitTemplate.
    d.items = {
        GroupBox(kIdcTitleGroup, t(1268), {7, 4, 152, 28}),
        ComboBox(kIdcTitle, {13, 14, 140, 80}, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 31),
        GroupBox(kIdcStyleGroup, t(1269), {7, 34, 152, 24}),
        AutoRadioButton(kIdcStyleText, t(1270), {13, 44, 60, 10}, WS_GROUP | WS_TABSTOP),
        AutoRadioButton(kIdcStyleBitmap, t(1271), {80, 44, 60, 10}),
        GroupBox(kIdcTextGroup, t(1272), {7, 60, 152, 74}),
        LText(kIdcTextLabel, t(1273), {13, 72, 34, 8}),
        EditText(kIdcText, {49, 70, 104, 12}, 31),
        LText(kIdcFontLabel, t(1274), {13, 86, 34, 8}),
        ComboBox(kIdcFont, {49, 84, 104, 90}, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL),
        LText(kIdcSizeLabel, t(1275), {13, 100, 34, 8}),
        EditText(kIdcSize, {49, 98, 20, 12}, 3),
        Control(kIdcSizeSpin, "8,255,24", kSpinClassName, kSpinStyle, {69, 98, 8, 12}),
        LText(kIdcFontStyleLabel, t(1276), {82, 100, 22, 8}),
        ComboBox(kIdcFontStyle, {104, 98, 49, 60}, CBS_DROPDOWNLIST | WS_VSCROLL),
        LText(kIdcDarknessLabel, t(1277), {13, 116, 34, 8}),
        EditText(kIdcDarkness, {49, 114, 20, 12}, 3),
        Control(kIdcDarknessSpin, "0,100,100", kSpinClassName, kSpinStyle, {69, 114, 8, 12}),
        LText(-1, "%", {80, 116, 8, 8}),
        GroupBox(kIdcBitmapGroup, t(1278), {7, 136, 152, 44}),
        LText(kIdcFileLabel, t(1279), {13, 148, 22, 8}),
        EditText(kIdcFile, {35, 146, 84, 12}, 259),
        PushButton(kIdcBrowse, t(1280), {121, 145, 32, 14}),
        LText(kIdcScalingLabel, t(1281), {13, 164, 34, 8}),
        EditText(kIdcScaling, {49, 162, 20, 12}, 3),
        Control(kIdcScalingSpin, "25,400,100", kSpinClassName, kSpinStyle, {69, 162, 8, 12}),
        LText(-1, "%", {80, 164, 8, 8}),
        GroupBox(kIdcPositionGroup, t(1282), {165, 4, 110, 58}),
        AutoCheckBox(kIdcAutoCenter, t(1283), {171, 14, 100, 10}),
        LText(-1, "X", {171, 31, 8, 8}),
        EditText(kIdcX, {181, 29, 30, 12}, 4),
        Control(kIdcXSpin, "0,200,100", kSpinClassName, kSpinStyle, {211, 29, 8, 12}),
        LText(-1, "Y", {171, 46, 8, 8}),
        EditText(kIdcY, {181, 44, 30, 12}, 4),
        Control(kIdcYSpin, "0,200,100", kSpinClassName, kSpinStyle, {211, 44, 8, 12}),
        LText(kIdcAngleLabel, t(1284), {165, 68, 30, 8}),
        EditText(kIdcAngle, {197, 66, 36, 12}, 5),
        Control(kIdcAngleSpin, "0,360,0", kSpinClassName, kSpinStyle, {233, 66, 8, 12}),
        GroupBox(kIdcPreviewGroup, t(1288), {165, 82, 110, 98}),
        CText(kIdcPaperName, "", {169, 92, 102, 8}),
        Control(kIdcPreviewFrame, "", kPreviewFrameClass, 0, {183, 102, 74, 74}),
        Control(kIdcPreviewPage, "", kPreviewPageClass, 0, {183, 102, 74, 74}),
        DefPushButton(IDOK, t(1162), {282, 7, 50, 14}),
        PushButton(IDCANCEL, t(1163), {282, 24, 50, 14}),
        PushButton(IDHELP, t(1170), {282, 41, 50, 14}),
    };
    return d;
}

// The comma expression registers the spin class before the base class receives a template that
// names it. The base is built before context_ is set, so the template must be made from the
// parameter and not from the member. The context is borrowed, must not be null and must outlive
// the dialog; page may be null.
WatermarkDialog::WatermarkDialog(QWidget* owner, SheetContext* context, quorvel::ui::DialogView* page)
    : CTemplateDialog((RegisterSpinClass(nullptr), WatermarkDialogTemplate(context)), owner), context_(context),
      page_(page)
{}

// The flag lives in the sheet's context, which outlasts the dialog, so a drag cut short by closing
// must not leave it set.
WatermarkDialog::~WatermarkDialog() { context_->watermark.dragging = 0; }

// Pairs a numeric edit with its spin. Zero means the control has no spin, and OnControlNotify uses
// that as its test for a numeric edit, so a new pair needs a case here as well as a place in the
// lists of EditOf and OnMessage.
int WatermarkDialog::SpinOf(int edit) const
{
    switch (edit) {
        case kIdcSize: return kIdcSizeSpin;
        case kIdcDarkness: return kIdcDarknessSpin;
        case kIdcScaling: return kIdcScalingSpin;
        case kIdcX: return kIdcXSpin;
        case kIdcY: return kIdcYSpin;
        case kIdcAngle: return kIdcAngleSpin;
        default: return 0;
    }
}

// Searches the pairs of SpinOf backwards, so the pairing itself is written down only once.
int WatermarkDialog::EditOf(int spin) const
{
    for (int edit : {kIdcSize, kIdcDarkness, kIdcScaling, kIdcX, kIdcY, kIdcAngle})
        if (SpinOf(edit) == spin) return edit;
    return 0;
}

void WatermarkDialog::SetSpin(int spin, int position)
{
    // The notice that follows a set position carries no window, so OnMessage matches it to no spin
    // and SpinMoved can call this without being entered again.
    if (quorvel::ui::CWnd* s = quorvel::ui::CWnd::FromWidget(GetDlgItem(spin)))
        s->SendMessage(MUS_SETPOS, WPARAM(position), 0);
}

BOOL WatermarkDialog::OnInitTemplate()
{
    // The preview asks for the drag state through the callback, so it reads the current flag at
    // each call and holds no copy of it.
    preview_ = std::make_unique<Preview>(this, context_, [this] { return Dragging(); });
    // Mouse events of the preview page reach eventFilter only through this installation; without
    // it the watermark could not be dragged.
    if (QWidget* page = GetDlgItem(kIdcPreviewPage)) page->installEventFilter(this);
    // Widens the template's 25..400 to 25..999, the range LoadCurrentWatermark accepts. Otherwise
    // a stored scale of 600 would be clamped to 400 as soon as its edit was handled.
    if (quorvel::ui::CWnd* scaling = quorvel::ui::CWnd::FromWidget(GetDlgItem(kIdcScalingSpin)))
        scaling->SendMessage(MUS_SETRANGE, 0, LPARAM(25 | (999 << 16)));
    // The font families, and the four styles.
    if (auto* fonts = dynamic_cast<quorvel::ui::CDropDownComboBox*>(GetDlgItem(kIdcFont)))
        for (const QString& family : QFontDatabase::families()) fonts->AddString(family);
    // The row number is a pair of bits, 1 for italic and 2 for bold, so these four texts must stay
    // in the order plain, italic, bold, bold italic. Fill, OnControlNotify and the file's Style
    // value rely on it.
    for (UINT n : {1251u, 1252u, 1253u, 1254u})
        InsertRow(kIdcFontStyle, -1, ContextText(context_, n).toLatin1().toStdString());
    // The titles are copied in the page's order, so a row number here is also the page's row and
    // the title's number in the file.
    for (int i = 0; page_ && i < page_->RowCount(kIdcWatermarkList); ++i)
        InsertRow(kIdcTitle, -1, page_->RowText(kIdcWatermarkList, i));
    // The font and style lists have to be filled first, because Fill selects rows in them.
    Fill();
    context_->watermark.dragging = 0;
    // A new watermark has no title yet: the box's list alone, its edit empty.
    if (auto* titles = quorvel::ui::FindControlAs<QComboBox>(this, kIdcTitle))
        titles->setCurrentIndex(
            context_->watermark.currentIndex == kNoWatermark ? -1 : int(context_->watermark.currentIndex));
    // Taken after Fill, which sets x and y to 0 for a centred watermark; a snapshot from before it
    // would make an untouched dialog look changed.
    saved_ = ReadWatermarkFields(context_->devmode);
    // This also copies the state's raw pointers, which ReleaseWatermarkState may free while the
    // dialog runs. Only the plain values may be used from the snapshot, as Cancel does.
    savedState_ = context_->watermark;
    // A negative minimum is refused: the angle spin keeps 0..360 and the dialog keeps 0..359.
    if (quorvel::ui::CWnd* angle = quorvel::ui::CWnd::FromWidget(GetDlgItem(kIdcAngleSpin)))
        angle->SendMessage(MUS_SETRANGE, 0, LPARAM(DWORD(WORD(-360)) | (DWORD(360) << 16)));
    preview_->Layout();
    return TRUE;
}

// Every control from the devmode's fields and the editing state.
void WatermarkDialog::Fill()
{
    ++filling_;
    const WatermarkFields f = ReadWatermarkFields(context_->devmode);
    const WatermarkState& w = context_->watermark;
    SetCheck(kIdcStyleText, w.style == kStyleText ? 1 : 0);
    SetCheck(kIdcStyleBitmap, w.style == kStyleBitmap ? 1 : 0);
    SetControlText(kIdcText, f.text);
    auto* fonts = quorvel::ui::FindControlAs<QComboBox>(this, kIdcFont);
    if (fonts && fonts->count()) {
        // Looks for the stored face without regard to case, then for the family Qt would
        // substitute for it. When neither is installed the first row is shown, so the list is
        // never left without a choice.
        int at = fonts->findText(QString::fromStdU16String(f.face), Qt::MatchFixedString);
        if (at < 0)
            at = fonts->findText(QFontInfo(QFont(QString::fromStdU16String(f.face))).family(), Qt::MatchFixedString);
        fonts->setCurrentIndex(at < 0 ? 0 : at);
    }
    // Bold italic gives 1 + 2 = row 3; a weight of 700 or more counts as bold.
    SelectRow(kIdcFontStyle, (f.italic ? 1 : 0) + (f.weight >= 700 ? 2 : 0));
    SetControlText(kIdcSize, std::to_string(f.size));
    SetControlText(kIdcDarkness, std::to_string(f.darkness));
    SetControlText(kIdcAngle, AngleText(f.escapement / 10));
    const bool centred = w.autoCenter != 0;
    SetCheck(kIdcAutoCenter, centred ? 1 : 0);
    // A centred watermark has no offset of its own, so the fields are set to 0 too and the devmode
    // agrees with the two boxes.
    if (centred) {
        WatermarkFields g = f;
        g.x = g.y = 0;
        WriteWatermarkFields(&context_->devmode, g);
    }
    SetControlText(kIdcX, std::to_string(centred ? 0 : f.x));
    SetControlText(kIdcY, std::to_string(centred ? 0 : f.y));
    SetControlText(kIdcScaling, std::to_string(f.scale));
    SetControlText(kIdcFile, BitmapFileName(context_));
    EnablePosition();
    EnableByStyle();
    --filling_;
}

void WatermarkDialog::EnableByStyle()
{
    // Text and bitmap controls exclude each other: the darkness and angle belong to text, the
    // scaling to a bitmap. The position controls serve both styles and are left to EnablePosition.
    const bool text = context_->watermark.style == kStyleText;
    for (int id : std::initializer_list<int>{kIdcText, kIdcFont, kIdcFontStyle, kIdcSize, kIdcSizeSpin, kIdcDarkness,
                                             kIdcDarknessSpin, kIdcAngle, kIdcAngleSpin})
        EnableControl(id, text);
    for (int id : std::initializer_list<int>{kIdcFile, kIdcBrowse, kIdcScaling, kIdcScalingSpin})
        EnableControl(id, !text);
}

void WatermarkDialog::EnablePosition()
{
    const bool free = context_->watermark.autoCenter == 0;
    for (int id : std::initializer_list<int>{kIdcX, kIdcY, kIdcXSpin, kIdcYSpin}) EnableControl(id, free);
}

// An edit's value as the field holds it (also the mend for a value beyond the
// spin's range typed and left).
void WatermarkDialog::ShowField(int edit)
{
    const WatermarkFields f = ReadWatermarkFields(context_->devmode);
    switch (edit) {
        case kIdcSize: SetControlText(edit, std::to_string(f.size)); break;
        case kIdcDarkness: SetControlText(edit, std::to_string(f.darkness)); break;
        case kIdcScaling: SetControlText(edit, std::to_string(f.scale)); break;
        case kIdcX: SetControlText(edit, std::to_string(f.x)); break;
        case kIdcY: SetControlText(edit, std::to_string(f.y)); break;
        case kIdcAngle: SetControlText(edit, AngleText(f.escapement / 10)); break;
        default: break;
    }
}

void WatermarkDialog::EditChanged(int id)
{
    QWidget* edit = GetDlgItem(id);
    if (!edit) return;
    // A change in a focused edit that the user did not make comes from the program, for instance
    // after a spin step. The field has its value already, so the text is only selected, ready to
    // be typed over.
    if (edit->hasFocus() && !quorvel::ui::EditModified(edit)) {
        if (auto* e = qobject_cast<QLineEdit*>(edit)) e->selectAll();
        return;
    }
    const std::optional<long> typed = LeadingInteger(GetControlText(id));
    // An emptied box or a lone minus is a number still being typed: the field keeps its last
    // value, and ShowField restores the text when the focus leaves.
    if (!typed) return;
    const int spin = SpinOf(id);
    quorvel::ui::CWnd* s = quorvel::ui::CWnd::FromWidget(GetDlgItem(spin));
    // The answer packs the low end in the low word and the high end in the high word. Reading it
    // from the spin keeps typed values within the limits set in OnInitTemplate.
    const LRESULT range = s ? s->SendMessage(MUS_GETRANGE) : 0;
    const long low = long(range & 0xFFFF), high = long((range >> 16) & 0xFFFF);
    WatermarkFields f = ReadWatermarkFields(context_->devmode);
    // The edit's text is left alone when the value is clamped, so typing is not disturbed. A size
    // typed as 300 is stored as 255, and the box shows 255 only after the focus leaves it.
    auto clamp = [&](long v) { return std::max(low, std::min(high, v)); };
    switch (id) {
        case kIdcSize:
            f.size = clamp(*typed);
            SetSpin(spin, int(f.size));
            break;
        case kIdcDarkness:
            f.darkness = clamp(*typed);
            SetSpin(spin, int(f.darkness));
            break;
        case kIdcScaling:
            f.scale = WORD(clamp(*typed));
            SetSpin(spin, f.scale);
            break;
        case kIdcX:
        case kIdcY: {
            // Clamps in the spin's scale and then takes the bias off again: -30 gives p = 70 and x
            // = -30, while 150 gives p = 200 and x = 100.
            const long p = std::max(0L, std::min(2L * kPositionBias, *typed + kPositionBias));
            (id == kIdcX ? f.x : f.y) = p - kPositionBias;
            SetSpin(spin, int(p));
            break;
        }
        case kIdcAngle: {
            // The second % 360 is needed because the remainder of a negative number is negative in
            // C++: -45 becomes 315, and 360 becomes 0. The field holds tenths of a degree, so 315
            // is stored as 3150.
            const long a = ((*typed % 360) + 360) % 360;
            SetSpin(spin, int(a));
            f.escapement = a * 10;
            break;
        }
        default: return;
    }
    WriteWatermarkFields(&context_->devmode, f);
    if (edit->hasFocus())
        preview_->Redraw();
    else
        preview_->RedrawWatermark();
}

void WatermarkDialog::SpinMoved(int spin, int position)
{
    // A step goes the other way from EditChanged: the position is clamped to the spin's own range,
    // stored in the field and then shown in the paired edit.
    quorvel::ui::CWnd* s = quorvel::ui::CWnd::FromWidget(GetDlgItem(spin));
    const LRESULT range = s ? s->SendMessage(MUS_GETRANGE) : 0;
    const int low = int(range & 0xFFFF), high = int((range >> 16) & 0xFFFF);
    int p = std::max(low, std::min(high, position));
    WatermarkFields f = ReadWatermarkFields(context_->devmode);
    const int edit = EditOf(spin);
    std::string shown = std::to_string(p);
    switch (spin) {
        case kIdcSizeSpin:
            // A position of 0 would be no font height, so it is not stored.
            if (p > 0) f.size = p;
            break;
        case kIdcDarknessSpin: f.darkness = p; break;
        case kIdcScalingSpin: f.scale = WORD(p); break;
        case kIdcXSpin:
            f.x = p - kPositionBias;
            shown = std::to_string(f.x);
            break;
        case kIdcYSpin:
            f.y = p - kPositionBias;
            shown = std::to_string(f.y);
            break;
        case kIdcAngleSpin:
            // The spin reaches 360, which is the same angle as 0. It is folded here, and SetSpin
            // below moves the spin to 0 as well, so the box never shows 360.
            p = ((p % 360) + 360) % 360;
            f.escapement = p * 10;
            shown = AngleText(p);
            break;
        default: return;
    }
    // The field is written before the text and the focus change, because the notices those may
    // raise read the devmode again in EditChanged and ShowField.
    WriteWatermarkFields(&context_->devmode, f);
    SetControlText(edit, shown);
    SetSpin(spin, p);
    FocusControl(edit);
    preview_->RedrawWatermark();
}

LRESULT WatermarkDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == quorvel::ui::WM_VSCROLL || msg == quorvel::ui::WM_HSCROLL) {
        // Only the dialog's own spins count; a set position's notice carries no window.
        for (int spin : {kIdcSizeSpin, kIdcDarknessSpin, kIdcScalingSpin, kIdcXSpin, kIdcYSpin, kIdcAngleSpin}) {
            // The spin is recognised by comparing its window handle with lParam. Scroll messages
            // from elsewhere end here too and do not reach the base class.
            quorvel::ui::CWnd* s = quorvel::ui::CWnd::FromWidget(GetDlgItem(spin));
            if (s && LPARAM(s->GetSafeHwnd()) == lParam) {
                // The position is the high word of wParam and is taken as signed, so a step below
                // zero arrives as a small negative number and not as one near 65535.
                SpinMoved(spin, int(SHORT(WORD(wParam >> 16))));
                return 0;
            }
        }
        return 0;
    }
    return CTemplateDialog::OnMessage(msg, wParam, lParam);
}

BOOL WatermarkDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam & 0xFFFF);
    const UINT code = UINT((wParam >> 16) & 0xFFFF);
    // Notices other than clicks go to OnControlNotify. OK and Cancel clicks take the base class's
    // route, while other clicks are offered to the overload with an id first.
    if (code != quorvel::ui::BN_CLICKED) return OnControlNotify(id, code) ? TRUE : FALSE;
    if (id != quorvel::ui::IDOK && id != quorvel::ui::IDCANCEL && OnCommand(id)) return TRUE;
    return CDialog::OnCommand(wParam, lParam);
}

bool WatermarkDialog::OnControlNotify(int id, UINT code)
{
    DriverDevmode& dm = context_->devmode;
    if (code == quorvel::ui::EN_CHANGE) {
        if (id == kIdcText) {
            // The text is cut to the devmode field's room, which keeps one byte for the final
            // zero.
            SetWatermarkText(&dm, GetControlText(kIdcText).substr(0, kWatermarkTextBytes - 1));
            preview_->RedrawWatermark();
            return true;
        }
        if (SpinOf(id)) {
            EditChanged(id);
            return true;
        }
        return false;
    }
    if (code == quorvel::ui::EN_KILLFOCUS && SpinOf(id)) {
        // Leaving a numeric edit rewrites it from the field, which replaces out-of-range,
        // half-typed or empty text by the value in force.
        ShowField(id);
        return true;
    }
    if (code != quorvel::ui::CBN_SELCHANGE) return false;
    if (id == kIdcFont) {
        SetWatermarkFace(&dm, quorvel::ui::FindControlAs<QComboBox>(this, kIdcFont)->currentText().toStdU16String());
    } else if (id == kIdcFontStyle) {
        // Undoes the packing of Fill: row 2 is bold without italic, giving weight 700 and italic
        // false.
        const int i = SelectedRow(kIdcFontStyle);
        WatermarkFields f = ReadWatermarkFields(dm);
        f.italic = i & 1;
        f.weight = (i & 2) ? 700 : 400;
        WriteWatermarkFields(&dm, f);
    } else if (id == kIdcTitle) {
        const int i = SelectedRow(kIdcTitle);
        if (i < 0) return true;
        // The new index must be in the file before the load, because LoadCurrentWatermark finds
        // its title through "Current" and not through a parameter. Cancel puts the former index
        // back.
        WritePrivateProfileString(WatermarkSectionAnsi(context_).c_str(), "Current", std::to_string(i).c_str(),
                                  GetWatermarkIniPath().c_str());
        // Set here because a load that does not fill the page's list leaves currentIndex as it
        // was.
        context_->watermark.currentIndex = WORD(i);
        // Drops the bitmap and names of the watermark shown so far before another one is loaded
        // into the same state.
        ReleaseWatermarkState(context_);
        LoadCurrentWatermark(page_, context_, false);
        Fill();
        SelectRow(kIdcTitle, i);
        EnableByStyle();
    } else {
        return false;
    }
    preview_->Redraw();
    return true;
}

bool WatermarkDialog::OnCommand(int id)
{
    WatermarkState& w = context_->watermark;
    switch (id) {
        case kIdcStyleText: w.style = kStyleText; break;
        case kIdcStyleBitmap:
            if (w.bitmap && !BitmapFileName(context_).empty())
                LoadWatermarkBitmap(BitmapFileName(context_).c_str(), context_);
            w.style = kStyleBitmap;
            break;
        case kIdcBrowse: Browse(); break;
        case kIdcAutoCenter:
            w.autoCenter = GetCheck(kIdcAutoCenter) == 1;
            // Centring stores offset 0 in the boxes, the spins (position 100) and the fields
            // together. Clearing the check leaves the offsets at 0 and only enables the controls
            // again.
            if (w.autoCenter) {
                SetControlText(kIdcX, "0");
                SetControlText(kIdcY, "0");
                SetSpin(kIdcXSpin, kPositionBias);
                SetSpin(kIdcYSpin, kPositionBias);
                WatermarkFields f = ReadWatermarkFields(context_->devmode);
                f.x = f.y = 0;
                WriteWatermarkFields(&context_->devmode, f);
            }
            EnablePosition();
            break;
        case quorvel::ui::IDHELP:
            ShowContextHelp(context_, kHelpWatermarkDialog);
            helpOpen_ = true;
            return true;
        // Ok and Cancel return at once, since they may have ended the dialog and the shared redraw
        // below is meant for changes of the design.
        case quorvel::ui::IDOK: Ok(); return true;
        case quorvel::ui::IDCANCEL: Cancel(); return true;
        default: return false;
    }
    EnableByStyle();
    preview_->Redraw();
    return true;
}

void WatermarkDialog::Browse()
{
    HMODULE lib = LoadLibrary("comdlg32.dll");
    auto open =
        lib ? reinterpret_cast<quorvel::ui::PFNGETOPENFILENAMEW>(GetProcAddress(lib, "GetOpenFileNameW")) : nullptr;
    if (open) {
        WCHAR file[kWatermarkPathChars] = {};
        // The buffer is zeroed because the file dialog reads it as the initial name. Its size is
        // given in characters, not bytes. The filter needs two zeros at its end: one is written
        // and the literal supplies the other.
        quorvel::ui::OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = GetSafeHwnd();
        ofn.lpstrFilter = u"BMP\0*.bmp\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = kWatermarkPathChars;
        ofn.Flags = quorvel::ui::OFN_HIDEREADONLY | quorvel::ui::OFN_PATHMUSTEXIST | quorvel::ui::OFN_FILEMUSTEXIST;
        if (open(&ofn)) {
            const std::string path = Narrow(file);
            // The name is stored and shown only after the bitmap has loaded, so choosing an
            // unreadable file leaves the previous name in place.
            if (LoadWatermarkBitmap(path.c_str(), context_)) {
                SetBitmapFileName(context_, path);
                SetControlText(kIdcFile, path);
            }
        }
    }
    if (lib) FreeLibrary(lib);
}

void WatermarkDialog::CloseHelp()
{
    if (!helpOpen_) return;
    CloseContextHelp(context_);
    helpOpen_ = false;
}

void WatermarkDialog::Ok()
{
    // The checks that can fail come first and leave the dialog open with the faulty control
    // focused; nothing is written to the file until both the title and the bitmap have passed.
    std::string title = GetControlText(kIdcTitle);
    // A title is a section of the file: one that would break it is no title.
    if (!IsValidWatermarkTitle(title, WatermarkSectionAnsi(context_))) {
        quorvel::ui::MessageBox(BoxOwner(context_, this), ContextText(context_, kTextWatermarkTitleWrong), QString(),
                                quorvel::ui::MB_OK | quorvel::ui::MB_ICONHAND);
        FocusControl(kIdcTitle);
        return;
    }
    WatermarkState& w = context_->watermark;
    if (w.style == kStyleBitmap) {
        // The path is read from the edit, since it may have been typed and never gone through
        // Browse.
        const std::string path = GetControlText(kIdcFile);
        if (!LoadWatermarkBitmap(path.c_str(), context_)) {
            FocusControl(kIdcFile);
            return;
        }
        SetBitmapFileName(context_, path);
    }
    int at = -1;
    const int rows = page_ ? page_->RowCount(kIdcWatermarkList) : 0;
    for (int i = 0; i < rows && at < 0; ++i)
        if (SameText(page_->RowText(kIdcWatermarkList, i), title)) at = i;
    if (at >= 0) {
        // A match keeps the list's spelling, so saving "draft" over "Draft" updates the existing
        // entry.
        title = page_->RowText(kIdcWatermarkList, at);
    } else if (page_) {
        // A new title must be in the page's list before SaveWatermark runs: that method looks up
        // its number there and records the title only when it is the last row.
        at = page_->InsertRow(kIdcWatermarkList, -1, title);
        InsertRow(kIdcTitle, -1, title);
    } else {
        at = 0;
    }
    w.currentIndex = WORD(at);
    SaveWatermark(context_, page_, title);
    CloseHelp();
    // The row becomes the result of DoModal and so of RunWatermarkDialog; Cancel's -1 cannot be
    // confused with a row.
    EndDialog(at);
}

bool WatermarkDialog::ChangedSinceOpening() const
{
    // Compares the devmode with the snapshot of OnInitTemplate. Choosing another title counts as a
    // change too when its fields differ. A field added to the dialog must be added here, or Cancel
    // would not ask about it.
    const WatermarkFields f = ReadWatermarkFields(context_->devmode);
    return !SameText(f.text, saved_.text) || f.x != saved_.x || f.y != saved_.y || f.scale != saved_.scale ||
           f.darkness != saved_.darkness || f.size != saved_.size || f.escapement != saved_.escapement ||
           f.italic != saved_.italic || f.weight != saved_.weight || !SameText(f.face, saved_.face);
}

void WatermarkDialog::Cancel()
{
    if (ChangedSinceOpening() &&
        ContextBox(context_, this, kTextNotSavedYet, kTextSaveWatermark,
                   quorvel::ui::MB_YESNO | quorvel::ui::MB_ICONQUESTION) == quorvel::ui::IDYES) {
        // A yes runs the full Ok, whose checks may refuse the title or the bitmap; the dialog then
        // stays open with the edits kept.
        Ok();
        return;
    }
    WatermarkState& w = context_->watermark;
    // Restores the plain values one by one. Assigning the whole snapshot would bring back bitmap
    // and name pointers that may have been freed since.
    w.currentIndex = savedState_.currentIndex;
    w.style = savedState_.style;
    w.autoCenter = savedState_.autoCenter;
    w.dragging = 0;
    std::copy(std::begin(savedState_.rect), std::end(savedState_.rect), std::begin(w.rect));
    // Choosing a title wrote its index to the file at once, so the old one is written back. With
    // no watermark at opening there is no index to restore.
    if (w.currentIndex != kNoWatermark)
        WritePrivateProfileString(WatermarkSectionAnsi(context_).c_str(), "Current",
                                  std::to_string(w.currentIndex).c_str(), GetWatermarkIniPath().c_str());
    WriteWatermarkFields(&context_->devmode, saved_);
    CloseHelp();
    EndDialog(-1);
}

bool WatermarkDialog::eventFilter(QObject* watched, QEvent* e)
{
    QWidget* page = GetDlgItem(kIdcPreviewPage);
    if (watched != page) return CTemplateDialog::eventFilter(watched, e);
    WatermarkState& w = context_->watermark;
    if (e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        const Quad rect{w.rect[0], w.rect[1], w.rect[2], w.rect[3]};
        // A press starts a drag only with the left button, with permission to change settings and
        // on the watermark itself; other presses go on to the page.
        if (m->button() != Qt::LeftButton || !context_->updatePermission ||
            !HitsWatermark(m->position().toPoint(), page->size(), rect))
            return false;
        // A centred watermark cannot be moved, so taking hold of it switches centring off and
        // frees the X and Y controls.
        w.autoCenter = 0;
        SetCheck(kIdcAutoCenter, 0);
        EnablePosition();
        w.dragging = 1;
        page->setCursor(Qt::CrossCursor);
        // The drag is measured from the press point and the offsets at that moment, not from the
        // previous move, so skipped mouse events add up to no error.
        dragStart_ = m->position().toPoint();
        dragX_ = LeadingInteger(GetControlText(kIdcX)).value_or(0);
        dragY_ = LeadingInteger(GetControlText(kIdcY)).value_or(0);
        preview_->Redraw();
        return true;
    }
    if (e->type() == QEvent::MouseMove && w.dragging) {
        const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
        // One pixel is one unit of offset. From offset 10, a press at 30 moved to 45 gives 25. A
        // result beyond 100 either way is dropped, and the box keeps its last accepted value.
        const LONG x = dragX_ + (at.x() - dragStart_.x());
        if (x >= -kPositionBias && x <= kPositionBias) {
            // Only the text is written here; the field and the spin follow when the edit's change
            // notice reaches EditChanged.
            SetControlText(kIdcX, std::to_string(x));
            // Screen y grows downwards and the offset upwards, hence the reversed difference:
            // moving the mouse up by 15 pixels adds 15.
            const LONG y = dragY_ + (dragStart_.y() - at.y());
            if (y >= -kPositionBias && y <= kPositionBias) SetControlText(kIdcY, std::to_string(y));
        }
        return true;
    }
    if (e->type() == QEvent::MouseButtonRelease && w.dragging) {
        page->unsetCursor();
        w.dragging = 0;
        preview_->Redraw();
        return true;
    }
    return false;
}

int RunWatermarkDialog(QWidget* owner, SheetContext* context, quorvel::ui::DialogView* page)
{
    WatermarkDialog d(owner, context, page);
    // A failed creation answers -1 like a cancelled dialog, so the caller needs one test for
    // "nothing chosen".
    if (!d.Create()) return -1;
    return d.DoModal();
}

}  // namespace quorvel::driver::ui
