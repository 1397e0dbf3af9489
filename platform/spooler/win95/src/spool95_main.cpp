// spool95: the host of the Windows 95 spooler stand-in. One subcommand per
// run, or `shell`, which reads the same subcommands from stdin in one process
// (jobs live in the process) while the main thread runs the Qt event loop,
// where the monitors' dialogs appear.
#include "quorvel/core/comm.h"
#include "quorvel/core/command_table.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/spooler/win95/spool95.h"
#include "quorvel/ui/display.h"

#include <QApplication>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace quorvel::spooler::win95;

namespace {

enum : int { kOk = 0, kFailed = 1, kBadUsage = 2 };

// A word that is no number of the range the command takes.
struct BadWord : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Decimal, or hexadecimal after "0x", up to `most`.
DWORD Number(const std::string& t, unsigned long long most = 0xFFFFFFFFull)
{
    bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const std::string digits = hex ? t.substr(2) : t;
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        throw BadWord("not a number: " + t);
    unsigned long long v = 0;
    for (char c : digits) {
        const unsigned d = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        if (v > (most - d) / (hex ? 16 : 10)) throw BadWord(t + " is out of range (0 to " + std::to_string(most) + ")");
        v = v * (hex ? 16 : 10) + d;
    }
    return static_cast<DWORD>(v);
}

// Milliseconds a wait or a sleep may take: up to a day.
long Milliseconds(const std::string& t) { return long(Number(t, 86400000ull)); }

// The short sense of the errors the spooler's calls answer.
const char* ErrorSense(DWORD e)
{
    switch (e) {
        case ERROR_FILE_NOT_FOUND: return "not found";
        case ERROR_ACCESS_DENIED: return "access denied";
        case ERROR_INVALID_PARAMETER: return "a parameter is not valid";
        case ERROR_MOD_NOT_FOUND: return "the library does not load";
        case ERROR_PROC_NOT_FOUND: return "the library lacks the monitor's entry";
        case ERROR_BADDB: return "a table of the store does not read";
        case ERROR_CANTWRITE: return "a table of the store cannot be saved";
        case ERROR_UNKNOWN_PORT: return "unknown port";
        case ERROR_UNKNOWN_PRINTER_DRIVER: return "unknown driver";
        case ERROR_UNKNOWN_PRINTPROCESSOR: return "unknown print processor";
        case ERROR_INVALID_PRINTER_NAME: return "no such printer";
        case ERROR_PRINTER_ALREADY_EXISTS: return "the name is taken";
        case ERROR_INVALID_ENVIRONMENT: return "not this machine's environment";
        case ERROR_UNKNOWN_MONITOR: return "unknown monitor";
        case ERROR_PRINTER_DRIVER_IN_USE: return "a printer uses the driver";
        case ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED: return "the print processor is installed";
        case ERROR_PRINT_MONITOR_ALREADY_INSTALLED: return "the monitor is installed";
        case ERROR_PRINT_MONITOR_IN_USE: return "a printer uses the monitor";
        case ERROR_CANCELLED: return "cancelled";
        default: return nullptr;
    }
}

// The words of a command line, its name first.
using Words = std::vector<std::string>;

std::string Joined(const Words& w)
{
    std::string line;
    for (const std::string& word : w) line += (line.empty() ? "" : " ") + word;
    return line;
}

// A call's result line; a refusal also says on stderr what was refused and
// why, and fails the command.
int Result(const Words& w, BOOL ok)
{
    const DWORD e = GetLastError();
    const std::string detail = TakeFailureDetail();
    std::cout << (ok ? "TRUE" : "FALSE " + std::to_string(e)) << "\n";
    if (ok) return kOk;
    const char* sense = ErrorSense(e);
    std::cerr << "spool95: " << Joined(w) << ": error " << e << (sense ? std::string(", ") + sense : "")
              << (detail.empty() ? "" : ": " + detail) << "\n";
    return kFailed;
}

// A listing, or the refusal a damaged table gives ("FALSE 1009").
int Listing(const Words& w, const std::string& text)
{
    if (text.rfind("FALSE ", 0) == 0) {
        SetLastError(DWORD(std::stoul(text.substr(6))));
        return Result(w, FALSE);
    }
    TakeFailureDetail();
    std::cout << text;
    return kOk;
}

int Monitors(const Words& w) { return Listing(w, ListMonitors()); }

int AddMonitor(const Words& w)
{
    MONITOR_INFO_2A info{const_cast<char*>(w[1].c_str()), const_cast<char*>(w[2].c_str()),
                         const_cast<char*>(w[3].c_str())};
    return Result(w, AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&info)));
}

