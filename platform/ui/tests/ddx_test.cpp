// Data exchange in a dialog: loads, saves, and failed saves that keep the dialog open.
#include "uitest.h"

#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvel::ui;

namespace {

// The initial timeout of 5 lies below the range 10..500, so a load has to show it without
// complaint, while pressing OK at once has to fail. DoDataExchange is the one place that ties
// these members to the widgets.
class Settings : public CDialog {
public:
    Settings() : CDialog("Settings") {}
    int timeout = 5;
    QString name = "lp1";
    int check = 1;
    int radio = 2;
    int comboIndex = 1;
    QString comboText = "Be";
    int spin = 7;

protected:
    void BuildControls() override
    {
        auto* lay = new QVBoxLayout(this);
        auto add = [&](QWidget* w, int id) {
            SetControlId(w, id);
            lay->addWidget(w);
        };
        add(new QLineEdit(this), 1001);
        add(new QLineEdit(this), 1002);
        add(new QCheckBox(this), 1003);
        // The exchange names just the first id, 1010, and counts from it, so the three buttons
        // need consecutive ids and a shared parent; the member is the zero-based position, 2 for
        // 1012.
        for (int i = 0; i < 3; ++i) add(new QRadioButton(this), 1010 + i);
        auto* combo = new QComboBox(this);
        combo->addItems({"Alpha", "Beta", "Gamma"});
        add(combo, 1020);
        auto* editable = new QComboBox(this);
        editable->setEditable(true);
        editable->addItems({"Able", "Beryl"});
        add(editable, 1021);
        add(new QSpinBox(this), 1030);
        add(new QPushButton("OK", this), IDOK);
        add(new QPushButton("Cancel", this), IDCANCEL);
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1001, timeout);
        // A DDV call takes no id. It belongs right after the DDX of its own value, because a
        // failed check puts the focus in the control exchanged last. On a load the range is not
        // enforced.
        DDV_MinMaxInt(dx, timeout, 10, 500);
        DDX_Text(dx, 1002, name);
        // Besides checking on a save, this sets the edit's maximum length to 8 during a load.
        DDV_MaxChars(dx, name, 8);
        DDX_Check(dx, 1003, check);
        DDX_Radio(dx, 1010, radio);
        DDX_CBIndex(dx, 1020, comboIndex);
        DDX_CBString(dx, 1021, comboText);
        DDX_Spin(dx, 1030, spin, 1, 99);
    }
};

class DdxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uitest::App();
        // Both are emptied before the dialog is built, so a message shown during the load would
        // count against the test too.
        UseScript({});
        ClearRecord();
        dlg.EnsureCreated();
        dlg.show();
    }
    QLineEdit* Edit(int id) { return FindControlAs<QLineEdit>(&dlg, id); }
    void PressOK() { FindControlAs<QPushButton>(&dlg, IDOK)->click(); }
    std::vector<QString> Messages()
    {
        std::vector<QString> out;
        for (const auto& e : Record())
            if (e.kind == "messagebox") out.push_back(e.text);
        return out;
    }
    // Members are built in the order of declaration and before SetUp runs, so this has to stay
    // above dlg: Qt aborts when a QWidget is made without a QApplication.
    bool app_ = (uitest::App(), true);  // before any widget
    Settings dlg;
};

TEST_F(DdxTest, LoadFillsTheControls)
{
    EXPECT_EQ(dlg.objectName(), "Settings");
    EXPECT_EQ(Edit(1001)->text(), "5");
    EXPECT_EQ(Edit(1002)->text(), "lp1");
    EXPECT_EQ(Edit(1002)->maxLength(), 8);
    EXPECT_TRUE(FindControlAs<QCheckBox>(&dlg, 1003)->isChecked());
    EXPECT_TRUE(FindControlAs<QRadioButton>(&dlg, 1012)->isChecked());
    EXPECT_FALSE(FindControlAs<QRadioButton>(&dlg, 1010)->isChecked());
    EXPECT_EQ(FindControlAs<QComboBox>(&dlg, 1020)->currentIndex(), 1);
    EXPECT_EQ(FindControlAs<QComboBox>(&dlg, 1021)->currentText(), "Beryl");  // first item beginning with "Be"
    EXPECT_EQ(FindControlAs<QSpinBox>(&dlg, 1030)->maximum(), 99);
    EXPECT_EQ(FindControlAs<QSpinBox>(&dlg, 1030)->value(), 7);
}

TEST_F(DdxTest, OutOfRangeIntegerKeepsTheDialogAndTheFocus)
{
    // The loaded 5 is below the range 10..500.
    PressOK();
    EXPECT_EQ(Messages(), std::vector<QString>{"Please enter an integer between 10 and 500."});
    EXPECT_EQ(dlg.focusWidget(), Edit(1001));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(dlg.timeout, 5);
}

