// A stand-in for the status monitor: with --stay it registers a window other
// processes find by its class (Jessaly, or --class NAME) and waits; every
// start appends its arguments as one line to the file JESSALY_LOG names.
// With --messages FILE every message the window receives goes to FILE as a
// line: its number and wParam in hex and, for WM_DEVMODECHANGE, the text.
#include "quorvel/ui/xwindow.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace quorvel::ui;

namespace {

class Win : public QWidget, public CWnd {
public:
    Win() : CWnd(this) {}
    std::string messages;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (messages.empty()) return 0;
        char line[64];
        std::snprintf(line, sizeof line, "0x%x 0x%lx", msg, static_cast<unsigned long>(wParam));
        std::ofstream out(messages, std::ios::app);
        out << line;
        if (msg == WM_DEVMODECHANGE && lParam) out << ' ' << reinterpret_cast<const char*>(lParam);
        out << '\n';
        return 0;
    }
};

constexpr int kStayMs = 60000;
constexpr int kWatchMs = 600000;

}  // namespace

int main(int argc, char** argv)
{
    std::string className = "Jessaly";
    bool stay = false;
    std::string messages;
    std::string args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stay") == 0) {
            stay = true;
        } else if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
            className = argv[++i];
        } else if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) {
            messages = argv[++i];
        } else {
            if (!args.empty()) args += ' ';
            args += argv[i];
        }
    }
    if (const char* log = std::getenv("JESSALY_LOG")) std::ofstream(log, std::ios::app) << "[" << args << "]\n";
    if (!stay) return 0;
    QApplication app(argc, argv);
    Win w;
    w.messages = messages;
    if (!RegisterXWindow(&w, QString::fromStdString(className), "Jessaly")) return 3;
    // Whoever waits for the window may go on.
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(messages.empty() ? kStayMs : kWatchMs, [] { QCoreApplication::exit(0); });
    return app.exec();
}