int DeleteMonitor(const Words& w)
{
    std::string n = w[1];
    return Result(w, DeleteMonitorA(nullptr, const_cast<char*>("Windows 95 x86"), n.data()));
}

// The ports of the monitors that load; a monitor whose library does not load is named, and fails the command.
int Ports(const Words& w)
{
    const std::string text = ListPorts(w.size() > 1 && w[1] == "2" ? 2 : 1);
    const std::string unloaded = TakeFailureDetail();
    const int rc = Listing(w, text);
    if (rc != kOk || unloaded.empty()) return rc;
    std::cerr << "spool95: " << Joined(w)
              << ": the ports of a monitor are missing, its library does not load: " << unloaded << "\n";
    return kFailed;
}
int Drivers(const Words& w) { return Listing(w, ListDrivers()); }
int Printers(const Words& w) { return Listing(w, ListPrinters()); }
int Processors(const Words& w) { return Listing(w, ListProcessors()); }

int AddDriver(const Words& w)
{
    std::string n = w[1], file = w[2], env = "Windows 4.0", type = "RAW", dependent;
    for (std::size_t i = 3; i < w.size(); ++i) {
        dependent += w[i];
        dependent += '\0';
    }
    dependent += '\0';
    DRIVER_INFO_3A info{1024,        n.data(), env.data(),       file.data(), file.data(),
                        file.data(), nullptr,  dependent.data(), nullptr,     type.data()};
    return Result(w, AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&info)));
}

int DeleteDriver(const Words& w)
{
    std::string n = w[1], env = "Windows 4.0";
    return Result(w, DeletePrinterDriverA(nullptr, env.data(), n.data()));
}

int AddPrinter(const Words& w)
{
    std::string n = w[1], p = w[2], d = w.size() > 3 ? w[3] : std::string(), proc = "WinPrint", type = "RAW";
    PRINTER_INFO_2A info{};
    info.pPrinterName = n.data();
    info.pPortName = p.data();
    info.pDriverName = d.data();
    info.pPrintProcessor = proc.data();
    info.pDatatype = type.data();
    info.Attributes = w.size() == 5 ? Number(w[4]) : 0;
    info.Priority = 1;
    info.DefaultPriority = 1;
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    const int rc = Result(w, h != nullptr);
    if (h) ClosePrinter(h);
    return rc;
}

int DeletePrinterCommand(const Words& w)
{
    std::string n = w[1];
    HANDLE h = nullptr;
    BOOL ok = OpenPrinterA(n.data(), &h, nullptr) && DeletePrinter(h);
    const DWORD e = GetLastError();
    if (h) ClosePrinter(h);
    SetLastError(e);
    return Result(w, ok);
}

// add-port, configure-port and delete-port: one call of the monitor on a name.
template <BOOL (*Call)(char*, void*, char*)>
int PortCall(const Words& w)
{
    std::string n = w[1];
    return Result(w, Call(nullptr, nullptr, n.data()));
}

// Queues a job of the file's bytes; the job's number, or 0 with the run's status in *rc.
DWORD Submit(const Words& w, int* rc)
{
    std::string error;
    std::optional<std::string> data = quorvel::file::ReadHostFile(w[2], &error);
    if (!data) {
        std::cout << "FALSE cannot read " << w[2] << "\n";
        std::cerr << "spool95: " << error << "\n";
        *rc = kBadUsage;
        return 0;
    }
    DWORD id = SubmitJob(w[1], w[2], std::move(*data));
    if (!id) {
        *rc = Result(w, FALSE);
        return 0;
    }
    std::cout << "job " << id << "\n";
    *rc = kOk;
    return id;
}

