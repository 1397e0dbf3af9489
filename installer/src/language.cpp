/*
 * Settles the setup language from the manufacturer's script lines, the language word in the CD
 * utility's INI, or a dialog. ChooseLanguage first has the lines turned into a LanguageTable, then
 * looks for the INI word, and shows the dialog if that gives no language and there are several
 * lines. Two numbers travel together: the language number, which selects a text set, and the slot,
 * which is a position among the language lines. The result is left in in.state as language and
 * languageSlot.
 */
#include "language.h"

#include "dialogs.h"

#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/services.h"

#include <QAbstractButton>
#include <QRadioButton>

#include <cstring>

namespace quorvel::installer {

namespace {

using namespace quorvel::ui;

constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD kLanguageStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT;
constexpr size_t kLabelCompare = 4;
// Buffer size with the closing zero, so up to 31 characters of the word are read.
constexpr DWORD kCdWordMax = 32;

struct Word {
    const char* word;
    int language;
};
// A word with -1 is recognised but settles nothing, so the user is asked. A word not listed at all
// counts as language 0.
constexpr Word kCdWords[] = {{"english", 0}, {"german", 2},    {"french", 1},  {"dutch", 3},  {"italian", 6},
                             {"spanish", 7}, {"norwegian", 4}, {"swedish", 5}, {"danish", -1}};

// The row order: English first when it is there and not first already.
std::vector<int> RowSlots(const LanguageTable& table)
{
    // Languages 2, 0, 1 in the table give the slots 1, 0, 2: the English entry moves up and the
    // others keep their order.
    std::vector<int> rows;
    int english = -1;
    if (!table.entries.empty() && table.entries[0].language != 0)
        for (size_t s = 0; s < table.entries.size(); ++s)
            if (table.entries[s].language == 0) {
                english = static_cast<int>(s);
                break;
            }
    if (english >= 0) rows.push_back(english);
    for (size_t s = 0; s < table.entries.size(); ++s)
        if (static_cast<int>(s) != english) rows.push_back(static_cast<int>(s));
    return rows;
}

// Row r on screen stands for slot rows_[r], and its controls have the first static's and first
// radio's id plus r. Code that goes from a control to a language must pass through rows_, since
// English may have been moved up. The choice reaches in.state on OK alone; Cancel leaves it as it
// was.
class SelLangProc : public InstallerDialog {
public:
    SelLangProc(DlgTemplate t, Installer& in, const LanguageTable& table)
        : InstallerDialog(std::move(t), in, false), table_(table), rows_(RowSlots(table))
    {}

protected:
    BOOL OnInitTemplate() override
    {
        InstallerDialog::OnInitTemplate();
        QFont f = DialogFont("MS Sans Serif", 8);
        for (QWidget* c : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) c->setFont(f);
        // Each row asks in its own language: set 0 asks for English's slot,
        // another language only when the table has its text. Without any, the
        // first row asks in set 0's words, so the question stands at least once.
        bool asked = false;
        for (size_t r = 0; r < rows_.size(); ++r) {
            const LanguageEntry& e = table_.entries[static_cast<size_t>(rows_[r])];
            std::string question = OwnText(in_, kTextLanguageQuestion, e.language);
            asked |= !question.empty();
            SetDlgText(this, kLanguageFirstStatic + static_cast<int>(r), FromCp936(question));
            SetDlgText(this, kLanguageFirstRadio + static_cast<int>(r), FromCp936(e.label));
        }
        if (!asked && !rows_.empty())
            SetDlgText(this, kLanguageFirstStatic, FromCp936(in_.texts.table().Get(kTextLanguageQuestion)));
        // The default is a slot, so the row showing it has to be searched for. Caption and buttons
        // start in that slot's language.
        int preselected = in_.state.defaultLanguageSlot;
        ShowTextsOf(preselected);
        for (size_t r = 0; r < rows_.size(); ++r)
            if (rows_[r] == preselected)
                if (auto* b = FindControlAs<QAbstractButton>(this, kLanguageFirstRadio + static_cast<int>(r)))
                    b->setChecked(true);
        SetTimer(kLanguageRaiseTimer, kLanguageRaiseMs);
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override
    {
        if (id != kLanguageRaiseTimer) return;
        // Stopped on the first tick, so the window is raised once and not again and again.
        KillTimer(kLanguageRaiseTimer);
        BringToFront(this);
    }
    bool OnCommand(int id) override
    {
        if (id >= kLanguageFirstRadio && id < kLanguageFirstRadio + static_cast<int>(rows_.size())) {
            // Caption and buttons follow the selected row at once, before OK is pressed.
            if (int slot = SelectedSlot(); slot >= 0) ShowTextsOf(slot);
            return true;
        }
        if (id == IDOK) {
            int slot = SelectedSlot();
            // Without a selected row OK does nothing and the dialog stays open.
            if (slot < 0) return true;
            in_.state.languageSlot = slot;
            in_.state.language = table_.entries[static_cast<size_t>(slot)].language;
            EndDialog(1);
            return true;
        }
        if (id == IDCANCEL) {
            EndDialog(0);
            return true;
        }
        return true;
    }

private:
    // The slot of the first selected row's radio button.
    int SelectedSlot() const
    {
        for (size_t r = 0; r < rows_.size(); ++r)
            if (auto* b = FindControlAs<QAbstractButton>(this, kLanguageFirstRadio + static_cast<int>(r));
                b && b->isChecked())
                return rows_[r];
        return -1;
    }
    void ShowTextsOf(int slot)
    {
        // A slot outside the table falls back to language 0.
        int lang = slot >= 0 && slot < static_cast<int>(table_.entries.size())
                       ? table_.entries[static_cast<size_t>(slot)].language
                       : 0;
        setWindowTitle(FromCp936(TextIn(in_, kTextLanguageCaption, lang)));
        SetDlgText(this, IDOK, FromCp936(TextIn(in_, kTextOk, lang)));
        SetDlgText(this, IDCANCEL, FromCp936(TextIn(in_, kTextCancel, lang)));
    }

    // Held by reference: the table must outlive the dialog. ChooseLanguage keeps it as a local
    // while the dialog runs.
    const LanguageTable& table_;
    std::vector<int> rows_;
};

}  // namespace

std::string StripAmpersand(std::string_view label)
{
    std::string out;
    for (char c : label)
        if (c != '&') out += c;
    return out;
}

// Empty when the language's set lacks the text. Unlike TextIn it does not fall back to set 0,
// which is how the dialog notices a missing question.
std::string OwnText(const Installer& in, UINT id, int language)
{
    return in.texts.table().Find(id + kTextSetStride * static_cast<UINT>(language)).value_or(std::string());
}

std::string TextIn(const Installer& in, UINT id, int language)
{
    if (language > 0)
        if (auto t = in.texts.table().Find(id + kTextSetStride * static_cast<UINT>(language))) return *t;
    return in.texts.table().Get(id);
}

// Returns the number of language lines, including those whose language is not recognised, so a
// caller can tell "nothing to choose" from "lines but no entries". With fewer than two lines there
// is no choice: the slot is 0 and the table stays empty.
int BuildLanguageTable(Installer& in, const char* manufacturer, LanguageTable& table)
{
    table = {};
    int n = manufacturer ? CountScriptLines(manufacturer) : 0;
    if (n < 2) {
        in.state.languageSlot = 0;
        return n;
    }
    const char* line = manufacturer;
    std::string key;
    ScriptField(line, 0, key);
    // A first line without a bracket in its key names no language. It is left out of the count,
    // and ChooseLanguage makes up for it in the slot.
    if (key.find_first_of("([") == std::string::npos) {
        table.notLanguageLine = true;
        --n;
        line = NextScriptLine(line);
    }
    // The labels carry "&" for the keyboard shortcut, which would spoil the comparison with the
    // script's text.
    std::array<std::string, kLanguages> keys;
    for (int k = 0; k < kLanguages; ++k)
        keys[static_cast<size_t>(k)] = StripAmpersand(in.Text(kTextFirstLanguageLabel + static_cast<UINT>(k)));
    for (int pos = 0; pos < n && line; ++pos, line = NextScriptLine(line)) {
        key.clear();
        ScriptField(line, 0, key);
        size_t open = key.find_first_of("([");
        // The language name follows the bracket: "Model (German)" gives "German)". The closing
        // bracket does no harm because the comparison is limited to kLabelCompare characters.
        std::string_view text =
            open == std::string::npos ? std::string_view(key) : std::string_view(key).substr(open + 1);
        for (int k = 0; k < kLanguages; ++k) {
            if (!PrefixMatchNoCase(keys[static_cast<size_t>(k)], text, kLabelCompare)) continue;
            if (k == in.state.language) in.state.defaultLanguageSlot = pos;
            // Once the table is full, further lines are still counted but get no row.
            if (table.entries.size() < static_cast<size_t>(kLanguageTableMax))
                table.entries.push_back({in.Text(kTextFirstLanguageLabel + static_cast<UINT>(k)), k});
            break;
        }
    }
    return n;
}

// Returns -1 when the word is missing or is listed with -1; both lead to the dialog. Otherwise
// languageSlot moves to the table's entry for the language, and stays as it was if the table has
// none.
int GetCdUtilityLanguage(Installer& in, const LanguageTable& table)
{
    std::string file = std::string(Field(in.state.windowsDir)) + "\\" + kCdUtilityIni;
    char word[kCdWordMax] = {};
    GetPrivateProfileString("Application", "language", "", word, sizeof word, file.c_str());
    if (!word[0]) return -1;
    int result = 0;
    for (const Word& w : kCdWords)
        if (quorvel::path::EqualNoCase(word, w.word)) {
            result = w.language;
            break;
        }
    if (result >= 0)
        for (size_t s = 0; s < table.entries.size(); ++s)
            if (table.entries[s].language == result) {
                in.state.languageSlot = static_cast<int>(s);
                break;
            }
    return result;
}

// Lays the dialog out for i languages: the questions on top, the radio buttons below them, then OK
// and Cancel. Texts are left empty because OnInitTemplate fills them in.
DlgTemplate BuildLanguageTemplate(const Installer& in, int i)
{
    DlgTemplate t;
    t.name = "LANGUAGE";
    t.style = kLanguageStyle;
    t.face = in.Text(kTextBuiltFace);
    t.points = 8;
    t.cx = 174;
    // Distance between radio buttons, wider when there are few: 18 for one row down to 12 for
    // four, then 10, which is the height of a button. For three rows c is 14, so the height is 3 *
    // 24 + 45 = 117 and the push buttons sit at 97.
    const int c = i > 4 ? 10 : 20 - 2 * i;
    t.cy = i < 7 ? i * (c + 10) + 45 : i * 14 + 61;
    const int buttonsY = i < 7 ? i * (c + 10) + 25 : i * 14 + 41;
    t.items.push_back(DefPushButton(IDOK, "", {30, buttonsY, 50, 14}));
    t.items.push_back(PushButton(IDCANCEL, "", {90, buttonsY, 50, 14}));
    for (int k = 0; k < i; ++k) t.items.push_back(LText(kLanguageFirstStatic + k, "", {17, 7 + 10 * k, 144, 8}));
    const int top = 7 + 10 * (i - 1) + 15;
    // From seven languages on the radio buttons stand in two columns. Eight split into 4 and 4,
    // nine into 5 and 4.
    const int firstColumn = i > 8 ? 5 : 4;
    for (int k = 0; k < i; ++k) {
        DlgRect r{50, top + k * c, 50, 10};
        if (i >= 7)
            r = k < firstColumn ? DlgRect{30, top + 10 * k, 50, 10} : DlgRect{90, top + 10 * (k - firstColumn), 50, 10};
        // WS_GROUP on the first button alone makes all of them one group, across both columns.
        t.items.push_back(AutoRadioButton(kLanguageFirstRadio + k, "", r, k == 0 ? DWORD{WS_GROUP} : DWORD{0}));
    }
    return t;
}

int RunLanguageDialog(Installer& in, const LanguageTable& table)
{
    if (table.entries.empty()) {
        in.Box(in.Text(kTextNoMemory), in.Text(kTextCaptionWarning), MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
        return -1;
    }
    return ShowNamedDialog<SelLangProc>(in, BuildLanguageTemplate(in, static_cast<int>(table.entries.size())), in,
                                        table);
}

// The table must be built first, as the INI word's slot is looked up in it. False means that the
// user cancelled or the script has no usable language line.
bool ChooseLanguage(Installer& in, const char* manufacturer)
{
    LanguageTable table;
    int n = BuildLanguageTable(in, manufacturer, table);
    int lang = GetCdUtilityLanguage(in, table);
    if (lang >= 0) in.state.language = lang;
    if (lang < 0 && n > 1 && table.entries.empty()) {
        // Language lines of no language the installer knows: a fault of the INF, named by its first such line.
        const char* first = table.notLanguageLine ? NextScriptLine(manufacturer) : manufacturer;
        in.ReportScriptError(first ? first : in.Text(kTextManufacturer));
        return false;
    }
    // Below 1 covers both Cancel (0) and a dialog that could not be shown (-1).
    if (lang < 0 && n > 1 && RunLanguageDialog(in, table) < 1) return false;
    // Slots count from the first language line. With one line before them, slot 1 becomes 2, its
    // position among all the manufacturer's lines.
    if (table.notLanguageLine) ++in.state.languageSlot;
    return true;
}

}  // namespace quorvel::installer
