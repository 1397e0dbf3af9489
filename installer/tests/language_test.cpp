// The language of a run: the table from [Manufacturer], the CD utility's
// word, the dialog's rows and texts, and its template for 1 to 9 entries.
#include "dialogs.h"
#include "fixture.h"
#include "language.h"

#include "quorvel/testing/modal.h"
#include "quorvel/ui/codes.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

using namespace quorvel::installer;
using namespace quorvel::testing;

namespace {

class InstallerLanguage : public InstallerRoot {
protected:
    // A [Manufacturer] of the given keys, each naming a section of its own.
    const char* Manufacturer(const std::vector<std::string>& keys)
    {
        // Manufacturer({"A", "B"}) writes "A"=S0 and "B"=S1, so an entry's position in keys is the
        // slot the tests expect in languageSlot. Each call loads a new script, so each case takes
        // the section afresh.
        std::string t = "[Manufacturer]\r\n";
        for (size_t i = 0; i < keys.size(); ++i) t += "\"" + keys[i] + "\"=S" + std::to_string(i) + "\r\n";
        UseScript(t);
        return FindScriptSection(in_->script(), "Manufacturer");
    }
    void CdWord(const std::string& word)
    {
        Write("c/windows/Tolberd.ini", "[Application]\r\nlanguage=" + word + "\r\n");
    }
};

TEST_F(InstallerLanguage, EnglishComesFirstAndRowsMapToSlots)
{
    // French has slot 0, English 1 and German 2, while the dialog lists English first. The third
    // row leads to slot 2, but the first row stands for slot 1 and the second for slot 0.
    const char* m = Manufacturer({"Quorvel (Francais)", "Quorvel (English)", "Quorvel (Deutsch)"});
    std::vector<std::string> rows;
    QString caption, ok;
    // Set up before ChooseLanguage, which returns once the dialog is closed. The texts are read
    // inside the handler, while the controls exist.
    WhenModal("LANGUAGE", [&](QWidget* d) {
        for (int r = 0; r < 3; ++r)
            rows.push_back(
                quorvel::ui::FindControlAs<QAbstractButton>(d, kLanguageFirstRadio + r)->text().toStdString());
        caption = d->windowTitle();
        ok = quorvel::ui::FindControlAs<QAbstractButton>(d, quorvel::ui::IDOK)->text();
        // The row of the preselected slot (language 0, English, the slot 1) is the one checked.
        EXPECT_TRUE(quorvel::ui::FindControlAs<QAbstractButton>(d, kLanguageFirstRadio)->isChecked());
        Press(d, kLanguageFirstRadio + 2);
        Press(d, quorvel::ui::IDOK);
    });
    ASSERT_TRUE(ChooseLanguage(*in_, m));
    EXPECT_EQ(rows, (std::vector<std::string>{"&English", "&Francais", "&Deutsch"}));
    EXPECT_EQ(in_->state.language, 2);
    EXPECT_EQ(in_->state.languageSlot, 2);
    EXPECT_EQ(caption.toStdString(), T(kTextLanguageCaption));
    EXPECT_EQ(ok.toStdString(), T(kTextOk));
}

TEST_F(InstallerLanguage, TableAndCdUtility)
{
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        const char* cdWord;  // null: no Tolberd.ini
        bool dialog;
        // The language is the installer's own number, the slot the position of the line in
        // [Manufacturer]: German on the first line is language 2 in slot 0. A line naming no
        // language still takes up a slot, so in the last case German is in slot 2.
        int language, slot;
    } cases[] = {
        {"one line, no question", {"Quorvel"}, nullptr, false, 0, 0},
        {"German in parentheses, bare key", {"Quorvel (Deutsch)", "Nederlands"}, "german", false, 2, 0},
        {"a bare key compared from its start", {"Quorvel [English]", "Nederlands"}, "dutch", false, 3, 1},
        {"czech means English", {"Quorvel (Deutsch)", "Quorvel (English)"}, "czech", false, 0, 1},
        {"danish asks", {"Quorvel (Deutsch)", "Quorvel (Denmark)"}, "danish", true, 2, 0},
        {"an empty word asks", {"Quorvel (Deutsch)", "Quorvel (Denmark)"}, "", true, 2, 0},
        {"a first line without a language",
         {"Quorvel", "Quorvel (English)", "Quorvel (Deutsch)"},
         "german",
         false,
         2,
         2},
    };
    for (const Case& c : cases) {
        // A null word needs the file gone, whatever an earlier case wrote. An empty word is a
        // different case: the file is there, with nothing after language=.
        fs::remove(Host("c/windows/Tolberd.ini"));
        if (c.cdWord) CdWord(c.cdWord);
        // The cases share one installer, so the language and slots of one would otherwise carry
        // over into the next.
        in_->state.language = 0;
        in_->state.languageSlot = in_->state.defaultLanguageSlot = 0;
        const char* m = Manufacturer(c.keys);
        bool shown = false;
        QPointer<QTimer> t = WhenModal("LANGUAGE", [&](QWidget* d) {
            shown = true;
            // The first row: German, the language the dialog then sets.
            Press(d, kLanguageFirstRadio);
            Press(d, quorvel::ui::IDOK);
        });
        EXPECT_TRUE(ChooseLanguage(*in_, m)) << c.name;
        // Where no dialog came, the timer could still be waiting and would press the buttons in
        // the next case. The QPointer is null if the timer has gone already, which makes the
        // delete harmless.
        delete t.data();
        EXPECT_EQ(shown, c.dialog) << c.name;
        EXPECT_EQ(in_->state.language, c.language) << c.name;
        EXPECT_EQ(in_->state.languageSlot, c.slot) << c.name;
    }
}

