// Parameters by SNMP and in dialog controls (offscreen), the text validators and passwords.

#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/parameters.h"
#include "quorvel/admin/model/print_server.h"
#include "quorvel/admin/model/zuv_notify.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel::admin;
using quorvel::admin::snmp::OctetStr;
using quorvel::admin::snmp::Vb;
namespace ui = quorvel::ui;

namespace {

// Made on first use and kept to the end of the process. QApplication refers to argc and argv for
// as long as it lives, so these are static and not local copies.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "admin_model_params";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A page of controls addressed by id, like the configure pages.
class Page : public ui::CDialog {
public:
    Page() : ui::CDialog("ParamsPage") {}
    // What DoDataExchange does is set by each test; while this is empty, UpdateData moves nothing.
    std::function<void(ui::CDataExchange*)> exchange;

    QLineEdit* Edit(int id) { return ui::FindControlAs<QLineEdit>(this, id); }

protected:
    void BuildControls() override
    {
        auto* lay = new QVBoxLayout(this);
        auto add = [&](QWidget* w, int id) {
            // The parameters find their control by this number, so a control without one could not
            // be reached.
            ui::SetControlId(w, id);
            lay->addWidget(w);
        };
        for (int id = 1001; id <= 1006; ++id) add(new QLineEdit(this), id);
        add(new QCheckBox(this), 1010);
        add(new QComboBox(this), 1020);
        add(new QSpinBox(this), 1030);
        add(new QPushButton("OK", this), ui::IDOK);
    }
    void DoDataExchange(ui::CDataExchange* dx) override
    {
        if (exchange) exchange(dx);
    }
};

class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Before the page, because Qt can't make a widget without an application object.
        App();
        ui::UseScript({});
        ui::ClearRecord();
        page_ = std::make_unique<Page>();
        // Builds the controls now, so that tests can look them up by id.
        page_->EnsureCreated();
        page_->show();
    }
    // The texts of the message boxes recorded since the last ClearRecord, in order.
    std::vector<QString> Messages()
    {
        std::vector<QString> out;
        for (const auto& e : ui::Record())
            if (e.kind == "messagebox") out.push_back(e.text);
        return out;
    }
    // Loads, lets the test type into the controls, then saves.
    bool RoundTrip(const std::function<void(ui::CDataExchange*)>& exchange, const std::function<void()>& type)
    {
        page_->exchange = exchange;
        page_->UpdateData(FALSE);
        type();
        // Forgets what loading and typing may have recorded, so Messages() shows just what the
        // save brought up.
        ui::ClearRecord();
        // False means that an exchange refused the input.
        return page_->UpdateData(TRUE);
    }

    std::unique_ptr<Page> page_;
};

Vb IntVb(int v)
{
    Vb vb;
    vb.Set(std::int32_t{v});
    return vb;
}

}  // namespace

TEST(ParamsSnmp, KindsAndBounds)
{
    // The arguments are the start value and the two bounds. A number outside the bounds is still
    // taken, and the false result reports it; a value of the wrong type is refused, and the old
    // one stays.
    IntParameter p(10, 10, 500);
    EXPECT_FALSE(p.FromVb(IntVb(5)));
    EXPECT_EQ(p.Get(), 5);
    Vb gauge;
    gauge.Set(quorvel::admin::snmp::Gauge32{300});
    EXPECT_TRUE(p.FromVb(gauge));
    EXPECT_EQ(p.Get(), 300);
    Vb text;
    text.Set(OctetStr("12"));
    EXPECT_FALSE(p.FromVb(text));
    EXPECT_EQ(p.Get(), 300);
    Vb out;
    p.ToVb(out);
    std::int32_t v = 0;
    EXPECT_TRUE(out.Get(v));
    EXPECT_EQ(v, 300);

    // Anything but 0 counts as true and goes back out as 1, so the 7 itself is lost.
    BoolParameter b;
    EXPECT_TRUE(b.FromVb(IntVb(7)));
    EXPECT_TRUE(b.Get());
    EXPECT_FALSE(b.FromVb(text));
    EXPECT_TRUE(b.Get());
    b.ToVb(out);
    out.Get(v);
    EXPECT_EQ(v, 1);

    // As with the numbers, a text over the limit is kept in full and reported by false. A limit of
    // -1 means none.
    StringParameter name(31);
    Vb longName;
    longName.Set(OctetStr(std::string(40, 'n')));
    EXPECT_FALSE(name.FromVb(longName));
    EXPECT_EQ(name.Get().size(), 40u);
    StringParameter any(-1);
    EXPECT_TRUE(any.FromVb(longName));
}

