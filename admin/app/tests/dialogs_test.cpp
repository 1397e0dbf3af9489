// Every dialog and property page of the administration program, built from its
// template and laid out: no two controls overlap (group boxes and frames
// aside) and each lies inside its window. With ADMIN_DIALOG_SHOTS set, a shot
// of each (PNG and dump) goes there, named by its template.
#include "quorvel/admin/app/configure/change_password.h"
#include "quorvel/admin/app/configure/configure_sheet.h"
#include "quorvel/admin/app/configure/configuring_dialog.h"
#include "quorvel/admin/app/firmware/firmware.h"
#include "quorvel/admin/app/firmware/firmware_pull.h"
#include "quorvel/admin/app/frame/frame_dialogs.h"
#include "quorvel/admin/app/netware/netware_queue_dialogs.h"
#include "quorvel/admin/app/options/options_sheet.h"
#include "quorvel/admin/app/servers/servers_dialogs.h"
#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/admin/model/tftp/tftp_file.h"
#include "quorvel/testing/loop.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::admin::app {
namespace {

// Lays out the program's dialogs and pages one at a time and checks their geometry. Windows pairs
// a name with a factory for each, and each pair becomes one test parameter. A factory runs only
// inside the test, after App has created the application that widgets need. Make wraps the dialog
// class in Built to reach its BuildControls, and Controls then picks the widgets whose rectangles
// are compared. Whatever the factories refer to has to outlive Windows, which has returned before
// the first of them runs.
QApplication& App() { return quorvel::testing::Application<QApplication>("admin_app_dialogs"); }

// Builds a dialog's or page's controls as its first show does, leaving out its
// start-up logic (which needs a record, a model or a network).
template <class D>
struct Built : D {
    using D::D;
    // Deriving from the dialog lets this call BuildControls even where it is protected.
    void Build() { this->BuildControls(); }
};

// ConfiguringDialog takes its events object by reference; with these handlers a timer or a cancel
// sets off no work.
class NoEvents : public ConfiguratorEvents {
public:
    bool OnInitDialog() override { return true; }
    void OnTimer(int) override {}
    void OnCancel() override {}
    void OnWindowEnd() override {}
};

struct Window {
    std::string name;  // the template's id, and for a page its caption
    // Each call builds a new widget, which the caller owns.
    std::function<std::unique_ptr<QWidget>()> make;
};

// The arguments are copied into the lambda, where they are const. A dialog that takes a non-const
// reference therefore needs std::ref: the wrapper is copied but still leads to the original
// object, as with Doc().
template <class D, class... Args>
std::function<std::unique_ptr<QWidget>()> Make(Args... args)
{
    return [=]() -> std::unique_ptr<QWidget> {
        auto d = std::make_unique<Built<D>>(args...);
        d->Build();
        // The result owns the dialog as a plain QWidget; QWidget's virtual destructor makes
        // deleting it that way correct.
        return d;
    };
}

TelvarDoc& Doc()
{
    // Built on the first call and then shared by the windows that take a document.
    static TelvarDoc doc;
    return doc;
}

std::vector<Window> Windows()
{
    // Static because the factories keep references and pointers to most of these. Only texts, and
    // records where it is passed without &, are copied into a factory.
    static IpAddressParameter ip;
    static NwAddressParameter nw;
    static NoEvents events;
    static std::map<int, std::string> texts;
    static Log log;
    static TftpFile file;
    static std::vector<TftpAddress> records;
    static TftpGetParams tftpGet;
    static NwGetParams nwGet;
    return {
        {"130 searching", Make<SearchingDialog>(nullptr, 1, std::ref(Doc()))},
        {"187 setup ip", Make<SetupIp>()},
        {"188 setup new servers", Make<SetupNewServerDialog>(std::ref(Doc()))},
        {"195 new ip address", Make<NewAddressDialogFor<IpAddressParameter>>(std::ref(ip))},
        {"196 new nw address", Make<NewAddressDialogFor<NwAddressParameter>>(std::ref(nw))},
        {"138 password", Make<EnterPassword>()},
        {"137 configuring", Make<ConfiguringDialog>(std::ref(static_cast<ConfiguratorEvents&>(events)), texts,
                                                    static_cast<QWidget*>(nullptr))},
        {"general", Make<ConfigureGeneral>()},
        {"ip", Make<ConfigureIp>()},
        {"internet", Make<ConfigureInternet>()},
        {"netbeui", Make<ConfigureNetBEUI>()},
        {"banyan", Make<ConfigureBanyan>()},
        {"lat", Make<ConfigureLat>()},
        {"appletalk", Make<ConfigureAppleTalk>()},
        {"netware", Make<ConfigureNetware>()},
        {"netware control", Make<ConfigureNetwareControl>()},
        {"services", Make<ConfigureServices>()},
        {"control", Make<ConfigureControl>()},
        {"tessik", Make<ConfigureTessik>()},
        {"service", Make<ConfigureService>()},
        {"change password", Make<ChangePassword>()},
        {"167 options general", Make<OptionsGeneral>()},
        {"169 options ip", Make<OptionsIp>()},
        {"168 options ipx", Make<OptionsNetware>()},
        {"197 options browser", Make<OptionsBrowser>()},
        {"173 new ip network", Make<NewIpNetwork>()},
        {"172 new nw network", Make<NewNwNetwork>()},
        {"174 search networks", Make<SearchNwNetworks>()},
        {"181 download method", Make<DownloadMethod>(1)},
        {"131 load firmware", Make<LoadFirmware>(&file, &records)},
        {"132 load progress", Make<LoadProgress>(&log, &file, std::string(), records)},
        {"204 cancel confirm", Make<LoadCancelConfirm>()},
        {"189 log", Make<LogDisplay>(&log)},
        {"182 tftp get", Make<LoadTftpGet>(&records, &tftpGet)},
        {"183 netware get", Make<LoadNetwareGet>(&records, &nwGet)},
        {"134 status query", Make<StatusQueryDialog>()},
        {"145 status", Make<StatusDisplayDialog>(std::string("QPS_000002"), nullptr)},
        {"100 about", Make<CAboutDlg>()},
        {"edit queues", Make<EditNetwareQueues>()},
        {"new nw queue", Make<NewNwQueue>()},
        {"164 new nds queue", Make<NewNdsQueue>()},
        {"165 choose volume", Make<ChooseVolume>()},
        {"choose context", Make<ChooseContext>()},
    };
}

// Decides what is measured at all: a widget of another class is neither checked for its place nor
// for overlap. QAbstractButton takes in push buttons, check boxes and radio buttons alike.
bool IsControl(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w) ||
           qobject_cast<QLabel*>(w) || qobject_cast<QTreeWidget*>(w) || qobject_cast<QListWidget*>(w) ||
           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QProgressBar*>(w);
}

