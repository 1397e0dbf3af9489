// The real dialogs driven by the SNMP configuration conversation against psim.

#include "quorvel/admin/app/configure/configuring_dialog.h"
#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/snmp_configurator.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;
using namespace quorvel::admin::app;

using convtest::Psim;

// Takes a configurator and its dialogs through a password prompt, a read, a write and a cancelled
// status query against simulated devices. Scripted answers play the user at the prompt, and the UI
// record tells afterwards how often it was asked. One view serves both configurators in turn, so
// the test checks that the first read leaves no window open. The steps build on each other: the
// write uses the model and the accepted password of the read, and the last part needs a timer
// because it must act while a call blocks.
TEST(ConfigDialogsPsim, ReadPromptWriteAndCancel)
{
    // QApplication keeps using argc and argv after its constructor, so these are static like the
    // application itself.
    static int argc = 1;
    static char name[] = "admin_app_configure_config_psim";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    ui::UseScript({{"prompt", "wrong"}, {"prompt", "lantern"}});
    ui::ClearRecord();
    GlobalOptions().TryDefaultPassword.Set(true);
    Psim psim(
        "{\"devices\": [{\"ip\": \"127.0.0.2\", \"family\": \"ip\", \"password\": \"lantern\", "
        "\"name\": \"QPS_000002\"}, {\"ip\": \"127.0.0.3\", \"family\": \"ip\", "
        "\"faults\": {\"silent\": true}}]}");
    ASSERT_TRUE(psim.Ready());
    TftpAddress record("127.0.0.2", kFamilyIp, "", "127.0.0.2", "QPS_000002", 1025, "", "", "", "", "", "", false, true,
                       1, 3);
    ConfiguringView view;
    SnmpConfigurator conf(record, view);

    // Read: the preset and one typed password refused, the second accepted.
    EXPECT_EQ(conf.GetConfiguration(), 1);
    EXPECT_EQ(conf.GetReadModel().psNodeName.Get(), "QPS_000002");
    int prompts = 0;
    for (const auto& e : ui::Record()) prompts += e.kind == QLatin1String("prompt");
    EXPECT_EQ(prompts, 2);
    EXPECT_FALSE(view.HasWindow());

    // Write: one change goes out with no new verification.
    conf.GetEditCopy().psTCPIPTimeout.Set(conf.GetReadModel().psTCPIPTimeout.Get() + 3);
    EXPECT_EQ(conf.Reconfigure(), 1);
    EXPECT_NE(psim.Events().find("\"pdu\":\"set\""), std::string::npos);

    // A silent device: the user cancels the window while the request is out.
    TftpAddress silent("127.0.0.3", kFamilyIp, "", "127.0.0.3", "QPS_000003", 1025, "", "", "", "", "", "", false, true,
                       1, 3);
    SnmpConfigurator status(silent, view);
    QString state;
    QTimer t;
    t.setInterval(5);
    // Runs inside the event loop of the blocking GetStatus below; cancelling waits for the state
    // text so the click lands while the request is pending.
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (ConfiguringDialog* d = view.GetDialog()) {
            if (auto* label = ui::FindControlAs<QLabel>(d, ConfiguratorView::kState)) state = label->text();
            if (state == "Getting Status") ui::FindControlAs<QPushButton>(d, ui::IDCANCEL)->click();
        }
    });
    t.start();
    EXPECT_EQ(status.GetStatus(), 2);
    EXPECT_EQ(state, "Getting Status");
}