TEST(ParamsSnmp, UnicodeAndAddresses)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // Two bytes for each character, low byte first, ended by two zero bytes. An odd length gives
    // an empty text, and so does a character whose high byte is not 0: the bytes 0, 'A' read as
    // 0x4100.
    const Case cases[] = {
        {{'A', 0, 0, 0}, "A"},
        {{'A', 0, 0}, ""},
        {{0, 'A', 'B', 0, 0, 0}, ""},
        {{'O', 0, 'U', 0, '=', 0, 'x', 0, 0, 0}, "OU=x"},
    };
    for (const Case& c : cases) {
        UnicodeParameter u(-1);
        // Set first so that the bad cases show the text being emptied, not merely left as it was.
        // FromVb returns true even then.
        u.Set("old");
        Vb vb;
        vb.Set(OctetStr(c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(u.FromVb(vb));
        EXPECT_EQ(u.Get(), c.text);
    }
    UnicodeParameter u(-1);
    Vb vb;
    u.ToVb(vb);
    OctetStr s;
    ASSERT_TRUE(vb.Get(s));
    // An empty text still goes out as its terminator, two zero bytes.
    EXPECT_EQ(s.Size(), 2u);
    u.Set("Ab");
    u.ToVb(vb);
    vb.Get(s);
    EXPECT_EQ(s.Bytes(), (std::vector<std::uint8_t>{'A', 0, 'b', 0, 0, 0}));
    EXPECT_FALSE(u.FromVb(IntVb(1)));

    IpAddressParameter ip;
    Vb ipVb;
    ipVb.Set(quorvel::admin::snmp::IpAddress("10.1.2.3"));
    EXPECT_TRUE(ip.FromVb(ipVb));
    EXPECT_EQ(ip.GetText(), "10.1.2.3");
    EXPECT_FALSE(ip.FromVb(IntVb(1)));
    Vb back;
    ip.ToVb(back);
    // It must go back as an IpAddress, not as a string that looks like one.
    EXPECT_EQ(back.GetSyntax(), quorvel::admin::snmp::Syntax::IpAddress);
    EXPECT_EQ(back.ToString(), "10.1.2.3");

    MacAddressParameter mac;
    // One byte short of a MAC address: refused, and the text stays empty.
    const std::uint8_t five[5] = {1, 2, 3, 4, 5};
    Vb bad;
    bad.Set(OctetStr(five, 5));
    EXPECT_FALSE(mac.FromVb(bad));
    EXPECT_EQ(mac.GetText(), "");

    NwAddressParameter nw;
    // Four bytes of network and six of node. 0, 0, 0, 0x0a gives "0000000a", and the rest follows
    // the colon.
    const std::uint8_t ipx[10] = {0, 0, 0, 0x0a, 0, 0, 0x7f, 0, 0, 2};
    Vb nwVb;
    nwVb.Set(quorvel::admin::snmp::IpxAddress(ipx));
    EXPECT_TRUE(nw.FromVb(nwVb));
    EXPECT_EQ(nw.GetText(), "0000000a:00007f000002");
    nw.ToVb(back);
    EXPECT_EQ(back.ToString(), OctetStr(ipx, 10).ToString());

    NwNetworkParameter net;
    // A network number is taken from a Gauge32; a plain integer is the wrong type here.
    EXPECT_FALSE(net.FromVb(IntVb(5)));
    Vb g;
    g.Set(quorvel::admin::snmp::Gauge32{0x1a2b});
    EXPECT_TRUE(net.FromVb(g));
    EXPECT_EQ(net.Format(), "00001a2b");
}

TEST_F(ParamsTest, IntegerOutOfRangeKeepsTheFocus)
{
    IntParameter p(10, 10, 500);
    // Loads 5, which is below the lower bound, as a device might report it. The field then shows a
    // value that the save refuses although nothing was typed.
    p.FromVb(IntVb(5));
    EXPECT_FALSE(RoundTrip([&](ui::CDataExchange* dx) { p.ExchangeEdit(dx, 1001); }, [] {}));
    EXPECT_EQ(Messages(), std::vector<QString>{"Please enter an integer between 10 and 500."});
    // The focus goes to the field at fault, and the parameter keeps its old value.
    EXPECT_EQ(page_->focusWidget(), page_->Edit(1001));
    EXPECT_EQ(p.Get(), 5);

    EXPECT_TRUE(RoundTrip([&](ui::CDataExchange* dx) { p.ExchangeEdit(dx, 1001); },
                          [&] { page_->Edit(1001)->setText("250"); }));
    EXPECT_EQ(p.Get(), 250);
    // The spin box takes its limits from the parameter, so they need not be repeated in the
    // dialog.
    p.SetSpinRange(*page_, 1030);
    EXPECT_EQ(ui::FindControlAs<QSpinBox>(page_.get(), 1030)->maximum(), 500);
}

TEST_F(ParamsTest, NetworkNumberEntry)
{
    struct Case {
        const char* typed;
        bool ok;
        std::uint32_t value;
    };
    // Blanks around the number are dropped, and both cases of letter will do. Nine digits or a
    // letter past f are refused. An empty field is accepted but changes nothing, so 0x77 stays;
    // eight digits reach the full 32 bits.
    const Case cases[] = {
        {"  1A2b  ", true, 0x1a2b}, {"123456789", false, 0x77},     {"12xz", false, 0x77},
        {"", true, 0x77},           {"FFFFFFFF", true, 0xffffffff},
    };
    for (const Case& c : cases) {
        NwNetworkParameter n;
        n.Set(0x77);
        bool ok = RoundTrip([&](ui::CDataExchange* dx) { n.Exchange(dx, 1002); },
                            [&] {
                                // Loading pads the number to eight digits.
                                EXPECT_EQ(page_->Edit(1002)->text(), "00000077");
                                page_->Edit(1002)->setText(c.typed);
                            });
        EXPECT_EQ(ok, c.ok) << c.typed;
        EXPECT_EQ(n.Get(), c.value) << c.typed;
        if (!c.ok) {
            EXPECT_EQ(Messages(), std::vector<QString>{"Please enter up to 8 hex digits (0-f)."}) << c.typed;
            EXPECT_EQ(page_->focusWidget(), page_->Edit(1002));
        }
    }
}

TEST_F(ParamsTest, AddressesNamesAndChecks)
{
    IpAddressParameter ip;
    EXPECT_FALSE(RoundTrip([&](ui::CDataExchange* dx) { ip.Exchange(dx, 1003); },
                           [&] { page_->Edit(1003)->setText("300.1.1.1"); }));
    EXPECT_EQ(Messages(), std::vector<QString>{"Please enter a valid IP address."});
    EXPECT_TRUE(RoundTrip([&](ui::CDataExchange* dx) { ip.Exchange(dx, 1003); },
                          [&] { page_->Edit(1003)->setText(" 127.0.0.5 "); }));
    EXPECT_EQ(ip.GetText(), "127.0.0.5");

    NwAddressParameter nw;
    // A number of nine digits before the colon is one more than the network part can hold.
    EXPECT_FALSE(RoundTrip([&](ui::CDataExchange* dx) { nw.Exchange(dx, 1004); },
                           [&] { page_->Edit(1004)->setText("123456789:1"); }));
    EXPECT_EQ(Messages(), std::vector<QString>{"Please enter a valid Netware address."});

    StreetTalkNameParameter vines;
    EXPECT_FALSE(RoundTrip([&](ui::CDataExchange* dx) { vines.ExchangeEdit(dx, 1005); },
                           [&] { page_->Edit(1005)->setText("a@b"); }));
    EXPECT_EQ(Messages(), std::vector<QString>{"Please enter a valid StreetTalk name."});
    EXPECT_TRUE(RoundTrip([&](ui::CDataExchange* dx) { vines.ExchangeEdit(dx, 1005); },
                          [&] { page_->Edit(1005)->setText("Svc@Org@Grp"); }));

    NdsContextParameter nds(-1);
    EXPECT_FALSE(RoundTrip([&](ui::CDataExchange* dx) { nds.ExchangeEdit(dx, 1006); },
                           [&] { page_->Edit(1006)->setText("Sales..Acme"); }));
    EXPECT_EQ(Messages(), std::vector<QString>{"Please enter a valid NDS context."});

    StringParameter zone(32);
    EXPECT_FALSE(RoundTrip([&](ui::CDataExchange* dx) { zone.ExchangeEdit(dx, 1001); },
                           [&] { page_->Edit(1001)->setText(QString(33, 'z')); }));
    EXPECT_EQ(Messages(), std::vector<QString>{"Enter no more than 32 characters."});

    // The reverse of a BoolParameter: false shows as a checked box, and clearing the box saves
    // true.
    LoobParameter receiveOnly(false);
    BoolParameter enabled(false);
    page_->exchange = [&](ui::CDataExchange* dx) { receiveOnly.ExchangeCheck(dx, 1010); };
    page_->UpdateData(FALSE);
    EXPECT_TRUE(ui::FindControlAs<QCheckBox>(page_.get(), 1010)->isChecked());
    ui::FindControlAs<QCheckBox>(page_.get(), 1010)->setChecked(false);
    page_->UpdateData(TRUE);
    EXPECT_TRUE(receiveOnly.Get());
    page_->exchange = [&](ui::CDataExchange* dx) { enabled.ExchangeCheck(dx, 1010); };
    page_->UpdateData(TRUE);
    EXPECT_FALSE(enabled.Get());

    auto* combo = ui::FindControlAs<QComboBox>(page_.get(), 1020);
    // Filling has to clear the box first: with this item left in, the count would be 6 and each
    // index would be off by one.
    combo->addItem("stale");
    ControlParameter::FillComboBox(*page_, 1020);
    ASSERT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->itemText(1), "Full Duplex 100BaseTX");
    NetwareFrameTypeParameter::FillComboBox(*page_, 1020);
    EXPECT_EQ(combo->itemText(4), "Ethernet SNAP");
    NetwareFrameTypeParameter frame;
    // The value is the index in the list itself, so the order of the items must not change: 3
    // selects the fourth, and choosing index 2 saves 2.
    frame.Set(3);
    page_->exchange = [&](ui::CDataExchange* dx) { frame.ExchangeCombo(dx, 1020); };
    page_->UpdateData(FALSE);
    EXPECT_EQ(combo->currentIndex(), 3);
    combo->setCurrentIndex(2);
    EXPECT_TRUE(page_->UpdateData(TRUE));
    EXPECT_EQ(frame.Get(), 2);
}

