// The text dump of a sheet and its option sets: one line for the sheet and
// each page, then per set its record, one line per item (indented by level)
// and one per choice. No addresses, so it is stable for golden files.
#include "optionset.h"
#include "pages.h"
#include "run.h"
#include "texts.h"

#include "quorvel/core/hex.h"
#include "quorvel/cpsui/sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace quorvel::cpsui {

namespace {

// Works on the UTF-8 bytes of the text. The loop variable is unsigned so that bytes of 0x80 and
// above fail the test against 0x20 and pass through unchanged; as signed chars they would be
// escaped as control characters. Quotes and backslashes get a backslash, so the closing quote
// stays unambiguous and a text can't break the one-line-per-item layout.
std::string Quote(const QString& text)
{
    std::string out = "\"";
    for (unsigned char ch : text.toStdString()) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch < 0x20) {
            out += "\\x";
            AppendHex(out, static_cast<std::uint8_t>(ch), HexCase::Lower);
        } else {
            out += char(ch);
        }
    }
    return out + '"';
}

// Names the known bits in table order and clears each one as it goes, so what is left at the end
// is exactly the bits the table lacks. Those are added as one hex number: update-permission plus
// an unlisted 0x100 gives "update-permission,0x100". No flags at all gives "-", which keeps the
// field from being blank.
template <std::size_t N>
std::string FlagNames(DWORD flags, const std::pair<DWORD, const char*> (&names)[N])
{
    std::string out;
    for (const auto& [bit, name] : names) {
        if (!(flags & bit)) continue;
        if (!out.empty()) out += ',';
        out += name;
        flags &= ~bit;
    }
    if (flags) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", flags);
        if (!out.empty()) out += ',';
        out += hex;
    }
    return out.empty() ? "-" : out;
}

// The order here is the order of names in the dump, whatever the bit values are. Moving or
// renaming an entry changes the golden files.
constexpr std::pair<DWORD, const char*> kItemFlags[] = {
    {OPTIF_COLLAPSE, "collapse"},
    {OPTIF_HIDE, "hide"},
    {OPTIF_CALLBACK, "callback"},
    {OPTIF_CHANGED, "changed"},
    {OPTIF_CHANGEONCE, "changeonce"},
    {OPTIF_DISABLED, "disabled"},
    {OPTIF_ECB_CHECKED, "ecb-checked"},
    {OPTIF_EXT_HIDE, "ext-hide"},
    {OPTIF_EXT_DISABLED, "ext-disabled"},
    {OPTIF_EXT_IS_EXTPUSH, "ext-is-extpush"},
    {OPTIF_NO_GROUPBOX_NAME, "no-groupbox-name"},
};
constexpr std::pair<DWORD, const char*> kSetFlags[] = {
    {CPSUIF_UPDATE_PERMISSION, "update-permission"},
    {CPSUIF_ICONID_AS_HICON, "iconid-as-hicon"},
    {CPSUIF_ABOUT_CALLBACK, "about-callback"},
};

const char* TypeName(BYTE type)
{
    switch (type) {
        case OPTTYPE_2STATES: return "two-states";
        case OPTTYPE_3STATES: return "three-states";
        case OPTTYPE_UPDOWN: return "up-down";
        case OPTTYPE_LISTBOX: return "list";
        case OPTTYPE_PUSHBUTTON: return "push";
        default: return "unknown";
    }
}

const char* PagesName(DWORD pages)
{
    switch (pages) {
        case CPSUI_PDLGPAGE_DOCPROP: return "document";
        case CPSUI_PDLGPAGE_ADVDOCPROP: return "advanced-document";
        case CPSUI_PDLGPAGE_PRINTERPROP: return "printer";
        default: return "unknown";
    }
}

// Takes the array by reference so that N comes from its type and can't disagree with the data; {1,
// 2, 3} gives "1,2,3".
template <class T, std::size_t N>
std::string Numbers(const T (&values)[N])
{
    std::string out;
    for (std::size_t k = 0; k < N; ++k) out += (k ? "," : "") + std::to_string(values[k]);
    return out;
}

