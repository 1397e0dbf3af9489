// spool95: the host of the Windows 95 spooler stand-in. One subcommand per
// run, or `shell`, which reads the same subcommands from stdin in one process
// (jobs live in the process) while the main thread runs the Qt event loop,
// where the monitors' dialogs appear.
#include "cmdline.h"
#include "quorvel/core/comm.h"
#include "quorvel/spool95/spool95.h"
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

using namespace quorvel::spool95;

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

int Run(const std::vector<std::string>& w)
{
    if (w.empty()) return 0;
    const std::string& c = w[0];
    auto arg = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
    if (c == "monitors") {
        std::cout << ListMonitors();
    } else if (c == "add-monitor" && w.size() == 4) {
        MONITOR_INFO_2A info{const_cast<char*>(w[1].c_str()), const_cast<char*>(w[2].c_str()),
                             const_cast<char*>(w[3].c_str())};
        std::cout << Result(AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&info))) << "\n";
    } else if (c == "delete-monitor" && w.size() == 2) {
        std::string n = w[1];
        std::cout << Result(DeleteMonitorA(nullptr, const_cast<char*>("Windows 95 x86"), n.data())) << "\n";
    } else if (c == "ports" && w.size() <= 2) {
        std::cout << ListPorts(arg(1) == "2" ? 2 : 1);
    } else if (c == "drivers" && w.size() == 1) {
        std::cout << ListDrivers();
    } else if (c == "printers" && w.size() == 1) {
        std::cout << ListPrinters();
    } else if (c == "processors" && w.size() == 1) {
        std::cout << ListProcessors();
    } else if (c == "add-driver" && w.size() >= 3) {
        std::string n = w[1], file = w[2], env = "Windows 4.0", type = "RAW", dependent;
        for (std::size_t i = 3; i < w.size(); ++i) {
            dependent += w[i];
            dependent += '\0';
        }
        dependent += '\0';
        DRIVER_INFO_3A info{1024,        n.data(), env.data(),       file.data(), file.data(),
                            file.data(), nullptr,  dependent.data(), nullptr,     type.data()};
        std::cout << Result(AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&info))) << "\n";
    } else if (c == "delete-driver" && w.size() == 2) {
        std::string n = w[1], env = "Windows 4.0";
        std::cout << Result(DeletePrinterDriverA(nullptr, env.data(), n.data())) << "\n";
    } else if (c == "add-printer" && w.size() >= 3 && w.size() <= 5) {
        std::string n = w[1], p = w[2], d = arg(3), proc = "WinPrint", type = "RAW";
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
    } else if (c == "delete-printer" && w.size() == 2) {
        std::string n = w[1];
        HANDLE h = nullptr;
        BOOL ok = OpenPrinterA(n.data(), &h, nullptr) && DeletePrinter(h);
        if (h) ClosePrinter(h);
        std::cout << Result(ok) << "\n";
    } else if ((c == "add-port" || c == "configure-port" || c == "delete-port") && w.size() == 2) {
        std::string n = w[1];
        BOOL ok = c == "add-port"         ? AddPortA(nullptr, nullptr, n.data())
                  : c == "configure-port" ? ConfigurePortA(nullptr, nullptr, n.data())
                                          : DeletePortA(nullptr, nullptr, n.data());
        std::cout << Result(ok) << "\n";
    } else if (c == "print" && w.size() == 3) {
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
    } else if (c == "delete-job" && w.size() == 3) {
        std::cout << Result(DeleteJob(w[1], static_cast<DWORD>(std::stoul(w[2])))) << "\n";
    } else if (c == "status-log" && w.size() == 2) {
        std::cout << StatusLog(w[1]);
    } else if (c == "jobs" && w.size() == 2) {
        std::cout << JobLog(w[1]);
    } else if (c == "wait" && (w.size() == 2 || w.size() == 3)) {
        long ms = w.size() == 3 ? std::stol(w[2]) : 60000;
        std::cout << (WaitIdle(w[1], ms) ? "idle" : "busy") << "\n";
    } else if (c == "comm-state" && w.size() == 2) {
        // What the last job left on a serial port of this process.
        DCB dcb;
        COMMTIMEOUTS cto;
        if (!quorvel::comm::RecordedState(w[1], &dcb, &cto)) {
            std::cout << "no port " << w[1] << "\n";
            return 1;
        }
        std::cout << w[1] << " " << quorvel::comm::ModeString(dcb) << " read-interval " << cto.ReadIntervalTimeout
                  << " read-total " << cto.ReadTotalTimeoutConstant << " write-total " << cto.WriteTotalTimeoutConstant
                  << "\n";
    } else if (c == "handles") {
        std::cout << "printer handles " << OpenPrinterHandles() << "\n";
    } else if (c == "sleep" && w.size() == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(w[1])));
    } else if (c == "echo") {
        for (std::size_t i = 1; i < w.size(); ++i) std::cout << (i > 1 ? " " : "") << w[i];
        std::cout << "\n";
    } else {
        std::cout << "unknown command: " << c << "\n";
        return 2;
    }
    return 0;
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
        std::cerr
            << "usage: spool95 monitors | ports [1|2] | drivers | printers | processors |\n"
               "       add-monitor NAME ENVIRONMENT DLL | delete-monitor NAME |\n"
               "       add-driver NAME DRIVERFILE [DEPENDENT...] | delete-driver NAME |\n"
               "       add-printer NAME PORT [DRIVER [ATTRIBUTES]] | delete-printer NAME |\n"
               "       add-port MONITOR | configure-port PORT | delete-port PORT | print PRINTER FILE |\n"
               "       delete-job PRINTER ID | status-log PRINTER | wait PRINTER [MS] | comm-state PORT | shell\n";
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
