// The installer's dialogs in a program of their own, over a background window,
// for runs driven by a script file (QUORVEL_UI_SCRIPT) on a machine root set up
// by the caller (QUORVEL_ROOT). Its steps:
//     open NAME [ARG]   runs the dialog NAME (WIN_RESTART flags, FONT, VER_CHECK,
//                       CONFIRMDLG, SELECTDRIVE prompt-path, SELECTDRVMULTI) and
//                       prints "NAME -> result ..." when it ends; COPYING range
//                       and WAITING open modeless
//     progress N        steps the bar N times
//     file NAME         the file line shows NAME
//     close NAME        closes COPYING or WAITING
//     where             prints the target's place and the screen's size
#include "copy_engine.h"
#include "dialogs.h"

#include "quorvel/core/machine.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/screen.h"
#include "quorvel/ui/script.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

using namespace quorvel::installer;
namespace ui = quorvel::ui;

namespace {

// FONT with the F3 hook: its Exit asks the cancel question.
class FontDialog : public InstallerDialog {
public:
    // The last argument turns the F3 hook on; with false, F3 stays an ordinary key. The template
    // is dereferenced here, so FONT has to be among the resources.
    explicit FontDialog(Installer& in) : InstallerDialog(*ResourceTemplate("FONT"), in, true) {}
    int asked = 0;

protected:
    // Answers true whatever the id and never hands a command to the base class, so ids other than
    // Exit and OK are swallowed. The dialog's result is 1 for OK and 0 for a confirmed Exit.
    bool OnCommand(int id) override
    {
        if (id == kExitCommand) {
            // Counted before the question is put, so an Exit answered with No still shows in the
            // "asked" figure that Open prints.
            ++asked;
            if (ConfirmCancel(in_) == ui::IDYES) EndDialog(0);
            return true;
        }
        if (id == ui::IDOK) EndDialog(1);
        return true;
    }
};

void Out(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Standard output is block-buffered when it goes to a pipe, so without the flush a program
    // reading the results would get them late.
    std::fflush(stdout);
}

// Fills the installer's state by hand, so that a dialog can open with no installation run before
// it. It has to come before the first "open" step, since the dialogs read this state.
void Setup(Installer& in)
{
    auto& s = in.state;
    SetField(s.windowsDir, "C:\\WINDOWS");
    SetField(s.systemDir, "C:\\WINDOWS\\SYSTEM");
    SetField(s.fontPath, "C:\\WINDOWS\\FONTS");
    SetField(s.sourceDir, "D:\\QUORVEL\\DISK1");
    SetField(s.driverDir, "D:\\QUORVEL\\DISK1");
    SetField(s.privateIniPath, "C:\\WINDOWS\\QUENSY.INI");
    s.result = SetupResult::kInstalledRestart;
    // An unset variable reads as an empty string, so the flag is on for exactly "1" and off for
    // anything else.
    s.versionType = qEnvironmentVariable("INSTALLER_VERSION_TYPE") == "1";
    // CONFIRMDLG is opened for entry 1. The font at entry 3 comes after it, and a later font is
    // what enables that dialog's button 1004.
    in.files[0].Set(kKindSystem, true, '1', "A.DRV");
    in.files[1].Set(kKindFont, false, '1', "F1.TTF");
    in.files[2].Set(kKindSkip, false, '1', "Face");
    in.files[3].Set(kKindFont, false, '1', "F2.TTF");
    in.fileCount = 4;
    const char* names[] = {"QL-5380N", "QL-5380", "QL-6100"};
    for (size_t m = 0; m < 3; ++m) {
        // The copy leaves out the terminating zero, so the name ends correctly because the row
        // holds zeros before it is filled.
        std::memcpy(in.models[m].data(), names[m], std::strlen(names[m]));
        // Models 0 and 2 start chosen and model 1 does not, so SELECTDRVMULTI lists two rows for
        // three models.
        in.models[m][kModelMarkAt] = m == 1 ? kMarkNotChosen : kMarkChosen;
    }
}

// Joins the mark bytes of the three models that Setup fills, in model order, so the printed line
// shows which ones the dialog left chosen.
QString Marks(const Installer& in)
{
    QString m;
    for (size_t i = 0; i < 3; ++i) m += QChar(in.models[i][kModelMarkAt]);
    return m;
}

// Runs one "open" step. The modal dialogs hold this call until they end and then print their
// result; COPYING and WAITING return at once and print nothing.
void Open(Installer& in, WindowDialogs& host, ui::ScriptContext& ctx)
{
    const QString name = ctx.Args().value(0);
    // With no second argument this is an empty string, which the number conversions below turn
    // into 0.
    const QString arg = ctx.Args().value(1);
    if (name == "WIN_RESTART") {
        int r = RunWinRestart(in, arg.toUInt());
        Out(QStringLiteral("WIN_RESTART -> %1").arg(r));
    } else if (name == "FONT") {
        FontDialog d(in);
        if (!d.Create()) ctx.Fail("FONT cannot be made");
        int r = d.DoModal();
        Out(QStringLiteral("FONT -> %1 asked %2").arg(r).arg(d.asked));
    } else if (name == "VER_CHECK") {
        int r = CheckNewerInstalledFiles(in, 0);
        Out(QStringLiteral("VER_CHECK -> %1").arg(r));
    } else if (name == "CONFIRMDLG") {
        int r = RunConfirmDlg(in, "F1.TTF", 1);
        Out(QStringLiteral("CONFIRMDLG -> %1").arg(r));
    } else if (name == "SELECTDRIVE") {
        // The path goes both ways: it is the prompt's starting value, and after an accepted choice
        // it holds the chosen folder, which is what gets printed.
        std::string path = arg.toStdString();
        bool r = RunSelectDrive(in, path);
        Out(QStringLiteral("SELECTDRIVE -> %1 %2").arg(r ? 1 : 0).arg(QString::fromStdString(path)));
    } else if (name == "SELECTDRVMULTI") {
        int r = RunSelectDriverMulti(in);
        Out(QStringLiteral("SELECTDRVMULTI -> %1 marks %2").arg(r).arg(Marks(in)));
    } else if (name == "COPYING") {
        host.OpenCopyProgress();
        host.SetProgressRange(arg.toInt());
        // No modal loop runs for this window, so the script is told here that it is up.
        ui::ScriptShown(host.copying());
    } else if (name == "WAITING") {
        host.OpenWaiting();
        ui::ScriptShown(host.waiting());
    } else {
        ctx.Fail("no dialog " + name);
    }
}

// Bundles an action with the least and the greatest number of arguments it takes: "open" has 1 and
// 2, because its ARG may be left out.
ui::ScriptStepType Step(int minArgs, int maxArgs, std::function<void(ui::ScriptContext&)> act)
{
    ui::ScriptStepType t;
    t.minArgs = minArgs;
    t.maxArgs = maxArgs;
    t.act = std::move(act);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget is made, so this comes ahead of the
    // background window and the dialogs.
    QApplication app(argc, argv);
    if (!quorvel::machine::EnsureLayout()) {
        std::fprintf(stderr, "installer_dialog_host: the machine root cannot be laid out\n");
        return 1;
    }
    Installer in;
    if (!in.texts.LoadBeside()) {
        std::fprintf(stderr, "installer_dialog_host: no string table beside the program\n");
        return 1;
    }
    Setup(in);
    QWidget background;
    background.setObjectName("Background");
    background.resize(640, 480);
    // The installer keeps bare pointers to background and host, both locals of main. They stay
    // valid while app.exec() runs, which is when the steps use them.
    in.window = &background;
    WindowDialogs host(in);
    in.dialogs = &host;

    // The steps capture in and host by reference, so they must not run after main returns. They
    // are registered before StartScript, so the script finds them from its first line.
    ui::RegisterScriptStep("open", Step(1, 2, [&](ui::ScriptContext& ctx) { Open(in, host, ctx); }));
    ui::RegisterScriptStep("progress", Step(1, 1, [&](ui::ScriptContext& ctx) {
                               // An argument that is not a number converts to 0, and the bar then
                               // does not move.
                               for (int i = 0; i < ctx.Args()[0].toInt(); ++i) host.StepProgress();
                           }));
    ui::RegisterScriptStep("file",
                           Step(1, 1, [&](ui::ScriptContext& ctx) { host.ShowCopyFile(ctx.Args()[0].toStdString()); }));
    ui::RegisterScriptStep("close", Step(1, 1, [&](ui::ScriptContext& ctx) {
                               if (ctx.Args()[0] == "COPYING")
                                   host.CloseCopyProgress();
                               else
                                   host.CloseWaiting();
                           }));
    ui::RegisterScriptStep("where", Step(0, 0, [](ui::ScriptContext& ctx) {
                               // For a top-level window, x and y count from the outer corner of
                               // its frame, while width and height leave the frame out.
                               QWidget* w = ctx.Target();
                               if (!w) ctx.Fail("no target");
                               ui::HDC dc = ui::GetDC(0);
                               ctx.Print(QStringLiteral("%1 at %2 %3 size %4 %5 screen %6 %7")
                                             .arg(w->objectName())
                                             .arg(w->x())
                                             .arg(w->y())
                                             .arg(w->width())
                                             .arg(w->height())
                                             .arg(ui::GetDeviceCaps(dc, ui::HORZRES))
                                             .arg(ui::GetDeviceCaps(dc, ui::VERTRES)));
                           }));
    background.show();
    // Without a script nothing would drive the dialogs, so the program ends with 1 instead of
    // waiting in the event loop.
    if (!ui::StartScript(&background)) {
        std::fprintf(stderr, "installer_dialog_host: runs only under a script (QUORVEL_UI_SCRIPT)\n");
        return 1;
    }
    return app.exec();
}
