// The push to tftp-hpa's server, a real peer, through the command's dialogs. in.tftpd
// forks a child per request, and a second WRQ's late child would truncate the file: the
// progress timer runs at its own 1 s here, so the request goes out again only if unanswered.

#include "fw_push_fixture.h"

#include "quorvel/testing/peers.h"

using namespace fwtest;

TEST_F(FwPush, ToInTftpdEndsInTheNotice)
{
    if (quorvel::testing::Tftpd::Program().empty()) GTEST_SKIP() << "in.tftpd (tftpd-hpa) is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "in.tftpd needs root for initgroups";
    // -c: the write creates the file, named by the request: the password.
    quorvel::testing::Tftpd server("127.0.0.10", {"-c"});
    if (!server.Started()) GTEST_SKIP() << "in.tftpd could not run here (exit " << server.ExitCode() << ")";
    Choose();
    const int result = RunFirmwareDownload({Record("127.0.0.10", 0x401)}, 2);
    if (result != ui::IDOK && server.Ended())
        GTEST_SKIP() << "in.tftpd could not run here (exit " << server.ExitCode() << ")";
    EXPECT_EQ(result, ui::IDOK);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], LoadAdminString(1504));
    // in.tftpd closes the file only after its last ACK.
    EXPECT_TRUE(quorvel::testing::SpinUntil([&] { return ReadAll(server.Dir() / "pw") == image_; }));
    EXPECT_EQ(ReadAll(server.Dir() / "pw"), image_);
}
