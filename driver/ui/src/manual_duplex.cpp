// The Manual Duplex page: its template, commands, validation, the sheet's
// notifications and the picture buttons it draws.
#include "manual_duplex.h"

#include "context.h"
#include "cpsui_loaders.h"
#include "printerdata_io.h"
#include "sheet_context.h"
#include "sheet_page.h"
#include "values.h"

#include <quorvel/cpsui/compstui.h>
#include <quorvel/ui/services.h>
#include <quorvel/ui/syscolor.h>
#include <quorvel/ui/wndclass.h>

#include <QFocusEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <mutex>

namespace quorvel::driver::ui {

using namespace description;

namespace {

constexpr int kPictureMargin = 2;  // the frame's room around a picture button
constexpr int kFocusInset = 3;
// Compared with whole ARGB pixels, so the alpha byte must be FF for a match.
constexpr QRgb kTransparentGrey = 0xFFC0C0C0;

// The template names this class for its six pictures, so the page's constructor calls this before
// it builds the template. The once flag keeps later pages from registering the class again.
void EnsurePictureClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        quorvel::ui::RegisterWindowClass(
            QString::fromLatin1(kPictureButtonClass),
            [](const quorvel::ui::CreateStruct& cs) -> QWidget* { return new DuplexPictureButton(cs.parent); });
    });
}

quorvel::ui::DlgTemplate ManualDuplexTemplate(const SheetContext* c)
{
    using namespace quorvel::ui;
    auto t = [c](UINT n) { return ContextText(c, n).toStdString(); };
    DlgTemplate d;
    d.name = std::to_string(kManualDuplexPageId);
    d.caption = t(kTextManualDuplexTitle);
    d.style = WS_CHILD | DS_SETFONT;
    d.cx = 236;
    d.cy = 150;
    d.items = {
        AutoCheckBox(kIdcManualDuplex, t(1165), {7, 7, 120, 10}),
        GroupBox(kIdcDuplexType, t(1166), {7, 22, 222, 52}),
    };
    // The pictures stand 35 units apart and are 30 wide: type 0 starts at 14 and type 5 at 189,
    // ending at 219, inside the group box that ends at 229. The control id carries the type, as id
    // minus kIdcFirstPicture.
    for (int i = 0; i < kDuplexTypes; ++i)
        d.items.push_back(
            Control(kIdcFirstPicture + i, "", kPictureButtonClass, WS_TABSTOP, {14 + 35 * i, 36, 30, 28}));
    // The two range texts start empty, since their numbers depend on the unit; ShowRange fills
    // them in.
    const std::vector<DlgItem> rest = {
        AutoCheckBox(kIdcBindingOffset, t(1167), {7, 82, 120, 10}),
        LText(kIdcOffsetLabel, t(1168), {19, 99, 30, 8}),
        EditText(kIdcOffset, {50, 97, 40, 12}, 5),
        LText(-1, "[", {96, 99, 4, 8}),
        CText(kIdcOffsetMin, "", {100, 99, 14, 8}),
        CText(-1, "<", {114, 99, 6, 8}),
        CText(kIdcOffsetMax, "", {120, 99, 22, 8}),
        LText(-1, "]", {142, 99, 4, 8}),
        AutoRadioButton(kIdcOffsetMm, t(1151), {156, 96, 40, 10}, WS_GROUP | WS_TABSTOP),
        AutoRadioButton(kIdcOffsetInch, t(1152), {156, 108, 40, 10}),
        PushButton(kIdcDefault, t(1169), {179, 129, 50, 14}),
    };
    d.items.insert(d.items.end(), rest.begin(), rest.end());
    return d;
}

}  // namespace

bool LandscapePictures(const DriverDevmode& dm)
{
    const bool landscape = dm.Short(kDmOrientation) == 2;
    const bool twoUp = dm.PrivWord(kPrivMultiplePage) == 2;
    // Either condition alone picks the landscape set, and both together cancel out: a landscape
    // sheet with Multiple Page 2 gets the portrait pictures.
    return landscape != twoUp;
}

QImage LoadLibraryBitmap(int id)
{
    WCHAR path[MAX_PATH] = {};
    if (!LoadLibraryIcon(nullptr, DWORD(id), path, MAX_PATH)) return QImage();
    return QImage(QString::fromStdU16String(path));
}

