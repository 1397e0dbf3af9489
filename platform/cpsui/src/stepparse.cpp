/*
 * Turns a step's key and value into a StepAction by asking the sheet's option sets what they hold
 * and allow. Keys for the whole sheet are matched first; otherwise the key is a prefix plus an
 * item name, and the prefix picks the checks. The action is built in a local and copied to *out
 * just before success, so a refused step leaves *out as it was and puts the reason in *why.
 * RunSheetStep then carries it out, testing an item step once more because a deferred one may run
 * after the items have changed.
 */
#include "stepparse.h"

#include <cstring>

namespace quorvel::cpsui {

namespace {

// The choice a step's value names: a number, or the text of a shown choice.
bool ParseChoice(const OptionSet& set, int i, const QString& value, LONG_PTR* sel, QString* why)
{
    const QString v = value.trimmed();
    bool number = false;
    // A value that reads as a number is not looked up as text: with the choices 300, 600 and 1200,
    // "600" means the number 600, not choice 1.
    const qlonglong n = v.toLongLong(&number);
    if (number) {
        *sel = LONG_PTR(n);
    } else {
        *sel = -1;
        // -1 stands for not found. Hidden choices are passed over, so a shown one with the same
        // text can still match.
        for (int c = 0; c < set.ChoiceCount(i) && *sel < 0; ++c)
            if (!set.ChoiceHidden(i, c) && set.ChoiceText(i, c).compare(v, Qt::CaseInsensitive) == 0) *sel = c;
        if (*sel < 0) return *why = QStringLiteral("no shown choice \"%1\"").arg(value), false;
    }
    if (!set.Selectable(i, *sel)) return *why = QStringLiteral("choice %1 cannot be chosen").arg(value), false;
    return true;
}

}  // namespace

bool ParseStep(const std::vector<OptionSet*>& sets, int pages, const QString& key, const QString& value,
               StepAction* out, QString* why)
{
    StepAction a;
    if (key == QLatin1String("page")) {
        bool ok = false;
        a.kind = StepAction::Page;
        a.sel = value.trimmed().toInt(&ok);
        // Pages count from 0: on a sheet of 3 pages, 0 to 2 pass.
        if (!ok || a.sel < 0 || a.sel >= pages) return *why = QStringLiteral("no page %1").arg(value), false;
        return *out = a, true;
    }
    if (key == QLatin1String("dump")) {
        if (value.isEmpty()) return *why = QStringLiteral("dump needs a file"), false;
        a.kind = StepAction::Dump;
        a.file = value;
        return *out = a, true;
    }
    if (key == QLatin1String("about") || key == QLatin1String("revert")) {
        const bool about = key == QLatin1String("about");
        a.kind = about ? StepAction::About : StepAction::Revert;
        // The first set in sheet order that qualifies takes the step; later ones are left alone.
        for (OptionSet* s : sets)
            if (!a.set && (about ? s->HasAbout() : s->Permitted())) a.set = s;
        if (!a.set)
            return *why = about ? QStringLiteral("no About button") : QStringLiteral("nothing to revert"), false;
        return *out = a, true;
    }

    for (const char* prefix : {"item", "ext", "push"}) {
        const auto length = qsizetype(std::strlen(prefix));
        // A bare prefix names no item, so "item" alone falls through to the unknown step answer.
        if (!key.startsWith(QLatin1String(prefix)) || key.size() == length) continue;
        const QString name = key.mid(length);
        for (OptionSet* s : sets)
            if (!a.set && s->Find(name) >= 0) {
                a.set = s;
                a.item = s->Find(name);
            }
        if (!a.set) return *why = QStringLiteral("no item %1").arg(name), false;
        const OptionSet& set = *a.set;
        const int i = a.item;
        // The header test must come first: a header may have no pOptType to read.
        const bool push = !set.IsHeader(i) && set.Item(i).pOptType->Type == OPTTYPE_PUSHBUTTON;
        if (prefix[0] == 'i') {
            if (set.IsHeader(i) || push) return *why = QStringLiteral("item %1 has no choices").arg(name), false;
            if (!set.Changeable(i)) return *why = QStringLiteral("item %1 cannot be changed").arg(name), false;
            a.kind = StepAction::Select;
            // The right side is built before the assignment, so the reason from ParseChoice ends
            // up behind the item's name.
            if (!ParseChoice(set, i, value, &a.sel, why))
                return *why = QStringLiteral("item %1: ").arg(name) + *why, false;
            return *out = a, true;
        }
        if (prefix[0] == 'e') {
            if (!set.HasExtBox(i)) return *why = QStringLiteral("item %1 has no check box").arg(name), false;
            if (!set.ExtChangeable(i))
                return *why = QStringLiteral("the box of item %1 cannot be changed").arg(name), false;
            const QString v = value.trimmed();
            if (v != QLatin1String("0") && v != QLatin1String("1"))
                return *why = QStringLiteral("ext%1 takes 0 or 1").arg(name), false;
            a.kind = StepAction::ExtBox;
            a.sel = v == QLatin1String("1");
            return *out = a, true;
        }
        // push: the item's push button, else its extended push.
        if (push) {
            if (!set.Changeable(i))
                return *why = QStringLiteral("the button of item %1 cannot be pressed").arg(name), false;
            a.kind = StepAction::Push;
            return *out = a, true;
        }
        if (!set.HasExtPush(i)) return *why = QStringLiteral("item %1 has no push button").arg(name), false;
        if (!set.ExtChangeable(i))
            return *why = QStringLiteral("the button of item %1 cannot be pressed").arg(name), false;
        a.kind = StepAction::ExtPush;
        return *out = a, true;
    }
    return *why = QStringLiteral("unknown step %1").arg(key), false;
}

}  // namespace quorvel::cpsui
