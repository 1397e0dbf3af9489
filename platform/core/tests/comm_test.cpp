/*
 * Checks the serial port and device control calls against port files and plain files under the
 * test's own root. Mode strings go through BuildCommDCB into a DCB and back out through
 * ModeString; settings stored on an open port are read back by handle and by port name. Device
 * control takes its answers from a script the test installs first and logs the calls made; an
 * empty script at the end clears that log.
 */
#include "core_fixture.h"

#include "quorvel/core/comm.h"
#include "quorvel/core/file.h"

using CoreComm = CoreRoot;

TEST_F(CoreComm, BuildCommDcbReadsModeStrings)
{
    // The rows pin down the grammar: blanks and letter case do not matter, a short rate is
    // expanded (96 gives 9600, while 9601 is refused), and a field left out or empty comes out as
    // n, 8 or 1, so 2400,,7 gives no parity, 7 bits and 1 stop bit.
    struct Case {
        const char* def;
        bool ok;
        DWORD baud;
        BYTE parity, bits, stop;
        DWORD outX, cts;
    };
    // Start: 1200,n,8,1 without flow control; failures leave it.
    const Case cases[] = {
        {"9600,n,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT, 0, 0},
        {"19200,E,7,2,x", true, 19200, EVENPARITY, 7, TWOSTOPBITS, 1, 0},
        {"96,o,7,1.5,p", true, 9600, ODDPARITY, 7, ONE5STOPBITS, 0, 1},
        {" 115200 , s , 5 , 1 ", true, 115200, SPACEPARITY, 5, ONESTOPBIT, 0, 0},
        {"2400", true, 2400, NOPARITY, 8, ONESTOPBIT, 0, 0},
        {"2400,,7", true, 2400, NOPARITY, 7, ONESTOPBIT, 0, 0},
        {"", false, 1200, NOPARITY, 8, ONESTOPBIT, 0, 0},
        {"9601,n,8,1", false, 1200, NOPARITY, 8, ONESTOPBIT, 0, 0},
        {"9600,q,8,1", false, 1200, NOPARITY, 8, ONESTOPBIT, 0, 0},
        {"9600,n,9,1", false, 1200, NOPARITY, 8, ONESTOPBIT, 0, 0},
        {"9600,n,8,3", false, 1200, NOPARITY, 8, ONESTOPBIT, 0, 0},
        {"9600,n,8,1,z", false, 1200, NOPARITY, 8, ONESTOPBIT, 0, 0},
        {"9600,n,8,1,x,1", false, 1200, NOPARITY, 8, ONESTOPBIT, 0, 0},
        {"-9600", false, 1200, NOPARITY, 8, ONESTOPBIT, 0, 0},
    };
    // Each row gets a fresh DCB and only the rate is set by hand, so the n, 8 and 1 expected of
    // refused rows are what a new DCB starts with.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        DCB d;
        d.BaudRate = 1200;
        EXPECT_EQ(BuildCommDCB(c.def, &d), c.ok ? TRUE : FALSE);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
        EXPECT_EQ(d.BaudRate, c.baud);
        EXPECT_EQ(d.Parity, c.parity);
        EXPECT_EQ(d.ByteSize, c.bits);
        EXPECT_EQ(d.StopBits, c.stop);
        EXPECT_EQ(d.fOutX, c.outX);
        EXPECT_EQ(d.fOutxCtsFlow, c.cts);
        if (c.ok) {
            DCB again;
            ASSERT_TRUE(BuildCommDCB(quorvel::comm::ModeString(d).c_str(), &again));
            EXPECT_EQ(quorvel::comm::ModeString(again), quorvel::comm::ModeString(d));
        }
    }
}

TEST_F(CoreComm, BuildCommDcbTurnsFlowControlOffUnlessAsked)
{
    for (const char* def : {"9600,n,8,1", "9600", "9600,n,8,1,"}) {
        SCOPED_TRACE(def);
        DCB d;
        // Flow control starts switched on, so the zeros below can only come from the build. The
        // third string ends in a comma: an empty fifth field asks for nothing, just like a missing
        // one.
        d.fOutX = d.fInX = d.fOutxCtsFlow = 1;
        d.fRtsControl = RTS_CONTROL_HANDSHAKE;
        ASSERT_TRUE(BuildCommDCB(def, &d));
        EXPECT_EQ(d.fOutX + d.fInX + d.fOutxCtsFlow, 0u);
        EXPECT_EQ(d.fRtsControl, DWORD(RTS_CONTROL_ENABLE));
    }
    DCB kept;
    kept.fOutX = 1;
    // The first four fields are good and only the last is refused, so a build that stored fields
    // while still reading would already have cleared fOutX.
    EXPECT_FALSE(BuildCommDCB("9600,n,8,1,q", &kept));
    EXPECT_EQ(kept.fOutX, 1u) << "a failed build changes nothing";
}