// ---- the picture buttons -------------------------------------------------------

DuplexPictureButton::DuplexPictureButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::ClickFocus); }

void DuplexPictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (draw) draw(this, p);
}

// The page's callback selects this picture's type, so moving the focus also moves the selection.
// The repaint then shows the focus rectangle.
void DuplexPictureButton::focusInEvent(QFocusEvent* e)
{
    QAbstractButton::focusInEvent(e);
    if (focused) focused(this);
    update();
}

void DuplexPictureButton::focusOutEvent(QFocusEvent* e)
{
    QAbstractButton::focusOutEvent(e);
    update();
}

// ---- the page ------------------------------------------------------------------

ManualDuplexPage::ManualDuplexPage(SheetContext* context)
    : TemplateSheetPage((EnsurePictureClass(), ManualDuplexTemplate(context))), context_(context)
{}

ManualDuplexPage::~ManualDuplexPage() = default;

int ManualDuplexPage::Type() const
{
    // A masked value of 6 or more reads as type 0, so the result can be used as a picture index.
    const int type = Dm().PrivWord(kPrivManualDuplex) & kDuplexTypeMask;
    return type < kDuplexTypes ? type : 0;
}

BOOL ManualDuplexPage::OnInitTemplate()
{
    for (int id = kIdcFirstPicture; id <= kIdcLastPicture; ++id) {
        auto* b = dynamic_cast<DuplexPictureButton*>(GetDlgItem(id));
        if (!b) continue;
        b->draw = [this](DuplexPictureButton* button, QPainter& p) { DrawPicture(button, p); };
        b->focused = [this](DuplexPictureButton* button) {
            // Gaining the focus makes it the selection, without switching on.
            SelectType(quorvel::ui::ControlId(button) - kIdcFirstPicture);
        };
        QObject::connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }
    // The printer's own value replaces the offset the devmode came with. Only the low 16 bits
    // count, and a missing value or one above 2032 becomes 0 instead of being cut to the limit:
    // 3000 gives 0.
    DWORD stored = 0;
    WORD offset = 0;
    if (ReadDwordValue(context_->printer, kBindOffsetValue, &stored)) offset = WORD(stored & 0xFFFF);
    if (offset > kMaxBindingOffset) offset = 0;
    Dm().SetPrivWord(kPrivBindingOffset, offset);
    // Both start equal, so OnApply writes to the printer only after a real change. They must be
    // set before ShowAll, which displays offset_.
    offset_ = readOffset_ = offset;
    ShowAll();
    Enable();
    return TRUE;
}

// Brings the controls in line with the devmode and offset_. Selecting the current type also writes
// it back, which turns an out-of-range type into 0 in the devmode.
void ManualDuplexPage::ShowAll()
{
    SetCheck(kIdcManualDuplex, On() ? 1 : 0);
    SelectType(Type());
    SetCheck(kIdcBindingOffset, OffsetOn() ? 1 : 0);
    SetCheck(kIdcOffsetMm, Inches() ? 0 : 1);
    SetCheck(kIdcOffsetInch, Inches() ? 1 : 0);
    ShowOffset(offset_);
    ShowRange(Inches());
}

void ManualDuplexPage::ShowOffset(int tenthsMm)
{
    // The edit's text stands for the stored offset until the user types:
    // turned into inches and back it would not come out the same.
    shownOffset_ = FormatValue(Inches() ? TenthsMmToHundredthsInch(tenthsMm) : tenthsMm, Inches());
    untouched_ = true;
    // The remembered text is set before the control's: should this raise EN_CHANGE,
    // OnControlNotify finds the two equal and leaves untouched_ true.
    SetControlText(kIdcOffset, shownOffset_);
}

void ManualDuplexPage::ShowRange(bool inches)
{
    ShowValue(*this, kIdcOffsetMin, 0, inches);
    // The two limits are the same length: 2032 tenths of a millimetre are 203.2 mm, or exactly 8
    // inches, which is 800 hundredths.
    ShowValue(*this, kIdcOffsetMax, inches ? kMaxBindingOffsetInch : kMaxBindingOffset, inches);
}

