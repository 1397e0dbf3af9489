/*
 * Shows the duplex, manual-feed and warning dialogs for the exports and puts their texts, owner
 * and position in place. OpenDuplex and OpenManualFeed record the call in the shared Library, let
 * the choose functions pick template and picture, and run the result through ShowModal.
 * ShowWarning instead runs a modeless dialog under its own event loop, which the button or a
 * time-out ends. The Library's current picture is set before a dialog is created, and its `closed`
 * flag carries the button press from the warning dialog back to the waiting loop.
 */
#include "dialogs.h"

#include "templates.h"

#include "quorvel/core/clock.h"
#include "quorvel/core/codepage.h"
#include "quorvel/core/locale.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/script.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <functional>

namespace quorvel::duplexdlg {
namespace {

using namespace quorvel::ui;

// The Win32 code for a missing resource; ShowModal sets it for an id without a template and also
// when there is no QApplication.
enum : DWORD { ERROR_RESOURCE_NAME_NOT_FOUND = 1814 };
enum : int { kWarningTickMs = 100 };

// The string table holds code page 936 bytes.
QString FromTable(const std::string& bytes)
{
    return QString::fromStdString(quorvel::codepage::ToUtf8(quorvel::codepage::kCp936, bytes));
}

// The cast matters: a process with only a QCoreApplication or QGuiApplication has an instance too,
// but cannot show widgets.
bool HaveApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Goes up to the top-level window, so the handle of a child control still gives a proper dialog
// parent. Null for owner 0 or a handle that has no CWnd.
QWidget* OwnerWidget(HWND owner)
{
    CWnd* w = owner ? CWnd::FromHandle(owner) : nullptr;
    return w ? w->Widget()->window() : nullptr;
}

Box BoxOf(const QRect& r) { return Box{r.left(), r.top(), r.width(), r.height()}; }

// Topmost, activated only when the parameter's low word is 0, centred.
void PrepareShow(QWidget* dialog, LPARAM param)
{
    SetTopmost(dialog, true);
    // Only the owner's low word counts; the flag that DialogParameter puts in bit 16 is masked off
    // here.
    if ((param & 0xFFFF) != 0) ShowWithoutActivating(dialog);
    CentreDialog(dialog);
}

// DuplexDlgProc and DuplexTextDlgProc: OK ends with IDOK, Cancel with 0.
// Escape and the close box send IDCANCEL, which no procedure here handles.
class DuplexDialog : public CTemplateDialog {
public:
    DuplexDialog(const DlgTemplate& t, QWidget* parent, LPARAM param, std::function<void(QWidget*)> fill)
        : CTemplateDialog(t, parent), param_(param), fill_(std::move(fill))
    {}

protected:
    BOOL OnInitTemplate() override
    {
        PrepareShow(this, param_);
        // Runs after centring. `fill_` is empty for the first style and for manual feed, which
        // keep what their templates gave them.
        if (fill_) fill_(this);
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id == kOkButton) {
            EndDialog(IDOK);
            return true;
        }
        if (id == kCancelButton) {
            EndDialog(0);
            return true;
        }
        return false;
    }

private:
    LPARAM param_;
    std::function<void(QWidget*)> fill_;
};

int ShowModal(const DuplexChoice& c, HWND owner, WORD flags, std::function<void(QWidget*)> fill)
{
    const DlgTemplate* t = FindTemplate(c.templateId);
    // Tested before any widget is made, because constructing one without a QApplication ends the
    // process.
    if (!t || !HaveApplication()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return kNoDialog;
    }
    HWND use = DialogOwner(owner);
    // The parent and the parameter both come from `use`, not from the caller's handle, so an
    // active window overrides the owner given.
    DuplexDialog d(*t, OwnerWidget(use), DialogParameter(use, flags), std::move(fill));
    if (!d.Create()) return kNoDialog;
    return d.DoModal();
}

// WarningDlgProc: grey, topmost, activated, centred, titled; its button closes it.
class WarningDialog : public CTemplateDialog {
public:
    WarningDialog(const DlgTemplate& t, QWidget* parent, Library& lib, std::function<void()> closed)
        : CTemplateDialog(t, parent), lib_(lib), closed_(std::move(closed))
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(192, 192, 192));
        setPalette(p);
        setAutoFillBackground(true);
    }

protected:
    BOOL OnInitTemplate() override
    {
        PrepareShow(this, 0);
        // The title came from the caller in the ANSI code page, unlike the string table's texts,
        // which are code page 936.
        setWindowTitle(QString::fromStdString(quorvel::codepage::ToUtf8(GetACP(), lib_.title)));
        return TRUE;
    }
    bool OnCommand(int id) override
    {
        if (id != kWarningButton) return false;
        // Set before the callback: if the press comes before ShowWarning's loop runs, exiting that
        // loop has no effect and this flag is what stops it from starting.
        lib_.closed = true;
        hide();
        if (closed_) closed_();
        return true;
    }

private:
    Library& lib_;
    std::function<void()> closed_;
};

}  // namespace

// For example, owner 0x2A with flags 0x8000 gives 0x1002A; the other flag bits are dropped.
LPARAM DialogParameter(HWND owner, WORD flags) { return LPARAM((owner & 0xFFFF) | ((DWORD(flags) & 0x8000u) << 1)); }

HWND DialogOwner(HWND given)
{
    HWND active = GetActiveWindow();
    return active ? active : given;
}

