// The configuration dialogs on the framework's dialog class.

#include "quorvel/admin/app/configure/configuring_dialog.h"

#include "template_setup.h"
#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/wndclass.h"

#include <QLabel>

#include <mutex>

namespace quorvel::admin::app {

using namespace ui;

namespace {

// The prompt starts empty because its wording depends on the attempt; BuildControls and
// OnInitDialog fill it in. SS_NOPREFIX keeps an ampersand in that wording from being taken as a
// mnemonic.
DlgTemplate PasswordTemplate()
{
    DlgTemplate t = ui::Dialog("138", "", 166, 65,
                               {
                                   LText(ConfiguratorView::kPasswordPrompt, "", {7, 7, 151, 17}, SS_NOPREFIX),
                                   EditText(ConfiguratorView::kPasswordEdit, {7, 28, 151, 14}, 0, ES_PASSWORD),
                               });
    Append(t.items, OkCancelButtons({48, 45, 53, 14}, 57, 0));
    return t;
}

// The progress dialog's texts: read-only, selectable with the mouse, and their labels'
// mnemonics reach them.
constexpr const char* kReadOnlyTextClass = "AdminReadOnlyText";

void RegisterReadOnlyText()
{
    // The class registration is shared by the whole process, so it is done once however many
    // progress dialogs are made.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterWindowClass(QString::fromLatin1(kReadOnlyTextClass), [](const CreateStruct& cs) -> QWidget* {
            auto* text = new QLabel(cs.text, cs.parent);
            // Without this, QLabel guesses the format, and a name that looks like markup would be
            // shown as rich text.
            text->setTextFormat(Qt::PlainText);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            return text;
        });
    });
}

DlgTemplate ConfiguringTemplate()
{
    // The rows below name this window class, so it has to be registered before a window is built
    // from the template.
    RegisterReadOnlyText();
    const struct {
        int id;
        const char* label;
    } rows[] = {{ConfiguratorView::kName, "&Name:"},
                {ConfiguratorView::kAddress, "&Address:"},
                {ConfiguratorView::kProtocol, "&Protocol:"},
                {ConfiguratorView::kState, "&State:"}};
    // Runs parallel to rows: row 1, the address, has its label at 7,19 and its text at 47,19. A
    // new row needs an entry in both arrays and a higher loop bound.
    const int top[] = {7, 19, 32, 44};
    DlgTemplate t = ui::Dialog("137", "", 201, 76, {});
    for (int r = 0; r < 4; ++r) {
        t.items.push_back(LText(-1, rows[r].label, {7, top[r], 35, 9}));
        t.items.push_back(Control(rows[r].id, "", kReadOnlyTextClass, 0, {47, top[r], 147, 9}));
    }
    t.items.push_back(PushButton(IDCANCEL, "Cancel", {74, 56, 53, 14}));
    return t;
}

}  // namespace

// ---- EnterPassword -------------------------------------------------------------

EnterPassword::EnterPassword(QWidget* parent) : CDialog(QStringLiteral("138"), parent)
{
    setWindowTitle(QStringLiteral("Password"));
    SetSwallowHelp(true);
}

// The attempt is stored before the modal run because OnInitDialog picks the prompt's wording by
// it.
int EnterPassword::Run(int attempt)
{
    attempt_ = attempt;
    return DoModal();
}

void EnterPassword::BuildControls()
{
    BuildConfigureTemplate(this, PasswordTemplate());
    if (auto* prompt = FindControlAs<QLabel>(this, ConfiguratorView::kPasswordPrompt))
        prompt->setText(ToControl(PasswordPromptText(1)));
}

BOOL EnterPassword::OnInitDialog()
{
    CDialog::OnInitDialog();
    // BuildControls already put in the wording for attempt 1, so only a repeated attempt, from 2
    // on, replaces it.
    if (attempt_ > 1)
        if (auto* prompt = ui::FindControlAs<QLabel>(this, ConfiguratorView::kPasswordPrompt))
            prompt->setText(ui::ToControl(PasswordPromptText(attempt_)));
    if (QWidget* edit = GetDlgItem(ConfiguratorView::kPasswordEdit)) edit->setFocus();
    return FALSE;  // the focus is set
}