// Must run after each change of the on or offset bit. The pictures stay enabled while manual
// duplex is off, because a click on one switches it on; the offset's edit and units need the
// permission and both bits.
void ManualDuplexPage::Enable()
{
    const bool may = context_->updatePermission != 0;
    EnableControl(kIdcManualDuplex, may);
    for (int id = kIdcFirstPicture; id <= kIdcLastPicture; ++id) EnableControl(id, may);
    EnableControl(kIdcBindingOffset, may && On());
    for (int id : {kIdcOffset, kIdcOffsetMm, kIdcOffsetInch}) EnableControl(id, may && On() && OffsetOn());
    EnableControl(kIdcDefault, may);
}

void ManualDuplexPage::SelectType(int type)
{
    if (type < 0 || type >= kDuplexTypes) return;
    const WORD setting = Dm().PrivWord(kPrivManualDuplex);
    // Only the type bits are replaced, so the on bit in the same word survives a change of
    // picture.
    Dm().SetPrivWord(kPrivManualDuplex, WORD((setting & ~kDuplexTypeMask) | type));
    // Only the selection is a tab stop among the pictures.
    for (int id = kIdcFirstPicture; id <= kIdcLastPicture; ++id)
        if (QWidget* b = GetDlgItem(id)) {
            // StrongFocus takes the focus by Tab or click, ClickFocus by click only. All six are
            // repainted, as the old selection must lose its frame.
            b->setFocusPolicy(id - kIdcFirstPicture == type ? Qt::StrongFocus : Qt::ClickFocus);
            b->update();
        }
}

bool ManualDuplexPage::OnControlNotify(int id, UINT code)
{
    if (id == kIdcOffset && code == quorvel::ui::EN_CHANGE) {
        // Once the text has differed, typing the old text again does not set untouched_ back; only
        // ShowOffset or a successful Validate does.
        if (GetControlText(kIdcOffset) != shownOffset_) untouched_ = false;
        Changed();
        return true;
    }
    return false;
}

bool ManualDuplexPage::OnCommand(int id)
{
    if (id == kIdcManualDuplex) {
        // The bit in the devmode is what flips; the check box is then set from it, so the two
        // cannot drift apart here.
        Dm().SetPrivWord(kPrivManualDuplex, Dm().PrivWord(kPrivManualDuplex) ^ kManualDuplexOn);
        SetCheck(kIdcManualDuplex, On() ? 1 : 0);
        Enable();
        Changed();
        return true;
    }
    if (id >= kIdcFirstPicture && id <= kIdcLastPicture) {
        SelectType(id - kIdcFirstPicture);
        // The check mark shows at once, but the on bit is still clear here. The posted command is
        // to flip it in the check box's own branch, which also enables the offset controls, so
        // setting the bit here as well would make that flip switch it off.
        if (!On()) {
            SetCheck(kIdcManualDuplex, 1);
            PostMessage(quorvel::ui::WM_COMMAND, WPARAM(kIdcManualDuplex), 0);
        }
        Changed();
        return true;
    }
    if (id == kIdcBindingOffset) {
        Dm().SetPrivByte(kPrivManualDuplexFlags, BYTE(Dm().PrivByte(kPrivManualDuplexFlags) ^ kOffsetOn));
        SetCheck(kIdcBindingOffset, OffsetOn() ? 1 : 0);
        Enable();
        Changed();
        return true;
    }
    if (id == kIdcOffsetMm || id == kIdcOffsetInch) {
        ChangeUnit(id == kIdcOffsetInch);
        return true;
    }
    if (id == kIdcDefault) {
        // Clearing the whole word means off and type 0. The flag byte below is replaced too, which
        // switches the offset off and leaves only the unit chosen by country. All of it has to be
        // stored before ShowAll reads it back.
        Dm().SetPrivWord(kPrivManualDuplex, 0);
        Dm().SetPrivWord(kPrivBindingOffset, 0);
        offset_ = 0;
        Dm().SetPrivByte(kPrivManualDuplexFlags, IsMetricCountry() ? 0 : kOffsetInches);
        ShowAll();
        Enable();
        FocusControl(kIdcDefault);
        Changed();
        return true;
    }
    return false;
}

