// What the scripted form of the desktop services records of each call
// (quorvel/ui/services.h): the script facility writes its steps' lines into it.
#pragma once

#include "quorvel/core/types.h"

#include <QString>
#include <QStringList>

namespace quorvel::ui {

// One recorded call: what was asked, of what kind, and the answer given.
struct RecordEntry {
    QString kind;
    QString text;  // message, prompt label, program or URL
    QString caption;
    QStringList args;  // launch arguments, or the file dialog's folder, name and filter
    UINT type = 0;     // message-box flags, help command, tray action
    QString answer;    // the answer given (never a password's text)
    bool onGuiThread = false;
    int line = 0;  // the script's line that answered it, or of a step
};

}  // namespace quorvel::ui
