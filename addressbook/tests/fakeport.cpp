// The port's settings window for the hand-back tests: registers a window
// titled "Port Settings(Dravel Farlink)" of the class given, says "ready",
// and for each WM_SENDADDR prints the atom, its name, lParam and the named
// file's bytes in hex (read through the resolver under QUORVEL_ROOT). Ends
// after N messages, on a line "quit" on its input, or after 60 s.
//     addressbook_fakeport CLASS N
#include "quorvel/core/file.h"
#include "quorvel/core/hex.h"
#include "quorvel/ui/xwindow.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace quorvel::ui;

namespace {

constexpr int kLimitMs = 60000;

std::string Hex(const std::string& bytes) { return quorvel::HexString(bytes, quorvel::HexCase::Lower, " "); }

class PortWindow : public QWidget, public CWnd {
public:
    explicit PortWindow(int limit) : CWnd(this), limit_(limit) {}

protected:
    LRESULT OnMessage(UINT m, WPARAM w, LPARAM l) override
    {
        if (m != message_) return 0;
        const QString name = GlobalGetAtomName(ATOM(w));
        std::string bytes = "(no file)";
        if (auto host = quorvel::file::HostPath(name.toStdString())) {
            std::ifstream in(*host, std::ios::binary);
            if (in) bytes = Hex(std::string(std::istreambuf_iterator<char>(in), {}));
        }
        std::printf("got %lu %s %ld %s\n", static_cast<unsigned long>(w), qPrintable(name), static_cast<long>(l),
                    bytes.c_str());
        std::fflush(stdout);
        if (++count_ >= limit_) QCoreApplication::exit(0);
        return 0;
    }

private:
    UINT message_ = RegisterWindowMessage("WM_SENDADDR");
    int limit_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: addressbook_fakeport CLASS N\n");
        return 2;
    }
    QApplication app(argc, argv);
    PortWindow w(std::atoi(argv[2]));
    if (!RegisterXWindow(&w, QString::fromLocal8Bit(argv[1]), "Port Settings(Dravel Farlink)")) return 3;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char line[64] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0 || std::string(line).rfind("quit", 0) == 0)
            QCoreApplication::exit(0);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(kLimitMs, [] { QCoreApplication::exit(1); });
    return app.exec();
}