// Checks the text in the old unit first, then flips the unit flag and shows the value in the new
// one. offset_ itself does not change here.
void ManualDuplexPage::ChangeUnit(bool toInches)
{
    const bool in = Inches();
    if (toInches == in) return;
    const int v = ValidateValue(*this, kIdcOffset, in, 0, in ? kMaxBindingOffsetInch : kMaxBindingOffset,
                                kTextWidthRange, context_, this);
    // A negative result means the text was refused. The unit flag has not changed yet, so the
    // radio buttons go back to the old unit.
    if (v < 0) {
        SetCheck(kIdcOffsetMm, in ? 0 : 1);
        SetCheck(kIdcOffsetInch, in ? 1 : 0);
        return;
    }
    const bool untouched = untouched_;
    const int converted = toInches ? TenthsMmToHundredthsInch(v) : HundredthsInchToTenthsMm(v);
    const BYTE flags = Dm().PrivByte(kPrivManualDuplexFlags);
    Dm().SetPrivByte(kPrivManualDuplexFlags, toInches ? BYTE(flags | kOffsetInches) : BYTE(flags & ~kOffsetInches));
    SetCheck(kIdcOffsetMm, toInches ? 0 : 1);
    SetCheck(kIdcOffsetInch, toInches ? 1 : 0);
    // An untouched edit is shown afresh from offset_, so switching units back and forth loses
    // nothing: 10.0 mm is about 0.3937 inch, which whole hundredths cannot hold. This relies on
    // the new flag, as ShowOffset reads the unit from it.
    if (untouched) {
        ShowOffset(offset_);
    } else {
        // A typed value is converted from the text, and untouched_ stays false so that Validate
        // still takes the edit's value into offset_.
        shownOffset_ = FormatValue(converted, toInches);
        SetControlText(kIdcOffset, shownOffset_);
    }
    ShowRange(toInches);
    Changed();
}

// Takes the edit into offset_ and the devmode. On refused text it shows the last good offset again
// and returns false, leaving both as they were.
bool ManualDuplexPage::Validate()
{
    const bool in = Inches();
    const int v = ValidateValue(*this, kIdcOffset, in, 0, in ? kMaxBindingOffsetInch : kMaxBindingOffset,
                                kTextWidthRange, context_, this);
    if (v < 0) {
        ShowOffset(offset_);
        return false;
    }
    // An untouched edit keeps offset_ exactly, with no conversion through inches. Otherwise inches
    // become tenths of a millimetre, 50 hundredths giving 127, capped so that no conversion can
    // pass 2032.
    if (!untouched_) offset_ = WORD(std::min(in ? HundredthsInchToTenthsMm(v) : v, kMaxBindingOffset));
    Dm().SetPrivWord(kPrivBindingOffset, offset_);
    // What the edit shows is now what is stored.
    shownOffset_ = GetControlText(kIdcOffset);
    untouched_ = true;
    return true;
}

BOOL ManualDuplexPage::OnKillActive()
{
    if (!Validate()) return FALSE;
    // Validate has just stored the offset, so it is cleared afterwards when switched off. offset_
    // keeps the number, and a later Validate puts it back if the option is on again.
    if (!OffsetOn()) Dm().SetPrivWord(kPrivBindingOffset, 0);
    if (helpOpen_) {
        CloseContextHelp(context_);
        helpOpen_ = false;
    }
    return TRUE;
}

BOOL ManualDuplexPage::OnApply()
{
    if (Validate()) {
        // Written only when changed: the usual caller of document properties
        // may not change the printer's data, and needs no box for keeping it.
        if (offset_ != readOffset_) {
            BYTE raw[4];
            description::StoreDword(raw, offset_);
            // readOffset_ follows only a successful write; after a refusal the two still differ,
            // and the next Apply tries again.
            if (SetPrinterDataAllRights(context_->printer, kBindOffsetValue, REG_DWORD, raw, sizeof raw))
                readOffset_ = offset_;
            else
                ContextBox(context_, this, kTextOffsetNotSaved, kTextManualDuplexTitle,
                           quorvel::ui::MB_OK | quorvel::ui::MB_ICONHAND);
        }
        // This comes after the printer's value is written, so the printer keeps the offset while
        // the job carries 0.
        if (!OffsetOn()) Dm().SetPrivWord(kPrivBindingOffset, 0);
    }
    if (auto sheet = reinterpret_cast<PFNCOMPROPSHEET>(context_->sheetCallback))
        sheet(context_->sheetHandle, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(context_->optionPages), CPSUI_OK);
    return TRUE;
}

