// Whether the caller runs on the GUI thread, the application's own.
#pragma once

#include <QCoreApplication>
#include <QThread>

namespace quorvel::ui::detail {

// False while there is no application.
inline bool OnGuiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace quorvel::ui::detail