TEST_F(CoreComm, PlainPortFileKeepsSettingsOtherFilesAreNoPorts)
{
    quorvel::file::File port("COM2:", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_TRUE(port.ok());
    DCB d;
    ASSERT_TRUE(GetCommState(port.handle(), &d));
    EXPECT_EQ(d.BaudRate, 9600u);
    ASSERT_TRUE(BuildCommDCB("4800,e,7,2", &d));
    ASSERT_TRUE(SetCommState(port.handle(), &d));
    COMMTIMEOUTS t;
    t.WriteTotalTimeoutConstant = 3000;
    ASSERT_TRUE(SetCommTimeouts(port.handle(), &t));
    DCB back;
    COMMTIMEOUTS tback;
    ASSERT_TRUE(GetCommState(port.handle(), &back));
    ASSERT_TRUE(GetCommTimeouts(port.handle(), &tback));
    EXPECT_EQ(quorvel::comm::ModeString(back), "4800,e,7,2");
    EXPECT_EQ(tback.WriteTotalTimeoutConstant, 3000u);
    // The record is found by port name, whatever the case and without the colon, although the file
    // was opened as COM2:.
    ASSERT_TRUE(quorvel::comm::RecordedState("com2", &back, &tback));
    EXPECT_EQ(back.BaudRate, 4800u);
    d.BaudRate = 12345;
    EXPECT_FALSE(SetCommState(port.handle(), &d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    Touch("c/data.txt", "x");
    quorvel::file::File plain("C:\\data.txt", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(plain.ok());
    // An open file that is no port gives ERROR_INVALID_FUNCTION; a null handle gives
    // ERROR_INVALID_HANDLE, so callers can tell the two apart.
    EXPECT_FALSE(GetCommState(plain.handle(), &d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(GetCommTimeouts(plain.handle(), &t));
    EXPECT_FALSE(GetCommState(nullptr, &d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(CoreComm, DefaultCommConfigIsAskedForItsSizeFirst)
{
    DWORD size = 0;
    // Three answers in turn: nothing stored is ERROR_FILE_NOT_FOUND, something stored but no
    // buffer is ERROR_INSUFFICIENT_BUFFER with the needed size filled in, and the call with that
    // size succeeds.
    EXPECT_FALSE(GetDefaultCommConfig("COM3", nullptr, &size));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    COMMCONFIG cc;
    ASSERT_TRUE(BuildCommDCB("57600,n,8,1,p", &cc.dcb));
    ASSERT_TRUE(SetDefaultCommConfig("COM3", &cc, sizeof cc));
    EXPECT_FALSE(GetDefaultCommConfig("COM3", nullptr, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, sizeof(COMMCONFIG));
    COMMCONFIG got;
    ASSERT_TRUE(GetDefaultCommConfig("COM3", &got, &size));
    EXPECT_EQ(quorvel::comm::ModeString(got.dcb), "57600,n,8,1,p");
    EXPECT_FALSE(GetDefaultCommConfig("COM4", &got, &size));
}

TEST_F(CoreComm, DeviceControlAnswersFromScriptAndRecordsEveryCall)
{
    // Answers for one code are used in the order given. The 3-byte buffer cannot take the 6 bytes
    // of "second", so that answer waits and the last 0x160004 call still gets it; the 0x99 call in
    // between uses up nothing.
    quorvel::comm::ScriptDeviceControl({{0x160004, "MFG:Q;MDL:X;", 0}, {0x160008, "", 31}, {0x160004, "second", 0}});
    quorvel::file::File lpt("LPT2:", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_TRUE(lpt.ok());
    char out[32] = {};
    DWORD got = 99;
    const char in[] = {'\x01', '\x00', '\x02'};
    ASSERT_TRUE(DeviceIoControl(lpt.handle(), 0x160004, in, sizeof in, out, sizeof out, &got, nullptr));
    EXPECT_EQ(std::string(out, got), "MFG:Q;MDL:X;");
    EXPECT_FALSE(DeviceIoControl(lpt.handle(), 0x160008, nullptr, 0, out, sizeof out, &got, nullptr));
    EXPECT_EQ(GetLastError(), 31u);
    EXPECT_EQ(got, 0u);
    // An answer that does not fit stays unused; a code without answer is no control of this driver.
    EXPECT_FALSE(DeviceIoControl(lpt.handle(), 0x160004, nullptr, 0, out, 3, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(DeviceIoControl(lpt.handle(), 0x99, nullptr, 0, out, sizeof out, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    ASSERT_TRUE(DeviceIoControl(lpt.handle(), 0x160004, nullptr, 0, out, sizeof out, &got, nullptr));
    EXPECT_EQ(std::string(out, got), "second");

    Touch("c/data.txt", "x");
    quorvel::file::File plain("C:\\data.txt", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_FALSE(DeviceIoControl(plain.handle(), 0x160004, nullptr, 0, out, sizeof out, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    auto calls = quorvel::comm::DeviceControlCalls();
    // The five are the two answered calls, the scripted error 31, the short buffer and the unknown
    // code: refused calls are logged too, with the buffer size they came with.
    ASSERT_EQ(calls.size(), 5u) << "the plain file is no device: not recorded";
    EXPECT_EQ(calls[0].port, "LPT2");
    EXPECT_EQ(calls[0].code, 0x160004u);
    EXPECT_EQ(calls[0].input, std::string(in, sizeof in));
    EXPECT_EQ(calls[0].outSize, 32u);
    EXPECT_EQ(calls[2].outSize, 3u);
    quorvel::comm::ScriptDeviceControl({});
    EXPECT_TRUE(quorvel::comm::DeviceControlCalls().empty());
}
