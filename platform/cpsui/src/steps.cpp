// Script steps on a running sheet. A step is checked at once (an item that
// cannot be changed, a choice it does not offer, a page it does not have
// are errors and change nothing); what calls the option set back runs then,
// or from the event loop when deferred.
#include "steps.h"

#include "pages.h"
#include "run.h"
#include "stepparse.h"

#include "quorvel/cpsui/sheet.h"

#include <QSaveFile>
#include <QTimer>

#include <functional>

namespace quorvel::cpsui {

namespace {

// Shows the item on its set's tree page when that page is up.
void ShowItem(CommonSheet* sheet, OptionSet* set, int item)
{
    if (auto* tree = dynamic_cast<TreePage*>(sheet->GetActivePage()); tree && tree->Set() == set)
        tree->SelectItem(item);
}

}  // namespace

bool RunSheetStep(QWidget* widget, const QString& key, const QString& value, bool deferred, QString* why)
{
    SheetRun* run = SheetRun::OfSheet(widget);
    if (!run || !run->Sheet()) return *why = QStringLiteral("no common property sheet"), false;
    CommonSheet* sheet = run->Sheet();
    std::vector<OptionSet*> sets;
    for (const Child& c : run->Children())
        if (c.set) sets.push_back(c.set.get());
    StepAction a;
    if (!ParseStep(sets, sheet->GetPageCount(), key, value, &a, why)) return false;

    OptionSet* set = a.set;
    const int i = a.item;
    auto later = [sheet, deferred](std::function<void()> action) {
        if (deferred)
            QTimer::singleShot(0, sheet, std::move(action));
        else
            action();
    };
    switch (a.kind) {
        case StepAction::Page: sheet->SetActivePage(int(a.sel)); return true;  // a page may refuse to be left
        case StepAction::Dump: {
            QSaveFile file(a.file);
            const std::string text = DumpSheet(sheet);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
                return *why = QStringLiteral("cannot write %1").arg(a.file), false;
            return true;
        }
        case StepAction::About: later([set] { set->Notify(set->About()); }); return true;
        case StepAction::Revert: later([set] { set->Notify(set->Revert()); }); return true;
        case StepAction::Select:
            later([sheet, set, i, sel = a.sel] {
                if (!set->Changeable(i) || !set->Selectable(i, sel)) return;
                ShowItem(sheet, set, i);
                set->Notify(set->Select(i, sel));
            });
            return true;
        case StepAction::ExtBox:
            later([sheet, set, i, on = a.sel != 0] {
                if (!set->ExtChangeable(i)) return;
                ShowItem(sheet, set, i);
                set->Notify(set->SetExtChecked(i, on));
            });
            return true;
        case StepAction::Push:
            later([sheet, set, i] {
                if (!set->Changeable(i)) return;
                ShowItem(sheet, set, i);
                PressPush(set, i, sheet);
            });
            return true;
        case StepAction::ExtPush:
            later([sheet, set, i] {
                if (!set->ExtChangeable(i)) return;
                ShowItem(sheet, set, i);
                set->Notify(set->ExtPush(i));
            });
            return true;
    }
    return false;
}

bool SheetStep(QWidget* sheet, const std::string& key, const std::string& value, std::string* error)
{
    QString why;
    const bool ok = RunSheetStep(sheet, QString::fromStdString(key), QString::fromStdString(value), true, &why);
    if (!ok && error) *error = why.toStdString();
    return ok;
}

}  // namespace quorvel::cpsui