DEVMODEA ReadDevmode(HLOCAL devmode)
{
    DEVMODEA dm{};
    if (void* p = devmode ? LocalLock(devmode) : nullptr) {
        // Copies the smaller of the two sizes: a short block leaves the rest zero, a longer one is
        // cut.
        std::memcpy(&dm, p, std::min(LocalSize(devmode), sizeof dm));
        LocalUnlock(devmode);
    }
    return dm;
}

void CentreDialog(QWidget* dialog)
{
    // The window's frame is known once it exists (as a dialog's does at its start).
    dialog->winId();
    std::vector<Placed> chain;
    // The chain starts with the dialog itself and then takes at most kMaxAncestorLevels parents.
    for (QWidget* w = dialog; w && chain.size() <= std::size_t(kMaxAncestorLevels); w = w->parentWidget()) {
        if (w->isWindow()) {
            chain.push_back({BoxOf(w->frameGeometry()), BoxOf(w->geometry())});
        } else {
            QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
            chain.push_back({BoxOf(r), BoxOf(r)});
        }
    }
    QScreen* screen = dialog->parentWidget() ? dialog->parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    Point p = CenterDialogOnOwner(chain, screen->geometry().width(), screen->geometry().height());
    dialog->move(p.x, p.y);
}

void FillDuplexTexts(QWidget* dialog, const quorvel::strings::Table& table, const DuplexChoice& c)
{
    // Serves labels and push buttons alike; an id the template lacks gives null, fails both casts
    // and is skipped.
    auto set = [&](int id, const std::string& bytes) {
        QWidget* w = FindControl(dialog, id);
        if (auto* l = qobject_cast<QLabel*>(w)) l->setText(FromTable(bytes));
        if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(FromTable(bytes));
    };
    const DuplexTextIds& t = c.texts;
    // A choice without texts leaves the whole dialog, caption included, as it is.
    if (t.mainCount == 0) return;
    set(kMainText, JoinTexts(table, t.main, t.mainCount));
    if (t.second) set(kSecondText, LoadText(table, t.second, kTextChars));
    set(kOkButton, LoadText(table, t.ok, kButtonChars));
    set(kCancelButton, LoadText(table, t.cancel, kButtonChars));
    dialog->setWindowTitle(FromTable(LoadText(table, t.caption, kTextChars)));
}

int OpenDuplex(Library& lib, HWND owner, WORD flags, DWORD step, DWORD language, HLOCAL devmode, DWORD value,
               const BYTE* record)
{
    lib.devmode = devmode;
    lib.value = value;
    const DEVMODEA dm = ReadDevmode(devmode);
    const DuplexChoice c = ChooseDuplexDialog(record, &dm, step, language, lib.settings.storedLanguage);
    // Kept even when the step lies past the tables, whereas the current picture then stays that of
    // the earlier call.
    if (c.style == kSecondStyle) lib.currentGroup = c.group;
    if (c.picture.empty()) return kNoDialog;  // past the end of the tables: nothing to show
    lib.currentPicture = c.picture;
    std::function<void(QWidget*)> fill;
    // Captures the choice by value and the library by reference; it runs inside ShowModal.
    if (c.style == kSecondStyle) fill = [&lib, c](QWidget* d) { FillDuplexTexts(d, lib.strings, c); };
    return ShowModal(c, owner, flags, std::move(fill));
}

int OpenManualFeed(Library& lib, HWND owner, WORD flags, DWORD language, HLOCAL devmode, DWORD value)
{
    lib.devmode = devmode;
    lib.value = value;
    const DuplexChoice c = ChooseManualFeedDialog(language);
    lib.currentPicture = c.picture;
    return ShowModal(c, owner, flags, {});
}

int ShowWarning(Library& lib, Warning which, HWND owner, DWORD language, const char* title)
{
    lib.title = title ? title : "";
    const DWORD timeout = which == Warning::Raw ? lib.settings.rawTimeout : lib.settings.errTimeout;
    const DlgTemplate* t = FindTemplate(WarningTemplate(which, language));
    if (!HaveApplication()) return 0;

    QEventLoop loop;
    auto end = [&] { loop.exit(0); };
    lib.closed = false;
    QPointer<WarningDialog> dialog;
    if (t) {
        // The owner may delete its child dialog while the loop runs; the QPointer then turns null
        // and the final delete does nothing.
        dialog = new WarningDialog(*t, OwnerWidget(DialogOwner(owner)), lib, end);
        if (dialog->Create()) {
            dialog->show();
            dialog->activateWindow();
            // A user answers it: a script takes its steps here.
            ScriptShown(dialog);
        } else {
            // The loop below still runs: without a dialog the call lasts until the time-out.
            delete dialog;
        }
    }
    const DWORD start = GetTickCount();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(quorvel::clock::RealDuration(kWarningTickMs));
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32. The
        // test is made once a tick, so the end can come up to about a tick late.
        if (GetTickCount() - start > timeout) end();
    });
    // At least 1, because a timer with interval 0 fires on every pass of the loop.
    tick.start(int(std::max<long long>(1, real.count())));
    if (!lib.closed) loop.exec();
    tick.stop();
    // Else the application's loop was told to end, and this one with it: the
    // warning goes, and the host's loop ends with the code it was given.
    delete dialog;
    return 0;
}

}  // namespace quorvel::duplexdlg
