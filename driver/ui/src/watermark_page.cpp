// The Watermark page.
#include "watermark_page.h"

#include "ansi.h"
#include "context.h"
#include "entry.h"
#include "sheet_context.h"
#include "sheet_page.h"
#include "values.h"
#include "watermark_dialog.h"
#include "watermark_file.h"
#include "watermark_preview.h"

#include <quorvel/cpsui/compstui.h>
#include <quorvel/core/profile.h>
#include <quorvel/ui/services.h>

namespace quorvel::driver::ui {

using namespace description;

namespace {

constexpr const char* kKeyCurrent = "Current";

// Counts the page's own changes of the list while it lives.
struct Quiet {
    // Holds a reference to the counter, so the counter must outlive the object. Counting instead
    // of setting a flag lets scopes nest: an inner one ending takes 2 back to 1, and notifications
    // stay muted until the outer one ends.
    int& n;
    explicit Quiet(int& count) : n(count) { ++n; }
    ~Quiet() { --n; }
};

// Gives the number as text, or an empty string when the key is missing; WriteCurrent turns that
// empty string back into a missing key, so the pair can restore either state.
std::string ReadCurrent(const SheetContext* c)
{
    // Room for 31 characters and the terminator; a longer value would be cut.
    char buf[32] = {};
    GetPrivateProfileString(WatermarkSectionAnsi(c).c_str(), kKeyCurrent, "", buf, sizeof buf,
                            GetWatermarkIniPath().c_str());
    return buf;
}

void WriteCurrent(const SheetContext* c, const std::string& value)
{
    // A null value makes the profile call delete the key, where an empty string would leave
    // "Current=" behind.
    WritePrivateProfileString(WatermarkSectionAnsi(c).c_str(), kKeyCurrent, value.empty() ? nullptr : value.c_str(),
                              GetWatermarkIniPath().c_str());
}

}  // namespace

quorvel::ui::DlgTemplate WatermarkPageTemplate(const SheetContext* c)
{
    using namespace quorvel::ui;
    // The two preview controls below name these window classes, so they have to be registered
    // before a dialog is created from the template.
    RegisterPreviewClasses();
    auto t = [c](UINT n) { return ContextText(c, n).toStdString(); };
    DlgTemplate d;
    d.name = std::to_string(kWatermarkPageId);
    d.caption = t(kTextWatermarkTitle);
    d.style = WS_CHILD | DS_SETFONT;
    d.cx = 244;
    d.cy = 176;
    d.items = {
        AutoCheckBox(kIdcUseWatermark, t(1259), {7, 7, 100, 10}),
        GroupBox(kIdcPreviewGroup, t(1288), {7, 22, 104, 124}),
        CText(kIdcPaperName, "", {11, 34, 96, 8}),
        Control(kIdcPreviewFrame, "", kPreviewFrameClass, 0, {15, 46, 88, 92}),
        Control(kIdcPreviewPage, "", kPreviewPageClass, 0, {15, 46, 88, 92}),
        LText(kIdcSelectLabel, t(1260), {118, 7, 120, 8}),
        ListBox(kIdcWatermarkList, {118, 18, 120, 62}),
        PushButton(kIdcWatermarkEdit, t(1261), {118, 84, 38, 14}),
        PushButton(kIdcWatermarkDelete, t(1262), {159, 84, 38, 14}),
        PushButton(kIdcWatermarkNew, t(1263), {200, 84, 38, 14}),
        GroupBox(kIdcPrintGroup, t(1264), {118, 102, 120, 48}),
        AutoCheckBox(kIdcFirstPageOnly, t(1265), {124, 113, 110, 10}),
        AutoCheckBox(kIdcInBackground, t(1266), {124, 125, 110, 10}),
        AutoCheckBox(kIdcOutline, t(1267), {124, 137, 110, 10}),
        PushButton(kIdcWatermarkDefault, t(1169), {188, 155, 50, 14}),
    };
    return d;
}

// The base is constructed before context_ is set, so the template is built from the parameter.
WatermarkPage::WatermarkPage(SheetContext* context)
    : TemplateSheetPage(WatermarkPageTemplate(context)), context_(context)
{}

WatermarkPage::~WatermarkPage()
{
    // The context outlives the page, and must not keep the handle of a window that is gone.
    if (context_) context_->watermark.pageWindow = 0;
}

BOOL WatermarkPage::OnInitTemplate()
{
    // SetUp lays out the preview at its end, so the object has to exist by then.
    preview_ = std::make_unique<Preview>(this, context_);
    // Both values are taken before SetUp loads anything or the user can change them; OnReset puts
    // them back.
    onAtOpening_ = context_->devmode.PrivDword(kPrivWatermarkOn);
    currentAtOpening_ = ReadCurrent(context_);
    // A user copy that does not read is told once, as the page opens; the page then shows none of it.
    if (const std::string fault = WatermarkFileFault(GetWatermarkIniPath()); !fault.empty())
        quorvel::ui::MessageBox(
            BoxOwner(context_, this),
            QString::fromStdU16String(
                FillMarkers(ContextText(context_, kTextWatermarksUnread).toStdU16String(), u"%s", {Widen(fault)})),
            QString(), quorvel::ui::MB_OK | quorvel::ui::MB_ICONEXCLAMATION);
    SetUp();
    return TRUE;
}

// Opening's first steps, and Default's set-up again.
void WatermarkPage::SetUp()
{
    // Default runs this on a page already in use, so the bitmap and names of the earlier load are
    // freed before the next one.
    ReleaseWatermarkState(context_);
    context_->watermark.pageWindow = GetSafeHwnd();
    // A reference, not a copy: the boxes set after the load show what the load left in the
    // devmode.
    const DriverDevmode& dm = context_->devmode;
    SetCheck(kIdcUseWatermark, dm.PrivDword(kPrivWatermarkOn) ? 1 : 0);
    {
        // Filling the list can raise selection changes, which OnControlNotify must not take for
        // the user's choice and write to the file.
        Quiet q(quiet_);
        LoadCurrentWatermark(this, context_, true);
    }
    SetCheck(kIdcInBackground, dm.PrivDword(kPrivWatermarkRop) == kRopInBackground ? 1 : 0);
    SetCheck(kIdcFirstPageOnly, dm.PrivDword(kPrivWatermarkFirstPage) ? 1 : 0);
    SetCheck(kIdcOutline, dm.PrivByte(kPrivWatermarkOutline) ? 1 : 0);
    Enable();
    preview_->Layout();
}

// Sets every control from the present state, so it is called again after each change of the on/off
// field, the list or the style. Edit and Delete need a row to work on, New does not, and the
// outline applies to text watermarks alone.
void WatermarkPage::Enable()
{
    const bool on = context_->devmode.PrivDword(kPrivWatermarkOn) != 0;
    const bool listed = RowCount(kIdcWatermarkList) > 0;
    EnableControl(kIdcWatermarkList, on && listed);
    EnableControl(kIdcWatermarkEdit, on && listed);
    EnableControl(kIdcWatermarkDelete, on && listed);
    EnableControl(kIdcWatermarkNew, on);
    EnableControl(kIdcFirstPageOnly, on);
    EnableControl(kIdcInBackground, on);
    EnableControl(kIdcOutline, on && context_->watermark.style == kStyleText);
    // Comes last so that it overrides what was enabled above.
    if (!context_->updatePermission)
        for (int id : std::initializer_list<int>{
                 kIdcUseWatermark, kIdcPreviewPage, kIdcWatermarkList, kIdcWatermarkEdit, kIdcWatermarkDelete,
                 kIdcWatermarkNew, kIdcFirstPageOnly, kIdcInBackground, kIdcOutline, kIdcWatermarkDefault})
            EnableControl(id, false);
}

bool WatermarkPage::OnControlNotify(int id, UINT code)
{
    if (id != kIdcWatermarkList || code != LBN_SELCHANGE || !context_) return false;
    // Reported as handled, but nothing is written or loaded.
    if (quiet_) return true;
    const int row = SelectedRow(kIdcWatermarkList);
    // No selection, or the row already loaded: reloading would change nothing and would mark the
    // page as changed.
    if (row < 0 || row == context_->watermark.currentIndex) return true;
    // The file is written first because LoadCurrentWatermark goes by the current entry. Rows count
    // from 0, so choosing the third one stores "2".
    WriteCurrent(context_, std::to_string(row));
    currentBySelection_ = true;
    context_->watermark.currentIndex = WORD(row);
    // The list's rows stay the same, so it is not filled again.
    LoadCurrentWatermark(this, context_, false);
    preview_->Redraw();
    Enable();
    Changed();
    return true;
}

// Handled commands end in Changed(), even when the dialog was left without saving; an unknown id
// returns false before that.
bool WatermarkPage::OnCommand(int id)
{
    DriverDevmode& dm = context_->devmode;
    switch (id) {
        case kIdcUseWatermark:
            dm.SetPrivDword(kPrivWatermarkOn, GetCheck(kIdcUseWatermark) == 1 ? 1 : 0);
            Enable();
            preview_->Redraw();
            break;
        case kIdcWatermarkEdit: {
            const int row = SelectedRow(kIdcWatermarkList);
            context_->watermark.currentIndex = row < 0 ? kNoWatermark : WORD(row);
            OpenDialog();
            break;
        }
        case kIdcWatermarkDelete: {
            Quiet q(quiet_);
            DeleteWatermark(this, context_);
            // Row numbers may differ after a deletion, so the number read at opening is not to be
            // written back for an earlier selection.
            currentBySelection_ = false;
            Enable();
            preview_->Redraw();
            break;
        }
        case kIdcInBackground:
            dm.SetPrivDword(kPrivWatermarkRop, GetCheck(kIdcInBackground) == 1 ? kRopInBackground : kRopCopy);
            break;
        case kIdcFirstPageOnly: dm.SetPrivDword(kPrivWatermarkFirstPage, GetCheck(kIdcFirstPageOnly) == 1); break;
        case kIdcOutline: dm.SetPrivByte(kPrivWatermarkOutline, GetCheck(kIdcOutline) == 1 ? 1 : 0); break;
        case kIdcWatermarkNew:
            // Clears the fields, bitmap, names and index before the dialog opens, so it starts
            // from an empty text watermark. If the dialog keeps nothing, OpenDialog loads the
            // current one again.
            ResetWatermarkFields(&dm);
            context_->watermark.autoCenter = 0;
            ReleaseWatermarkState(context_);
            context_->watermark.currentIndex = kNoWatermark;
            context_->watermark.style = kStyleText;
            OpenDialog();
            break;
        case kIdcWatermarkDefault:
            dm.SetPrivDword(kPrivWatermarkRop, kRopInBackground);
            dm.SetPrivByte(kPrivWatermarkOutline, 0);
            dm.SetPrivDword(kPrivWatermarkOn, 0);
            dm.SetPrivDword(kPrivWatermarkFirstPage, 0);
            SetCheck(kIdcUseWatermark, 0);
            // Runs after the devmode fields are reset, since it sets the boxes and the enabled
            // state from them.
            SetUp();
            FocusControl(kIdcUseWatermark);
            break;
        default: return false;
    }
    Changed();
    return true;
}

// A negative result means nothing was kept; otherwise it is the row of the saved watermark, 0
// being the first. The selections made here are muted, so they do not return through
// OnControlNotify as the user's.
void WatermarkPage::OpenDialog()
{
    Quiet q(quiet_);
    const int result = RunWatermarkDialog(this, context_, this);
    if (result < 0) {
        // Nothing kept: the current watermark again as the file has it.
        ReleaseWatermarkState(context_);
        LoadCurrentWatermark(this, context_, false);
        // Checked after the load, which may find no current watermark; then no row is selected.
        if (context_->watermark.currentIndex != kNoWatermark)
            SelectRow(kIdcWatermarkList, context_->watermark.currentIndex);
    } else {
        SelectRow(kIdcWatermarkList, result);
        context_->watermark.currentIndex = WORD(result);
        currentBySelection_ = false;  // a save made it current
    }
    Enable();
    preview_->Redraw();
    update();
}

BOOL WatermarkPage::OnSetActive()
{
    // The preview is null until OnInitTemplate has run.
    if (preview_) preview_->Layout();
    return TRUE;
}

void WatermarkPage::CloseHelp()
{
    // Leaving the page and then cancelling both come here; the flag makes the second call do
    // nothing.
    if (!helpOpen_) return;
    CloseContextHelp(context_);
    helpOpen_ = false;
}

BOOL WatermarkPage::OnKillActive()
{
    CloseHelp();
    return TRUE;
}

BOOL WatermarkPage::OnApply()
{
    // The copy is refreshed before the release, which frees the file names it works from.
    RefreshWatermarkBitmapCopy(context_, true);
    ReleaseWatermarkState(context_);
    // Tells the property sheet that these option pages ended with OK; without a callback there is
    // nobody to tell.
    if (auto sheet = reinterpret_cast<PFNCOMPROPSHEET>(context_->sheetCallback))
        sheet(context_->sheetHandle, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(context_->optionPages), CPSUI_OK);
    return TRUE;
}

// Example: Current was "1" at opening and the user picked the row numbered 3, which wrote "3" at
// once; Cancel writes "1" again. If there was no key at opening, it is removed.
void WatermarkPage::OnReset()
{
    context_->devmode.SetPrivDword(kPrivWatermarkOn, onAtOpening_);
    ReleaseWatermarkState(context_);
    // A selection is no choice until OK: the Current found at opening comes back.
    if (currentBySelection_) WriteCurrent(context_, currentAtOpening_);
    CloseHelp();
}

void WatermarkPage::OnHelp()
{
    ShowContextHelp(context_, kHelpWatermarkPage);
    helpOpen_ = true;
}

// Returns null for a context that fails the check. The page is allocated here and handed to the
// caller; it keeps the context pointer and uses it even in its destructor, so the context must
// live longer.
quorvel::ui::CPropertyPage* CreateWatermarkPage(LPARAM context)
{
    auto* c = reinterpret_cast<SheetContext*>(context);
    if (!IsValidContext(c)) return nullptr;
    return new WatermarkPage(c);
}

}  // namespace quorvel::driver::ui