int Print(const Words& w)
{
    int rc = kOk;
    Submit(w, &rc);
    return rc;
}

// How a job of this process ended, from its printer's job log: "" while it
// runs or once it is done, else its failure ("write-failed 0 112").
std::string JobFailure(const std::string& printer, DWORD id)
{
    std::istringstream log(JobLog(printer));
    const std::string mine = std::to_string(id) + " ";
    for (std::string line; std::getline(log, line);) {
        if (line.rfind(mine, 0) != 0) continue;
        const std::string result = line.substr(mine.size());
        for (const char* failed : {"open-failed", "start-failed", "write-failed"})
            if (result.rfind(failed, 0) == 0) return result;
    }
    return {};
}

// The port a printer prints to, as stored.
std::string PortOf(const std::string& printer)
{
    std::string name = printer, port;
    HANDLE h = nullptr;
    if (!OpenPrinterA(name.data(), &h, nullptr)) return port;
    DWORD needed = 0;
    GetPrinterA(h, 2, nullptr, 0, &needed);
    std::vector<std::uint64_t> buffer(needed / 8 + 1);
    if (GetPrinterA(h, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed))
        port = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data())->pPortName;
    ClosePrinter(h);
    return port;
}

// A single `print` waits for its job, which lives in this process: a job
// its port's device did not take fails the run.
int PrintAndWait(const Words& w)
{
    int rc = kOk;
    const DWORD id = Submit(w, &rc);
    if (!id) return rc;
    if (!WaitIdle(w[1], 600000)) {
        std::cerr << "spool95: " << Joined(w) << ": job " << id << " did not end within 10 minutes\n";
        return kFailed;
    }
    const std::string failure = JobFailure(w[1], id);
    if (failure.empty()) return kOk;
    // "write-failed BYTES ERROR", "open-failed ERROR", "start-failed ERROR"
    std::istringstream words(failure);
    std::string what, count, error;
    words >> what >> count >> error;
    if (error.empty()) error.swap(count);
    const DWORD code = DWORD(std::strtoul(error.c_str(), nullptr, 10));
    // Another job holds the port's device while it writes there: the port is busy, not broken.
    const char* sense =
        code == ERROR_SHARING_VIOLATION ? "the port is busy: another job is printing to it" : ErrorSense(code);
    std::cerr << "spool95: " << Joined(w) << ": job " << id << " was not printed: port " << PortOf(w[1]) << ": "
              << what.substr(0, what.find('-')) << " failed, error " << error
              << (sense ? std::string(", ") + sense : std::string()) << "\n";
    return kFailed;
}

int DeleteJobCommand(const Words& w) { return Result(w, DeleteJob(w[1], Number(w[2]))); }

int StatusLogCommand(const Words& w)
{
    std::cout << StatusLog(w[1]);
    return 0;
}

int Jobs(const Words& w)
{
    std::cout << JobLog(w[1]);
    return 0;
}

int Wait(const Words& w)
{
    long ms = w.size() == 3 ? Milliseconds(w[2]) : 60000;
    std::cout << (WaitIdle(w[1], ms) ? "idle" : "busy") << "\n";
    return 0;
}

// What the last job left on a serial port of this process.
int CommState(const Words& w)
{
    DCB dcb;
    COMMTIMEOUTS cto;
    if (!quorvel::comm::RecordedState(w[1], &dcb, &cto)) {
        std::cout << "no port " << w[1] << "\n";
        std::cerr << "spool95: comm-state: no job of this process left a state on " << w[1] << "\n";
        return kFailed;
    }
    std::cout << w[1] << " " << quorvel::comm::ModeString(dcb) << " read-interval " << cto.ReadIntervalTimeout
              << " read-total " << cto.ReadTotalTimeoutConstant << " write-total " << cto.WriteTotalTimeoutConstant
              << "\n";
    return 0;
}

int Handles(const Words&)
{
    std::cout << "printer handles " << OpenPrinterHandles() << "\n";
    return 0;
}

int SleepCommand(const Words& w)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds(w[1])));
    return 0;
}

