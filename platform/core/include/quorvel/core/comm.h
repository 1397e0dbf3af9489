// Serial ports the platform's way, on handles from CreateFile. A port whose
// file (quorvel::file::HostPath: <root>/dev/com1 ...) is a terminal (a symlink to a tty or pty) gets its
// settings as termios; a port that is a plain file keeps them in the process,
// where RecordedState reads them back. Other handles are no comm devices
// (ERROR_INVALID_FUNCTION). Default configurations live in HKLM
// System\CurrentControlSet\Control\Comm, one mode string per port name.
#pragma once

#include "quorvel/core/types.h"

#include <string>
#include <string_view>
#include <vector>

// A DCB's parity and stop bits.
enum : BYTE {
    NOPARITY = 0,
    ODDPARITY = 1,
    EVENPARITY = 2,
    MARKPARITY = 3,
    SPACEPARITY = 4,
    ONESTOPBIT = 0,
    ONE5STOPBITS = 1,
    TWOSTOPBITS = 2,
};
// A DCB's RTS flow control.
enum : DWORD {
    RTS_CONTROL_DISABLE = 0,
    RTS_CONTROL_ENABLE = 1,
    RTS_CONTROL_HANDSHAKE = 2,
};

// A port's settings: speed, byte size, parity, stop bits and flow control.
struct DCB {
    DWORD DCBlength = sizeof(DCB);
    DWORD BaudRate = 0;
    DWORD fBinary = 1;
    DWORD fParity = 0;
    DWORD fOutxCtsFlow = 0;
    DWORD fOutX = 0;
    DWORD fInX = 0;
    DWORD fRtsControl = RTS_CONTROL_ENABLE;
    BYTE ByteSize = 8;
    BYTE Parity = NOPARITY;
    BYTE StopBits = ONESTOPBIT;
};

// A port's read and write time-outs, in milliseconds.
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

// A port's configuration as the registry keeps its default.
struct COMMCONFIG {
    DWORD dwSize = sizeof(COMMCONFIG);
    WORD wVersion = 1;
    DCB dcb;
};

// def: "baud,parity,data,stop[,flow]" as in win.ini [ports] ("9600,n,8,1,x");
// baud may be the two-digit short form (96 = 9600), flow x (XON/XOFF) or p
// (hardware); without it flow control is off. Other fields left out keep the
// DCB's values; a bad field fails with ERROR_INVALID_PARAMETER and leaves the
// DCB unchanged.
QUORVEL_EXPORT BOOL BuildCommDCB(const char* def, DCB* dcb);
QUORVEL_EXPORT BOOL GetCommState(HANDLE file, DCB* dcb);
QUORVEL_EXPORT BOOL SetCommState(HANDLE file, const DCB* dcb);
QUORVEL_EXPORT BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts);
QUORVEL_EXPORT BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts);
// name without colon ("COM1"). With too small a *size (or no config): FALSE,
// ERROR_INSUFFICIENT_BUFFER and *size set; none stored: ERROR_FILE_NOT_FOUND.
QUORVEL_EXPORT BOOL GetDefaultCommConfig(const char* name, COMMCONFIG* config, DWORD* size);
QUORVEL_EXPORT BOOL SetDefaultCommConfig(const char* name, const COMMCONFIG* config, DWORD size);

// A device control on a port (COMn, LPTn or a terminal). A port has no
// driver here, so its answers come from the process's device-control script
// and every call is recorded. A code the script does not answer fails with
// ERROR_INVALID_FUNCTION, as a driver without that control does; an output
// buffer too small for the answer fails with ERROR_INSUFFICIENT_BUFFER.
QUORVEL_EXPORT BOOL DeviceIoControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                                    DWORD* returned, void* overlapped);

namespace quorvel::comm {

// One scripted answer: for `code`, the bytes `data`, or a failure with `error`.
struct DeviceControlAnswer {
    DWORD code = 0;
    std::string data;
    DWORD error = 0;
};
// One recorded call: the port's Windows name ("COM1", "LPT2"; else its host path).
struct DeviceControlCall {
    std::string port;
    DWORD code = 0;
    std::string input;
    DWORD outSize = 0;
};
// Replaces the script (answers are taken in order, per code) and clears the record.
QUORVEL_EXPORT void ScriptDeviceControl(std::vector<DeviceControlAnswer> answers);
QUORVEL_EXPORT std::vector<DeviceControlCall> DeviceControlCalls();

// What the last SetCommState/SetCommTimeouts left on the port (a Windows
// name such as "COM1"); defaults when nothing was set. False for no port.
QUORVEL_EXPORT bool RecordedState(std::string_view port, DCB* dcb, COMMTIMEOUTS* timeouts);

// The mode string of a DCB, as BuildCommDCB reads it.
QUORVEL_EXPORT std::string ModeString(const DCB& dcb);

}  // namespace quorvel::comm
