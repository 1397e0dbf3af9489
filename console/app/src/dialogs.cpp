/*
 * Builds the console's dialogs from templates in code and runs their logic: password prompt,
 * connecting, password change, preferences and about. Each dialog leaves its outcome in public
 * members and in its DoModal result, whose meaning differs from dialog to dialog. The connect
 * dialog alone starts a worker thread, which reports back through posted messages and a shared
 * atomic result. The preferences dialog opens the password change and hands the new password on to
 * its own caller.
 */
#include "quorvel/console/app/dialogs.h"

#include "quorvel/console/app/app.h"
#include "quorvel/console/app/art.h"
#include "quorvel/console/app/holder.h"
#include "quorvel/console/app/ids.h"

#include "quorvel/console/services.h"
#include "quorvel/core/codepage.h"
#include "quorvel/ui/services.h"

#include <QLabel>
#include <QLineEdit>

namespace quorvel::console {

using namespace quorvel::ui;

// The string table holds bytes in code page 1252, so they are converted before Qt sees them; read
// as UTF-8, accented letters would break.
QString ConsoleText(unsigned id)
{
    return QString::fromStdString(codepage::ToUtf8(codepage::kCp1252, LoadConsoleString(id)));
}

int ConsoleBox(const QString& text, UINT type) { return AfxMessageBox(text, type); }

namespace {

constexpr DWORD kPasswordEdit = ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER;
// Without WS_TABSTOP the Tab key passes these fields by, since they only show values.
constexpr DWORD kReadOnlyEdit = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER;

DlgTemplate PasswordTemplate()
{
    return Dialog("132", "Configure Printer Password", 212, 74,
                  {
                      LText(IDC_PROMPT, "", {8, 8, 196, 20}),
                      // The holders of the password objects take 255 bytes.
                      EditText(IDC_EDIT_1012, {8, 32, 196, 12}, VarHolder::kCapacity, kPasswordEdit),
                      DefPushButton(IDC_PASSWORD_OK, "OK", {46, 52, 56, 14}),
                      PushButton(IDC_CANCEL_BUTTON, "Cancel", {110, 52, 56, 14}),
                  });
}

DlgTemplate ConnectTemplate()
{
    return Dialog("170", "Configuring Printer", 200, 100,
                  {
                      LText(-1, "Name:", {8, 10, 44, 8}),
                      EditText(IDC_EDIT_1012, {56, 8, 136, 12}, 0, kReadOnlyEdit),
                      LText(-1, "Address:", {8, 26, 44, 8}),
                      EditText(IDC_EDIT_1013, {56, 24, 136, 12}, 0, kReadOnlyEdit),
                      LText(-1, "Protocol:", {8, 42, 44, 8}),
                      EditText(IDC_EDIT_1014, {56, 40, 136, 12}, 0, kReadOnlyEdit),
                      LText(-1, "State:", {8, 58, 44, 8}),
                      EditText(IDC_STATE, {56, 56, 136, 12}, 0, kReadOnlyEdit),
                      PushButton(IDCANCEL, "Cancel", {72, 78, 56, 14}),
                  });
}

DlgTemplate ChangePasswordTemplate()
{
    return Dialog(
        "206", "Password", 200, 96,
        {
            LText(-1, "To change the password for the Print Server, enter it in each box below.", {8, 6, 184, 18}),
            LText(-1, "&New Password", {8, 30, 72, 8}),
            EditText(IDC_EDIT_1012, {84, 28, 108, 12}, VarHolder::kCapacity, kPasswordEdit),
            LText(-1, "&Retype New Password", {8, 48, 72, 8}),
            EditText(IDC_EDIT_1013, {84, 46, 108, 12}, VarHolder::kCapacity, kPasswordEdit),
            DefPushButton(IDOK, "OK", {40, 72, 56, 14}),
            PushButton(IDCANCEL, "Cancel", {104, 72, 56, 14}),
        });
}

DlgTemplate PreferencesTemplate()
{
    return Dialog("133", "Preference Dialog", 186, 116,
                  {
                      GroupBox(-1, "Automatic Refresh", {7, 6, 172, 44}),
                      AutoCheckBox(IDC_AUTO_REFRESH, "&On", {14, 18, 40, 10}),
                      LText(-1, "Update &Interval", {14, 34, 56, 8}),
                      EditText(IDC_EDIT_1012, {72, 32, 50, 12}, 0, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER),
                      LText(-1, "seconds", {128, 34, 40, 8}),
                      GroupBox(-1, "Password", {7, 54, 172, 34}),
                      PushButton(IDC_CHANGE_PASSWORD, "&Change Password", {14, 68, 80, 14}),
                      DefPushButton(IDOK, "OK", {65, 94, 56, 14}),
                  });
}

DlgTemplate AboutTemplate()
{
    return Dialog("100", "About Tessik", 217, 62,
                  {
                      LText(IDC_ABOUT_TEXT, "Quorvel Tessik Version 1.0\nQuorvel printer console", {40, 10, 170, 20}),
                      LText(-1, "Copyright (C) Quorvel", {40, 34, 119, 8}),
                      DefPushButton(IDOK, "OK", {178, 42, 32, 14}),
                  });
}

// The search stays inside the given dialog because ids repeat: IDC_EDIT_1012 is used in four of
// the templates above. A missing field reads as an empty text.
std::string Typed(QWidget* dialog, int id)
{
    auto* e = FindControlAs<QLineEdit>(dialog, id);
    return e ? FromControl(e->text()) : std::string();
}

}  // namespace

// ---- password -------------------------------------------------------------

CPasswordDlg::CPasswordDlg(CConsoleApp& app, QWidget* parent) : CTemplateDialog(PasswordTemplate(), parent), app_(app)
{}

BOOL CPasswordDlg::OnInitTemplate()
{
    BringToFront(this);
    // The first prompt of a run asks; every later one says the last was wrong.
    if (app_.passwordPrompts == 0) {
        SetControlText(IDC_PROMPT, LoadConsoleString(kIdsPasswordFirst));
        ++app_.passwordPrompts;
    } else {
        SetControlText(IDC_PROMPT, LoadConsoleString(kIdsPasswordAgain));
    }
    FocusControl(IDC_EDIT_1012);
    return TRUE;
}

bool CPasswordDlg::OnCommand(int id)
{
    // The results are 0 for OK and 1 for Cancel. IDOK is itself 1 on Windows, so a caller
    // comparing with IDOK would take a cancel for a confirmation. On Cancel the password member is
    // left alone.
    if (id == IDC_PASSWORD_OK || id == IDOK) {
        password = Typed(this, IDC_EDIT_1012);
        EndDialog(0);
        return true;
    }
    if (id == IDC_CANCEL_BUTTON || id == IDCANCEL) {
        EndDialog(1);
        return true;
    }
    return false;
}

// ---- connect --------------------------------------------------------------

CConnectDlg::CConnectDlg(CConsoleApp& app, QWidget* parent)
    : CTemplateDialog(ConnectTemplate(), parent), app_(app), result_(std::make_shared<std::atomic<int>>(-1))
{}

CConnectDlg::~CConnectDlg()
{
    // The worker posts by handle, so a gone dialog gets nothing; it still must not outlive the model's user.
    if (worker_) app_.GetWorkers().Join(worker_);
}

// Fills in the target, then leaves the network work to a worker so the window stays responsive.
// The worker stores its result and posts WM_CONNECT_DONE; OnConnectDone reads the result and
// decides whether the dialog ends.
BOOL CConnectDlg::OnInitTemplate()
{
    BringToFront(this);
    const ConsoleTarget& t = app_.Target();
    SetControlText(IDC_EDIT_1012, t.node);
    if (t.family == kFamilyIp) {
        SetControlText(IDC_EDIT_1013, t.ip);
        SetControlText(IDC_EDIT_1014, "TCP/IP");
    } else {
        SetControlText(IDC_EDIT_1013, t.ipx);
        SetControlText(IDC_EDIT_1014, "IPX/SPX");
    }
    SetControlText(IDC_STATE, LoadConsoleString(kIdsConnecting));

    // The worker gets copies of these values. Naming a member such as `mode` inside the lambda
    // would capture `this` and make the thread read the dialog. The result is shared ownership, so
    // storing it does not depend on the dialog either.
    const HWND self = GetSafeHwnd();
    const int connectMode = mode;
    const std::string secret = password;
    auto result = result_;
    CConsoleApp* app = &app_;
    worker_ = app_.GetWorkers().Start("connect", Workers::AtClose::Cancel, [=]() -> UINT {
        SnmpEngine& engine = app->Engine();
        auto req = std::make_unique<SnmpRequest>();
        SnmpResult r;
        // Mode 1 only reads an object to see whether the printer answers. Any other mode writes
        // the typed password to the verify object, and the result of that write decides the
        // connection.
        if (connectMode == 1) {
            VarHolder h(kPsHardwareType, BerTag::Integer);
            r = engine.SnmpRequestInteger(*req, SnmpPdu::GetRequest, h.var, kModeSilentFirst);
        } else {
            VarHolder h(kPsPasswordVerify, BerTag::OctetString);
            r = engine.SnmpSetOctets(*req, h.var, reinterpret_cast<const std::uint8_t*>(secret.data()),
                                     static_cast<int>(secret.size()), kModeSilentFirst);
        }
        // Stored before either post, because OnConnectDone looks at it as soon as a message
        // arrives.
        result->store(static_cast<int>(r));
        if (r == SnmpResult::Ok) {
            // Success posts twice: 1 now, so the state line changes while the settings load, and 0
            // once they are in, which closes the dialog. A failure posts only the 0.
            ui::PostMessage(self, WM_CONNECT_DONE, 1, 0);
            app->Settings().LoadAll();
        }
        ui::PostMessage(self, WM_CONNECT_DONE, 0, 0);
        return 0;
    });
    // With no worker no message would ever arrive, so the dialog ends at once with the result of a
    // cancel.
    if (!worker_) EndDialog(static_cast<int>(SnmpResult::CancelledBeforeSuccess));
    return TRUE;
}

LRESULT CConnectDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CONNECT_DONE) {
        OnConnectDone(wParam);
        return 0;
    }
    return CTemplateDialog::OnMessage(msg, wParam, lParam);
}

