// The two "New Print Server" windows run modally, as Add Device runs them.

#include "ui_fixture.h"

#include "quorvel/admin/app/servers/servers_dialogs.h"

#include <QKeyEvent>
#include <QLabel>

using namespace quorvel;
using namespace quorvel::admin;
using uitest::Press;
using uitest::SetText;
using uitest::Text;

namespace {

// Opens each address window through one driver, types texts into edit 1015 and checks what is
// refused, what the window returns and what ends up in the caller's parameter. A test fills a
// parameter and hands it to Drive, which queues the typing with WhenModal before it enters
// DoModal, since DoModal returns only once the window has closed. Drive hands back an Outcome,
// which the test compares along with the recorded message boxes and the parameter's text. The
// message record is shared by the process, so it is cleared before each test and again before a
// further run inside one.
enum class End { Ok, Enter, Cancel, Escape };

// Types each text and presses OK; then types the last one and ends the way given.
struct Outcome {
    std::vector<std::string> shown;  // the edit before each try
    std::vector<bool> openAfter;     // still open after each refused try
    int result = 0;
};

// The lambda runs inside DoModal, so the locals it captures by reference are still alive. The last
// step has to close the window: with Ok or Enter, last must be a text the dialog accepts, or
// DoModal does not return.
template <class Dialog, class Parameter>
Outcome Drive(Parameter& parameter, const QString& id, const std::vector<QString>& refused, const QString& last,
              End end)
{
    Outcome run;
    Dialog dialog(parameter);
    uitest::WhenModal(id, [&](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "New Print Server");
        // Read once, before anything is typed, so shown holds the single text the dialog took from
        // the parameter.
        run.shown.push_back(Text(d, 1015).toStdString());
        for (const QString& text : refused) {
            SetText(d, 1015, text);
            Press(d, 1);
            // Visible is not enough: once the message box has gone, the window must also be the
            // active modal one again.
            run.openAfter.push_back(d->isVisible() && QApplication::activeModalWidget() == d);
        }
        SetText(d, 1015, last);
        switch (end) {
            case End::Ok: Press(d, 1); break;
            case End::Cancel: Press(d, 2); break;
            case End::Enter:
            case End::Escape: {
                QKeyEvent key(QEvent::KeyPress, end == End::Enter ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
                // The key goes to the edit, as if typed there. Qt passes a key the edit does not
                // accept on to its parents, which is how the dialog gets to handle it.
                QApplication::sendEvent(ui::FindControl(d, 1015), &key);
                break;
            }
        }
    });
    run.result = dialog.DoModal();
    return run;
}

class NewAddrUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uitest::App();
        ui::UseScript({});
        ui::ClearRecord();
    }
};

}  // namespace

TEST_F(NewAddrUi, IpAddress)
{
    struct Case {
        const char* name;
        std::vector<QString> refused;
        QString last;
        End end;
        int result;
        const char* parameter;
    } cases[] = {
        {"OK", {}, "10.1.2.3", End::Ok, ui::IDOK, "10.1.2.3"},
        {"Enter after refusals",
         {"", "0.0.0.0", "255.255.255.255", "10.1.2", "10.1.2.3.4"},
         " 10.1.2.4 ",
         End::Enter,
         ui::IDOK,
         "10.1.2.4"},
        {"Cancel after a refusal", {"x"}, "10.1.2.5", End::Cancel, ui::IDCANCEL, "192.168.1.1"},
        {"Escape", {}, "10.1.2.6", End::Escape, ui::IDCANCEL, "192.168.1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ClearRecord();
        IpAddressParameter parameter;
        ASSERT_TRUE(parameter.SetText("192.168.1.1"));
        const Outcome run = Drive<app::NewIpAddressDialog>(parameter, "195", c.refused, c.last, c.end);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.shown, std::vector<std::string>{"192.168.1.1"});
        // One entry for each refused text. The OK and Escape rows refuse nothing, so there a
        // single message box fails the test.
        EXPECT_EQ(run.openAfter, std::vector<bool>(c.refused.size(), true));
        EXPECT_EQ(uitest::Messages(), std::vector<std::string>(c.refused.size(), "Please enter a valid IP address."));
        EXPECT_EQ(parameter.GetText(), c.parameter);
    }
}

TEST_F(NewAddrUi, NetwareAddress)
{
    NwAddressParameter parameter;
    Outcome run =
        Drive<app::NewNwAddressDialog>(parameter, "196", {"a:xyz", "", "b:ffffffffffff"}, "A:00807701020A", End::Ok);
    EXPECT_EQ(run.result, ui::IDOK);
    EXPECT_EQ(run.shown, std::vector<std::string>{"00000000:000000000000"});
    EXPECT_EQ(run.openAfter, std::vector<bool>(3, true));
    EXPECT_EQ(uitest::Messages(), std::vector<std::string>(3, "Please enter a valid Netware address."));
    // The typed A:00807701020A comes back in lower case, its first part padded to eight digits.
    EXPECT_EQ(parameter.GetText(), "0000000a:00807701020a");

    // Cancel after a half-parsed text leaves the address the caller had.
    ui::ClearRecord();
    // The same parameter goes in again, so the text shown first also proves that the OK above was
    // stored.
    run = Drive<app::NewNwAddressDialog>(parameter, "196", {"c:zz"}, "d:1", End::Cancel);
    EXPECT_EQ(run.result, ui::IDCANCEL);
    EXPECT_EQ(run.shown, std::vector<std::string>{"0000000a:00807701020a"});
    EXPECT_EQ(parameter.GetText(), "0000000a:00807701020a");
}

TEST_F(NewAddrUi, PromptTexts)
{
    IpAddressParameter ip;
    NwAddressParameter nw;
    app::NewIpAddressDialog a(ip);
    app::NewNwAddressDialog b(nw);
    for (auto [dialog, text] :
         {std::pair<ui::CDialog*, const char*>{&a, "Enter the IP address of the Print Server you wish to add."},
          {&b, "Enter the Netware address of the Print Server you wish to add."}}) {
        dialog->EnsureCreated();
        bool found = false;
        for (auto* label : dialog->findChildren<QLabel*>()) found |= label->text() == text;
        EXPECT_TRUE(found) << text;
    }
    EXPECT_EQ(a.objectName(), "195");
    EXPECT_EQ(b.objectName(), "196");
}