// Describes the data block behind a push button. Each style other than PUSHBUTTON_TYPE_HTCLRADJ is
// read as a DEVHTADJDATA, so a style with another kind of block needs its own branch ahead of
// that. pData must not be null.
std::string Block(const OPTPARAM& p)
{
    if (p.Style == PUSHBUTTON_TYPE_HTCLRADJ) {
        const auto& ca = *static_cast<const COLORADJUSTMENT*>(p.pData);
        const int v[] = {ca.caSize,       ca.caFlags,      ca.caIlluminantIndex, ca.caRedGamma,
                         ca.caGreenGamma, ca.caBlueGamma,  ca.caReferenceBlack,  ca.caReferenceWhite,
                         ca.caContrast,   ca.caBrightness, ca.caColorfulness,    ca.caRedGreenTint};
        return "block color-adjustment " + Numbers(v);
    }
    const auto& ht = *static_cast<const DEVHTADJDATA*>(p.pData);
    // A DEVHTINFO is 33 four-byte fields, the same count editors.cpp asserts as kHtFields. Copying
    // them into integers prints them in structure order without naming each one. Only the adjusted
    // values are dumped, not pDefHTInfo.
    std::int32_t v[33];
    std::memcpy(v, ht.pAdjHTInfo, sizeof v);
    return "block halftone device " + std::to_string(ht.DeviceFlags) + " " + std::to_string(ht.DeviceXDPI) + "x" +
           std::to_string(ht.DeviceYDPI) + " adjusted " + Numbers(v);
}

// Appends one set to out. The index is only printed; it selects nothing.
void DumpSet(const OptionSet& set, int index, std::string& out)
{
    const COMPROPSHEETUI& r = set.Record();
    char version[16];
    std::snprintf(version, sizeof version, "0x%04x", r.CallerVersion);
    out += "set " + std::to_string(index) + " caller " + Quote(set.Text(r.CallerName)) + " version " + version;
    // The buffer can be reused because the first version was already copied into out. The padding
    // turns 0x100 into "0x0100".
    std::snprintf(version, sizeof version, "0x%04x", r.OptItemVersion);
    out += " name " + Quote(set.Text(r.OptItemName)) + " version " + version;
    out += " icon " + std::to_string(r.IconID) + " pages " + PagesName(r.DlgPages) + " flags " +
           FlagNames(r.Flags, kSetFlags) + " help " + Quote(Wide(r.pHelpFile, MAX_PATH)) + " items " +
           std::to_string(set.Count()) + "\n";
    for (int i = 0; i < set.Count(); ++i) {
        const OPTITEM& item = set.Item(i);
        // Levels 0 and 1 both start at the margin and level 3 gets four spaces. Without the max,
        // level 0 would give -2, which becomes a huge size_t.
        const std::string indent(std::size_t(2 * std::max(0, item.Level - 1)), ' ');
        const std::string flags = " flags " + FlagNames(item.Flags, kItemFlags);
        std::string line = indent + (set.IsHeader(i) ? "header " : "item ") + std::to_string(i) + " " +
                           Quote(set.Text(item.Name)) + " key " + set.Key(i).toStdString() + " pub " +
                           std::to_string(item.DMPubID);
        // A header's Sel is printed as its icon. The loop must move on here, before pOptType is
        // dereferenced, since the type, extension and choice output below applies to items only.
        if (set.IsHeader(i)) {
            out +=
                line + " icon " + std::to_string(item.Sel) + flags + " help " + std::to_string(item.HelpIndex) + "\n";
            continue;
        }
        const OPTTYPE& t = *item.pOptType;
        line += std::string(" type ") + TypeName(t.Type);
        // An up-down control keeps its suffix in the text of its first parameter; its limits come
        // from the set's Low and High.
        if (t.Type == OPTTYPE_UPDOWN)
            line += " range " + std::to_string(set.Low(i)) + ".." + std::to_string(set.High(i)) + " suffix " +
                    Quote(set.Text(t.pOptParam[0].Text));
        if (t.Type == OPTTYPE_LISTBOX && (t.Style & OTS_LBCB_SORT)) line += " sorted";
        if (t.Flags & OPTTF_TYPE_DISABLED) line += " type-disabled";
        line += " sel " + std::to_string(item.Sel) + flags;
        // Ask HasExtBox or HasExtPush before touching either extension pointer. The else means
        // that an item shows at most one of the two.
        if (set.HasExtBox(i)) {
            const EXTCHKBOX& b = *item.pExtChkBox;
            line += " box " + Quote(set.Text(b.Title)) + " " + Quote(set.Text(b.CheckedName)) + " sep " +
                    Quote(set.Text(b.Separator)) + " icon " + std::to_string(b.IconID) +
                    (set.ExtChecked(i) ? " checked" : " unchecked");
        } else if (set.HasExtPush(i)) {
            const EXTPUSH& p = *item.pExtPush;
            line += " push " + Quote(set.Text(p.Title)) + " template " + std::to_string(p.DlgTemplateID) + " icon " +
                    std::to_string(p.IconID);
        }
        out += line + " help " + std::to_string(item.HelpIndex) + "\n";
        // For a push button the first parameter carries the data block, so it gets one block line
        // in place of the choice lines.
        if (t.Type == OPTTYPE_PUSHBUTTON) {
            out += indent + "    " + Block(t.pOptParam[0]) + "\n";
            continue;
        }
        // The parameters of an up-down control hold its suffix and limits, not choices, so they
        // must not reach the loop below.
        if (t.Type == OPTTYPE_UPDOWN) continue;
        for (int c = 0; c < t.Count; ++c) {
            const OPTPARAM& p = t.pOptParam[c];
            out += indent + "    choice " + std::to_string(c) + " " + Quote(set.Text(p.Text)) + " icon " +
                   std::to_string(p.IconID) + " value " + std::to_string(p.Value);
            // The three marks are independent, so one choice can end in "hide warn disabled".
            if (p.Flags & OPTPF_HIDE) out += " hide";
            if (p.Flags & OPTPF_OVERLAY_WARNING_ICON) out += " warn";
            if (p.Flags & OPTPF_DISABLED) out += " disabled";
            out += "\n";
        }
    }
}

}  // namespace