TEST_F(InstallerLanguage, EachRowAsksInItsOwnLanguage)
{
    // Each row's question is its language's own text 188: the table ships
    // set 0 (English's slot), so the question stands once, unless a language
    // has a text of its own; without any, the first row asks in set 0's words.
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string ownFrench;  // French's text 188, "" for none
        std::vector<std::string> rows;
    } cases[] = {
        {"English, French, German", {"Q (Francais)", "Q (English)", "Q (Deutsch)"}, "", {T(188), "", ""}},
        {"French of its own",
         {"Q (English)", "Q (Francais)", "Q (Deutsch)"},
         "Quelle langue ?",
         {T(188), "Quelle langue ?", ""}},
        {"no English", {"Q (Deutsch)", "Q (Nederlands)"}, "", {T(188), ""}},
    };
    for (const Case& c : cases) {
        // 1188 is text 188 of language 1, French: 1 * 1000 + 188. It stays in place for later
        // cases, so the case that expects French without a text of its own has to come earlier.
        if (!c.ownFrench.empty()) in_->texts.Parse("[LANG 0804]\n1188\t" + c.ownFrench + "\n");
        const char* m = Manufacturer(c.keys);
        std::vector<std::string> rows;
        QPointer<QTimer> t = WhenModal("LANGUAGE", [&](QWidget* d) {
            for (size_t r = 0; r < c.rows.size(); ++r)
                rows.push_back(GetDlgText(d, kLanguageFirstStatic + static_cast<int>(r)).toStdString());
            Press(d, quorvel::ui::IDCANCEL);
        });
        EXPECT_FALSE(ChooseLanguage(*in_, m)) << c.name;
        delete t.data();
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST_F(InstallerLanguage, LinesOfNoKnownLanguage)
{
    // Two lines, neither a language the installer knows: the script is at
    // fault, and the message says which line, not that memory is short.
    const char* m = Manufacturer({"Quorvel (Cesky)", "Quorvel (Polski)"});
    EXPECT_FALSE(ChooseLanguage(*in_, m));
    // The message quotes the first of the two lines. Comparing the whole list also rules out a
    // second box.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error|" + T(131) + "\n strings = \"Quorvel (Cesky)\"=S0"});
}

TEST_F(InstallerLanguage, CancelledDialog)
{
    // Two languages are needed, since a single line is taken without a question.
    const char* m = Manufacturer({"Quorvel (English)", "Quorvel (Deutsch)"});
    WhenModal("LANGUAGE", [](QWidget* d) { Press(d, quorvel::ui::IDCANCEL); });
    EXPECT_FALSE(ChooseLanguage(*in_, m));
}

TEST_F(InstallerLanguage, TemplateGeometry)
{
    // cy and buttonsY stay 20 apart, while the step between rows shrinks from 18 to 10 as entries
    // are added. With two entries the radio buttons stand at y 32 and 48.
    struct Case {
        int i, cy, buttonsY, firstRadioY, radioStep;
    } cases[] = {
        {1, 73, 53, 22, 18}, {2, 97, 77, 32, 16}, {4, 133, 113, 52, 12}, {5, 145, 125, 62, 10}, {6, 165, 145, 72, 10},
    };
    for (const Case& c : cases) {
        quorvel::ui::DlgTemplate t = BuildLanguageTemplate(*in_, c.i);
        EXPECT_EQ(t.cx, 174) << c.i;
        EXPECT_EQ(t.cy, c.cy) << c.i;
        EXPECT_EQ(t.face, "system");
        EXPECT_EQ(t.points, 8);
        // Two buttons come first, then a text for each entry, then a radio button for each: four
        // entries make 10 items, with the radio buttons from index 6.
        ASSERT_EQ(t.items.size(), static_cast<size_t>(2 + 2 * c.i));
        EXPECT_EQ(t.items[0].rect, (quorvel::ui::DlgRect{30, c.buttonsY, 50, 14})) << c.i;
        EXPECT_EQ(t.items[1].rect, (quorvel::ui::DlgRect{90, c.buttonsY, 50, 14})) << c.i;
        EXPECT_EQ(t.items[2].rect, (quorvel::ui::DlgRect{17, 7, 144, 8}));
        for (int k = 0; k < c.i; ++k) {
            const auto& r = t.items[static_cast<size_t>(2 + c.i + k)];
            EXPECT_EQ(r.id, kLanguageFirstRadio + k);
            EXPECT_EQ(r.rect, (quorvel::ui::DlgRect{50, c.firstRadioY + k * c.radioStep, 50, 10})) << c.i << " " << k;
        }
    }
    // From seven entries on, two columns: four (five from nine) at x 30, the rest at x 90.
    for (int i : {7, 8, 9}) {
        quorvel::ui::DlgTemplate t = BuildLanguageTemplate(*in_, i);
        EXPECT_EQ(t.cy, i * 14 + 61);
        EXPECT_EQ(t.items[0].rect.y, i * 14 + 41);
        // For nine entries top is 7 + 80 + 15 = 102: five rows at x 30 from y 102 to 142, then
        // four at x 90, starting at 102 again.
        int first = i > 8 ? 5 : 4, top = 7 + 10 * (i - 1) + 15;
        for (int k = 0; k < i; ++k) {
            const auto& r = t.items[static_cast<size_t>(2 + i + k)].rect;
            int x = k < first ? 30 : 90, y = top + 10 * (k < first ? k : k - first);
            EXPECT_EQ(r, (quorvel::ui::DlgRect{x, y, 50, 10})) << i << " " << k;
        }
    }
}

TEST_F(InstallerLanguage, NineEntriesBuildAndShow)
{
    const char* m = Manufacturer({"A (English)", "A (Francais)", "A (Deutsch)", "A (Nederlands)", "A (Norsk)",
                                  "A (Svenska)", "A (Italiano)", "A (Espanol)", "A (Denmark)"});
    // Counted by pixels on the built dialog, not by template units: the limit of 100 pixels has to
    // fall between the columns at 30 and 90 units. Nine entries less the five of the first column
    // leave four.
    int columnsAt90 = 0;
    WhenModal("LANGUAGE", [&](QWidget* d) {
        for (int k = 0; k < 9; ++k)
            if (auto* b = quorvel::ui::FindControl(d, kLanguageFirstRadio + k); b && b->x() > 100) ++columnsAt90;
        Press(d, quorvel::ui::IDCANCEL);
    });
    EXPECT_FALSE(ChooseLanguage(*in_, m));
    EXPECT_EQ(columnsAt90, 4);
}

}  // namespace
