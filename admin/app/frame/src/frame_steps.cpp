// The program's own script steps.
#include "quorvel/admin/app/frame/frame_steps.h"

#include "quorvel/admin/app/frame/main_frame.h"
#include "quorvel/ui/script.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace quorvel::admin::app {

namespace {

QString TextOf(const QWidget* w)
{
    // A line edit in any echo mode but Normal, such as a password field, prints as (hidden), so
    // its content does not reach the script's output.
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->echoMode() == QLineEdit::Normal ? e->text() : "(hidden)";
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* s = qobject_cast<const QSpinBox*>(w)) return QString::number(s->value());
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    // A check box or radio button gives its caption here, not whether it is checked.
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return {};
}

// Looks at the first column of the rows directly under the view's root index, so deeper tree items
// are not found; the text has to match in full, case included. A null widget, one that is no item
// view, or a view without a model has no rows.
bool HasRow(const QWidget* w, const QString& text)
{
    auto* view = qobject_cast<const QAbstractItemView*>(w);
    if (!view || !view->model()) return false;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(view->rootIndex()); ++r)
        if (m->index(r, 0, view->rootIndex()).data().toString() == text) return true;
    return false;
}

}  // namespace

void RegisterFrameSteps()
{
    // gone ID TEXT: waits until the list's rows hold no TEXT in their first column.
    ui::RegisterScriptStep("gone", {2,
                                    2,
                                    {},
                                    [](ui::ScriptContext& ctx) {
                                        QWidget* w = ctx.Control(ctx.Args()[0]);
                                        // A control that is not there yet does not count as an
                                        // empty list, so the wait goes on; otherwise the step
                                        // could pass before its window opened.
                                        if (!w) {
                                            ctx.Saw("no control " + ctx.Args()[0]);
                                            return false;
                                        }
                                        if (!HasRow(w, ctx.Args()[1])) return true;
                                        ctx.Saw(ctx.Args()[1] + " still listed");
                                        return false;
                                    },
                                    {}});
    ui::RegisterScriptStep("panes", {0, 0, {}, {}, [](ui::ScriptContext& ctx) {
                                         auto* frame = dynamic_cast<CMainFrame*>(ctx.MainWindow());
                                         if (!frame) ctx.Fail("no main window");
                                         // Brings the panes up to date first, so that the texts
                                         // printed match the document and not the last time the
                                         // update rules ran.
                                         frame->UpdateCommandUI();
                                         ctx.Print(frame->DevicesPaneText());
                                         ctx.Print(frame->UnconfiguredPaneText());
                                     }});
    ui::RegisterScriptStep("state", {0, 0, {}, {}, [](ui::ScriptContext& ctx) {
                                         QWidget* w = ctx.MainWindow();
                                         if (!w) ctx.Fail("no main window");
                                         ctx.Print(QStringLiteral("maximized: %1").arg(w->isMaximized() ? 1 : 0));
                                         ctx.Print(QStringLiteral("title: %1").arg(w->windowTitle()));
                                     }});
    // minimize: the main window to an icon, as the user's title-bar button does.
    ui::RegisterScriptStep("minimize", {0, 0, {}, {}, [](ui::ScriptContext& ctx) {
                                            QWidget* w = ctx.MainWindow();
                                            if (!w) ctx.Fail("no main window");
                                            // Only asks for the change, which the window system
                                            // may carry out later; a script that depends on it
                                            // follows with the minimized step.
                                            w->showMinimized();
                                        }});
    // minimized 0|1: waits until the main window is (1) or is not (0) minimised, then prints it.
    ui::RegisterScriptStep("minimized", {1, 1,
                                         [](const QStringList& args) {
                                             // An empty string accepts the argument; other text
                                             // names what was expected. The code after it can then
                                             // take anything but 1 as 0.
                                             return args[0] == "0" || args[0] == "1" ? QString()
                                                                                     : QStringLiteral("0 or 1");
                                         },
                                         [](ui::ScriptContext& ctx) {
                                             QWidget* w = ctx.MainWindow();
                                             // Both sides are truth values: with argument 0 the
                                             // right side is false, so a window that is not
                                             // minimised passes. Without a main window the step
                                             // waits, whichever argument it has.
                                             if (w && w->isMinimized() == (ctx.Args()[0] == "1")) return true;
                                             ctx.Saw(w && w->isMinimized() ? "minimised" : "not minimised");
                                             return false;
                                         },
                                         [](ui::ScriptContext& ctx) { ctx.Print("minimized: " + ctx.Args()[0]); }});
    ui::RegisterScriptStep("fields", {1,
                                      -1,
                                      {},
                                      [](ui::ScriptContext& ctx) {
                                          // Waits until every id given has its control, so a
                                          // script can name fields of a dialog that is still
                                          // opening; the first one missing ends the pass.
                                          for (const QString& id : ctx.Args())
                                              if (!ctx.Control(id)) {
                                                  ctx.Saw("no control " + id);
                                                  return false;
                                              }
                                          return true;
                                      },
                                      [](ui::ScriptContext& ctx) {
                                          // Looks each control up again, in the order of the
                                          // arguments, and leaves out one that has gone since the
                                          // wait.
                                          for (const QString& id : ctx.Args())
                                              if (QWidget* w = ctx.Control(id)) ctx.Print(id + ": " + TextOf(w));
                                      }});
}

}  // namespace quorvel::admin::app
