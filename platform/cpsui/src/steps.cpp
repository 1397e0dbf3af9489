// Script steps on a running sheet. A step is checked at once (an item that
// cannot be changed, a choice it does not offer, a page it does not have
// are errors and change nothing); what calls the option set back runs from
// the event loop, so a dialog the callback opens meets the next step.
#include "optionset.h"
#include "pages.h"
#include "run.h"

#include "quorvel/cpsui/sheet.h"

#include <QSaveFile>
#include <QTimer>

#include <cstring>

namespace quorvel::cpsui {

namespace {

struct Target {
    OptionSet* set = nullptr;
    int item = -1;
};

Target FindItem(SheetRun& run, const QString& key)
{
    for (const Child& c : run.Children()) {
        if (!c.set) continue;
        const int i = c.set->Find(key);
        if (i >= 0) return {c.set.get(), i};
    }
    return {};
}

// The choice a step's value names: a number, or the text of a shown choice.
bool ParseChoice(const OptionSet& set, int i, const QString& value, LONG_PTR* sel, QString* why)
{
    bool number = false;
    const qlonglong n = value.trimmed().toLongLong(&number);
    if (number) {
        *sel = LONG_PTR(n);
    } else {
        *sel = -1;
        for (int c = 0; c < set.ChoiceCount(i); ++c)
            if (!set.ChoiceHidden(i, c) && set.ChoiceText(i, c).compare(value.trimmed(), Qt::CaseInsensitive) == 0) {
                *sel = c;
                break;
            }
        if (*sel < 0) return *why = QStringLiteral("no shown choice \"%1\"").arg(value), false;
    }
    if (!set.Selectable(i, *sel)) return *why = QStringLiteral("choice %1 cannot be chosen").arg(value), false;
    return true;
}

// Shows the item on its set's tree page when that page is up.
void ShowItem(CommonSheet* sheet, OptionSet* set, int item)
{
    if (auto* tree = dynamic_cast<TreePage*>(sheet->GetActivePage()); tree && tree->Set() == set)
        tree->SelectItem(item);
}

bool Step(QWidget* widget, const QString& key, const QString& value, QString* why)
{
    SheetRun* run = SheetRun::OfSheet(widget);
    if (!run || !run->Sheet()) return *why = QStringLiteral("no common property sheet"), false;
    CommonSheet* sheet = run->Sheet();

    if (key == QLatin1String("page")) {
        bool ok = false;
        const int page = value.toInt(&ok);
        if (!ok || page < 0 || page >= sheet->GetPageCount())
            return *why = QStringLiteral("no page %1").arg(value), false;
        sheet->SetActivePage(page);  // a page may refuse to be left; the dump tells
        return true;
    }
    if (key == QLatin1String("dump")) {
        if (value.isEmpty()) return *why = QStringLiteral("dump needs a file"), false;
        QSaveFile file(value);
        const std::string text = DumpSheet(sheet);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
            !file.commit())
            return *why = QStringLiteral("cannot write %1").arg(value), false;
        return true;
    }
    if (key == QLatin1String("about") || key == QLatin1String("revert")) {
        const bool about = key == QLatin1String("about");
        OptionSet* set = nullptr;
        for (const Child& c : run->Children())
            if (c.set && (about ? c.set->HasAbout() : c.set->Permitted()) && !set) set = c.set.get();
        if (!set) return *why = about ? QStringLiteral("no About button") : QStringLiteral("nothing to revert"), false;
        QTimer::singleShot(0, sheet, [set, about] { set->Notify(about ? set->About() : set->Revert()); });
        return true;
    }

    for (const char* prefix : {"item", "ext", "push"}) {
        if (!key.startsWith(QLatin1String(prefix)) || key.size() == qsizetype(std::strlen(prefix))) continue;
        const QString name = key.mid(qsizetype(std::strlen(prefix)));
        const Target t = FindItem(*run, name);
        if (!t.set) return *why = QStringLiteral("no item %1").arg(name), false;
        OptionSet* set = t.set;
        const int i = t.item;
        const QString kind = QLatin1String(prefix);
        if (kind == QLatin1String("item")) {
            if (set->IsHeader(i) || set->Item(i).pOptType->Type == OPTTYPE_PUSHBUTTON)
                return *why = QStringLiteral("item %1 has no choices").arg(name), false;
            if (!set->Changeable(i)) return *why = QStringLiteral("item %1 cannot be changed").arg(name), false;
            LONG_PTR sel = 0;
            if (!ParseChoice(*set, i, value, &sel, why))
                return *why = QStringLiteral("item %1: ").arg(name) + *why, false;
            QTimer::singleShot(0, sheet, [sheet, set, i, sel] {
                if (!set->Changeable(i) || !set->Selectable(i, sel)) return;
                ShowItem(sheet, set, i);
                set->Notify(set->Select(i, sel));
            });
            return true;
        }
        if (kind == QLatin1String("ext")) {
            if (!set->HasExtBox(i)) return *why = QStringLiteral("item %1 has no check box").arg(name), false;
            if (!set->ExtChangeable(i))
                return *why = QStringLiteral("the box of item %1 cannot be changed").arg(name), false;
            if (value != QLatin1String("0") && value != QLatin1String("1"))
                return *why = QStringLiteral("ext%1 takes 0 or 1").arg(name), false;
            const bool on = value == QLatin1String("1");
            QTimer::singleShot(0, sheet, [sheet, set, i, on] {
                if (!set->ExtChangeable(i)) return;
                ShowItem(sheet, set, i);
                set->Notify(set->SetExtChecked(i, on));
            });
            return true;
        }
        // push: the item's push button, else its extended push.
        if (!set->IsHeader(i) && set->Item(i).pOptType->Type == OPTTYPE_PUSHBUTTON) {
            if (!set->Changeable(i))
                return *why = QStringLiteral("the button of item %1 cannot be pressed").arg(name), false;
            QTimer::singleShot(0, sheet, [sheet, set, i] {
                ShowItem(sheet, set, i);
                PressPush(set, i, sheet);
            });
            return true;
        }
        if (!set->HasExtPush(i)) return *why = QStringLiteral("item %1 has no push button").arg(name), false;
        if (!set->ExtChangeable(i))
            return *why = QStringLiteral("the button of item %1 cannot be pressed").arg(name), false;
        QTimer::singleShot(0, sheet, [sheet, set, i] {
            ShowItem(sheet, set, i);
            set->Notify(set->ExtPush(i));
        });
        return true;
    }
    return *why = QStringLiteral("unknown step %1").arg(key), false;
}

}  // namespace

bool SheetStep(QWidget* sheet, const std::string& key, const std::string& value, std::string* error)
{
    QString why;
    const bool ok = Step(sheet, QString::fromStdString(key), QString::fromStdString(value), &why);
    if (!ok && error) *error = why.toStdString();
    return ok;
}

}  // namespace quorvel::cpsui