TEST_F(DdxTest, EachFailureShowsItsOneMessage)
{
    struct Case {
        QString timeout, name, message;
        int focus;
    };
    // The first two rows fail in parsing, so the range is not mentioned; 501 is one above the
    // upper bound; in the last row 200 passes, which lets the exchange go on to the 12 characters
    // of the name against a limit of 8.
    const Case cases[] = {
        {"abc", "lp1", "Please enter an integer.", 1001},
        {"", "lp1", "Please enter an integer.", 1001},
        {"501", "lp1", "Please enter an integer between 10 and 500.", 1001},
        {"200", "printer-nine", "Enter no more than 8 characters.", 1002},
    };
    for (const Case& c : cases) {
        ClearRecord();
        Edit(1001)->setText(c.timeout);
        Edit(1002)->setMaxLength(100);  // as if the text had come in around the edit's limit
        Edit(1002)->setText(c.name);
        PressOK();
        EXPECT_EQ(Messages(), std::vector<QString>{c.message}) << c.timeout.toStdString();
        EXPECT_EQ(ControlId(dlg.focusWidget()), c.focus);
        EXPECT_TRUE(dlg.isVisible());
    }
}

TEST_F(DdxTest, GoodValuesAreSavedAndEndTheDialog)
{
    // Blanks around the number are accepted, and 10 is the lower bound, which belongs to the
    // range.
    Edit(1001)->setText(" 10 ");
    Edit(1002)->setText("lp2");
    FindControlAs<QCheckBox>(&dlg, 1003)->setChecked(false);
    FindControlAs<QRadioButton>(&dlg, 1010)->setChecked(true);
    FindControlAs<QComboBox>(&dlg, 1020)->setCurrentIndex(2);
    FindControlAs<QComboBox>(&dlg, 1021)->setEditText("Custom");
    FindControlAs<QSpinBox>(&dlg, 1030)->setValue(42);
    PressOK();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.timeout, 10);
    EXPECT_EQ(dlg.name, "lp2");
    EXPECT_EQ(dlg.check, 0);
    EXPECT_EQ(dlg.radio, 0);
    EXPECT_EQ(dlg.comboIndex, 2);
    EXPECT_EQ(dlg.comboText, "Custom");
    EXPECT_EQ(dlg.spin, 42);
}

TEST_F(DdxTest, CancelLeavesTheMembers)
{
    // 300 would pass the range check, so the member stays at 5 because Cancel skips the save and
    // not because the value was refused.
    Edit(1001)->setText("300");
    FindControlAs<QPushButton>(&dlg, IDCANCEL)->click();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(dlg.timeout, 5);
    EXPECT_TRUE(Messages().empty());
}

// The exact form selects only an equal item; the platform's rule takes the first that begins with the text.
TEST(DdxComboText, ExactAgainstPrefix)
{
    uitest::App();
    struct Case {
        QString value;
        int prefixIndex;
        QString prefixText;
        int exactIndex;
        QString exactText;
    };
    // By prefix, "" matches the first item and "PS1" matches "PS10"; both forms ignore case, as
    // "ps10" shows. "Q" matches nothing: the prefix form puts the text in the edit but leaves
    // index 0, current since the items were added, while the exact form sets -1.
    const Case cases[] = {
        {"", 0, "PS10", -1, ""},     {"PS1", 0, "PS10", -1, "PS1"}, {"ps10", 0, "PS10", 0, "PS10"},
        {"PS2", 1, "Ps2", 1, "Ps2"}, {"Q", 0, "Q", -1, "Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        QWidget box;
        auto* combo = new QComboBox(&box);
        combo->setEditable(true);
        combo->addItems({"PS10", "Ps2"});
        SetControlId(combo, 1114);
        QString v = c.value;
        UpdateData(&box, false, [&](CDataExchange* dx) { DDX_CBString(dx, 1114, v); });
        EXPECT_EQ(combo->currentIndex(), c.prefixIndex);
        EXPECT_EQ(combo->currentText(), c.prefixText);
        // This runs on the combo as the prefix form left it, so for "PS1" it has to take back the
        // selection: index 0 becomes -1 and the text "PS10" becomes "PS1".
        UpdateData(&box, false, [&](CDataExchange* dx) { DDX_CBStringExact(dx, 1114, v); });
        EXPECT_EQ(combo->currentIndex(), c.exactIndex);
        EXPECT_EQ(combo->currentText(), c.exactText);
        // No row expects this text, so a save that wrote nothing would be noticed, even where the
        // expected text is empty.
        QString saved = "unchanged";
        EXPECT_TRUE(UpdateData(&box, true, [&](CDataExchange* dx) { DDX_CBStringExact(dx, 1114, saved); }));
        EXPECT_EQ(saved, c.exactText);
    }
}

TEST(DdxTexts, TheFrameworkTextsLiveInOneTable)
{
    EXPECT_EQ(Text(FrameworkText::IntRange).arg(1).arg(2), "Please enter an integer between 1 and 2.");
    EXPECT_EQ(Text(FrameworkText::ParseInt), "Please enter an integer.");
    EXPECT_EQ(Text(FrameworkText::MaxChars).arg(3), "Enter no more than 3 characters.");
}

}  // namespace
