// The new-address logic: what the edit accepts, the messages, and the parameter it fills.

#include "quorvel/admin/model/new_address.h"
#include "quorvel/testing/recording_view.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

#include <map>

using namespace quorvel;
using namespace quorvel::admin;

namespace {

using View = quorvel::testing::RecordingView<>;

// Filters the shared UI record down to the message box texts, in the order they were shown. An
// empty result means that the dialog said nothing.
std::vector<std::string> Messages()
{
    std::vector<std::string> out;
    for (const auto& e : ui::Record())
        if (e.kind == "messagebox") out.push_back(e.text.toStdString());
    return out;
}

class NewAddr : public ::testing::Test {
protected:
    // The script and the record are shared by all tests of the process, so both are emptied before
    // each one.
    void SetUp() override
    {
        ui::UseScript({});
        ui::ClearRecord();
    }
};

}  // namespace

TEST_F(NewAddr, IpTexts)
{
    struct Case {
        const char* text;
        const char* stored;  // null: refused
    } cases[] = {
        {"10.1.2.3", "10.1.2.3"}, {"  127.0.0.9 ", "127.0.0.9"}, {"", nullptr},      {"   ", nullptr},
        {"0.0.0.0", nullptr},     {"255.255.255.255", nullptr},  {"1.2.3", nullptr}, {"1.2.3.4x", nullptr},
        {"1.2.3.256", nullptr},   {"1.2.-3.4", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Messages() reads the whole record, so a message left by a refused case would make the
        // next accepted one fail.
        ui::ClearRecord();
        IpAddressParameter parameter;
        ASSERT_TRUE(parameter.SetText("192.168.7.7"));
        View view;
        NewIpAddress dialog(view, parameter);
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(view.texts[NewIpAddress::kEdit], "192.168.7.7");
        // The edit is changed in the view only. The parameter must stay as it is until OnOK has
        // checked the text.
        view.texts[1015] = c.text;
        dialog.OnOK();
        if (c.stored) {
            EXPECT_EQ(view.Result(), ui::IDOK);
            EXPECT_EQ(parameter.GetText(), c.stored);
            EXPECT_TRUE(Messages().empty());
        } else {
            EXPECT_EQ(view.Result(), std::nullopt);  // still open
            EXPECT_EQ(view.focus, 1015);
            EXPECT_EQ(Messages(), std::vector<std::string>{"Please enter a valid IP address."});
            EXPECT_EQ(parameter.GetText(), "192.168.7.7");
        }
    }
}

TEST_F(NewAddr, NetwareTexts)
{
    // Network and node are hex, stored in lower case and padded to 8 and 12 digits: "a:1" becomes
    // 0000000a:000000000001. Without a colon the text is the node alone and the network is 0.
    struct Case {
        const char* text;
        const char* stored;
    } cases[] = {
        {"0000000A:00807701020A", "0000000a:00807701020a"},
        {"a:1", "0000000a:000000000001"},
        {"008077010203", "00000000:008077010203"},
        {"", nullptr},
        {"0000000a:", nullptr},              // no node
        {"0000000a:ffffffffffff", nullptr},  // the broadcast node
        {"123456789:1", nullptr},            // colon at index 9
        {"a:1234567890123", nullptr},        // 13 node digits
        {"a:xyz", nullptr},                  // half parsed: the network must not stick
        {"zz:1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ui::ClearRecord();
        NwAddressParameter parameter;
        // Both halves start out nonzero and differ from the cases, so a refused text that had
        // already stored its network, such as "a:xyz", would show up in the comparison below.
        ASSERT_TRUE(parameter.Address().Parse("00000001:000000000002"));
        View view;
        NewNwAddress dialog(view, parameter);
        dialog.OnInitDialog();
        EXPECT_EQ(view.texts[NewNwAddress::kEdit], "00000001:000000000002");
        view.texts[1015] = c.text;
        dialog.OnOK();
        if (c.stored) {
            EXPECT_EQ(view.Result(), ui::IDOK);
            EXPECT_EQ(parameter.GetText(), c.stored);
            EXPECT_TRUE(Messages().empty());
        } else {
            // No result means that the dialog is still open, with the focus back in the edit for
            // another try.
            EXPECT_EQ(view.Result(), std::nullopt);
            EXPECT_EQ(view.focus, 1015);
            EXPECT_EQ(Messages(), std::vector<std::string>{"Please enter a valid Netware address."});
            EXPECT_EQ(parameter.GetText(), "00000001:000000000002");
        }
    }
}

TEST_F(NewAddr, CancelLeavesTheParameter)
{
    IpAddressParameter ip;
    View v1;
    NewIpAddress a(v1, ip);
    a.OnInitDialog();
    EXPECT_EQ(v1.texts[1015], "0.0.0.0");  // a new parameter shows the wildcard
    v1.texts[1015] = "10.0.0.1";
    a.OnCancel();
    EXPECT_EQ(v1.Result(), ui::IDCANCEL);
    EXPECT_EQ(ip.GetText(), "0.0.0.0");

    NwAddressParameter nw;
    View v2;
    NewNwAddress b(v2, nw);
    b.OnInitDialog();
    // The text is a valid address, so OnOK would have stored it. That the parameter stays at zero
    // is due to the cancel alone.
    v2.texts[1015] = "a:1";
    b.OnCancel();
    EXPECT_EQ(v2.Result(), ui::IDCANCEL);
    EXPECT_EQ(nw.GetText(), "00000000:000000000000");
    EXPECT_TRUE(Messages().empty());
}
