// setuphost: stands for the outside setup program. Loads a library (a host
// path, or a Windows path under the machine root), runs its entry, calls one
// export with up to three 32-bit arguments and prints the result and the last
// error. The export runs off the main thread, which runs the Qt event loop.
// Everything is checked before the library's code runs: the arguments, and
// that the file is a whole shared library with that export.
#include "quorvel/core/library_image.h"
#include "quorvel/core/path.h"
#include "quorvel/core/types.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/display.h"

#include <QApplication>
#include <QMetaObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

using HANDLE = void*;

namespace {

enum : int { kOk = 0, kFailed = 1, kBadUsage = 2 };

// A 32-bit argument: decimal, 0x hex or 0 octal, from -2147483648 to 4294967295.
std::optional<DWORD> Argument(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 0);
    if (!*text || !end || *end || errno == ERANGE || v < -0x80000000ll || v > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<DWORD>(v);
}

}  // namespace

int main(int argc, char** argv)
{
    quorvel::ui::PrepareHostDisplay("setuphost");
    QApplication app(argc, argv);
    // Dialogs come and go while the export runs: only its end quits.
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 3 || argc > 6) {
        std::cerr << "usage: setuphost LIBRARY EXPORT [ARG [ARG [ARG]]]\n";
        return kBadUsage;
    }
    DWORD a[3] = {0, 0, 0};
    for (int i = 3; i < argc; ++i) {
        std::optional<DWORD> v = Argument(argv[i]);
        if (!v) {
            std::cout << "not a number: " << argv[i] << "\n";
            std::cerr << "setuphost: " << argv[i] << " is no 32-bit number\n";
            return quorvel::file::FinishStandardOutput("setuphost", kBadUsage);
        }
        a[i - 3] = *v;
    }
    std::string lib = argv[1];
    if (lib.find('\\') != std::string::npos || (lib.size() > 1 && lib[1] == ':')) {
        auto host = quorvel::path::Resolve(lib);
        if (!host) {
            std::cout << "cannot resolve " << lib << " (error " << GetLastError() << ")\n";
            std::cerr << "setuphost: " << lib << ": the path does not resolve (error " << GetLastError() << ")\n";
            return quorvel::file::FinishStandardOutput("setuphost", kFailed);
        }
        lib = host->string();
    }
    // Named as given: a Windows path by its Windows name.
    const std::string named = argv[1];
    std::string fault = quorvel::module::LibraryFileFault(lib);
    void* h = fault.empty() ? ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!h) {
        if (fault.empty()) fault = ::dlerror();
        std::cout << "cannot load " << named << ": " << fault << "\n";
        std::cerr << "setuphost: " << named << ": " << fault << "\n";
        return quorvel::file::FinishStandardOutput("setuphost", kFailed);
    }
    using Entry = BOOL (*)(HANDLE, DWORD, void*);
    // The export is called with exactly the arguments given, so its type matches.
    void* fn = ::dlsym(h, argv[2]);
    const int argn = argc - 3;
    if (!fn) {
        std::cout << "no export " << argv[2] << "\n";
        std::cerr << "setuphost: " << named << ": no export " << argv[2] << "\n";
        return quorvel::file::FinishStandardOutput("setuphost", kFailed);
    }
    if (auto entry = reinterpret_cast<Entry>(::dlsym(h, "DllEntryPoint"))) entry(h, 1, nullptr);
    DWORD result = 0, lastError = 0;
    std::thread call([&] {
        SetLastError(0);
        switch (argn) {
            case 0: result = reinterpret_cast<DWORD (*)()>(fn)(); break;
            case 1: result = reinterpret_cast<DWORD (*)(DWORD)>(fn)(a[0]); break;
            case 2: result = reinterpret_cast<DWORD (*)(DWORD, DWORD)>(fn)(a[0], a[1]); break;
            default: result = reinterpret_cast<DWORD (*)(DWORD, DWORD, DWORD)>(fn)(a[0], a[1], a[2]); break;
        }
        lastError = GetLastError();
        QMetaObject::invokeMethod(
            &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    call.join();
    std::cout << "result " << result << "\nlast error " << lastError << "\n";
    // The library's threads may still run: leave without unwinding them. The
    // export's answer is its own; the run succeeded once the export was called.
    std::_Exit(quorvel::file::FinishStandardOutput("setuphost", kOk));
}
