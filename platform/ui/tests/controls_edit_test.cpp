// Upper-case edits and combo boxes, and the combo box that speaks before its list drops down.
#include "uitest.h"

#include "quorvel/ui/controls.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace quorvel::ui;

namespace {

void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

TEST(UpperCase, TypedPastedAndSetTextsAreUpperCase)
{
    uitest::App();
    CUpperCaseEdit edit;
    Type(&edit, "ps1-ä");
    EXPECT_EQ(edit.text(), QString::fromUtf8("PS1-Ä"));
    // A letter whose upper case is two letters keeps its one place.
    edit.setText(QString::fromUtf8("straße"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("STRAßE"));
    EXPECT_EQ(edit.text().size(), 6);
    QApplication::clipboard()->setText("fs2");
    edit.end(false);
    edit.paste();
    EXPECT_EQ(edit.text(), QString::fromUtf8("STRAßEFS2"));

    CUpperCaseComboBox combo;
    EXPECT_TRUE(combo.isEditable());
    Type(combo.lineEdit(), "psadv");
    EXPECT_EQ(combo.currentText(), "PSADV");
    combo.setEditText("x1");
    EXPECT_EQ(combo.currentText(), "X1");
    // Enter never takes the typed text into the list.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(combo.lineEdit(), &enter);
    EXPECT_EQ(combo.count(), 0);
}

TEST(DropDown, TheHandlerRunsBeforeTheListOpens)
{
    uitest::App();
    CDropDownComboBox combo(false);
    int calls = 0;
    int countSeen = -1;
    combo.SetOnDropDown([&] {
        ++calls;
        countSeen = combo.count();
        if (combo.count() == 0) combo.AddString("FS1");
    });
    combo.show();
    combo.showPopup();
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
    EXPECT_EQ(items, (QStringList{"Alpha", "beta", "ps10", "PS10", "PS2"}));
    EXPECT_EQ(combo.FindStringExact("PS10"), 3);
    EXPECT_EQ(combo.FindStringExact("Ps10"), -1);
    CDropDownComboBox plain(true);
    plain.AddString("b");
    EXPECT_EQ(plain.AddString("a"), 1);
}

}  // namespace