TEST_F(ParamsTest, OptionsInControls)
{
    Options o;
    page_->exchange = [&](ui::CDataExchange* dx) {
        o.Timeout.Exchange(dx, 1001);
        o.BrowserCommand.Exchange(dx, 1002);
        o.RepeatBroadcast.Exchange(dx, 1010);
    };
    // The case of a stored value out of range: the dialog shows it as it is, but can't be saved
    // until it is corrected.
    o.Timeout.Set(5000);
    page_->UpdateData(FALSE);
    EXPECT_EQ(page_->Edit(1001)->text(), "5000");
    ui::ClearRecord();
    EXPECT_FALSE(page_->UpdateData(TRUE));
    EXPECT_EQ(Messages(), std::vector<QString>{"Please enter an integer between 2 and 1200."});
    page_->Edit(1001)->setText("30");
    page_->Edit(1002)->setText("browse %1");
    ui::FindControlAs<QCheckBox>(page_.get(), 1010)->setChecked(true);
    EXPECT_TRUE(page_->UpdateData(TRUE));
    EXPECT_EQ(o.Timeout.Get(), 30);
    EXPECT_EQ(o.BrowserCommand.Get(), "browse %1");
    EXPECT_TRUE(o.RepeatBroadcast.Get());
    // The lower bound of this option is 10, again taken from the option and not set by the page.
    o.AutoRefreshInterval.SetSpinRange(*page_, 1030);
    EXPECT_EQ(ui::FindControlAs<QSpinBox>(page_.get(), 1030)->minimum(), 10);
}

