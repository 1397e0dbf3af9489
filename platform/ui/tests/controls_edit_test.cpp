// Upper-case edits and combo boxes, the combo box that speaks before its list drops down, and
// the byte limit of an edit in a code page.
#include "uitest.h"

#include "quorvel/ui/controls.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace quorvel::ui;

namespace {

// Drives edits and combo boxes as a user would, with key events, clipboard pastes and opened
// lists, and compares the text or rows they hold afterwards. Type sends one key press per UTF-16
// unit, synchronously, so a result can be checked on the next line. ExpectUpperCase is shared by
// the ready-made upper-case edit and by a plain QLineEdit converted later, which must behave
// alike. Every test calls uitest::App() before it makes a widget, since Qt widgets need an
// application object.
void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        // The key code is 0 because QLineEdit inserts the text of the event; that way letters
        // without a key constant can be typed too.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Typed, set and pasted texts of an upper-case edit.
void ExpectUpperCase(QLineEdit& edit)
{
    // The edit has to come in empty, since its whole text is compared.
    Type(&edit, "ps1-ä");
    EXPECT_EQ(edit.text(), QString::fromUtf8("PS1-Ä"));
    // A letter whose upper case is two letters keeps its one place.
    edit.setText(QString::fromUtf8("straße"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("STRAßE"));
    // Six UTF-16 units; an expansion to SS would make seven and shift each later cursor position.
    EXPECT_EQ(edit.text().size(), 6);
    QApplication::clipboard()->setText("fs2");
    // Moves the cursor without selecting, so the paste appends rather than replaces.
    edit.end(false);
    edit.paste();
    EXPECT_EQ(edit.text(), QString::fromUtf8("STRAßEFS2"));
}

TEST(UpperCase, TypedPastedAndSetTextsAreUpperCase)
{
    uitest::App();
    CUpperCaseEdit edit;
    ExpectUpperCase(edit);

    CUpperCaseComboBox combo;
    EXPECT_TRUE(combo.isEditable());
    Type(combo.lineEdit(), "psadv");
    EXPECT_EQ(combo.currentText(), "PSADV");
    combo.setEditText("x1");
    EXPECT_EQ(combo.currentText(), "X1");
    // Enter never takes the typed text into the list.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // An editable QComboBox by default inserts its text as a new row on Enter, so the count of 0
    // shows that this is switched off.
    QApplication::sendEvent(combo.lineEdit(), &enter);
    EXPECT_EQ(combo.count(), 0);
}

TEST(UpperCase, AnEditSetUpAfterItWasMade)
{
    uitest::App();
    QLineEdit edit;
    SetUpperCase(&edit);
    ExpectUpperCase(edit);
}

TEST(DropDown, TheHandlerRunsBeforeTheListOpens)
{
    uitest::App();
    CDropDownComboBox combo(false);
    int calls = 0;
    // -1 tells a handler that was not called from one that saw an empty list.
    int countSeen = -1;
    combo.SetOnDropDown([&] {
        ++calls;
        countSeen = combo.count();
        // Fills an empty list only, which is why the second opening below still finds one row.
        if (combo.count() == 0) combo.AddString("FS1");
    });
    combo.show();
    combo.showPopup();
    // Checked while the list is open: the handler has run inside showPopup, once for this opening.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(countSeen, 0);
    EXPECT_EQ(combo.count(), 1);
    combo.hidePopup();
    combo.showPopup();
    combo.hidePopup();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(combo.count(), 1);
}

TEST(DropDown, SortedBoxesIgnoreCaseAndKeepTiesInOrder)
{
    uitest::App();
    CDropDownComboBox combo(true);
    combo.SetSorted(true);
    for (const char* name : {"PS2", "ps10", "Alpha", "PS10", "beta"}) combo.AddString(name);
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    // ps10 and PS10 tie when case is ignored and stay in the order added. Both come before PS2
    // because characters are compared, not numbers: 1 sorts before 2.
    EXPECT_EQ(items, (QStringList{"Alpha", "beta", "ps10", "PS10", "PS2"}));
    // The search does respect case: it passes over ps10 in row 2, and Ps10 matches neither row.
    EXPECT_EQ(combo.FindStringExact("PS10"), 3);
    EXPECT_EQ(combo.FindStringExact("Ps10"), -1);
    CDropDownComboBox plain(true);
    plain.AddString("b");
    // Without SetSorted a new row goes to the end, so "a" lands in row 1 behind "b".
    EXPECT_EQ(plain.AddString("a"), 1);
}

// Each case: a code page and limit, what the program set, then keys typed (a "\b" is
// Backspace), or a text pasted at the end; what the edit holds afterwards.
TEST(AnsiLimit, TypedAndPastedTextsStayInTheField)
{
    uitest::App();
    struct Case {
        const char* what;
        UINT codePage;
        // Counted in bytes of the code page, not in characters. In 932 the katakana letter takes
        // two, so it fits after "ab" (4 of 4) but not after "abc" (5 of 4).
        std::size_t max;
        const char* set;
        const char* typed;
        const char* pasted;
        const char* expect;
    } cases[] = {
        {"up to the limit", 1252, 5, "", "abcdefg", nullptr, "abcde"},
        {"one byte per Latin-1 letter", 1252, 3, "", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", nullptr,
         "\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"a letter 1252 lacks", 1252, 10, "",
         "a\xc4\x81"
         "b",
         nullptr, "ab"},
        {"a question mark is a character", 1252, 10, "", "a?b", nullptr, "a?b"},
        {"a double-byte character fits", 932, 4, "", "ab\xe3\x82\xbd", nullptr, "ab\xe3\x82\xbd"},
        {"a double-byte character refused whole", 932, 4, "", "abc\xe3\x82\xbd", nullptr, "abc"},
        {"a character Shift-JIS lacks", 932, 10, "",
         "a\xc3\xa9"
         "b",
         nullptr, "ab"},
        {"a paste that passes the limit", 1252, 5, "", "ab", "cdef", "ab"},
        {"a paste that fits", 1252, 5, "", "ab", "cde", "abcde"},
        {"a paste with a lacking letter", 1252, 9, "", "", "x\xc4\x81", ""},
        {"a program's long text shown whole", 1252, 3, "abcdef", "", nullptr, "abcdef"},
        {"and it takes no more", 1252, 3, "abcdef", "g", nullptr, "abcdef"},
        {"but it may be shortened", 1252, 3, "abcdef", "\b\b", nullptr, "abcd"},
        {"a program's lacking letter kept", 1252, 9, "\xc4\x81", "b", nullptr,
         "\xc4\x81"
         "b"},
        {"and no second one", 1252, 9, "\xc4\x81", "\xc4\x81", nullptr, "\xc4\x81"},
    };
    for (const Case& c : cases) {
        QLineEdit edit;
        // If the 2 stayed in force, the first case would stop at "ab" instead of "abcde".
        edit.setMaxLength(2);  // a template's limit is replaced
        LimitAnsiText(&edit, c.codePage, c.max);
        edit.setText(QString::fromUtf8(c.set));
        // Checked before any typing: text set by the program is neither cut nor filtered, even
        // "abcdef" with a limit of 3.
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.set)) << c.what;
        edit.end(false);
        for (QChar ch : QString::fromUtf8(c.typed)) {
            if (ch == '\b') {
                // Backspace acts through its key code, not its text. Two of them take "abcdef" to
                // "abcd", which is still over the limit of 3 but shorter, and so is allowed.
                QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
                QApplication::sendEvent(&edit, &back);
            } else {
                Type(&edit, QString(ch));
            }
        }
        if (c.pasted) {
            // A paste goes in whole or not at all: "cdef" after "ab" makes 6 bytes with a limit of
            // 5 and leaves "ab", not "abcde".
            QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
            edit.end(false);
            edit.paste();
        }
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.expect)) << c.what;
    }
}

TEST(AnsiLimit, ASelectionReplacedByALongerCharacter)
{
    uitest::App();
    QLineEdit edit;
    LimitAnsiText(&edit, 932, 3);
    Type(&edit, "abc");
    edit.setSelection(2, 1);
    Type(&edit, QString::fromUtf8("\xe3\x82\xbd"));  // 2 bytes for 1: 4 > 3
    // The refusal must also bring back the selected "c", which the new character would have
    // replaced.
    EXPECT_EQ(edit.text(), "abc");
    // Selecting "bc" frees two bytes for a two-byte character: 3 - 2 + 2 = 3, just within the
    // limit.
    edit.setSelection(1, 2);
    Type(&edit, QString::fromUtf8("\xe3\x82\xbd"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("a\xe3\x82\xbd"));
}

}  // namespace