// Check runs before a view is built, so a record it rejects gives a fixed line and is never
// walked. The const_cast is there because OptionSet takes a non-const pointer; DumpSet sees the
// view only as const. The set number is 0 because there is just one.
std::string DumpOptionSet(const COMPROPSHEETUI& set)
{
    std::string out;
    if (!OptionSet::Check(&set, nullptr)) return "set unreadable\n";
    OptionSet view(const_cast<COMPROPSHEETUI*>(&set), nullptr);
    DumpSet(view, 0, out);
    return out;
}

// Finds the run behind the widget and prints the sheet line, the pages in index order, then the
// option sets. A widget without a run, or a run without a sheet, gives "no sheet".
std::string DumpSheet(const QWidget* widget)
{
    SheetRun* run = SheetRun::OfSheet(widget);
    if (!run || !run->Sheet()) return "no sheet\n";
    CommonSheet& sheet = *run->Sheet();
    std::string out = "sheet " + Quote(sheet.windowTitle()) + " active " + std::to_string(sheet.GetActiveIndex()) +
                      " pages " + std::to_string(sheet.GetPageCount()) + "\n";
    const auto& changed = sheet.ChangedPages();
    for (int p = 0; p < sheet.GetPageCount(); ++p) {
        out += "page " + std::to_string(p) + " " + Quote(sheet.TabText(p)) + " " +
               sheet.GetPage(p)->objectName().toStdString();
        if (std::find(changed.begin(), changed.end(), p) != changed.end()) out += " changed";
        out += "\n";
    }
    // Counts only children that have a set, so the number is not a child position: with sets on
    // the first and third of three children, the third is printed as set 1.
    int index = 0;
    for (const Child& c : run->Children())
        if (c.set) DumpSet(*c.set, index++, out);
    return out;
}

}  // namespace quorvel::cpsui
