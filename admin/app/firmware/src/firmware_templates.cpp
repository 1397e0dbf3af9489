// The firmware dialogs' templates. Their geometry is what the dialogs had when
// they were laid out by size, in the template font's units; Results has room
// for the longest summary a run sets.

#include "firmware_templates.h"

#include "quorvel/admin/app/firmware/firmware.h"
#include "quorvel/admin/app/firmware/firmware_pull.h"
#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/wndclass.h"

#include <QTextEdit>
#include <QTreeWidget>

#include <mutex>

namespace quorvel::admin::app {
namespace {

using ui::DlgItem;
using ui::DlgRect;

// The log's lines: a read-only rich edit, as the platform's results windows have.
constexpr const char* kRichEditClass = "RICHEDIT";

void RegisterRichEdit()
{
    // LogDisplay asks for its template both in its constructor and in BuildControls, so this runs
    // repeatedly; the flag keeps the registration to one.
    static std::once_flag once;
    std::call_once(once, [] {
        ui::RegisterWindowClass(kRichEditClass, [](const ui::CreateStruct& cs) -> QWidget* {
            auto* edit = new QTextEdit(cs.parent);
            // The control's style decides whether it can be edited; LogDisplayTemplate passes
            // ES_READONLY for this.
            edit->setReadOnly(cs.style & ui::ES_READONLY);
            return edit;
        });
    });
}

// A control that the dialog shows only when it needs it.
DlgItem Hidden(DlgItem it)
{
    // Only the visible bit is cleared; the other style bits stay as the item had them.
    it.style &= ~DWORD(ui::WS_VISIBLE);
    return it;
}

// The load dialogs' list of the chosen records under its label, 240 units wide at y.
void AddServerList(std::vector<DlgItem>& items, int listId, int y)
{
    // The label is 9 units high and the list starts 13 below y, which leaves a gap of 4. The list
    // ends at y + 131, and callers place their buttons below that: with y = 79 it ends at 210.
    ui::Append(items, {ui::LText(-1, "Print &Servers", {7, y, 240, 9}), ui::ListView(listId, {7, y + 13, 240, 118})});
}

// OK (or Load), Cancel and Help along the foot of a 255-unit wide load dialog.
void AddLoadButtons(std::vector<DlgItem>& items, const char* ok, int y)
{
    // The last button ends at 194 + 53 = 247, level with the right edge of the list above. The
    // first is the default button, which Enter presses.
    ui::Append(items, {ui::DefPushButton(ui::IDOK, ok, {79, y, 53, 14}),
                       ui::PushButton(ui::IDCANCEL, "Cancel", {137, y, 53, 14}),
                       ui::PushButton(ui::IDHELP, "&Help", {194, y, 53, 14})});
}

// 182 and 183: the text, three fields whose labels are `labelWidth` wide, the list.
ui::DlgTemplate PullTemplate(const char* name, const char* text, int labelWidth, int middleId, const char* middle)
{
    using D = LoadPullDialog;
    // The fields start 4 units after the labels and end at 247. A label width of 71 gives x = 82
    // and cx = 165; a width of 45 gives x = 56 and cx = 191.
    const int x = 7 + labelWidth + 4;
    const int cx = 247 - x;
    std::vector<DlgItem> items = {
        ui::LText(-1, text, {7, 7, 240, 17}),
        ui::LText(-1, "&Password", {7, 30, labelWidth, 9}),
        ui::EditText(D::kPassword, {x, 28, cx, 14}, 0, ui::ES_PASSWORD),
        ui::LText(-1, middle, {7, 47, labelWidth, 9}),
        ui::EditText(middleId, {x, 45, cx, 14}),
        ui::LText(-1, "&File", {7, 64, labelWidth, 9}),
        ui::EditText(D::kFile, {x, 62, cx, 14}),
    };
    // From 79 the list reaches down to 210, so the buttons at 214 clear it and end at 228, within
    // the height of 234. Moving one of these numbers means checking the others.
    AddServerList(items, D::kList, 79);
    AddLoadButtons(items, "OK", 214);
    return ui::Dialog(name, "Load Firmware", 255, 234, std::move(items));
}

}  // namespace

ui::DlgTemplate DownloadMethodTemplate()
{
    using D = DownloadMethod;
    // The first radio button opens the group with WS_GROUP and the other two follow it directly,
    // so checking one clears the others. A control with WS_GROUP placed between them would split
    // the choice.
    return ui::Dialog(
        "181", "Firmware Download", 220, 75,
        {
            ui::AutoRadioButton(D::kPut, "TFTP PUT (upgrade from this PC)", {7, 7, 205, 12},
                                ui::WS_GROUP | ui::WS_TABSTOP),
            ui::AutoRadioButton(D::kTftpGet, "TFTP GET (retrieve from a TFTP server)", {7, 23, 205, 12}),
            ui::AutoRadioButton(D::kNetwareGet, "Netware GET (retrieve from a Netware Server) ", {7, 39, 205, 12}),
            ui::PushButton(ui::IDOK, "OK", {45, 55, 53, 14}),
            ui::PushButton(ui::IDCANCEL, "Cancel", {102, 55, 53, 14}),
            ui::PushButton(ui::IDHELP, "&Help", {159, 55, 53, 14}),
        });
}

ui::DlgTemplate LoadFirmwareTemplate()
{
    using D = LoadFirmware;
    // The path field ends at 190 and Browse starts at 194. Browse has an id of its own, which
    // LoadFirmware handles in the callback it passes to BuildTemplate.
    std::vector<DlgItem> items = {
        ui::LText(-1, "&Firmware File", {7, 9, 53, 9}),
        ui::EditText(D::kPath, {64, 7, 126, 14}),
        ui::PushButton(D::kBrowse, "&Browse...", {194, 7, 53, 14}),
        ui::LText(-1, "&Password:", {7, 26, 53, 9}),
        ui::EditText(D::kPassword, {64, 24, 126, 14}, 0, ui::ES_PASSWORD),
    };
    // The list runs from 54 to 172, just above the buttons at 175.
    AddServerList(items, D::kList, 41);
    AddLoadButtons(items, "&Load ", 175);
    return ui::Dialog("131", "Load Firmware", 255, 196, std::move(items));
}

ui::DlgTemplate LoadProgressTemplate()
{
    using D = LoadProgress;
    // The file name and block count start empty and are filled in by LoadProgress::BuildControls.
    // SS_NOPREFIX shows an ampersand in a file name as it is, instead of turning it into a
    // shortcut underline. The list gets its columns there too, since the template holds none.
    return ui::Dialog("132", "Load Progress", 348, 191,
                      {
                          ui::LText(-1, "Download File:", {7, 7, 59, 9}),
                          ui::LText(D::kFile, "", {70, 7, 271, 9}, ui::SS_NOPREFIX),
                          ui::LText(-1, "Blocks:", {7, 19, 59, 9}),
                          ui::LText(D::kBlocks, "", {70, 19, 271, 9}),
                          ui::LText(-1, "Progress", {7, 33, 59, 9}),
                          ui::ProgressBar(D::kProgress, {70, 31, 271, 14}),
                          // Never shown: the slowest device's bar in the progress row's place.
                          Hidden(ui::LText(D::kSlowestLabel, "Slowest Download:", {7, 33, 59, 9})),
                          Hidden(ui::ProgressBar(D::kSlowest, {70, 31, 271, 14})),
                          ui::ListView(D::kList, {7, 49, 333, 118}),
                          ui::PushButton(ui::IDCANCEL, "Cancel", {287, 170, 53, 14}),
                      });
}

ui::DlgTemplate LoadCancelConfirmTemplate()
{
    // Continue is the default button, so pressing Enter keeps the download running. Stop needs a
    // deliberate choice and carries the id that LoadProgress::OnCancel looks for.
    return ui::Dialog(
        "204", "Really Cancel?", 193, 78,
        {
            ui::LText(-1, "WARNING", {7, 7, 179, 9}),
            ui::LText(-1,
                      "If you cancel this operation, some or all of the devices may become inoperable. If "
                      "this happens you will need to manually reload the firmware into the devices.",
                      {7, 19, 179, 34}),
            ui::DefPushButton(ui::IDOK, "Continue Downloading", {7, 57, 96, 14}),
            ui::PushButton(LoadProgress::kStopDownloading, "Stop Downloading", {107, 57, 79, 14}),
        });
}

ui::DlgTemplate LogDisplayTemplate()
{
    // The window class must be known before a dialog is built from this template, because the
    // lines control is created by that class name.
    RegisterRichEdit();
    // ES_READONLY is the bit that the registered creator reads to lock the text against editing.
    constexpr DWORD kLinesStyle = ui::WS_BORDER | ui::WS_VSCROLL | ui::WS_TABSTOP | ui::ES_MULTILINE | ui::ES_READONLY;
    // The summary's default text stands unless the log has a summary of its own to replace it.
    return ui::Dialog("189", "Results", 333, 217,
                      {
                          ui::LText(LogDisplay::kSummary, "Here are the results of the last operation.",
                                    {7, 7, 318, 52}, ui::SS_NOPREFIX),
                          ui::LText(-1, "Details", {7, 62, 318, 9}),
                          ui::Control(LogDisplay::kLines, "", kRichEditClass, kLinesStyle, {7, 74, 318, 118}),
                          ui::DefPushButton(ui::IDOK, "OK", {272, 196, 53, 14}),
                      });
}

ui::DlgTemplate LoadTftpGetTemplate()
{
    // This template passes the server address id as its middle field, the one that DoDataExchange
    // reads when ByHost() is false. Its longer label needs the width of 71.
    return PullTemplate("182", "The following Print Servers will receive new firmware from the TFTP server. ", 71,
                        LoadPullDialog::kServer, "Server IP &Address");
}

ui::DlgTemplate LoadNetwareGetTemplate()
{
    // The middle field is the host name here, matching ByHost() being true; the shorter label
    // leaves more room for the fields.
    return PullTemplate("183", "The following Print Servers will receive new firmware from the Netware host. ", 45,
                        LoadPullDialog::kHost, "Host &Name");
}

void AddServerColumns(ui::CDialog* dialog, int listId)
{
    // ShowServers fills its cells in this order, so a change to the columns has to be made in both
    // functions.
    dialog->AddColumn(listId, "Address", 200);
    dialog->AddColumn(listId, "Name", 150);
}

void ShowServers(ui::CDialog* dialog, int listId, const std::vector<TftpAddress>& records)
{
    auto* list = ui::FindControlAs<QTreeWidget>(dialog, listId);
    if (!list) return;
    // Rows are appended without clearing the list, so a second call for the same dialog would show
    // each record twice.
    for (const auto& r : records)
        list->addTopLevelItem(new QTreeWidgetItem({ui::ToControl(r.address), ui::ToControl(r.nodeName)}));
}

}  // namespace quorvel::admin::app
