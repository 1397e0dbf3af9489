// marovin32: the print-server administration program.
#include "quorvel/admin/app/frame/frame_steps.h"
#include "quorvel/admin/app/frame/main_frame.h"
#include "quorvel/admin/app/firmware/firmware.h"
#include "quorvel/admin/app/firmware/firmware_pull.h"
#include "quorvel/admin/app/netware/netware_queue_dialogs.h"
#include "quorvel/admin/app/options/options_sheet.h"
#include "quorvel/admin/app/frame/telvar_view.h"
#include "quorvel/admin/model/command_ids.h"
#include "quorvel/admin/model/console_launch.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/start_up.h"
#include "quorvel/core/path.h"
#include "quorvel/ui/display.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/session.h"
#include "quorvel/ui/xwindow.h"

#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <system_error>

using namespace quorvel;

namespace {

// A word of the framework's switches (/dde, /p, -Embedding): a slash or dash and a name. A host
// path also begins with a slash, and holds a second one or a dot (/home/me/list.psl).
bool IsSwitch(const QString& a)
{
    if (a.isEmpty() || a.startsWith('-')) return true;
    if (!a.startsWith('/')) return false;
    std::error_code ec;
    return !std::filesystem::exists(std::filesystem::symlink_status(a.toStdString(), ec)) && a.indexOf('/', 1) < 0 &&
           !a.contains('.');
}

// The file the command line names: its first word that is no switch.
std::optional<std::filesystem::path> NamedFile(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (IsSwitch(a)) continue;
        if (a.startsWith('/')) return a.toStdString();
        if (auto host = path::Resolve(a.toStdString())) return *host;
        return a.toStdString();
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ui::RequireDisplay("marovin32")) return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Marovin32"));

    // 1. One copy: a later start brings the first forward and leaves quietly.
    admin::app::CMainFrame* frame = nullptr;
    ui::SingleInstance instance(QStringLiteral("Marovin32"));
    if (!instance.Claim(app.arguments(), [&frame](const QStringList&) {
            if (frame) ui::BringToFront(frame);
        }))
        return 0;

    // 7. The Windows working folder, and the list it opens.
    std::error_code ec;
    path::SetCurrentDirectory(admin::StartDirectory(std::filesystem::current_path(ec)));
    const std::optional<std::filesystem::path> list = admin::StartListFile(NamedFile(app.arguments()));

    // 8. The settings.
    admin::GlobalOptions().LoadAll();
    // The NetWare pages' queue editor and context chooser.
    admin::app::InstallNetwareQueueDialogs();

    // 9-10. The document and the window.
    admin::TelvarDoc doc;
    admin::app::CMainFrame window(doc);
    frame = &window;
    ui::SetSessionWindow(&window);
    // Preferences: on OK the settings are already saved; the views show the change.
    window.SetCommandHandler(admin::cmd::kPreferences, [&window] {
        if (admin::app::RunPreferences() == ui::IDOK) window.UpdateAllViews();
    });
    // Load Firmware: copies of the selected records in list order, on the list's family.
    // A pull's passes run on the list's timers 3 and 4.
    admin::app::FirmwarePull pull(*window.GetListView(), &window);
    window.GetListView()->extraTimers = [&pull](int id) { pull.OnTimer(id); };
    window.GetListView()->loadFirmware = [&window, &pull] {
        admin::DeviceList& list = window.GetListView()->List();
        std::vector<admin::TftpAddress> records;
        for (const admin::TftpAddress* r : list.GetSelectedRecords()) records.push_back(*r);
        admin::app::RunFirmwareDownload(records, list.GetFilter(), &window, &pull);
    };
    if (admin::GlobalOptions().IsZoomed.Get())
        window.showMaximized();
    else
        window.show();

    // 11. Configure Printer only with a console to start.
    window.UpdateConsoleMenu();

    // 13. The status program, only by its absolute path beside this program.
    const ui::AppProfile profile = admin::ProgramProfile();
    if (admin::StatusProgramDue(profile)) {
        window.StartStatusProgram();
        profile.WriteProfileInt("Settings", admin::kStatusShownEntry, 1);
    }

    admin::app::RegisterFrameSteps();
    ui::StartScript(&window);
    // The list files' messages and the first update's search are modal: they come once the loop runs.
    QTimer::singleShot(0, &window, [&window, list] {
        // A network list that could not be read is named; it keeps its built-in entry and its file.
        for (const std::string& error : admin::GlobalOptions().TakeLoadErrors())
            ui::AfxMessageBox(QString::fromStdString(error), ui::MB_OK | ui::MB_ICONEXCLAMATION);
        if (list) window.OpenDocumentFile(*list);
        window.OnInitialUpdate();
    });
    const int code = QApplication::exec();
    ui::SetSessionWindow(nullptr);
    return code;
}
