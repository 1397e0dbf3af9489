/*
 * Checks how a port gets its serial settings and how jobs, device controls and time-outs pass
 * through an open port. The DCB is first tested alone, from the default comm configuration and the
 * ports section of the profile. Whole jobs then go to a plain file and to a pseudo-terminal
 * standing in for COM1, and the state that was applied is read back. The last test shows which
 * calls are refused before a document is started, and which on a print share.
 */
#include "fixture.h"

#include "monitor.h"
#include "quorvel/core/file.h"
#include "quorvel/core/profile.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace quorvel::monitor;

using MonitorComm = MonitorRoot;

namespace {

// The port functions take char* for names. Writing through the result would be undefined for a
// literal, so it suits only arguments that the callee leaves alone.
char* S(const char* s) { return const_cast<char*>(s); }

// Stores a default configuration for a port named without its colon. The ASSERTs leave only this
// helper when they fail; the calling test goes on.
void SetDefault(const char* port, const char* mode)
{
    COMMCONFIG cc;
    cc.dcb.BaudRate = 9600;
    ASSERT_TRUE(BuildCommDCB(mode, &cc.dcb));
    ASSERT_TRUE(SetDefaultCommConfig(port, &cc, sizeof cc));
}

}  // namespace

// A default configuration wins over the ports section, as in the first case, where 38400 is taken
// and 2400 ignored. Without one, the key must be the port name with its colon, whether or not the
// caller's name has it: "COM1:" is found, while the key "COM2" is not and leaves 1200.
TEST_F(MonitorComm, PortDcbComesFromDefaultConfigElsePortsValue)
{
    struct Case {
        const char* name;
        const char* defaultMode;  // nullptr: no default comm configuration
        const char* portsKey;
        const char* portsValue;
        DWORD baud;
        BYTE parity, bits, stop;
        DWORD outX;
    };
    // The DCB starts as 1200,n,8,1 without flow control; a value that does
    // not build leaves it so.
    const Case cases[] = {
        {"COM1", "38400,o,7,2,x", "COM1:", "2400,n,8,1", 38400, ODDPARITY, 7, TWOSTOPBITS, 1},
        {"COM1:", nullptr, "COM1:", "19200,e,7,1,x", 19200, EVENPARITY, 7, ONESTOPBIT, 1},
        {"COM2", nullptr, "COM2:", "96,m,6,1.5", 9600, MARKPARITY, 6, ONE5STOPBITS, 0},
        {"COM2", nullptr, "COM2", "19200,e,7,1", 1200, NOPARITY, 8, ONESTOPBIT, 0},
        {"COM3", nullptr, "COM3:", "4800,o,7,2,         x", 4800, ODDPARITY, 7, TWOSTOPBITS, 0},
        {"COM3", nullptr, "COM3:", "fast", 1200, NOPARITY, 8, ONESTOPBIT, 0},
        {"COM4", nullptr, "COM9:", "19200,e,7,1", 1200, NOPARITY, 8, ONESTOPBIT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.portsKey + "=" + c.portsValue);
        // Null key and value delete the whole section, and the next call removes the stored
        // default configurations. Otherwise COM1's default from the first case would decide the
        // second one too.
        WriteProfileString("ports", nullptr, nullptr);
        RegDeleteTree(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Comm");
        if (c.defaultMode) {
            std::string port(c.name);
            // The default configuration is kept under the name without a colon, while the profile
            // key has one.
            if (port.back() == ':') port.pop_back();
            SetDefault(port.c_str(), c.defaultMode);
        }
        WriteProfileString("ports", c.portsKey, c.portsValue);
        DCB dcb;
        // None of the values that build gives 1200, so finding it afterwards means that nothing
        // was applied.
        dcb.BaudRate = 1200;
        GetPortDcb(c.name, &dcb);
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.Parity, c.parity);
        EXPECT_EQ(dcb.ByteSize, c.bits);
        EXPECT_EQ(dcb.StopBits, c.stop);
        EXPECT_EQ(dcb.fOutX, c.outX);
    }
}

// The port opens as an ordinary file here, so the bytes can be compared exactly. Settings and
// time-outs are looked up under "COM1" after the port is closed.
TEST_F(MonitorComm, JobSetsTimeoutsAndDcbOnPlainPortFile)
{
    WriteProfileString("ports", "COM1:", "19200,e,7,1");
    CreatePortEntry("COM1:", "");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPort(S("COM1:"), &h));
    ASSERT_TRUE(StartDocPort(h, S("NoSuchPrinter"), 3, 1, nullptr));
    std::string data = Pattern(3000);
    DWORD written = 0;
    EXPECT_TRUE(WritePort(h, reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()), &written));
    EXPECT_EQ(written, 3000u);
    EXPECT_TRUE(EndDocPort(h));
    EXPECT_TRUE(ClosePort(h));
    EXPECT_EQ(Read(*quorvel::file::HostPath("COM1")), data);
    DCB dcb;
    COMMTIMEOUTS cto;
    ASSERT_TRUE(quorvel::comm::RecordedState("COM1", &dcb, &cto));
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(cto.WriteTotalTimeoutConstant, 3000u);
    EXPECT_EQ(cto.ReadTotalTimeoutConstant, 5000u);
    EXPECT_EQ(cto.ReadIntervalTimeout, 200u);
}