void CConnectDlg::OnConnectDone(WPARAM loaded)
{
    // result() is the dialog's own result, which Cancel sets; result_ is the worker's. A message
    // still queued when Cancel hid the window must not end the dialog a second time with another
    // value.
    if (!isVisible() && result() != 0) return;  // cancelled: the end is Cancel's
    const int r = result_->load();
    if (r == 0) {
        if (loaded == 1)
            SetControlText(IDC_STATE, LoadConsoleString(kIdsGettingStatus));
        else
            EndDialog(0);
    } else if (r == static_cast<int>(SnmpResult::SilentFailure)) {
        // The dialog stays open on this result, so the error can be read until the user presses
        // Cancel.
        SetControlText(IDC_STATE, LoadConsoleString(kIdsCommError));
    } else {
        EndDialog(r);
    }
}

bool CConnectDlg::OnCommand(int id)
{
    if (id == IDCANCEL) {
        Cancel();
        return true;
    }
    return false;
}

void CConnectDlg::Cancel()
{
    // The worker may wait in a retry prompt that only the GUI thread answers:
    // hide, put a cancel in force, and wait with the event loop running.
    if (worker_ && app_.GetWorkers().IsRunning(worker_)) {
        hide();
        // Set before the join: messages can still arrive while it waits, and OnConnectDone
        // recognises a cancel by the hidden window together with this non-zero result.
        setResult(static_cast<int>(SnmpResult::CancelledBeforeSuccess));
        app_.GetWorkers().Cancel(worker_);
        ui::CancelAll();
        app_.GetWorkers().Join(worker_);
        // Only after the join, so a prompt the worker raises late is still answered with cancel.
        // Left out, the cancel would stay in force for later calls.
        ui::ResumeCalls();
    }
    // Also the way out when the worker has already finished, as after a communication error.
    EndDialog(static_cast<int>(SnmpResult::CancelledBeforeSuccess));
}