int Echo(const Words& w)
{
    for (std::size_t i = 1; i < w.size(); ++i) std::cout << (i > 1 ? " " : "") << w[i];
    std::cout << "\n";
    return 0;
}

using quorvel::commands::kAny;

// The commands: each one's word, the words after it, how many, and what runs it.
constexpr quorvel::commands::Entry<int (*)(const Words&)> kCommands[] = {
    {"monitors", "", 0, kAny, Monitors},
    {"ports", "[1|2]", 0, 1, Ports},
    {"drivers", "", 0, 0, Drivers},
    {"printers", "", 0, 0, Printers},
    {"processors", "", 0, 0, Processors},
    {"add-monitor", "NAME ENVIRONMENT DLL", 3, 3, AddMonitor},
    {"delete-monitor", "NAME", 1, 1, DeleteMonitor},
    {"add-driver", "NAME DRIVERFILE [DEPENDENT...]", 2, kAny, AddDriver},
    {"delete-driver", "NAME", 1, 1, DeleteDriver},
    {"add-printer", "NAME PORT [DRIVER [ATTRIBUTES]]", 2, 4, AddPrinter},
    {"delete-printer", "NAME", 1, 1, DeletePrinterCommand},
    {"add-port", "MONITOR", 1, 1, PortCall<AddPortA>},
    {"configure-port", "PORT", 1, 1, PortCall<ConfigurePortA>},
    {"delete-port", "PORT", 1, 1, PortCall<DeletePortA>},
    {"print", "PRINTER FILE", 2, 2, Print},
    {"delete-job", "PRINTER ID", 2, 2, DeleteJobCommand},
    {"status-log", "PRINTER", 1, 1, StatusLogCommand},
    {"jobs", "PRINTER", 1, 1, Jobs},
    {"wait", "PRINTER [MS]", 1, 2, Wait},
    {"comm-state", "PORT", 1, 1, CommState},
    {"handles", "", 0, kAny, Handles},
    {"sleep", "MS", 1, 1, SleepCommand},
    {"echo", "[WORD...]", 0, kAny, Echo},
};

std::string UsageText()
{
    return "usage: spool95 COMMAND | shell (commands from stdin, one a line)\n" +
           quorvel::commands::UsageLines(kCommands);
}

// One command; `single` when it is the run's only one (a print then waits for its job).
int Run(const Words& w, bool single)
{
    if (w.empty()) return kOk;
    const auto* c = quorvel::commands::Find(kCommands, w[0]);
    if (!c) {
        std::cout << "unknown command: " << w[0] << "\n";
        std::cerr << "spool95: unknown command " << w[0] << "\n";
        return kBadUsage;
    }
    if (!quorvel::commands::Find(kCommands, w[0], w.size() - 1)) {
        const std::string refusal = quorvel::commands::WrongCount(*c, w.size() - 1);
        std::cout << refusal << "\n";
        std::cerr << "spool95: " << refusal << "\n";
        return kBadUsage;
    }
    try {
        return single && c->run == Print ? PrintAndWait(w) : c->run(w);
    } catch (const std::exception& e) {
        std::cout << "bad arguments" << (single ? "" : ": " + Joined(w)) << "\n";
        std::cerr << "spool95: " << Joined(w) << ": " << e.what() << "\n";
        return kBadUsage;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    quorvel::ui::PrepareHostDisplay("spool95");
    QApplication app(argc, argv);
    // Dialogs come and go while the export runs: only its end quits.
    QApplication::setQuitOnLastWindowClosed(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << UsageText();
        return 2;
    }
    int rc = kOk;
    std::thread commands([&] {
        if (args[0] == "shell") {
            // Each line says its result; the run fails when any line did.
            std::string line;
            while (std::getline(std::cin, line)) {
                if (Run(quorvel::commands::SplitWords(line), false) != kOk) rc = kFailed;
                std::cout.flush();
            }
        } else {
            rc = Run(args, true);
        }
        QMetaObject::invokeMethod(
            &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    commands.join();
    rc = quorvel::file::FinishStandardOutput("spool95", rc);
    // Printer workers are detached and may sit in a monitor call: leave without unwinding them.
    std::_Exit(rc);
}