TEST(Validators, StreetTalk)
{
    struct Case {
        std::string text;
        bool valid;
    };
    // Three parts, none empty, of at most 31 characters in the first and 15 in the second. Bytes
    // from 0x80 up are refused, while 0x7f passes in the first part but not in the second. A hex
    // escape runs on over further hex digits, so in new cases follow it with something else, as
    // the '@' does here.
    const Case cases[] = {
        {"", true},
        {"a@b@c", true},
        {"a@b", false},
        {"a@b@c@d", false},
        {"a@@c", false},
        {std::string(31, 'x') + "@b@c", true},
        {std::string(32, 'x') + "@b@c", false},
        {"a@" + std::string(16, 'x') + "@c", false},
        {"a@b@" + std::string(15, 'x'), true},
        {"my svc@my org@grp", true},
        {"a\x80@b@c", false},
        {"a@b@c\xff", false},
        {"a\x7f@b@c", true},
        {"a@b\x7f@c", false},
        {"a\t@b@c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidStreetTalkName(c.text), c.valid) << c.text;
}

TEST(Validators, NdsContext)
{
    struct Case {
        std::string text;
        bool valid;
    };
    // Types may be given, left out or mixed, in either case of letter. Unknown types, empty names
    // and a second '=' are refused. The order counts too: OU directly under C fails, with an O
    // between them it passes. The length is that of the typed form, so 127 letters with "O=" make
    // 129, one over the limit.
    const Case cases[] = {
        {"", true},
        {"Sales.Acme", true},
        {"OU=Sales.O=Acme", true},
        {"ou=Sales.o=Acme", true},
        {"CN=Admin.Sales.Acme", true},
        {"cn=Admin", true},
        {"CN=Admin", true},
        {"Sales..Acme", false},
        {".Acme", false},
        {"Acme.", false},
        {"X=Sales.O=Acme", false},
        {"OU=Sales.O=Acme.C=US", true},
        {"OU=Sales.C=US", false},
        {"OU=Acme", false},
        {"=Acme", false},
        {"OUX=Sales.O=Acme", false},
        {"OU=.O=Acme", false},
        {"OU=a=b.O=Acme", false},
        {"L=Here.O=Acme", true},
        {std::string(124, 'a'), true},   // typed: O= and 124 letters, 126 characters
        {std::string(127, 'a'), false},  // typed form over 128
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidNdsContext(c.text), c.valid) << c.text;
}

TEST(Passwords, BoundsAndTexts)
{
    PrintServer ps;
    // One character too many: refused without a trace, so the password does not count as changed
    // and there is nothing to send.
    EXPECT_FALSE(ps.PrintServerPassword.Set(std::string(17, 'x')));
    EXPECT_FALSE(ps.PrintServerPassword.IsChanged());
    EXPECT_EQ(ps.PrintServerPassword.GetText(), "");
    EXPECT_TRUE(ps.PrintServerPassword.Set(std::string(16, 'x')));
    EXPECT_TRUE(ps.PrintServerPassword.IsChanged());
    // Records that the device already has a password. It then counts as set, but not as changed by
    // the user.
    EXPECT_TRUE(ps.Pop3Password.SetOnDevice(true));
    EXPECT_TRUE(ps.Pop3Password.IsSet());
    EXPECT_FALSE(ps.Pop3Password.IsChanged());
}

TEST_F(ParamsTest, NotifierPostsAndDropsForGoneWindows)
{
    struct Target : ui::CDialog {
        Target() : ui::CDialog("Target") {}
        std::vector<std::pair<WPARAM, LPARAM>> got;
        LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override
        {
            if (msg == ui::WM_USER + 100) got.emplace_back(w, l);
            return 0;
        }
    };
    auto target = std::make_unique<Target>();
    ZuvNotifier notifier;
    notifier.Notify(1);  // no target yet: nothing
    notifier.SetTarget(ZuvNotify(target.get(), ui::WM_USER + 100, 42));
    // Handing the notifier its own target must leave that target intact.
    notifier.SetTarget(notifier.GetTarget());
    notifier.Notify(3);
    EXPECT_TRUE(target->got.empty());  // posted, never called through
    // At most 20 rounds of up to 20 ms, left as soon as the message is there.
    for (int i = 0; i < 20 && target->got.empty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(target->got.size(), 1u);
    // The code given to Notify arrives as WPARAM, and the 42 fixed with the target as LPARAM.
    EXPECT_EQ(target->got[0].first, 3u);
    EXPECT_EQ(target->got[0].second, 42);

    ZuvNotify none(nullptr, ui::WM_USER + 100, 1);
    EXPECT_EQ(none.window, 0u);
    // The notifier still has this window as its target, so the next call has to find out by itself
    // that it is gone.
    target.reset();
    notifier.Notify(4);  // the window is gone: dropped
    // Runs the queue once more, so that a message posted by mistake would come out here.
    QCoreApplication::processEvents();
}
