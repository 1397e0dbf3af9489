// setuphost: stands for the outside setup program. Loads a library (a host
// path, or a Windows path under the machine root), runs its entry, calls one
// export with up to three 32-bit arguments and prints the result and the last
// error. The export runs off the main thread, which runs the Qt event loop.
#include "quorvel/core/path.h"
#include "quorvel/core/types.h"
#include "quorvel/ui/display.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
#include <string>
#include <thread>

using HANDLE = void*;

int main(int argc, char** argv)
{
    quorvel::ui::PrepareHostDisplay("setuphost");
    QApplication app(argc, argv);
    // Dialogs come and go while the export runs: only its end quits.
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 3 || argc > 6) {
        std::cerr << "usage: setuphost LIBRARY EXPORT [ARG [ARG [ARG]]]\n";
        return 2;
    }
    std::string lib = argv[1];
    if (lib.find('\\') != std::string::npos || (lib.size() > 1 && lib[1] == ':')) {
        auto host = quorvel::path::Resolve(lib);
        if (!host) {
            std::cout << "cannot resolve " << lib << " (error " << GetLastError() << ")\n";
            return 1;
        }
        lib = host->string();
    }
    void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::cout << "cannot load " << argv[1] << ": " << ::dlerror() << "\n";
        return 1;
    }
    using Entry = BOOL (*)(HANDLE, DWORD, void*);
    // The export is called with exactly the arguments given, so its type matches.
    void* fn = ::dlsym(h, argv[2]);
    const int argn = argc - 3;
    if (!fn) {
        std::cout << "no export " << argv[2] << "\n";
        return 1;
    }
    if (auto entry = reinterpret_cast<Entry>(::dlsym(h, "DllEntryPoint"))) entry(h, 1, nullptr);
    DWORD a[3] = {0, 0, 0};
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        a[i - 3] = static_cast<DWORD>(std::strtoul(argv[i], &end, 0));
        if (!end || *end) {
            std::cout << "not a number: " << argv[i] << "\n";
            return 2;
        }
    }
    DWORD result = 0, error = 0;
    std::thread call([&] {
        SetLastError(0);
        switch (argn) {
            case 0: result = reinterpret_cast<DWORD (*)()>(fn)(); break;
            case 1: result = reinterpret_cast<DWORD (*)(DWORD)>(fn)(a[0]); break;
            case 2: result = reinterpret_cast<DWORD (*)(DWORD, DWORD)>(fn)(a[0], a[1]); break;
            default: result = reinterpret_cast<DWORD (*)(DWORD, DWORD, DWORD)>(fn)(a[0], a[1], a[2]); break;
        }
        error = GetLastError();
        QMetaObject::invokeMethod(
            &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    call.join();
    std::cout << "result " << result << "\nlast error " << error << "\n";
    std::fflush(stdout);
    std::_Exit(0);
}
