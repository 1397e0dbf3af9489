/*
 * Runs the configure command's sheet through a replaceable runner: one that has been set gets the
 * call with its arguments unchanged, and while none is set RunConfigureSheet takes it.
 */
#include "quorvel/admin/app/frame/configure_command.h"

#include "quorvel/admin/app/configure/configure_sheet.h"

namespace quorvel::admin::app {

namespace {

ConfigureSheetRunner& Runner()
{
    static ConfigureSheetRunner runner;
    return runner;
}

}  // namespace

void SetConfigureSheetRunner(ConfigureSheetRunner runner) { Runner() = std::move(runner); }

int RunConfigureCommandSheet(QWidget* parent, const std::string& caption, TftpAddress& record, PrintServer& server)
{
    if (Runner()) return Runner()(parent, caption, record, server);
    return RunConfigureSheet(parent, caption, record, server);
}

}  // namespace quorvel::admin::app
