// Script steps read against an option set, one "key=value" a line; the
// steps that pass change the set as the user would (the callback asks for
// every re-read), so the model's rules run on whatever the script says.
#include "optionset.h"
#include "stepparse.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace quorvel::cpsui;

namespace {

// Stands in for the caller's code. Apart from the apply reason, the remainder by 3 gives 0, 1 or
// 2: re-read nothing, the marked items, or all items. The bound on pCurItem + 1 keeps the last
// item from marking past the end of the array.
LONG Callback(CPSUICBPARAM* p)
{
    // Marks the next item changed and asks for it: the re-read paths run too.
    if (p->pCurItem + 1 < p->pOptItem + p->cOptItem) (p->pCurItem + 1)->Flags |= OPTIF_CHANGED;
    return p->Reason == CPSUICB_REASON_APPLYNOW ? CPSUICB_ACTION_ITEMS_APPLIED : LONG(p->Reason % 3);
}

// Holds all the records of one option set, linked by pointers into its own members: the set points
// to the items, the items to the types, the types to the parameters. A copy would still point into
// the original, so it is built in place and must outlive the OptionSet made on it.
struct Fixture {
    OPTPARAM two[2], three[3], range[2], list[4], push[1];
    OPTTYPE types[5];
    EXTCHKBOX box{};
    EXTPUSH extPush{};
    COLORADJUSTMENT ca{};
    OPTITEM items[7];
    COMPROPSHEETUI set{};

    Fixture()
    {
        // The parameter arrays have no initialiser, so each entry is cleared here before its
        // fields are filled.
        auto param = [](OPTPARAM& p, const char16_t* text, DWORD flags) {
            p = OPTPARAM{};
            p.cbSize = sizeof p;
            p.Text = CpsuiText(text);
            p.Flags = flags;
        };
        param(two[0], u"Off", 0);
        // Disabled and hidden choices, here and in the lists below, give the scripts something
        // that must be refused.
        param(two[1], u"On", OPTPF_DISABLED);
        param(three[0], u"None", 0);
        param(three[1], u"Short", OPTPF_HIDE);
        param(three[2], u"Long", OPTPF_OVERLAY_WARNING_ICON);
        param(range[0], u"%", 0);
        param(range[1], u"", 0);
        // For an up-down the first parameter carries the suffix and the second the limits, so -5
        // and 400 are the last values allowed and 401 is out of range.
        range[1].Low = -5;
        range[1].High = 400;
        param(list[0], u"A4", 0);
        param(list[1], u"Letter", OPTPF_HIDE);
        param(list[2], u"Legal", 0);
        // Differs from the first choice only in case, so a script that chooses by text meets two
        // near-equal names.
        param(list[3], u"a4", 0);
        param(push[0], u"", 0);
        push[0].Style = PUSHBUTTON_TYPE_HTCLRADJ;
        push[0].pData = &ca;
        OPTPARAM* params[] = {two, three, range, list, push};
        const BYTE kinds[] = {OPTTYPE_2STATES, OPTTYPE_3STATES, OPTTYPE_UPDOWN, OPTTYPE_LISTBOX, OPTTYPE_PUSHBUTTON};
        const WORD counts[] = {2, 3, 2, 4, 1};
        // The three tables run in parallel: entry t gives the kind, the number of parameters and
        // the array. A count larger than its array would let the model read past the end.
        for (int t = 0; t < 5; ++t) types[t] = OPTTYPE{sizeof(OPTTYPE), kinds[t], 0, counts[t], 0, params[t]};
        box = EXTCHKBOX{sizeof box, 0, CpsuiText(u"Box"), CpsuiText(u"Boxed"), CpsuiText(u" /"), 0};
        extPush = EXTPUSH{sizeof extPush, 0, CpsuiText(u"Push"), 0, nullptr, 0};
        for (int i = 0; i < 7; ++i) {
            items[i] = OPTITEM{};
            items[i].cbSize = sizeof(OPTITEM);
            // Item 0 is the only one at level 1, and the other six stand below it.
            items[i].Level = BYTE(i == 0 ? 1 : 2);
            items[i].Flags = OPTIF_CALLBACK;
            items[i].UserData = ULONG_PTR(i);
            items[i].Name = CpsuiText(u"Item");
            // Item 0 has no type and acts as a header. Items 1 to 5 take types 0 to 4, and item 6
            // wraps round, (6 - 1) % 5 = 0, so it shares the two-state type with item 1.
            items[i].pOptType = i == 0 ? nullptr : &types[(i - 1) % 5];
        }
        items[2].pExtChkBox = &box;
        items[3].pExtPush = &extPush;
        // The flag says that the item's extended record is a push button and not a check box.
        items[3].Flags |= OPTIF_EXT_IS_EXTPUSH;
        items[6].Flags |= OPTIF_DISABLED;
        items[6].pKeyword = "Feature";
        set.cbSize = sizeof set;
        set.Flags = CPSUIF_UPDATE_PERMISSION | CPSUIF_ABOUT_CALLBACK;
        set.pOptItem = items;
        set.cOptItem = 7;
        set.pfnCallBack = &Callback;
        set.DlgPages = CPSUI_PDLGPAGE_DOCPROP;
    }
};

}  // namespace

// One input is one script. Lines that parse are applied in order to the same set, so later steps
// run on the state left by earlier ones; a broken rule traps, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    Fixture f;
    // A failure here is the fixture's and not the input's: the steps below rest on a set that
    // passes the check.
    if (!OptionSet::Check(&f.set, nullptr)) __builtin_trap();
    OptionSet set(&f.set, nullptr);
    // Comes before the loop because a script may revert on its very first line.
    set.Snapshot();
    const std::vector<OptionSet*> sets{&set};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& line : text.split(u'\n')) {
        // Splits at the first equals sign only: "a=b=c" gives key "a" and value "b=c". A line
        // without one is a key with an empty value, as "revert" is.
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        StepAction a;
        QString why;
        if (!ParseStep(sets, 2, key, value, &a, &why)) {
            if (why.isEmpty()) __builtin_trap();  // a refusal always says why
            continue;
        }
        switch (a.kind) {
            case StepAction::Select:
                // The parser and the model must agree: a selection ParseStep lets through has to
                // be one the model accepts.
                if (!set.Selectable(a.item, a.sel)) __builtin_trap();
                set.Select(a.item, a.sel);
                // Callback changes flags but no selection, so the chosen value must still stand
                // after the re-read it asks for.
                if (set.Item(a.item).Sel != a.sel) __builtin_trap();
                break;
            case StepAction::ExtBox: set.SetExtChecked(a.item, a.sel != 0); break;
            case StepAction::ExtPush: set.ExtPush(a.item); break;
            case StepAction::Revert: set.Revert(); break;
            case StepAction::About: set.About(); break;
            default: break;
        }
        // Builds the text of all items after each accepted step, so a state that cannot be turned
        // into text shows up at the step that caused it.
        for (int i = 0; i < set.Count(); ++i) (void)set.TreeText(i);
    }
    return 0;
}
