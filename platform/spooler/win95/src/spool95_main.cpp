// spool95: the host of the Windows 95 spooler stand-in. One subcommand per
// run, or `shell`, which reads the same subcommands from stdin in one process
// (jobs live in the process) while the main thread runs the Qt event loop,
// where the monitors' dialogs appear.
#include "cmdline.h"
#include "quorvel/core/comm.h"
#include "quorvel/core/command_table.h"
#include "quorvel/spooler/win95/spool95.h"
#include "quorvel/ui/display.h"

#include <QApplication>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace quorvel::spooler::win95;

namespace {

// Decimal, or hexadecimal after "0x".
DWORD Number(const std::string& t)
{
    bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    std::size_t used = 0;
    unsigned long v = std::stoul(hex ? t.substr(2) : t, &used, hex ? 16 : 10);
    if (used != t.size() - (hex ? 2 : 0) || v > 0xFFFFFFFFul) throw std::invalid_argument(t);
    return static_cast<DWORD>(v);
}

std::string Result(BOOL ok) { return ok ? "TRUE" : "FALSE " + std::to_string(GetLastError()); }

// The words of a command line, its name first.
using Words = std::vector<std::string>;

int Monitors(const Words&)
{
    std::cout << ListMonitors();
    return 0;
}

int AddMonitor(const Words& w)
{
    MONITOR_INFO_2A info{const_cast<char*>(w[1].c_str()), const_cast<char*>(w[2].c_str()),
                         const_cast<char*>(w[3].c_str())};
    std::cout << Result(AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&info))) << "\n";
    return 0;
}

int DeleteMonitor(const Words& w)
{
    std::string n = w[1];
    std::cout << Result(DeleteMonitorA(nullptr, const_cast<char*>("Windows 95 x86"), n.data())) << "\n";
    return 0;
}

int Ports(const Words& w)
{
    std::cout << ListPorts(w.size() > 1 && w[1] == "2" ? 2 : 1);
    return 0;
}

int Drivers(const Words&)
{
    std::cout << ListDrivers();
    return 0;
}

int Printers(const Words&)
{
    std::cout << ListPrinters();
    return 0;
}

int Processors(const Words&)
{
    std::cout << ListProcessors();
    return 0;
}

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
    std::cout << Result(AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&info))) << "\n";
    return 0;
}

int DeleteDriver(const Words& w)
{
    std::string n = w[1], env = "Windows 4.0";
    std::cout << Result(DeletePrinterDriverA(nullptr, env.data(), n.data())) << "\n";
    return 0;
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
    std::cout << Result(h != nullptr) << "\n";
    if (h) ClosePrinter(h);
    return 0;
}

int DeletePrinterCommand(const Words& w)
{
    std::string n = w[1];
    HANDLE h = nullptr;
    BOOL ok = OpenPrinterA(n.data(), &h, nullptr) && DeletePrinter(h);
    if (h) ClosePrinter(h);
    std::cout << Result(ok) << "\n";
    return 0;
}

// add-port, configure-port and delete-port: one call of the monitor on a name.
template <BOOL (*Call)(char*, void*, char*)>
int PortCall(const Words& w)
{
    std::string n = w[1];
    std::cout << Result(Call(nullptr, nullptr, n.data())) << "\n";
    return 0;
}

int Print(const Words& w)
{
    std::ifstream in(w[2], std::ios::binary);
    if (!in) {
        std::cout << "FALSE cannot read " << w[2] << "\n";
        return 1;
    }
    std::stringstream data;
    data << in.rdbuf();
    DWORD id = SubmitJob(w[1], w[2], data.str());
    if (!id) {
        std::cout << Result(FALSE) << "\n";
        return 1;
    }
    std::cout << "job " << id << "\n";
    return 0;
}

int DeleteJobCommand(const Words& w)
{
    std::cout << Result(DeleteJob(w[1], static_cast<DWORD>(std::stoul(w[2])))) << "\n";
    return 0;
}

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
    long ms = w.size() == 3 ? std::stol(w[2]) : 60000;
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
        return 1;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(w[1])));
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

int Run(const Words& w)
{
    if (w.empty()) return 0;
    if (const auto* c = quorvel::commands::Find(kCommands, w[0], w.size() - 1)) return c->run(w);
    std::cout << "unknown command: " << w[0] << "\n";
    return 2;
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
    int rc = 0;
    std::thread commands([&] {
        if (args[0] == "shell") {
            std::string line;
            while (std::getline(std::cin, line)) {
                try {
                    Run(SplitWords(line));
                } catch (const std::exception&) {
                    std::cout << "bad arguments: " << line << "\n";
                }
                std::cout.flush();
            }
        } else {
            try {
                rc = Run(args);
                // A job lives in this process: let it finish before the process ends.
                if (args[0] == "print" && rc == 0) WaitIdle(args[1], 600000);
            } catch (const std::exception&) {
                std::cout << "bad arguments\n";
                rc = 2;
            }
            std::cout.flush();
        }
        QMetaObject::invokeMethod(
            &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    commands.join();
    std::fflush(stdout);
    // Printer workers are detached and may sit in a monitor call: leave without unwinding them.
    std::_Exit(rc);
}