TEST_F(MonitorComm, JobGoesOutThroughPtyWithPortsSettings)
{
    int master = -1, slave = -1;
    char slaveName[256] = {};
    ASSERT_EQ(openpty(&master, &slave, slaveName, nullptr, nullptr), 0);
    // The link must exist before OpenPort, so that opening COM1 reaches the slave side of the pair
    // and the driver's serial calls act on a real terminal.
    fs::create_symlink(slaveName, *quorvel::file::HostPath("COM1"));
    WriteProfileString("ports", "COM1:", "19200,o,7,2");
    CreatePortEntry("COM1:", "");

    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPort(S("COM1:"), &h));
    ASSERT_TRUE(StartDocPort(h, S("NoSuchPrinter"), 4, 1, nullptr));
    std::string data = Pattern(2000);
    data[10] = '\n';  // raw: no line-end translation on the way out
    DWORD written = 0;
    // The whole job is written before this same thread reads the master side, so its size must
    // stay within what the pty can buffer; a much larger one could block here for good.
    EXPECT_TRUE(WritePort(h, reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()), &written));
    EXPECT_EQ(written, 2000u);

    std::string got;
    // A terminal may hand the data over in pieces, so reading goes on until all 2000 bytes are in.
    // The five-second poll limit turns missing data into a failed comparison instead of a hang.
    while (got.size() < data.size()) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    EXPECT_EQ(got, data);

    termios t{};
    // The slave descriptor opened by the test shares its terminal settings with the port, so the
    // port's own handle is not needed to read them.
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    // A pty keeps the speed but no character format, so only the speed is read back.
    EXPECT_EQ(t.c_cc[VTIME], 2) << "read interval 200 ms";

    EXPECT_TRUE(EndDocPort(h));
    EXPECT_TRUE(ClosePort(h));
    close(slave);
    close(master);
}

TEST_F(MonitorComm, DeviceControlAndTimeOutsOnlyOnAStartedPortsDevice)
{
    CreatePortEntry("LPT1:", "");
    CreatePortEntry("COM2:", "");
    QntPort("QNT1", "\\\\SRV1\\LASER");
    HANDLE lpt = nullptr, com = nullptr, qnt = nullptr;
    ASSERT_TRUE(OpenPort(S("LPT1:"), &lpt));
    ASSERT_TRUE(OpenPort(S("COM2:"), &com));
    ASSERT_TRUE(OpenPort(S("QNT1"), &qnt));
    // Only the first three bytes are passed on in the calls below, and the recorded input is
    // compared with just those three.
    char in[] = "\x1b%-12345X";
    char out[64] = {};
    DWORD got = 7;
    quorvel::comm::ScriptDeviceControl({{0x160004, "MFG:Quorvel;", 0}});

    // Not started: no call reaches the device.
    EXPECT_FALSE(GetPrinterDataFromPort(lpt, 0x160004, nullptr, in, 3, out, sizeof out, &got));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    COMMTIMEOUTS95 cto;
    cto.ReadIntervalTimeout = 50;
    cto.ReadTotalTimeoutConstant = 700;
    cto.WriteTotalTimeoutConstant = 1;
    EXPECT_FALSE(SetPortTimeOuts(com, &cto, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_TRUE(StartDocPort(lpt, S("NoSuchPrinter"), 1, 1, nullptr));
    ASSERT_TRUE(StartDocPort(com, S("NoSuchPrinter"), 2, 1, nullptr));
    ASSERT_TRUE(StartDocPort(qnt, S("NoSuchPrinter"), 3, 1, nullptr));
    // The port is started by now, so the value name alone is the cause of this refusal.
    EXPECT_FALSE(GetPrinterDataFromPort(lpt, 0x160004, S("Value"), in, 3, out, sizeof out, &got))
        << "a value name is not a device control";
    ASSERT_TRUE(GetPrinterDataFromPort(lpt, 0x160004, nullptr, in, 3, out, sizeof out, &got));
    EXPECT_EQ(std::string(out, got), "MFG:Quorvel;");
    // Exactly one call is on record, which proves that the two refused attempts on LPT1 never got
    // to the device.
    auto calls = quorvel::comm::DeviceControlCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].port, "LPT1");
    EXPECT_EQ(calls[0].input, std::string(in, 3));
    EXPECT_EQ(calls[0].outSize, sizeof out);
    // A print share has no device to control.
    EXPECT_FALSE(GetPrinterDataFromPort(qnt, 0x160004, nullptr, in, 3, out, sizeof out, &got));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(SetPortTimeOuts(qnt, &cto, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    // A nonzero third argument is refused even on a started comm port; the same call with 0
    // succeeds next.
    EXPECT_FALSE(SetPortTimeOuts(com, &cto, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(SetPortTimeOuts(com, &cto, 0));
    COMMTIMEOUTS now;
    ASSERT_TRUE(quorvel::comm::RecordedState("COM2", nullptr, &now));
    EXPECT_EQ(now.ReadIntervalTimeout, 50u);
    EXPECT_EQ(now.ReadTotalTimeoutConstant, 700u);
    // The request asked for 1, but the 3000 set when the job started stays in force.
    EXPECT_EQ(now.WriteTotalTimeoutConstant, 3000u) << "only the two read values are taken";
    // An LPT file is no comm device here: its time-outs cannot be read.
    EXPECT_FALSE(SetPortTimeOuts(lpt, &cto, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    for (HANDLE h : {lpt, com, qnt}) {
        EXPECT_TRUE(EndDocPort(h));
        EXPECT_TRUE(ClosePort(h));
    }
    // The scripted replies are held outside the fixture, so they are emptied here to keep them
    // from later tests.
    quorvel::comm::ScriptDeviceControl({});
}
