// The library's steps on platform/ui's script facility, for its sheet:
//     item K CHOICE, ext K 0|1, push K, page INDEX, about, revert, dump FILE
// (K: an item's user data number or keyword). Each waits for the sheet to be
// the modal window on top and makes it the target; a step it cannot take
// ends the run (exit 3) with the reason.
#include "script_steps.h"

#include "pages.h"
#include "run.h"
#include "steps.h"

#include "quorvel/ui/script.h"

#include <QApplication>
#include <QWidget>

#include <dlfcn.h>

namespace quorvel::cpsui {

namespace {

bool SheetOnTop(ui::ScriptContext& ctx)
{
    QWidget* top = QApplication::activeModalWidget();
    if (top && SheetRun::OfSheet(top)) {
        ctx.SetTarget(top);
        return true;
    }
    ctx.Saw(top ? QStringLiteral("%1 on top").arg(top->objectName()) : QStringLiteral("no sheet"));
    return false;
}

ui::ScriptStepType Type(int words, QString key, bool keyFromFirst,
                        std::function<QString(const QStringList&)> check = {})
{
    ui::ScriptStepType t;
    t.minArgs = t.maxArgs = words;
    t.check = std::move(check);
    t.ready = &SheetOnTop;
    t.act = [key, keyFromFirst](ui::ScriptContext& ctx) {
        const QStringList& a = ctx.Args();
        const QString k = keyFromFirst ? key + a.value(0) : key;
        const QString v = keyFromFirst ? a.value(1) : a.value(0);
        QString why;
        if (!RunSheetStep(ctx.Target(), k, v, false, &why)) ctx.Fail(why);
    };
    return t;
}

// While a script runs the library stays in the process: the facility keeps its steps.
void Pin()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&Pin), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE);
}

}  // namespace

void RegisterScriptSteps()
{
    // Without a script nothing will run them (and the library may be unloaded).
    if (qEnvironmentVariableIsEmpty("QUORVEL_UI_SCRIPT")) return;
    Pin();
    auto zeroOrOne = [](const QStringList& a) {
        return a.value(1) == QLatin1String("0") || a.value(1) == QLatin1String("1")
                   ? QString()
                   : QStringLiteral("ext takes 0 or 1");
    };
    auto number = [](const QStringList& a) {
        bool ok = false;
        a.value(0).toInt(&ok);
        return ok ? QString() : QStringLiteral("page takes a number");
    };
    ui::RegisterScriptStep(QStringLiteral("item"), Type(2, QStringLiteral("item"), true));
    ui::RegisterScriptStep(QStringLiteral("ext"), Type(2, QStringLiteral("ext"), true, zeroOrOne));
    ui::RegisterScriptStep(QStringLiteral("push"), Type(1, QStringLiteral("push"), true));
    ui::RegisterScriptStep(QStringLiteral("page"), Type(1, QStringLiteral("page"), false, number));
    ui::RegisterScriptStep(QStringLiteral("about"), Type(0, QStringLiteral("about"), false));
    ui::RegisterScriptStep(QStringLiteral("revert"), Type(0, QStringLiteral("revert"), false));
    ui::RegisterScriptStep(QStringLiteral("dump"), Type(1, QStringLiteral("dump"), false));
}

}  // namespace quorvel::cpsui