void EnterPassword::DoDataExchange(ui::CDataExchange* dx)
{
    ui::DDX_Text(dx, ConfiguratorView::kPasswordEdit, password_);
}

// ---- ConfiguringDialog -----------------------------------------------------------

ConfiguringDialog::ConfiguringDialog(ConfiguratorEvents& events, const std::map<int, std::string>& texts,
                                     QWidget* parent)
    : CDialog(QStringLiteral("137"), parent), events_(events), texts_(texts)
{
    setWindowTitle(QStringLiteral("Configuring Print Server"));
    SetSwallowHelp(true);
}

void ConfiguringDialog::BuildControls()
{
    BuildConfigureTemplate(this, ConfiguringTemplate());
    // SetText assigns to texts_ while this loop walks it. That holds only because each id is
    // already a key: nothing is inserted, and the text is assigned to itself.
    for (const auto& [id, text] : texts_) SetText(id, text);
}

// The text is kept even when the control doesn't exist yet; BuildControls then shows it.
void ConfiguringDialog::SetText(int id, const std::string& text)
{
    texts_[id] = text;
    if (auto* label = ui::FindControlAs<QLabel>(this, id)) label->setText(ui::ToControl(text));
}

BOOL ConfiguringDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    events_.OnInitDialog();
    return TRUE;
}

void ConfiguringDialog::OnTimer(ui::UINT_PTR id) { events_.OnTimer(int(id)); }

// Doesn't call the base class, so Cancel by itself doesn't close the window. The conversation
// decides, and ends the run through the view's EndDialog.
void ConfiguringDialog::OnCancel() { events_.OnCancel(); }

// ---- ConfiguringView -------------------------------------------------------------

ConfiguringView::~ConfiguringView() = default;

// Each run gets a new window that starts with the texts gathered so far. The view is attached
// before the modal loop, as events arrive during it. OnWindowEnd is called while the window still
// exists, and the view is detached before the window is destroyed, so it never holds a dangling
// pointer.
int ConfiguringView::DoModal(ConfiguratorEvents& events)
{
    dialog_ = std::make_unique<ConfiguringDialog>(events, texts_, parent_);
    SetViewWindow(dialog_.get());
    const int result = dialog_->DoModal();
    events.OnWindowEnd();
    SetViewWindow(nullptr);
    dialog_.reset();
    return result;
}

void ConfiguringView::EndDialog(int result)
{
    // Between runs there is no window, and the call does nothing.
    if (dialog_) dialog_->EndDialog(result);
}

void ConfiguringView::SetControlText(int id, const std::string& text)
{
    // The dialog works on its own copy of the texts, taken when it was made. The view's map serves
    // later runs and the dialog's copy the present one, so both are updated.
    texts_[id] = text;
    if (dialog_) dialog_->SetText(id, text);
}

// An empty optional means the user cancelled; an empty string is a password entered as empty, and
// callers must keep the two apart.
std::optional<std::string> ConfiguringView::EnterPassword(int attempt)
{
    // During a run the prompt belongs to the progress window, otherwise to the view's parent.
    QWidget* owner = dialog_ ? static_cast<QWidget*>(dialog_.get()) : parent_;
    // Scripted runs answer through the desktop services, which record the prompt.
    if (ui::IsScripted()) {
        auto typed =
            ui::Prompt(owner, QStringLiteral("Password"), ui::ToControl(PasswordPromptText(attempt)), QString(), true);
        if (!typed) return std::nullopt;
        return ui::FromControl(*typed);
    }
    // The qualifier is needed: inside this method the plain name EnterPassword finds the method,
    // which hides the dialog class.
    app::EnterPassword prompt(owner);
    if (prompt.Run(attempt) != ui::IDOK) return std::nullopt;
    return ui::FromControl(prompt.GetPassword());
}

}  // namespace quorvel::admin::app
