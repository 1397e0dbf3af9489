// The other process of the cross-process handle, data and request tests:
// registers a shown window of class "DdePeer", prints "ready <handle>", and
// reports on stdout, one line each, what reaches it.
#include "quorvel/ui/xwindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace quorvel::ui;

namespace {

enum : UINT {
    kDataMessage = WM_USER + 10,   // lParam: bytes; prints their length and SHA-1
    kTextMessage = WM_USER + 11,   // lParam: a text; prints it
    kMinimizeSelf = WM_USER + 12,  // the window minimises itself
    kPlainMessage = WM_USER + 13,  // prints wParam and lParam
    kQuit = WM_USER + 14,
};

void Say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Win : public QWidget, public CWnd {
public:
    Win() : CWnd(this) {}

protected:
    LRESULT OnMessage(UINT m, WPARAM w, LPARAM l) override
    {
        const char* p = reinterpret_cast<const char*>(l);
        switch (m) {
            case kDataMessage: {
                QByteArray bytes(p, int(std::strlen(p)));
                Say("data " + QByteArray::number(qulonglong(w)) + ' ' + QByteArray::number(bytes.size()) + ' ' +
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
                break;
            }
            case kTextMessage: Say("text " + QByteArray::number(qulonglong(w)) + ' ' + QByteArray(p)); break;
            case kMinimizeSelf:
                showMinimized();
                Say("minimized");
                break;
            case kPlainMessage:
                Say("plain " + QByteArray::number(qulonglong(w)) + ' ' + QByteArray::number(qlonglong(l)));
                break;
            case kQuit: QCoreApplication::exit(0); break;
            default: break;
        }
        return 0;
    }
};

const char* RequestName(XRequest r)
{
    switch (r) {
        case XRequest::Enable: return "enable";
        case XRequest::Disable: return "disable";
        case XRequest::BringToTop: return "top";
        case XRequest::Restore: return "restore";
        case XRequest::Maximize: return "maximize";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Win w;
    w.resize(200, 100);
    w.show();
    if (!RegisterXWindow(&w, "DdePeer", "Peer", [](XRequest r) { Say(QByteArray("request ") + RequestName(r)); }))
        return 3;
    // The test holds our standard input: its end (the test ended or died) ends us too.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char c[256];
        if (::read(STDIN_FILENO, c, sizeof c) <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
        }
    });
    Say("ready " + QByteArray::number(qulonglong(XHandleOf(&w))));
    return app.exec();
}