// The controls of a window with their rectangles in it; the parts of one control are that control.
std::vector<std::pair<QWidget*, QRect>> Controls(QWidget* window)
{
    std::vector<std::pair<QWidget*, QRect>> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // isVisibleTo leaves out controls that are hidden on purpose, which may share a place with
        // a visible one. Group boxes surround other controls and would overlap them by design.
        if (!w->isVisibleTo(window) || qobject_cast<QGroupBox*>(w) || !IsControl(w)) continue;
        bool part = false;
        // Climbs from the widget to the window. The line edit inside an editable combo box, for
        // example, lies within the combo box and would be reported as overlapping it; with such a
        // parent on the way up, the widget counts as a part and is dropped.
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (IsControl(p) || qobject_cast<QAbstractScrollArea*>(p) || ui::ControlId(p) >= 0) part = true;
        if (part) continue;
        // Mapped to the window because a widget's own position is relative to its parent; controls
        // inside different containers could not be compared otherwise.
        out.emplace_back(w, QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
    }
    return out;
}

std::string Name(QWidget* w) { return w->objectName().toStdString() + " " + w->metaObject()->className(); }

class Dialogs : public ::testing::TestWithParam<Window> {};

TEST_P(Dialogs, LaidOutWithoutOverlap)
{
    App();
    const Window& c = GetParam();
    std::unique_ptr<QWidget> w = c.make();
    w->show();
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return w->isVisible(); }));
    // Handles what showing the window has queued, so that the layout has settled before any
    // rectangle is read.
    QApplication::processEvents();
    if (const char* dir = std::getenv("ADMIN_DIALOG_SHOTS")) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        // Blanks become dashes: "195 new ip address" gives the base name 195-new-ip-address in
        // that folder.
        QString base = QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(c.name).replace(' ', '-');
        QString error;
        EXPECT_TRUE(ui::WriteShot(w.get(), base, &error)) << error.toStdString();
    }
    const auto controls = Controls(w.get());
    // Without this, a window that built no controls would pass, since the loops below would have
    // nothing to check.
    EXPECT_FALSE(controls.empty());
    // The rectangle covers the whole window from its own origin; a control that reaches exactly to
    // the edge still counts as inside.
    const QRect inside(QPoint(0, 0), w->size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(inside.contains(controls[i].second)) << Name(controls[i].first) << " leaves the window";
        // Starting at i + 1 compares each pair once and no control with itself. Controls that
        // merely touch pass: with QRect, one 10 wide at x = 0 ends at 9 and does not intersect its
        // neighbour at x = 10.
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                << Name(controls[i].first) << " and " << Name(controls[j].first) << " overlap";
    }
}

// GoogleTest takes only letters, digits and underscores in these names, so "130 searching" becomes
// 130_searching. The names must still differ after the replacement, or the suite is not accepted.
INSTANTIATE_TEST_SUITE_P(Every, Dialogs, ::testing::ValuesIn(Windows()), [](const auto& info) {
    std::string name;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // have.
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

}  // namespace
}  // namespace quorvel::admin::app
