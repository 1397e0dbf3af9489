// The progress dialog and the password prompt, offscreen.

#include "quorvel/admin/app/configure/configuring_dialog.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;
using namespace quorvel::admin;
using namespace quorvel::admin::app;

namespace {

// Qt allows one application object per process, so all tests share this one. It keeps references
// to argc and argv, which is why they are static too.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "admin_app_configure_config_gui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A missing label gives a text of its own, so a failed comparison tells it apart from an empty
// label.
QString Text(QWidget* root, int id)
{
    auto* label = ui::FindControlAs<QLabel>(root, id);
    return label ? label->text() : QStringLiteral("<none>");
}

// Does `step` once the event loop runs, then again until it says done.
void WhenShown(const std::function<bool()>& step)
{
    // The timer is started before the modal call and fires inside that call's event loop. It holds
    // a copy of the step, but what the step captures by reference must still be alive when it
    // runs. The timer is deleted later because it is still sending its signal here.
    auto* t = new QTimer;
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, step] {
        if (step()) {
            t->stop();
            t->deleteLater();
        }
    });
    t->start();
}

// A conversation stand-in: counts what the dialog reports, ends on cancel.
struct Events : ConfiguratorEvents {
    explicit Events(ConfiguringView& v) : view(v) {}
    bool OnInitDialog() override
    {
        ++inits;
        // Noted for the test, which expects the window to exist by the time this is called.
        hadWindow = view.HasWindow();
        view.SetControlText(ConfiguratorView::kState, "Verifying Password");
        view.StartTimer(1, 1000);
        return true;
    }
    void OnTimer(int id) override
    {
        if (id == 1) ++ticks;
    }
    void OnCancel() override
    {
        ++cancels;
        // The 2 given here is what DoModal must answer in the test below.
        view.EndDialog(2);
    }
    void OnWindowEnd() override { ++ends; }

    ConfiguringView& view;
    int inits = 0, ticks = 0, cancels = 0, ends = 0;
    bool hadWindow = false;
};

}  // namespace

// Runs the dialog for real: texts are set before there is a window, read back from its labels
// while it is shown, and compared after it has closed.
TEST(ConfigDialogs, ProgressDialogShowsTextsTicksAndCancels)
{
    App();
    ui::UseProduct();
    ConfiguringView view;
    view.SetControlText(ConfiguratorView::kName, "QPS_000002");
    view.SetControlText(ConfiguratorView::kAddress, "127.0.0.2");
    view.SetControlText(ConfiguratorView::kProtocol, "TCP/IP");
    EXPECT_FALSE(view.HasWindow());
    Events events(view);
    QString title, name, address, protocol, state, cancelText;
    WhenShown([&] {
        ConfiguringDialog* d = view.GetDialog();
        // Answers false until the dialog exists and has ticked three times, which shows that the
        // timer repeats and not just that it fires.
        if (!d || events.ticks < 3) return false;
        title = d->windowTitle();
        name = Text(d, ConfiguratorView::kName);
        address = Text(d, ConfiguratorView::kAddress);
        protocol = Text(d, ConfiguratorView::kProtocol);
        state = Text(d, ConfiguratorView::kState);
        auto* cancel = ui::FindControlAs<QPushButton>(d, ui::IDCANCEL);
        cancelText = cancel ? cancel->text() : QString();
        // Cancelling ends the dialog, so all texts are copied out before the click.
        if (cancel) cancel->click();
        return true;
    });
    EXPECT_EQ(view.DoModal(events), 2);
    EXPECT_EQ(title, "Configuring Print Server");
    EXPECT_EQ(name, "QPS_000002");
    EXPECT_EQ(address, "127.0.0.2");
    EXPECT_EQ(protocol, "TCP/IP");
    EXPECT_EQ(state, "Verifying Password");
    EXPECT_EQ(cancelText, "Cancel");
    EXPECT_TRUE(events.hadWindow);
    EXPECT_EQ(events.inits, 1);
    EXPECT_EQ(events.cancels, 1);
    // One end is expected for one run, and the view must then be without a window again.
    EXPECT_EQ(events.ends, 1);
    EXPECT_FALSE(view.HasWindow());

    // A second run gets a window of its own, and an end during the start ends it at once.
    struct Quick : Events {
        using Events::Events;
        bool OnInitDialog() override
        {
            // Ends the dialog from within its own start; DoModal must still answer 1 and report
            // the end once.
            view.EndDialog(1);
            return false;
        }
    } quick(view);
    EXPECT_EQ(view.DoModal(quick), 1);
    EXPECT_EQ(quick.ends, 1);
}

