// How many copies the document sheet offers: the count a tower or the caps
// bit allows, and the Copies item kept within it as the source changes.
#include "copies.h"

#include "caps.h"
#include "item_devmode.h"
#include "sheet_items.h"

#include <quorvel/driver/description/queries.h>

namespace quorvel::driver::ui {

using namespace description;

bool FeedsTower(const PrinterDescription* image, const DriverDevmode& dm)
{
    if (!(dm.Fields() & DM_DEFAULTSOURCE)) return false;
    const SHORT source = dm.Short(kDmDefaultSource);
    if (source == kBinFormSource || source == kBinManual || source == kBinEnvManual) return false;
    DescView v(image);
    const DWORD first = FirstFeatureOption(v, v.KindFeature(kKindInputSlot));
    DWORD option = 0;
    const int slot = BinToInputSlot(image, source);
    if (slot >= 0) {
        option = GetNthNode(v, first, DWORD(slot));
    } else {
        for (DWORD o = first; o && !option; o = v.Dword(o))
            if (TrayNameToBin(v.Str(v.Option(o).keyword)) == DWORD(LONG(source))) option = o;
    }
    if (!option) return false;
    const OptionNode o = v.Option(option);
    const char* keyword = v.Str(o.keyword);
    return v.Str(o.invocation) && keyword && keyword[0] == 'T' && keyword[1] == 'o';
}

LONG CopiesLimit(const SheetContext* c, const DriverDevmode& dm)
{
    const WORD caps = dm.PrivWord(kPrivCaps);
    // The tower takes its count in two digits; the renderer sends no more, so neither does the sheet.
    // Only a printer that counts copies or has the helper program shows the item.
    return LONG(CopyLimit(caps, true, (caps & kCapsPcl) && FeedsTower(c->description, dm)));
}

bool FitCopiesToSource(SheetContext* c, OPTITEM* items, WORD count)
{
    for (WORD i = 0; i < count; ++i) {
        OPTITEM& item = items[i];
        if (item.UserData != kCodeCopies || !item.pOptType || item.pOptType->Type != OPTTYPE_UPDOWN) continue;
        OPTPARAM& range = item.pOptType->pOptParam[1];
        const LONG limit = CopiesLimit(c, c->devmode);
        if (range.High == limit && item.Sel <= limit) return false;
        range.High = limit;
        if (item.Sel > limit) {
            item.Sel = limit;
            ApplyItemsToDevmode(c, &c->devmode, &item, 1);
        }
        item.Flags |= OPTIF_CHANGED;
        return true;
    }
    return false;
}

}  // namespace quorvel::driver::ui
