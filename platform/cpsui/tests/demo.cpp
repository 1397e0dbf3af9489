/*
 * Builds a sample option set and drives a property sheet over it, recording what the sheet calls
 * back. Show loads the library and hands it Driver::SheetFunction, which adds the set, inserts the
 * caller's pages and answers the later reasons. While the sheet runs, DemoSet::Callback notes the
 * selections at each call, and the pages write to their log. The sheet structures hold plain
 * pointers into the DemoSet and the Driver, so both must stay alive and in place until Show
 * returns.
 */
#include "demo.h"

#include "quorvel/core/module.h"
#include "quorvel/ui/dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace cpsuidemo {

namespace {

// The values the default devmode gives the colour adjustment, and the printer sheet's default halftone.
constexpr COLORADJUSTMENT kDevmodeAdjust = {24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
constexpr DEVHTINFO kDefaultHt = {2,
                                  5,
                                  0,
                                  {{6380, 3350, 0},
                                   {2345, 6075, 0},
                                   {1410, 932, 0},
                                   {2000, 2450, 0},
                                   {5210, 2100, 0},
                                   {4750, 5100, 0},
                                   {3127, 3290, 0},
                                   12500,
                                   12500,
                                   12500,
                                   585,
                                   120,
                                   0,
                                   0,
                                   0,
                                   10000}};

// Fields not named here stay zero, so an item has no extension until the caller attaches one. The
// callback flag is set here, which is why later flags are added with |=.
OPTITEM MakeItem(BYTE level, BYTE pub, ULONG_PTR user, CPSUITEXT name, LONG_PTR sel, OPTTYPE* type, DWORD help)
{
    OPTITEM it{};
    it.cbSize = sizeof it;
    it.Level = level;
    it.DMPubID = pub;
    it.Flags = OPTIF_CALLBACK;
    it.UserData = user;
    it.Name = name;
    it.Sel = sel;
    it.pOptType = type;
    it.HelpIndex = help;
    return it;
}

// A page of the caller's: a line of text; it refuses to be left or sets a result when asked.
class CallerPage : public quorvel::ui::CPropertyPage {
public:
    CallerPage(PageSpec* spec, Driver* driver)
        : CPropertyPage(QStringLiteral("CallerPage"), QString::fromStdU16String(spec->title)), m_spec(spec),
          m_driver(driver)
    {}
    BOOL OnSetActive() override
    {
        Log("setactive");
        // Sent at each activation of the page, provided it is already in a sheet.
        if (m_spec->sendChanged && GetSheet()) GetSheet()->SendMessage(PSM_CHANGED, GetSafeHwnd(), 0);
        return TRUE;
    }
    BOOL OnKillActive() override
    {
        // Logged before the answer, so a refused attempt to leave the page shows up as well.
        Log("killactive");
        return !m_spec->refuseKillActive;
    }
    BOOL OnApply() override
    {
        Log("apply");
        // Goes back through the function pointer and handles that SheetFunction stored in the
        // driver; a negative resultAtApply sends nothing.
        if (m_spec->resultAtApply >= 0)
            m_driver->function(m_driver->sheetHandle, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(m_driver->setHandle),
                               m_spec->resultAtApply);
        return TRUE;
    }
    void OnReset() override { Log("reset"); }
    void OnHelp() override { Log("help"); }

protected:
    void BuildControls() override
    {
        auto* lay = new QVBoxLayout(this);
        lay->addWidget(
            new QLabel(QStringLiteral("A page of the driver's: ") + QString::fromStdU16String(m_spec->title)));
        lay->addStretch();
    }

private:
    void Log(const char* what)
    {
        if (m_spec->log)
            m_spec->log->push_back(std::string(what) + " " + QString::fromStdU16String(m_spec->title).toStdString());
    }
    PageSpec* m_spec;
    Driver* m_driver;
};

// The page factory gets a single LPARAM, so the two pointers a page needs travel together behind
// one address.
struct Made {
    PageSpec* spec;
    Driver* driver;
};

quorvel::ui::CPropertyPage* MakePage(LPARAM lParam)
{
    auto* made = reinterpret_cast<Made*>(lParam);
    return new CallerPage(made->spec, made->driver);
}

}  // namespace

OPTPARAM DemoSet::Choice(DWORD text, DWORD icon, DWORD flags)
{
    OPTPARAM p{};
    p.cbSize = sizeof p;
    p.Text = CpsuiTextId(text);
    p.IconID = icon;
    p.Flags = flags;
    return p;
}

OPTPARAM DemoSet::Choice(const char16_t* text, DWORD icon, DWORD flags)
{
    // The cast picks the id overload; a plain 0 would fit the pointer overload equally well and
    // not compile.
    OPTPARAM p = Choice(DWORD(0), icon, flags);
    p.Text = CpsuiText(text);
    return p;
}

OPTTYPE* DemoSet::Type(BYTE type, std::vector<OPTPARAM> params, WORD style)
{
    // The parameters are stored first because the count and the pointer below are taken from the
    // stored copy. Adding at the end of a deque leaves its elements in place, so earlier pOptParam
    // and pOptType pointers stay good.
    m_params.push_back(std::move(params));
    OPTTYPE t{};
    t.cbSize = sizeof t;
    t.Type = type;
    t.Count = WORD(m_params.back().size());
    t.Style = style;
    t.pOptParam = m_params.back().data();
    m_types.push_back(t);
    return &m_types.back();
}

DemoSet::DemoSet(bool permission, int extraItems)
{
    colorAdjust = kDevmodeAdjust;
    htDefault = kDefaultHt;
    htAdjust = kDefaultHt;
    // Points into this object, one reason why a DemoSet cannot be copied.
    htData = {DEVHTADJF_COLOR_DEVICE, 300, 300, &htDefault, &htAdjust};

    // An up-down type takes two parameters: the first carries the suffix and icon, the second the
    // range. For such an item Sel is the position itself, so the scale item starts at 100 within 1
    // to 1000.
    auto updown = [&](const CPSUITEXT& suffix, DWORD icon, LONG low, LONG high) {
        OPTPARAM a = Choice(DWORD(0), icon), b = Choice(DWORD(0), 0);
        a.Text = suffix;
        b.Low = low;
        b.High = high;
        return Type(OPTTYPE_UPDOWN, {a, b});
    };
    items.push_back(MakeItem(1, DMPUB_ORIENTATION, kOrientation, CpsuiTextId(64738), 0,
                             Type(OPTTYPE_2STATES, {Choice(64753, 64022), Choice(64754, 64023)}), 2013));
    items.push_back(
        MakeItem(1, DMPUB_SCALE, kScale, CpsuiTextId(64739), 100, updown(CpsuiTextId(64711), 64045, 1, 1000), 1002));
    items.push_back(
        MakeItem(1, DMPUB_COPIES_COLLATE, kCopies, CpsuiTextId(64831), 1, updown(CpsuiText(u""), 64046, 1, 999), 1003));
    m_boxes.push_back({sizeof(EXTCHKBOX), 0, CpsuiTextId(64756), CpsuiTextId(64757), CpsuiText(u" /"), 64030});
    // Attaches the box to the item just added, so this must come before the next push_back. The
    // deque keeps the box's address good when more boxes follow.
    items.back().pExtChkBox = &m_boxes.back();
    items.push_back(MakeItem(1, DMPUB_COLOR, kColor, CpsuiTextId(64764), 1,
                             Type(OPTTYPE_2STATES, {Choice(64765, 64039), Choice(64764, 64040)}), 1004));
    // The hidden middle choice keeps its index, so the two shown choices are 0 and 2.
    items.push_back(MakeItem(
        1, DMPUB_DUPLEX, kDuplex, CpsuiTextId(64745), 0,
        Type(OPTTYPE_3STATES, {Choice(64734, 64031), Choice(64771, 64032, OPTPF_HIDE), Choice(64770, 64033)}), 1006));
    // Sel 2 is A4, counting from 0; the hidden Executive sits last at index 4.
    items.push_back(
        MakeItem(1, DMPUB_FORMNAME, kForm, CpsuiTextId(64747), 2,
                 Type(OPTTYPE_LISTBOX,
                      {Choice(u"Letter", 64054), Choice(u"Legal", 64054, OPTPF_OVERLAY_WARNING_ICON),
                       Choice(u"A4", 64054), Choice(u"Envelope #10", 64010), Choice(u"Executive", 64054, OPTPF_HIDE)}),
                 1009));
    // Lower Tray is listed but disabled, which gives the tests a choice unlike the hidden ones
    // above.
    items.push_back(
        MakeItem(1, DMPUB_DEFSOURCE, kSource, CpsuiTextId(64812), 0,
                 Type(OPTTYPE_LISTBOX, {Choice(64758, 64077), Choice(u"Upper Tray", 64026),
                                        Choice(u"Lower Tray", 64026, OPTPF_DISABLED), Choice(u"Manual Feed", 64026)}),
                 1008));
    // These texts are digits, so a script step picks 600 by its index 1: ParseChoice would read
    // "600" as a number.
    items.push_back(
        MakeItem(1, DMPUB_PRINTQUALITY, kResolution, CpsuiTextId(64743), 1,
                 Type(OPTTYPE_LISTBOX, {Choice(u"300", 64035), Choice(u"600", 64036), Choice(u"1200", 64037)}), 1007));
    items.push_back(
        MakeItem(1, DMPUB_TTOPTION, kTrueType, CpsuiText(u"TrueType Mode"), 0,
                 Type(OPTTYPE_LISTBOX, {Choice(u"Download as TrueType", 0), Choice(u"Download as Bit Image", 0),
                                        Choice(u"Print as Graphics", 0)}),
                 2015));
    m_boxes.push_back({sizeof(EXTCHKBOX), ECBF_CHECKNAME_ONLY_ENABLED, CpsuiText(u"&Use Printer TrueType Fonts"),
                       CpsuiText(u"&Use Printer TrueType Fonts"), CpsuiText(u" /"), 0});
    items.back().pExtChkBox = &m_boxes.back();

    OPTITEM header = MakeItem(1, DMPUB_NONE, kLayoutHeader, CpsuiText(u"Layout"), 64054, nullptr, 2024);
    // A header has no type and no selection to report, so the callback flag from MakeItem is
    // cleared before the copy goes into the list.
    header.Flags = 0;
    items.push_back(header);
    // Level 2 puts this item and the next under the Layout header; the level 1 item after them
    // ends the group.
    items.push_back(MakeItem(
        2, DMPUB_USER, kPages, CpsuiText(u"Multiple Page"), 0,
        Type(OPTTYPE_LISTBOX, {Choice(u"Normal", 20), Choice(u"4 in 1", 2), Choice(u"2 in 1", 1)}, OTS_LBCB_SORT),
        2024));
    items.push_back(MakeItem(
        2, DMPUB_USER, kBorder, CpsuiText(u"Border Line"), 0,
        Type(OPTTYPE_LISTBOX, {Choice(u"None", 9), Choice(u"Thin Line", 10), Choice(u"Thick Line", 11)}), 2024));
    items.back().Flags |= OPTIF_DISABLED;
    items.push_back(
        MakeItem(1, DMPUB_USER, kSleep, CpsuiText(u"Sleep Time"), 5, updown(CpsuiText(u"Min."), 0, 1, 240), 2011));
    m_boxes.push_back({sizeof(EXTCHKBOX), 0, CpsuiText(u"Set the time-out setting to Off"),
                       CpsuiText(u"Set the time-out setting to Off"), CpsuiText(u" /"), 0});
    items.back().pExtChkBox = &m_boxes.back();
    items.push_back(MakeItem(1, DMPUB_USER, kQuickSetup, CpsuiText(u"Quick Print Setup"), 0,
                             Type(OPTTYPE_2STATES, {Choice(64731, 64008), Choice(64730, 64007)}), 2020));
    m_pushes.push_back({sizeof(EXTPUSH), 0, CpsuiText(u"Setting"), 272, nullptr, 0});
    items.back().pExtPush = &m_pushes.back();
    // The box and the push share one pointer field of the item, and this flag says that it holds a
    // push.
    items.back().Flags |= OPTIF_EXT_IS_EXTPUSH;

    OPTPARAM adjust = Choice(DWORD(0), 64047);
    adjust.Style = PUSHBUTTON_TYPE_HTCLRADJ;
    // The button works on the member itself, so a test can read colorAdjust after the sheet has
    // closed.
    adjust.pData = &colorAdjust;
    items.push_back(
        MakeItem(1, DMPUB_NONE, kColorAdjust, CpsuiTextId(64792), 0, Type(OPTTYPE_PUSHBUTTON, {adjust}), 1005));
    OPTPARAM setup = Choice(DWORD(0), 64048);
    setup.Style = PUSHBUTTON_TYPE_HTSETUP;
    setup.pData = &htData;
    items.push_back(MakeItem(1, DMPUB_NONE, kHalftone, CpsuiTextId(64817), 0, Type(OPTTYPE_PUSHBUTTON, {setup}), 1022));
    items.push_back(MakeItem(1, DMPUB_USER, kHidden, CpsuiText(u"Hidden Setting"), 0,
                             Type(OPTTYPE_2STATES, {Choice(64731, 64008), Choice(64730, 64007)}), 0));
    items.back().Flags |= OPTIF_HIDE;
    // An item that carries a feature of the description (an address as its user data).
    items.push_back(MakeItem(1, DMPUB_USER, reinterpret_cast<ULONG_PTR>(&feature), CpsuiText(u"Media Type"), 1,
                             Type(OPTTYPE_LISTBOX, {Choice(u"Printer Default", 12), Choice(u"Plain Paper", 12),
                                                    Choice(u"Thick Paper", 13), Choice(u"Transparency", 15)}),
                             2002));
    items.back().pKeyword = "MediaType";
    // User data runs from 1000 and the selections alternate: extraItems = 3 gives 1000, 1001 and
    // 1002 with selections 0, 1 and 0.
    for (int k = 0; k < extraItems; ++k)
        items.push_back(MakeItem(1, DMPUB_USER, ULONG_PTR(1000 + k), CpsuiText(u"Extra"), k % 2,
                                 Type(OPTTYPE_2STATES, {Choice(64731, 64008), Choice(64730, 64007)}), 0));

    // The sheet needs its items in one contiguous block, which a deque is not. Copy after the last
    // item is added and before data() is taken; from then on, changes to `items` do not reach the
    // sheet, and the array must not be resized.
    array.assign(items.begin(), items.end());
    sheet.cbSize = sizeof sheet;
    sheet.Flags = CPSUIF_ABOUT_CALLBACK | (permission ? CPSUIF_UPDATE_PERMISSION : 0);
    sheet.CallerName = CpsuiTextId(64717);
    sheet.CallerVersion = 0x40A;
    sheet.OptItemName = CpsuiText(u"Demo Printer");
    sheet.IconID = 64062;
    sheet.pOptItem = array.data();
    sheet.cOptItem = WORD(array.size());
    sheet.pfnCallBack = &DemoSet::Callback;
    // Callback is static and finds its DemoSet again through this value.
    sheet.UserData = reinterpret_cast<ULONG_PTR>(this);
    sheet.pHelpFile = u"c:\\quorvel\\demo.hlp";
    sheet.DlgPages = CPSUI_PDLGPAGE_DOCPROP;
}

int DemoSet::Index(ULONG_PTR userData) const
{
    for (std::size_t i = 0; i < array.size(); ++i)
        if (array[i].UserData == userData) return int(i);
    // Item() uses the answer unchecked, so call it only with user data that is in the set.
    return -1;
}

LONG DemoSet::Callback(CPSUICBPARAM* p)
{
    auto* self = reinterpret_cast<DemoSet*>(p->UserData);
    // The item's index is its distance from the first one: a pCurItem two places past pOptItem
    // gives 2. The values are copied before the handlers below run, so their changes do not show
    // in this record.
    CallbackSeen seen{p->Reason, int(p->pCurItem - p->pOptItem), p->OldSel, p->pCurItem->Sel, p->pCurItem->Flags, {}};
    for (int i = 0; i < p->cOptItem; ++i) seen.sels.push_back(p->pOptItem[i].Sel);
    self->seen.push_back(seen);
    // The push handler runs before the answer is worked out, so `answer` sees whatever the handler
    // did.
    if (p->Reason == CPSUICB_REASON_EXTPUSH && self->onExtPush) self->onExtPush(p->hDlg);
    return self->answer ? self->answer(p) : CPSUICB_ACTION_NONE;
}

LONG Driver::SheetFunction(PROPSHEETUI_INFO* info, LPARAM lParam)
{
    // The driver's address comes back here as Show passed it in. The handle and function are
    // stored again at each call, since the pages use them outside this function.
    auto* d = reinterpret_cast<Driver*>(info->lParamInit);
    d->reasons.push_back(info->Reason);
    d->sheetHandle = info->hComPropSheet;
    d->function = info->pfnComPropSheet;
    switch (info->Reason) {
        case PROPSHEETUI_REASON_INIT: {
            if (d->failInitAfterAdd) {
                // A set of its own on the heap, added, then freed before failing.
                auto* own = new DemoSet(true);
                const LONG_PTR h =
                    d->function(d->sheetHandle, CPSFUNC_ADD_PCOMPROPSHEETUIW, reinterpret_cast<LPARAM>(&own->sheet), 0);
                delete own;
                d->insertAnswers.push_back(h);  // the set was taken
                return -1;
            }
            if (d->set) {
                d->setHandle = reinterpret_cast<HANDLE>(d->function(d->sheetHandle, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                                                    reinterpret_cast<LPARAM>(&d->set->sheet), 0));
                // A zero handle means the set was not taken, and the start is given up before any
                // page is inserted.
                if (!d->setHandle) return -1;
            }
            static std::deque<Made> made;  // the factory's parameters outlive the call
            // Taken by reference because the address of the spec is stored for the page; d->pages
            // must not grow or shrink while the sheet is up.
            for (PageSpec& spec : d->pages) {
                made.push_back({&spec, d});
                PROPSHEETPAGE_INFO page{sizeof(PROPSHEETPAGE_INFO),
                                        PSP_USETITLE | PSP_HASHELP,
                                        CpsuiText(spec.title.c_str()),
                                        0,
                                        &MakePage,
                                        reinterpret_cast<LPARAM>(&made.back())};
                INSERTPSUIPAGE_INFO ins{sizeof(INSERTPSUIPAGE_INFO), PSUIPAGEINSERT_PROPSHEETPAGE,
                                        INSPSUIPAGE_MODE_INDEX, BYTE(spec.index), &page};
                // One answer per page in the order of d->pages, failures included, so a test can
                // match them up.
                d->insertAnswers.push_back(
                    d->function(d->sheetHandle, CPSFUNC_INSERT_PSUIPAGEW, 0, reinterpret_cast<LPARAM>(&ins)));
            }
            if (d->startPage >= 0)
                d->function(d->sheetHandle, CPSFUNC_SET_HSTARTPAGE, reinterpret_cast<LPARAM>(d->setHandle),
                            d->startPage);
            info->Result = 0;
            return 1;
        }
        case PROPSHEETUI_REASON_GET_INFO_HEADER: {
            auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
            header->Flags = d->headerFlags;
            // Lends the driver's own string, so the title must not change while the sheet may
            // still read it.
            header->pTitle = d->title.c_str();
            header->IconID = 64062;
            return 1;
        }
        case PROPSHEETUI_REASON_SET_RESULT:
            d->reportedResult = reinterpret_cast<SETRESULT_INFO*>(lParam)->Result;
            // Passes the result on as well as recording it; without this line the caller of the
            // sheet would not get it from here.
            info->Result = d->reportedResult;
            return 1;
        case PROPSHEETUI_REASON_DESTROY: return 1;
        // An unknown reason is refused, though it has already been noted in `reasons`.
        default: return -1;
    }
}

// Answers -100 when the library cannot be loaded and -101 when it lacks the function; otherwise
// the answer is that of the sheet call.
LONG Show(Driver& driver, DWORD* result, HWND owner)
{
    HMODULE lib = LoadLibrary("compstui.dll");
    if (!lib) return -100;
    auto fn = reinterpret_cast<decltype(&CommonPropertySheetUIW)>(GetProcAddress(lib, "CommonPropertySheetUIW"));
    const LONG r = fn ? fn(owner, &Driver::SheetFunction, reinterpret_cast<LPARAM>(&driver), result) : -101;
    // Released on both paths, and not before fn has returned, as its code lives in the library.
    FreeLibrary(lib);
    return r;
}

}  // namespace cpsuidemo
