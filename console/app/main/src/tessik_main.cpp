// tessik: the printer console for one printer, started by the administration
// program with the printer's address as its words.
#include "quorvel/console/app/app.h"
#include "quorvel/console/app/editor/form_view.h"
#include "quorvel/console/app/list/list_view.h"
#include "quorvel/console/app/send/send_dialogs.h"
#include "quorvel/console/app/status/status_view.h"
#include "quorvel/ui/display.h"

#include <QApplication>

#include <string>

int main(int argc, char** argv)
{
    if (!quorvel::ui::RequireDisplay("tessik")) return 2;
    QApplication qt(argc, argv);
    // The panes and the send dialog plug into the program before it starts.
    quorvel::console::SetViewFactory(quorvel::console::Pane::List, quorvel::console::MakeListView);
    quorvel::console::RegisterEditorPane();
    quorvel::console::RegisterStatusView();
    quorvel::console::InstallSendDialog();
    // The words joined by single blanks, unquoted: the reader takes the
    // character after each blank for the dash.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    quorvel::console::CConsoleApp app(line, argc > 0 ? argv[0] : "");
    return app.Run();
}