// ---- change password ------------------------------------------------------

CChangePasswordDlg::CChangePasswordDlg(QWidget* parent) : CTemplateDialog(ChangePasswordTemplate(), parent) {}

BOOL CChangePasswordDlg::OnInitTemplate()
{
    BringToFront(this);
    return TRUE;
}

bool CChangePasswordDlg::OnCommand(int id)
{
    if (id == IDOK) {
        const std::string first = Typed(this, IDC_EDIT_1012), second = Typed(this, IDC_EDIT_1013);
        // A mismatch returns true without ending the dialog, so both fields can be corrected. Two
        // empty fields match and give an empty new password.
        if (first != second) {
            ConsoleBox(QStringLiteral("Passwords did not match."));
            return true;
        }
        newPassword = first;
        EndDialog(IDOK);
        return true;
    }
    return CTemplateDialog::OnCommand(id);
}

// ---- preferences ----------------------------------------------------------

ui::UpDown* MakeConsoleSpin(QLineEdit* buddy, QWidget* parent)
{
    // The spin writes its number into the field itself, and stepping past one end of the range
    // continues at the other.
    auto* spin =
        new ui::UpDown(buddy, parent, ui::UDS_WRAP | ui::UDS_SETBUDDYINT | ui::UDS_ALIGNRIGHT | ui::UDS_ARROWKEYS);
    spin->SetAutoRepeat(false);
    return spin;
}

