/*
 * Builds the dialog templates for the four Preferences pages and the three network dialogs as
 * lists of controls with positions in dialog units. Small helpers make the repeated parts: an
 * empty page, a number row, the common half of the two list pages and a one-edit dialog. Each
 * public function starts from one of these or from a plain dialog, adds its own controls and
 * returns the result by value. The control ids come from the dialog classes, whose BuildControls
 * and data exchange rely on finding the same ids.
 */
#include "options_templates.h"

#include "quorvel/admin/app/options/options_sheet.h"
#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/controls.h"
#include "quorvel/ui/wndclass.h"

namespace quorvel::admin::app {

using namespace quorvel::ui;

namespace {

constexpr int kPageCx = 240;
constexpr int kPageCy = 148;
// The id shared by labels and group boxes, so no single one of them can be looked up by it.
constexpr int kNone = -1;

// The network lists are list boxes whose rows carry check marks.
constexpr const char* kCheckListClass = "OptionsCheckListBox";

DlgItem CheckList(int id, DlgRect r)
{
    // The static makes the registration run once, when the first check list is described, and so
    // before a template holding one can be built. The comma expression drops the call's result and
    // yields true just to initialise the flag.
    static const bool registered =
        (RegisterWindowClass(kCheckListClass,
                             [](const CreateStruct& cs) -> QWidget* { return new CCheckListBox(cs.parent); }),
         true);
    (void)registered;
    return Control(id, "", kCheckListClass, WS_TABSTOP | WS_BORDER | WS_VSCROLL, r);
}

// Takes the item by value, so the style bit is cleared on a copy and the item keeps its id and
// place in the template.
DlgItem Hidden(DlgItem it)
{
    it.style &= ~WS_VISIBLE;
    return it;
}

// Replaces the dialog's default style, because a page lives as a child inside the sheet and not as
// a window of its own. It comes back without controls, so callers assign items first and append
// afterwards.
DlgTemplate Page(const char* name)
{
    DlgTemplate t = ui::Dialog(name, "", kPageCx, kPageCy, {});
    t.style = WS_CHILD | DS_SETFONT;
    return t;
}

// A number edit with its up-down arrows, its caption before it and the unit after it.
std::vector<DlgItem> NumberRow(const char* caption, int editId, int spinId, int y)
{
    // The arrows start where the edit ends, at 143 + 40 = 183. The labels sit two units lower so
    // that their text lines up with the text in the taller edit.
    return {
        LText(kNone, caption, {73, y + 2, 67, 11}),
        EditText(editId, {143, y, 40, 14}),
        UpDownControl(spinId, {183, y, 12, 14}),
        LText(kNone, "seconds", {199, y + 2, 33, 11}),
    };
}

// The list pages' text, list and first two buttons.
DlgTemplate ListPage(const char* name, const char* newText, int listHeight)
{
    // The list starts at 37, so listHeight decides what fits beneath it: 106 ends at 143 on a page
    // 148 high, while 60 ends at 97 and leaves room for check boxes.
    DlgTemplate t = Page(name);
    t.items = {
        LText(kNone,
              "This is a list of available networks.  The selected networks will receive broadcasts during the "
              "search for Print Servers.",
              {7, 5, 227, 30}),
        CheckList(OptionsListPage::kList, {7, 37, 153, listHeight}),
        PushButton(OptionsListPage::kNewNetwork, newText, {167, 37, 67, 16}),
        PushButton(OptionsListPage::kDeleteNetwork, "&Delete Network", {167, 57, 67, 16}),
    };
    return t;
}

// One labelled edit with OK and Cancel beside it.
DlgTemplate OneEdit(const char* name, const char* caption, const char* label, int editId)
{
    DlgTemplate t = ui::Dialog(name, caption, 207, 47,
                               {
                                   LText(kNone, label, {7, 7, 133, 11}),
                                   EditText(editId, {7, 21, 133, 14}),
                               });
    Append(t.items, OkCancelButtons({147, 6, 53, 15}, 0, 19));
    return t;
}

}  // namespace

// Converts the empty page's units with that template's own face and point size, so the pixel size
// follows the font that the pages are laid out in.
QSize OptionsPageSize()
{
    const DlgTemplate t = Page("");
    return UnitsToPixels({0, 0, t.cx, t.cy}, DialogBaseUnits(t.face, t.points)).size();
}

DlgTemplate GeneralTemplate()
{
    using G = OptionsGeneral;
    DlgTemplate t = Page("167");
    t.items = {
        GroupBox(kNone, "Search", {7, 5, 227, 39}),
        AutoCheckBox(G::kRepeatBroadcast, "&Retry", {13, 21, 56, 12}),
    };
    // The edit spans 20 to 34, inside the Search group, which runs from 5 to 44. The second row,
    // at 64, sits the same way in the group from 49 to 88.
    Append(t.items, NumberRow("&Time", G::kTimeout, G::kTimeoutSpin, 20));
    Append(t.items, {
                        GroupBox(kNone, "Automatic Refresh", {7, 49, 227, 39}),
                        AutoCheckBox(G::kUseAutoRefresh, "&On", {13, 65, 56, 12}),
                    });
    Append(t.items, NumberRow("Update &Interval", G::kInterval, G::kIntervalSpin, 64));
    Append(t.items, {
                        AutoCheckBox(G::kShowAdvanced, "&Show Advanced Options", {13, 96, 213, 12}),
                        AutoCheckBox(G::kTryDefaultPassword, "&Try Default Password", {13, 111, 213, 12}),
                        AutoCheckBox(G::kUseSnmp, "&Use SNMP If Possible", {13, 126, 213, 12}),
                    });
    return t;
}

DlgTemplate IpOptionsTemplate() { return ListPage("169", "&New Network", 106); }

DlgTemplate IpxOptionsTemplate()
{
    using N = OptionsNetware;
    // The mnemonic is E here because N belongs to the kUseNovell box on this page. The boxes start
    // at 102, below the list's end at 97, and the last ends at 144, just inside the page.
    DlgTemplate t = ListPage("168", "N&ew Network", 60);
    Append(t.items, {
                        PushButton(N::kSearch, "&Search", {167, 76, 67, 16}),
                        AutoCheckBox(N::kSetSpxHeader, "Set &Spx Header", {7, 102, 153, 12}),
                        AutoCheckBox(N::kSetIpxHeader, "Set &Ipx Header", {7, 117, 153, 12}),
                        AutoCheckBox(N::kUseNovell, "Have &Novell Client", {7, 132, 153, 12}),
                    });
    return t;
}

DlgTemplate BrowserTemplate()
{
    using B = OptionsBrowser;
    DlgTemplate t = Page("197");
    t.items = {
        LText(kNone, "Browser Command", {7, 6, 133, 11}),
        EditText(B::kCommand, {7, 20, 227, 14}),
        PushButton(B::kFindCommand, "Find Command", {160, 38, 73, 16}),
        LText(kNone,
              "The Browser Command is used to configure the printer. Find Command will find the computer's default "
              "setting for this command. The printer's IP address will be appended as an argument to this command.",
              {7, 62, 227, 55}),
    };
    return t;
}

DlgTemplate NewIpNetworkTemplate()
{
    // The edit must carry kAddress, the id that NewIpNetwork exchanges its address with.
    return OneEdit("173", "New IP Network", "Network Address", NewIpNetwork::kAddress);
}

DlgTemplate NewNwNetworkTemplate()
{
    return OneEdit("172", "New Netware Network", "Network Number", NewNwNetwork::kNumber);
}

DlgTemplate SearchNetworksTemplate()
{
    using S = SearchNwNetworks;
    // OnInitDialog finds the check list by kList and cancels the dialog without it. The list ends
    // at 49 + 84 = 133, within the height of 139.
    DlgTemplate t = ui::Dialog(
        "174", "Search for Networks", 233, 139,
        {
            LText(
                kNone,
                "The following new networks have been discovered. Check the networks that you wish to add to the list "
                "of available networks.",
                {7, 6, 160, 39}),
            CheckList(S::kList, {7, 49, 160, 84}),
        });
    Append(t.items, OkCancelButtons({173, 6, 53, 15}, 0, 19));
    // Left over in the template: never shown, never acting.
    Append(t.items, {
                        Hidden(PushButton(S::kStartSearch, "&Start Search", {173, 49, 53, 15})),
                        Hidden(PushButton(S::kStopSearch, "Sto&p Search", {173, 68, 53, 15})),
                    });
    return t;
}

}  // namespace quorvel::admin::app
