/*
 * Emulates the Win32 serial port calls on terminals and on the plain files that stand for COM and
 * LPT ports. A handle is first turned into a Port, its descriptor plus the host path of its file.
 * Settings for a terminal go to termios and are also recorded; a plain file has just the record,
 * kept in a map by that path. Default settings are stored in the registry as mode strings, which
 * BuildCommDCB parses and ModeString writes. DeviceIoControl reaches no driver: it logs the call
 * and answers from a prepared list, which shares one mutex with the recorded settings.
 */
#include "quorvel/core/comm.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/file.h"
#include "quorvel/core/registry.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// Each value under this key is named after a port and holds its default mode string, such as
// "9600,n,8,1".
constexpr const char* kCommKey = "System\\CurrentControlSet\\Control\\Comm";

struct PortState {
    DCB dcb;
    COMMTIMEOUTS timeouts;
};

DCB DefaultDcb()
{
    DCB d;
    d.BaudRate = 9600;
    return d;
}

// Guards both States() and Controls(). It is not recursive, so a function holding it must not call
// another one here that locks it.
std::mutex& StateLock()
{
    static std::mutex m;
    return m;
}
// Settings of the plain-file ports, by host path.
std::map<std::string, PortState>& States()
{
    static std::map<std::string, PortState> s;
    return s;
}

// Resolves symbolic links, so that a port name linked to a real device gives the same path as the
// /proc link of the open descriptor. The weak form also accepts a file that does not exist yet.
std::string Canonical(const std::filesystem::path& p)
{
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(p, ec);
    return ec ? p.string() : c.string();
}

struct Port {
    int fd = -1;
    bool tty = false;
    std::string key;  // host path of the port file
};

// The Windows device (COM1-COM9, LPT1-LPT9) whose file is `key`; "" for none.
std::string DeviceName(const std::string& key, bool lptToo)
{
    for (const char* kind : {"COM", "LPT"}) {
        if (!lptToo && kind[0] == 'L') break;
        // An empty key, left when the /proc link could not be read, matches no port.
        for (int n = 1; n <= 9 && !key.empty(); ++n) {
            std::string name = kind + std::to_string(n);
            auto host = quorvel::file::HostPath(name);
            if (host && Canonical(*host) == key) return name;
        }
    }
    return {};
}

