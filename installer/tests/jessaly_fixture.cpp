// A stand-in for the status monitor: with --stay it registers a window other
// processes find by its class (Jessaly, or --class NAME) and waits; every
// start appends its arguments as one line to the file JESSALY_LOG names.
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
};

constexpr int kStayMs = 60000;

}  // namespace

int main(int argc, char** argv)
{
    std::string className = "Jessaly";
    bool stay = false;
    std::string args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stay") == 0) {
            stay = true;
        } else if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
            className = argv[++i];
        } else {
            if (!args.empty()) args += ' ';
            args += argv[i];
        }
    }
    if (const char* log = std::getenv("JESSALY_LOG")) std::ofstream(log, std::ios::app) << "[" << args << "]\n";
    if (!stay) return 0;
    QApplication app(argc, argv);
    Win w;
    if (!RegisterXWindow(&w, QString::fromStdString(className), "Jessaly")) return 3;
    QTimer::singleShot(kStayMs, [] { QCoreApplication::exit(0); });
    return app.exec();
}
