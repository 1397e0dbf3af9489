// The push end to end: the command's dialogs over psim's TFTP servers on
// loopback, the progress rows, the notices and the run's log.

#include "fw_push_fixture.h"

using namespace fwtest;

TEST_F(FwPush, MixedHardwareStaysOpenAfterTheFailure)
{
    Psim psim("{\"devices\": [" + Device("127.0.0.2") + "," + Device("127.0.0.3") + "," + Device("127.0.0.4") + "]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Choose();
    std::vector<std::string> rows;
    bool stayed = false;
    const WhileOpen watch([&](QWidget* d) {
        if (Boxes().size() < 2) return false;  // the confirmation, then 1495
        rows = Rows(d);
        stayed = d->isVisible();
        Shot(d, "LoadProgress-done");
        Press(d, ui::IDCANCEL);  // all done: no question
        return true;
    });
    const int result =
        RunFirmwareDownload({Record("127.0.0.2", 0x401), Record("127.0.0.3", 0x401), Record("127.0.0.4", 1536)}, 2);
    EXPECT_EQ(result, ui::IDCANCEL);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(rows, (std::vector<std::string>{"127.0.0.2 finished", "127.0.0.3 finished",
                                              "127.0.0.4 invalid hardware type"}));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], LoadAdminString(1495));
    for (const char* ip : {"127.0.0.2", "127.0.0.3"})
        EXPECT_EQ(ReadAll(psim.Store() / (std::string(ip) + ".bin")), image_) << ip;
    EXPECT_FALSE(fs::exists(psim.Store() / "127.0.0.4.bin"));
    EXPECT_EQ(shots_, 1);
    EXPECT_EQ(logText_, "127.0.0.4 : wrong hardware type.\n");
    // The password is the request's name, never written down.
    EXPECT_NE(psim.Events().find("\"***\""), std::string::npos);
    EXPECT_EQ(psim.Events().find("\"pw\""), std::string::npos);
    EXPECT_EQ(GlobalOptions().TftpPutFilename.Get(), path_.toStdString());
}

TEST_F(FwPush, AllFinishedClosesWithTheNotice)
{
    Psim psim("{\"devices\": [" + Device("127.0.0.2") + "," + Device("127.0.0.3") + "]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Choose();
    EXPECT_EQ(RunFirmwareDownload({Record("127.0.0.2", 0x401), Record("127.0.0.3", 0x401)}, 2), ui::IDOK);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], LoadAdminString(1504));
    EXPECT_NE(boxes[1].find("Firmware reload completed normally.\nPlease ensure"), std::string::npos);
    for (const char* ip : {"127.0.0.2", "127.0.0.3"})
        EXPECT_EQ(ReadAll(psim.Store() / (std::string(ip) + ".bin")), image_) << ip;
    EXPECT_EQ(logText_, "");
    EXPECT_EQ(shots_, 1);
}

// A server that cannot store what it was sent answers the last block with a TFTP ERROR: its
// row says "failed" and the push ends with the failure notice, never "completed normally".
TEST_F(FwPush, AWriteTheServerCannotStoreFails)
{
    Psim psim("{\"devices\": [" + Device("127.0.0.2") + "," + Device("127.0.0.3") + "]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    // A folder where the file would go: no write replaces it, for root neither.
    fs::create_directories(psim.Store() / "127.0.0.3.bin" / "kept");
    Choose();
    std::vector<std::string> rows;
    const WhileOpen watch([&](QWidget* d) {
        if (Boxes().size() < 2) return false;
        rows = Rows(d);
        Press(d, ui::IDCANCEL);
        return true;
    });
    EXPECT_EQ(RunFirmwareDownload({Record("127.0.0.2", 0x401), Record("127.0.0.3", 0x401)}, 2), ui::IDCANCEL);
    EXPECT_EQ(rows, (std::vector<std::string>{"127.0.0.2 finished", "127.0.0.3 failed"}));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], LoadAdminString(1495));
    EXPECT_EQ(ReadAll(psim.Store() / "127.0.0.2.bin"), image_);
    EXPECT_TRUE(fs::is_directory(psim.Store() / "127.0.0.3.bin" / "kept"));
    EXPECT_NE(psim.Events().find("\"op\":\"store_failed\""), std::string::npos);
}