// The comm port behind a handle: a terminal, or the plain file of COM1-COM9
// (with lptToo, of LPT1-LPT9 as well).
std::optional<Port> PortOf(HANDLE file, bool lptToo = false)
{
    int fd = quorvel::file::Descriptor(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    Port p;
    p.fd = fd;
    std::error_code ec;
    // The kernel's link names the file behind the descriptor, which identifies the port however
    // the handle was opened.
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    p.key = ec ? std::string() : target.string();
    // A terminal is accepted whatever its path; another file must belong to one of the port names,
    // or the call fails as a wrong function for that handle.
    if (isatty(fd)) {
        p.tty = true;
        return p;
    }
    if (!DeviceName(p.key, lptToo).empty()) return p;
    SetLastError(ERROR_INVALID_FUNCTION);
    return std::nullopt;
}

// The port of a call that also needs `arg`; none, with the error set, else.
std::optional<Port> PortFor(HANDLE file, const void* arg)
{
    // The handle is checked first, so a bad handle is reported even when `arg` is null too.
    auto port = PortOf(file);
    if (port && !arg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return port;
}

struct Speed {
    DWORD baud;
    speed_t code;
};
// Serves for validation and for both directions of the termios mapping, so a rate added here works
// throughout. A rate not listed, such as 14400, is refused.
constexpr Speed kSpeeds[] = {{110, B110},     {150, B150},     {300, B300},     {600, B600},
                             {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                             {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

bool ValidBaud(DWORD baud)
{
    for (const Speed& s : kSpeeds)
        if (s.baud == baud) return true;
    return false;
}

bool ApplyTermios(int fd, const DCB& d)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    speed_t code = 0;
    bool found = false;
    for (const Speed& s : kSpeeds)
        if (s.baud == d.BaudRate) {
            code = s.code;
            found = true;
        }
    // An unknown rate leaves before anything is changed on the terminal.
    if (!found) return false;
    // Must come before the settings below: raw mode turns off echo, line editing and character
    // translation, but it also sets eight data bits, drops parity and clears IXON.
    cfmakeraw(&t);
    // CLOCAL ignores the modem status lines, so a cable without carrier detect still works; CREAD
    // turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // The old bits must go first because the cases below just OR theirs in; CS7 on top of CS8
    // would otherwise stay CS8.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (d.ByteSize) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    switch (d.Parity) {
        case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
        case EVENPARITY: t.c_cflag |= PARENB; break;
        // With CMSPAR the parity bit is constant, and PARODD then selects mark instead of space.
        case MARKPARITY: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    // termios knows one or two stop bits, so 1.5 is set as two and ReadTermios reports it as
    // TWOSTOPBITS.
    if (d.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
    if (d.fOutxCtsFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
    if (d.fOutX) t.c_iflag |= IXON;
    if (d.fInX) t.c_iflag |= IXOFF;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool ReadTermios(int fd, DCB* d)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    // Filled apart from the caller's DCB, which is written at the end. A line speed that is not in
    // kSpeeds leaves the default 9600.
    DCB r = DefaultDcb();
    speed_t code = cfgetospeed(&t);
    for (const Speed& s : kSpeeds)
        if (s.code == code) r.BaudRate = s.baud;
    switch (t.c_cflag & CSIZE) {
        case CS5: r.ByteSize = 5; break;
        case CS6: r.ByteSize = 6; break;
        case CS7: r.ByteSize = 7; break;
        default: r.ByteSize = 8; break;
    }
    if (t.c_cflag & PARENB) {
        bool odd = t.c_cflag & PARODD;
        if (t.c_cflag & CMSPAR)
            r.Parity = odd ? MARKPARITY : SPACEPARITY;
        else
            r.Parity = odd ? ODDPARITY : EVENPARITY;
        r.fParity = 1;
    }
    r.StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    if (t.c_cflag & CRTSCTS) {
        r.fOutxCtsFlow = 1;
        r.fRtsControl = RTS_CONTROL_HANDSHAKE;
    }
    r.fOutX = (t.c_iflag & IXON) ? 1 : 0;
    r.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    *d = r;
    return true;
}

// Spaces and tabs are dropped and letters lowered, so "9600, N,8,1" gives "9600", "n", "8" and
// "1". The last field is pushed even when empty, so there is always a first field to look at.
std::vector<std::string> SplitFields(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else if (c != ' ' && c != '\t') {
            cur += quorvel::ascii::ToLower(c);
        }
    }
    out.push_back(cur);
    return out;
}

bool ParseNumber(const std::string& s, DWORD* out)
{
    // Seven digits at most keep the value well inside a DWORD, so stoul cannot throw on it.
    if (s.empty() || s.size() > 7 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = DWORD(std::stoul(s));
    return true;
}

}  // namespace

// Parses baud, parity, data bits, stop bits and flow control, in that order. A blank or absent
// field after the baud rate keeps the caller's value, except flow control, which is reset.
// "96,e,7,2,x" gives 9600 baud, even parity, seven data bits, two stop bits and XON/XOFF.
BOOL BuildCommDCB(const char* def, DCB* dcb)
{
    if (!def || !dcb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto fail = [] {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    };
    std::vector<std::string> f = SplitFields(def);
    if (f.size() > 5 || f[0].empty()) return fail();
    // The work is done on a copy, so a definition that fails in a later field leaves the caller's
    // DCB as it was.
    DCB d = *dcb;
    DWORD baud = 0;
    if (!ParseNumber(f[0], &baud)) return fail();
    // The short forms of MODE: 11 = 110, 30 = 300, ..., 19 = 19200.
    static const std::map<DWORD, DWORD> shortForms = {{11, 110},  {15, 150},  {30, 300},  {60, 600},  {12, 1200},
                                                      {24, 2400}, {48, 4800}, {96, 9600}, {19, 19200}};
    if (auto it = shortForms.find(baud); it != shortForms.end()) baud = it->second;
    if (!ValidBaud(baud)) return fail();
    d.BaudRate = baud;
    if (f.size() > 1 && !f[1].empty()) {
        static const std::map<std::string, BYTE> parities = {
            {"n", NOPARITY}, {"o", ODDPARITY}, {"e", EVENPARITY}, {"m", MARKPARITY}, {"s", SPACEPARITY}};
        auto it = parities.find(f[1]);
        if (it == parities.end()) return fail();
        d.Parity = it->second;
        d.fParity = it->second != NOPARITY;
    }
    if (f.size() > 2 && !f[2].empty()) {
        DWORD bits = 0;
        if (!ParseNumber(f[2], &bits) || bits < 5 || bits > 8) return fail();
        d.ByteSize = BYTE(bits);
    }
    if (f.size() > 3 && !f[3].empty()) {
        if (f[3] == "1")
            d.StopBits = ONESTOPBIT;
        else if (f[3] == "1.5")
            d.StopBits = ONE5STOPBITS;
        else if (f[3] == "2")
            d.StopBits = TWOSTOPBITS;
        else
            return fail();
    }
    // Flow control is off unless the definition asks for it.
    d.fOutX = d.fInX = d.fOutxCtsFlow = 0;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    if (f.size() > 4) {
        if (f[4] == "x") {
            d.fOutX = d.fInX = 1;
        } else if (f[4] == "p") {
            d.fOutxCtsFlow = 1;
            d.fRtsControl = RTS_CONTROL_HANDSHAKE;
        } else if (!f[4].empty()) {
            return fail();
        }
    }
    *dcb = d;
    return TRUE;
}

BOOL GetCommState(HANDLE file, DCB* dcb)
{
    auto port = PortFor(file, dcb);
    if (!port) return FALSE;
    if (port->tty) {
        if (!ReadTermios(port->fd, dcb)) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(StateLock());
    // Looks up without inserting: asking about a port nobody has set gives the defaults and leaves
    // no record.
    auto it = States().find(port->key);
    *dcb = it == States().end() ? DefaultDcb() : it->second.dcb;
    return TRUE;
}

BOOL SetCommState(HANDLE file, const DCB* dcb)
{
    auto port = PortOf(file);
    if (!port) return FALSE;
    // The parity and stop bit tests rely on SPACEPARITY and TWOSTOPBITS being the highest
    // constants of their kind.
    if (!dcb || !ValidBaud(dcb->BaudRate) || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY ||
        dcb->StopBits > TWOSTOPBITS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The terminal comes before the record, so settings it refuses are not remembered.
    if (port->tty && !ApplyTermios(port->fd, *dcb)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(StateLock());
    // Reuses an existing entry, which keeps the timeouts recorded for this port.
    auto [it, fresh] = States().try_emplace(port->key);
    (void)fresh;
    it->second.dcb = *dcb;
    return TRUE;
}

// Answers from the record for terminals too; the termios timers are not read back, since they hold
// tenths and would lose the exact milliseconds.
BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts)
{
    auto port = PortFor(file, timeouts);
    if (!port) return FALSE;
    std::lock_guard<std::mutex> lock(StateLock());
    auto it = States().find(port->key);
    *timeouts = it == States().end() ? COMMTIMEOUTS{} : it->second.timeouts;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts)
{
    auto port = PortFor(file, timeouts);
    if (!port) return FALSE;
    if (port->tty) {
        // Reads wait for the interval between bytes (tenths of a second).
        termios t{};
        if (tcgetattr(port->fd, &t) == 0) {
            // Rounds up so that a short interval does not become zero: 250 ms gives (250 + 99) /
            // 100 = 3 tenths.
            DWORD tenths = (timeouts->ReadIntervalTimeout + 99) / 100;
            // With VMIN 1 the timer starts after the first byte, so a read waits for that byte
            // however long it takes. With both at 0 a read returns at once.
            t.c_cc[VMIN] = tenths ? 1 : 0;
            // The field is one byte wide, so the longest interval is 25.5 seconds.
            t.c_cc[VTIME] = cc_t(std::min<DWORD>(tenths, 255));
            tcsetattr(port->fd, TCSANOW, &t);
        }
    }
    std::lock_guard<std::mutex> lock(StateLock());
    auto it = States().try_emplace(port->key, PortState{DefaultDcb(), {}}).first;
    it->second.timeouts = *timeouts;
    return TRUE;
}

// The port is looked up before the buffer is checked, so an unknown name is reported as not found
// even by a call that just asks for the size. Such a call passes a null config and gets the needed
// size with ERROR_INSUFFICIENT_BUFFER.
BOOL GetDefaultCommConfig(const char* name, COMMCONFIG* config, DWORD* size)
{
    if (!name || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string mode;
    if (!quorvel::registry::GetString(HKEY_LOCAL_MACHINE, kCommKey, name, mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!config || *size < sizeof(COMMCONFIG)) {
        *size = sizeof(COMMCONFIG);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    COMMCONFIG c;
    c.dcb = DefaultDcb();
    // A stored text that does not parse is reported like a missing one, in place of the error
    // BuildCommDCB has set.
    if (!BuildCommDCB(mode.c_str(), &c.dcb)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    *config = c;
    *size = sizeof(COMMCONFIG);
    return TRUE;
}

BOOL SetDefaultCommConfig(const char* name, const COMMCONFIG* config, DWORD size)
{
    if (!name || !config || size < sizeof(COMMCONFIG)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Just what a mode string can express is kept; other DCB fields are back at their defaults
    // when read again.
    LONG rc = quorvel::registry::SetString(HKEY_LOCAL_MACHINE, kCommKey, name, quorvel::comm::ModeString(config->dcb));
    if (rc != ERROR_SUCCESS) {
        SetLastError(DWORD(rc));
        return FALSE;
    }
    return TRUE;
}

namespace {

struct DeviceControlState {
    std::vector<quorvel::comm::DeviceControlAnswer> answers;
    std::vector<quorvel::comm::DeviceControlCall> calls;
};
DeviceControlState& Controls()
{
    static DeviceControlState s;
    return s;
}

}  // namespace

BOOL DeviceIoControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                     void*)
{
    // Cleared first, so a failing call reports no bytes.
    if (returned) *returned = 0;
    auto port = PortOf(device, true);
    if (!port) return FALSE;
    if ((inSize && !in) || (outSize && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = DeviceName(port->key, true);
    std::lock_guard<std::mutex> lock(StateLock());
    auto& s = Controls();
    // Logged before an answer is looked for, so calls that end in an error below are listed too. A
    // terminal that matches no port name is logged by its path.
    s.calls.push_back(
        {name.empty() ? port->key : name, code, std::string(static_cast<const char*>(in), in ? inSize : 0), outSize});
    // Takes the first answer for this code, so several answers for one code are given out in the
    // order they were listed.
    auto it = std::find_if(s.answers.begin(), s.answers.end(), [&](const auto& a) { return a.code == code; });
    if (it == s.answers.end()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // The answer stays in the list here, so the caller can repeat the call with a larger buffer.
    if (!it->error && it->data.size() > outSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Copied out because erase destroys the element. An answer that carries an error is used up as
    // well.
    quorvel::comm::DeviceControlAnswer a = *it;
    s.answers.erase(it);
    if (a.error) {
        SetLastError(a.error);
        return FALSE;
    }
    if (!a.data.empty()) std::memcpy(out, a.data.data(), a.data.size());
    if (returned) *returned = DWORD(a.data.size());
    return TRUE;
}

namespace quorvel::comm {

// Replaces the answers and forgets the logged calls under one lock, so a new script starts with an
// empty log.
void ScriptDeviceControl(std::vector<DeviceControlAnswer> answers)
{
    std::lock_guard<std::mutex> lock(StateLock());
    Controls().answers = std::move(answers);
    Controls().calls.clear();
}

std::vector<DeviceControlCall> DeviceControlCalls()
{
    std::lock_guard<std::mutex> lock(StateLock());
    return Controls().calls;
}

// Reads the record by port name without a handle, and gives the defaults for a port nobody has
// set. It does not ask the terminal.
bool RecordedState(std::string_view port, DCB* dcb, COMMTIMEOUTS* timeouts)
{
    auto host = quorvel::file::HostPath(port);
    if (!host) return false;
    std::string key = Canonical(*host);
    std::lock_guard<std::mutex> lock(StateLock());
    auto it = States().find(key);
    PortState s = it == States().end() ? PortState{DefaultDcb(), {}} : it->second;
    if (dcb) *dcb = s.dcb;
    if (timeouts) *timeouts = s.timeouts;
    return true;
}

std::string ModeString(const DCB& d)
{
    // Indexed by the parity constants from 0 to 4; a value beyond them is written as 'n'.
    static const char parities[] = "noems";
    std::ostringstream s;
    // The cast makes the stream print the byte as a number and not as a character.
    s << d.BaudRate << ',' << parities[d.Parity <= SPACEPARITY ? d.Parity : 0] << ',' << int(d.ByteSize) << ','
      << (d.StopBits == ONE5STOPBITS  ? "1.5"
          : d.StopBits == TWOSTOPBITS ? "2"
                                      : "1");
    // The format has one flow field, so XON/XOFF wins when hardware handshake is set as well.
    if (d.fOutX || d.fInX)
        s << ",x";
    else if (d.fOutxCtsFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE)
        s << ",p";
    return s.str();
}

}  // namespace quorvel::comm