void ManualDuplexPage::OnReset()
{
    if (!helpOpen_) return;
    CloseContextHelp(context_);
    helpOpen_ = false;
}

void ManualDuplexPage::OnHelp()
{
    ShowContextHelp(context_, kHelpManualDuplex);
    helpOpen_ = true;
}

// Paints in layers, each over the last: background, picture, focus rectangle, then the frame's
// three rings. The background fill covers the margin too, which wipes any earlier frame.
void ManualDuplexPage::DrawPicture(DuplexPictureButton* b, QPainter& p) const
{
    const QColor menu = quorvel::ui::ToQColor(quorvel::ui::GetSysColor(quorvel::ui::COLOR_MENU));
    const QColor shadow = quorvel::ui::ToQColor(quorvel::ui::GetSysColor(quorvel::ui::COLOR_BTNSHADOW));
    const QRect button = b->rect().adjusted(kPictureMargin, kPictureMargin, -kPictureMargin, -kPictureMargin);
    p.fillRect(b->rect(), menu);
    const int type = quorvel::ui::ControlId(b) - kIdcFirstPicture;
    // ARGB32 makes the pixels comparable with the grey constant and lets setPixel take a colour
    // value. A missing bitmap gives a null image, for which the loops do not run and nothing is
    // drawn.
    QImage picture = LoadLibraryBitmap((LandscapePictures(Dm()) ? kLandscapePictures : kPortraitPictures) + type)
                         .convertToFormat(QImage::Format_ARGB32);
    // The light grey is the page's own colour.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == kTransparentGrey) picture.setPixel(x, y, menu.rgb());
    // The added 1 sends an odd spare pixel to the left and top: with 45 pixels for a 32 pixel
    // picture, 13 are spare and the picture starts at 7.
    if (!picture.isNull())
        p.drawImage(button.x() + (button.width() - picture.width() + 1) / 2,
                    button.y() + (button.height() - picture.height() + 1) / 2, picture);
    // The focus rectangle 3 pixels inside, dotted; erased in the menu colour.
    const QRect focus = button.adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
    p.setBrush(Qt::NoBrush);
    if (b->hasFocus()) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    } else {
        p.setPen(QPen(menu, 1));
    }
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // hence the shrink by 1.
    p.drawRect(focus.adjusted(0, 0, -1, -1));
    // The sunken frame around the selection (and the focused picture).
    const bool framed = type == Type() || b->hasFocus();
    auto line = [&](const QColor& c, int x1, int y1, int x2, int y2) {
        p.setPen(QPen(framed ? c : menu, 1));
        p.drawLine(x1, y1, x2, y2);
    };
    // The rings lie one pixel outside the button's edge, on it and one inside; the margin of 2
    // leaves room for the outer one. Shadow and white swap sides between the outer and inner
    // rings, with black between them.
    const QRect out = button.adjusted(-1, -1, 1, 1), in = button.adjusted(1, 1, -1, -1);
    line(shadow, out.left(), out.top(), out.right(), out.top());
    line(shadow, out.left(), out.top(), out.left(), out.bottom());
    line(Qt::white, out.left(), out.bottom(), out.right(), out.bottom());
    line(Qt::white, out.right(), out.top(), out.right(), out.bottom());
    p.setPen(QPen(framed ? QColor(Qt::black) : menu, 1));
    p.drawRect(button.adjusted(0, 0, -1, -1));
    line(Qt::white, in.left(), in.top(), in.right(), in.top());
    line(Qt::white, in.left(), in.top(), in.left(), in.bottom());
    line(shadow, in.left(), in.bottom(), in.right(), in.bottom());
    line(shadow, in.right(), in.top(), in.right(), in.bottom());
}

// Returns null for an invalid context. The page keeps the bare pointer, so the context must
// outlive it.
quorvel::ui::CPropertyPage* CreateManualDuplexPage(LPARAM context)
{
    auto* c = reinterpret_cast<SheetContext*>(context);
    if (!IsValidContext(c)) return nullptr;
    return new ManualDuplexPage(c);
}

}  // namespace quorvel::driver::ui