CPreferencesDlg::CPreferencesDlg(CConsoleApp& app, QWidget* parent)
    : CTemplateDialog(PreferencesTemplate(), parent), app_(app)
{}

void CPreferencesDlg::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_EDIT_1012, interval); }

BOOL CPreferencesDlg::OnInitTemplate()
{
    BringToFront(this);
    auto* edit = FindControlAs<QLineEdit>(this, IDC_EDIT_1012);
    spin_ = MakeConsoleSpin(edit, this);
    SetControlId(spin_, IDC_EDIT_1014);
    // The range is set before the position so the stored interval is placed within the right
    // limits. SetPos also fills the edit field, so no separate transfer to the control is needed.
    spin_->SetRange(kMinInterval, kMaxInterval);
    spin_->SetPos(app_.ProfileInt(kAutoRefreshInterval, kDefaultInterval));
    spin_->show();
    // Refresh counts as on when nothing is stored. The member follows the check box from here on,
    // and Confirm answers from it, not from the control.
    refreshState = app_.ProfileInt(kUseAutoRefresh, 1);
    SetCheck(IDC_AUTO_REFRESH, refreshState);
    return TRUE;
}

bool CPreferencesDlg::OnCommand(int id)
{
    switch (id) {
        case IDC_AUTO_REFRESH: refreshState = GetCheck(IDC_AUTO_REFRESH); return true;
        case IDC_CHANGE_PASSWORD: {
            CChangePasswordDlg d(this);
            if (d.DoModal() == IDOK) {
                newPassword = d.newPassword;
                // The flag tells a change from no change, which the text can't do because a new
                // password may be empty. Nothing is sent to the printer here.
                passwordChanged = TRUE;
            }
            return true;
        }
        case IDOK: Confirm(); return true;
        default: return CTemplateDialog::OnCommand(id);
    }
}

void CPreferencesDlg::Confirm()
{
    // A text that is no integer gets the framework's message and leaves the
    // interval as it was, which the range check then refuses.
    UpdateData(TRUE);
    // Both limits are allowed. Outside them the dialog stays open and the field returns to the
    // stored interval, not to the last one typed, while the check box keeps the user's latest
    // choice.
    if (interval > kMaxInterval || interval < kMinInterval) {
        ConsoleBox(ConsoleText(kIdsIntervalRange));
        spin_->SetPos(app_.ProfileInt(kAutoRefreshInterval, kDefaultInterval));
        SetCheck(IDC_AUTO_REFRESH, refreshState);
        return;
    }
    // The dialog's result is the refresh state itself: 0 for off, 1 for on. Any other value, say a
    // stored 2 that was never clicked, is answered by reading the setting again.
    EndDialog(refreshState == 0 || refreshState == 1 ? refreshState : app_.ProfileInt(kUseAutoRefresh, 1));
}

// ---- about ----------------------------------------------------------------

CConsoleAboutDlg::CConsoleAboutDlg(QWidget* parent) : CTemplateDialog(AboutTemplate(), parent) {}

BOOL CConsoleAboutDlg::OnInitTemplate()
{
    auto* icon = new QLabel(this);
    icon->setPixmap(ConsoleIcon(IDR_MAINFRAME).pixmap(32, 32));
    // The rectangle is in dialog units like the template's, so the icon keeps its place beside the
    // text when the font changes the scale.
    icon->setGeometry(UnitsToPixels({8, 10, 21, 20}, Base()));
    icon->show();
    if (IsPartnerEdition()) {
        std::string text = GetControlText(IDC_ABOUT_TEXT);
        // 7 is the length of the searched word, which occurs twice in the text. The replacement
        // does not contain that word, so searching from the start each time still comes to an end.
        for (std::size_t at; (at = text.find("Quorvel")) != std::string::npos;) text.replace(at, 7, "Dravel");
        SetControlText(IDC_ABOUT_TEXT, text);
    }
    return TRUE;
}

}  // namespace quorvel::console