TEST(ConfigDialogs, PasswordPromptByAttempt)
{
    App();
    ui::UseProduct();
    // The first attempt has its own prompt, and attempts 2 and 3 share string 1037. The third is
    // cancelled, so both ways of closing are covered.
    struct Case {
        int attempt;
        bool ok;
        QString typed;
        std::string prompt;
    } cases[] = {
        {1, true, "secret", "This print server requires a password. Please enter it now."},
        {2, true, "again", LoadAdminString(1037)},
        {3, false, "ignored", LoadAdminString(1037)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempt);
        EnterPassword dialog;
        QString shown, title;
        bool focused = false, hidden = false;
        WhenShown([&] {
            // The step may run before the prompt is on screen; false makes the timer try again.
            if (!dialog.isVisible()) return false;
            title = dialog.windowTitle();
            shown = Text(&dialog, ConfiguratorView::kPasswordPrompt);
            auto* edit = ui::FindControlAs<QLineEdit>(&dialog, ConfiguratorView::kPasswordEdit);
            if (edit) {
                // Focus is read before anything is typed or clicked, so it shows where the prompt
                // itself put it.
                focused = dialog.focusWidget() == edit;
                hidden = edit->echoMode() == QLineEdit::Password;
                edit->setText(c.typed);
            }
            ui::FindControlAs<QPushButton>(&dialog, c.ok ? ui::IDOK : ui::IDCANCEL)->click();
            return true;
        });
        EXPECT_EQ(dialog.Run(c.attempt), c.ok ? ui::IDOK : ui::IDCANCEL);
        EXPECT_EQ(title, "Password");
        EXPECT_EQ(shown.toStdString(), c.prompt);
        EXPECT_TRUE(focused);
        EXPECT_TRUE(hidden);
        // The typed text is only expected back after OK; for a cancelled prompt nothing is claimed
        // about it.
        if (c.ok) {
            EXPECT_EQ(dialog.GetPassword(), c.typed);
        }
    }
}

// Answers two prompts from a script: the first answer comes back as the password, while "cancel"
// comes back as no value. The record is then searched for the password.
TEST(ConfigDialogs, ScriptedPromptIsRecordedWithoutThePassword)
{
    App();
    ui::UseScript({{"prompt", "hunter2"}, {"prompt", "cancel"}});
    // Empties the record first, so entries from earlier tests can't upset the count of two.
    ui::ClearRecord();
    ConfiguringView view;
    EXPECT_EQ(view.EnterPassword(1), std::optional<std::string>("hunter2"));
    EXPECT_EQ(view.EnterPassword(2), std::nullopt);
    const auto rec = ui::Record();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].kind, "prompt");
    EXPECT_EQ(rec[0].caption, "Password");
    EXPECT_EQ(rec[0].text.toStdString(), "This print server requires a password. Please enter it now.");
    EXPECT_EQ(rec[1].text.toStdString(), LoadAdminString(1037));
    // Looks for the password anywhere inside each recorded answer, so a longer text containing it
    // would fail as well.
    for (const auto& e : rec) EXPECT_EQ(e.answer.indexOf("hunter2"), -1);
    // The script is shared by the whole process, so the normal services are put back for whatever
    // test runs next.
    ui::UseProduct();
}
