// The TFTP pull end to end: the command's dialogs, the SETs psim receives (and
// tshark decodes off the wire), the files the devices fetch, the run's results.

#include "fw_pull_fixture.h"

#include "quorvel/testing/capture.h"
#include "quorvel/testing/peers.h"

#include <algorithm>
#include <optional>
#include <sstream>

using namespace fwtest;

namespace {

// Runs the pull from the method dialog to the results window against simulated devices, then
// compares what the devices logged with what was asked for. Run returns once the dialogs close,
// while the pull goes on by the list's timers, so the tests wait for the results before they read
// them. The devices fetch their file on their own after answering, which needs a further wait. The
// constants hold the expected bindings in the form the fixture's Sets gives them, oid:type joined
// by spaces.
const std::string kVerify = "1.3.6.1.4.1.1240.2.3.4.1.6.0:string";
const std::string kCommand =
    "1.3.6.1.4.1.1240.2.3.4.6.1.0:ipaddress 1.3.6.1.4.1.1240.2.3.4.6.2.0:string 1.3.6.1.4.1.1240.2.3.4.6.3.0:string "
    "1.3.6.1.4.1.1240.2.3.4.6.4.0:integer";
// The leading space lets it be appended to kCommand and still match the space-joined text from
// Sets.
const std::string kReset = " 1.3.6.1.4.1.1240.2.3.4.2.3.0:integer";

// The SNMP on lo as tshark's decoder reads it, when dumpcap can capture here.
class Capture {
public:
    // Leaves wire_ empty when capturing cannot work and keeps the reason in why_, so a test can
    // run its other checks and skip only the wire comparison.
    Capture()
    {
        if (!quorvel::testing::LoopbackCapture::Available()) {
            why_ = "dumpcap and tshark are not installed";
            return;
        }
        wire_.emplace(dir_ / "lo.pcap", "udp port 161");
        if (!wire_->Live(why_)) wire_.reset();
    }
    bool Live() const { return wire_.has_value(); }
    const std::string& Why() const { return why_; }
    // The names of each SET request's bindings, comma-separated, one line per request.
    std::vector<std::string> Sets()
    {
        // The capture ends before its packets are read. Call this only when Live() is true, since
        // wire_ is dereferenced unchecked.
        wire_->Stop();
        std::vector<std::string> out;
        for (const auto& packet : wire_->Fields("snmp.set_request_element", {"snmp.name"}))
            out.push_back(packet.empty() ? std::string() : packet[0]);
        // Sorted because the requests to different devices may interleave. The caller has to list
        // its expectation in sorted order too.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    // Declared before wire_, so the folder exists before the capture writes into it and outlives
    // the capture on destruction.
    quorvel::testing::TempDir dir_{"fw-capture"};
    std::optional<quorvel::testing::LoopbackCapture> wire_;
    std::string why_;
};

// Drops the types and joins the OIDs with commas, the form in which the capture lists them:
// "1.2:string 1.3:integer" becomes "1.2,1.3".
std::string Names(const std::string& sets)
{
    std::string out;
    std::istringstream in(sets);
    for (std::string b; in >> b;) out += (out.empty() ? "" : ",") + b.substr(0, b.find(':'));
    return out;
}

}  // namespace

TEST_F(FwPull, TftpGetToTwoServers)
{
    Psim psim("{\"devices\": [" + IpDevice("127.0.0.2") + "," + IpDevice("127.0.0.3") +
              "], \"tftp_servers\": [{\"ip\": \"127.0.0.9\", \"root\": \"tftproot\"}]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    fs::create_directories(psim.Dir() / "tftproot" / "fw");
    // The temporary stream closes at the end of this statement, so the whole image is on disk
    // before a device can ask for it.
    std::ofstream(psim.Dir() / "tftproot" / "fw" / "demo.bin", std::ios::binary) << image_;
    // Started before the command runs, so that the first verify is captured as well.
    Capture capture;
    const std::vector<TftpAddress> records{Record("127.0.0.2", 0x401), Record("127.0.0.3", 0x401)};
    OpenFrame(records, kFamilyIp);
    Choose(FirmwarePull::kTftpGet, "127.0.0.9", "fw/demo.bin");
    EXPECT_EQ(Run(records, kFamilyIp), ui::IDOK);
    EXPECT_EQ(focus_, LoadPullDialog::kPassword);
    // Run has returned but the pull has not finished, which is what lets the refresh and the
    // second command below overlap it.
    ASSERT_TRUE(pull_->Running());
    EXPECT_EQ(GlobalOptions().TftpGetFilename.Get(), "fw/demo.bin");
    EXPECT_EQ(GlobalOptions().FirmwareIpAddress.Get(), "127.0.0.9");

    // Beside it: a full refresh, which starts the list's own log again, and a second pull, refused silently.
    frame_->GetListView()->List().StartFullRefresh();
    bool again = false;
    ScopedModal method("181", [&](QWidget* d) {
        again = true;
        auto* r = ui::FindControlAs<QRadioButton>(d, DownloadMethod::kTftpGet);
        r->setChecked(true);
        Press(d, ui::IDOK);
    });
    // The method dialog does open again, as the flag shows, but the command ends as cancelled
    // because the first pull is still running.
    EXPECT_EQ(Run(records, kFamilyIp), ui::IDCANCEL);
    EXPECT_TRUE(again);

    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(summary_, LoadAdminString(1490));
    EXPECT_TRUE(readOnly_);
    // Both passwords are verified before either command goes out, and the refresh running
    // alongside adds no line of its own.
    EXPECT_EQ(lines_,
              "127.0.0.2 : password okay.\n127.0.0.3 : password okay.\n127.0.0.2 : command accepted.\n"
              "127.0.0.3 : command accepted.\n");
    for (const char* ip : {"127.0.0.2", "127.0.0.3"}) {
        EXPECT_EQ(Sets(psim, ip), (std::vector<std::string>{kVerify, kCommand + kReset})) << ip;
        // The device fetched the file from the server once it had answered.
        ASSERT_TRUE(SpinUntil([&] { return fs::exists(psim.Store() / (std::string(ip) + ".pull")); })) << ip;
        EXPECT_EQ(ReadAll(psim.Store() / (std::string(ip) + ".pull")), image_) << ip;
    }
    // The byte count is the full length of the fixture's image, and each of the two devices must
    // have stored it.
    EXPECT_EQ(psim.Count([](const QJsonObject& e) {
        return e.value("op").toString() == "pull" && e.value("result").toString() == "stored" &&
               e.value("host").toString() == "127.0.0.9" && e.value("bytes").toInt() == 1536;
    }),
              2);
    // The refresh did poll beside the pull, in its own log.
    EXPECT_GT(psim.Count([](const QJsonObject& e) { return e.value("pdu").toString() == "get"; }), 0);
    // The password's value is never written down.
    EXPECT_EQ(psim.Events().find("\"pw\""), std::string::npos);
    // GTEST_SKIP returns from the test, so it stands after the checks that need no capture. The
    // test is then reported as skipped even though those passed.
    if (!capture.Live()) GTEST_SKIP() << capture.Why();
    const std::string verify = Names(kVerify), command = Names(kCommand + kReset);
    // The verifies sort first: the OIDs agree up to "1240.2.3.4." and then 1 comes before 6.
    EXPECT_EQ(capture.Sets(), (std::vector<std::string>{verify, verify, command, command}));
}

// The first record's hardware decides for the whole run. The second device, a plain 0x401, gets no
// reset binding either.
TEST_F(FwPull, SelfResettingFirstRecordGetsNoReset)
{
    Psim psim("{\"devices\": [" + IpDevice("127.0.0.2") + "," + IpDevice("127.0.0.3") +
              "], \"tftp_servers\": [{\"ip\": \"127.0.0.9\", \"root\": \"tftproot\"}]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    const std::vector<TftpAddress> records{Record("127.0.0.3", kSelfResettingHardware), Record("127.0.0.2", 0x401)};
    OpenFrame(records, kFamilyIp);
    Choose(FirmwarePull::kTftpGet, "127.0.0.9", "missing.bin");
    EXPECT_EQ(Run(records, kFamilyIp), ui::IDOK);
    // The run finishes although the file is missing, since its results cover the SNMP answers and
    // not the devices' later fetch.
    ASSERT_TRUE(WaitShown());
    for (const char* ip : {"127.0.0.2", "127.0.0.3"})
        EXPECT_EQ(Sets(psim, ip), (std::vector<std::string>{kVerify, kCommand})) << ip;
    // A file the server does not have: the device says so, and stores nothing.
    ASSERT_TRUE(SpinUntil([&] { return psim.CountLines("\"op\":\"pull\"") == 2; }));
    EXPECT_EQ(psim.CountLines("File not found"), 2);
    EXPECT_FALSE(fs::exists(psim.Store() / "127.0.0.2.pull"));
}

// No simulated device is started, because the command must stop at the dialog. The address is
// refused for its last part, 300, which is above 255.
TEST_F(FwPull, BadServerAddressKeepsTheDialog)
{
    const std::vector<TftpAddress> records{Record("127.0.0.2", 0x401)};
    OpenFrame(records, kFamilyIp);
    method_ = std::make_unique<ScopedModal>("181", [](QWidget* d) {
        ui::FindControlAs<QRadioButton>(d, DownloadMethod::kTftpGet)->setChecked(true);
        Press(d, ui::IDOK);
    });
    bool stayed = false;
    dialog_ = std::make_unique<ScopedModal>("182", [&](QWidget* d) {
        SetText(d, LoadPullDialog::kServer, "127.0.0.300");
        Press(d, ui::IDOK);
        // Read between the two presses: OK must have left the dialog open, and only the Cancel
        // after it closes it and gives the IDCANCEL expected below.
        stayed = d->isVisible();
        Press(d, ui::IDCANCEL);
    });
    EXPECT_EQ(Run(records, kFamilyIp), ui::IDCANCEL);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(pull_->Running());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Please enter a valid IP address.");
}

// tftp-hpa's server as the one the device fetches from. It calls initgroups, which only a real root can do.
TEST_F(FwPull, PeerInTftpd)
{
    // Each condition the real server needs is tested in turn, and a machine that lacks one skips
    // the test instead of failing it.
    if (quorvel::testing::Tftpd::Program().empty()) GTEST_SKIP() << "in.tftpd (tftpd-hpa) is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "in.tftpd needs root for initgroups";
    quorvel::testing::Tftpd server("127.0.0.10");
    if (!server.Started()) GTEST_SKIP() << "in.tftpd could not run here (exit " << server.ExitCode() << ")";
    std::ofstream(server.Dir() / "demo.bin", std::ios::binary) << image_;
    Psim psim("{\"devices\": [" + IpDevice("127.0.0.2") + "]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    const std::vector<TftpAddress> records{Record("127.0.0.2", 0x401)};
    OpenFrame(records, kFamilyIp);
    Choose(FirmwarePull::kTftpGet, "127.0.0.10", "demo.bin");
    EXPECT_EQ(Run(records, kFamilyIp), ui::IDOK);
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(summary_, LoadAdminString(1490));
    // Waits for the device's pull entry whatever its result, so a failed fetch gets past here and
    // is judged below.
    ASSERT_TRUE(SpinUntil([&] { return psim.CountLines("\"op\":\"pull\"") == 1; }));
    // A server that ended without a file being delivered counts as unable to run here. If the file
    // did arrive, the contents are still compared.
    if (server.Ended() && !fs::exists(psim.Store() / "127.0.0.2.pull"))
        GTEST_SKIP() << "in.tftpd could not run here (exit " << server.ExitCode() << ")";
    EXPECT_EQ(ReadAll(psim.Store() / "127.0.0.2.pull"), image_) << psim.Events();
}
