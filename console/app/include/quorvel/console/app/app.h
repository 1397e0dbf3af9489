// CConsoleApp: the console program for one printer. It takes the command line
// as one text (the arguments joined by single blanks), keeps one running copy
// per node name, builds the hidden frame whose tree view runs the start-up
// (password check, password prompt, connect) and shows it only when the start
// succeeded. Its engine, model, document and workers are its own objects.
// Its start, run and end (src/app_start.cpp) make the frame and the document;
// the rest of it (src/app.cpp) is what the windows ask of it.
#pragma once

#include "quorvel/console/app/ids.h"
#include "quorvel/console/app/workers.h"

#include "quorvel/console/engine.h"
#include "quorvel/console/settings.h"
#include "quorvel/console/target.h"
#include "quorvel/ui/app_profile.h"

#include <memory>
#include <string>

class QWidget;

namespace quorvel::ui {
class SingleInstance;
}

namespace quorvel::console {

class CMainFrame;
class CYLMDoc;

// Exit statuses of the program.
enum : int { kExitRan = 0, kExitRefused = 1 };

// The node name as the start-up cuts it from the command line: three times
// up to and including a blank and the character after it, then to the next blank.
std::string NodeKey(const std::string& commandLine);

// The console program: its start, target, model, workers, document and main window.
class CConsoleApp {
public:
    // `programPath`: the started program's path (argv[0]) for the help file.
    explicit CConsoleApp(std::string commandLine, std::string programPath = {});
    ~CConsoleApp();
    CConsoleApp(const CConsoleApp&) = delete;
    CConsoleApp& operator=(const CConsoleApp&) = delete;

    // The start; TRUE once the main window is shown. FALSE after a hand-over
    // to the running copy (HandedOver) or a refused or abandoned start.
    BOOL InitInstance();
    // InitInstance, the event loop, the teardown: the exit status.
    int Run();
    // Ends workers, the window's registration and the frame (idempotent).
    void Teardown();

    // Whether the start handed over to a running copy, and where an abandoned start stands.
    bool HandedOver() const { return handedOver_; }
    // 0 while a start is under way, kEndFlagAbandoned when it was given up.
    int EndFlag() const { return endFlag_; }
    void SetEndFlag(int value) { endFlag_ = value; }

    // The command line, the node it names and the target it parses to.
    const std::string& CommandLine() const { return commandLine_; }
    const std::string& Node() const { return node_; }
    const ConsoleTarget& Target() const { return target_; }
    void SetTarget(const ConsoleTarget& target);
    // The help file beside the program.
    std::string HelpFile() const;

    // The parts the program is made of.
    SnmpEngine& Engine() { return engine_; }
    CPrinterSettings& Settings() { return settings_; }
    Workers& GetWorkers() { return workers_; }
    CYLMDoc& Document() { return *doc_; }
    CMainFrame* Frame() const { return frame_.get(); }
    // The main window as the parent of a dialog (null before it is made and after it went).
    QWidget* FrameWindow() const;
    // The program's profile and its entries.
    const ui::AppProfile& Profile() const;
    int ProfileInt(const char* entry, int fallback) const;
    void WriteProfileInt(const char* entry, int value) const;

    // The folder the next setting-file dialog starts in (empty: the program's).
    std::string lastFilePath;
    // How many password prompts this run has shown.
    int passwordPrompts = 0;

private:
    void OnHandOver();

    std::string commandLine_;
    std::string programPath_;
    std::string node_;
    ConsoleTarget target_;
    int endFlag_ = kEndFlagRunning;
    bool handedOver_ = false;
    bool shown_ = false;
    bool tearingDown_ = false;
    SnmpEngine engine_;
    CPrinterSettings settings_;
    Workers workers_;
    std::unique_ptr<CYLMDoc> doc_;
    std::unique_ptr<ui::SingleInstance> instance_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace quorvel::console
