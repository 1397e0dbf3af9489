// The test-support dialog helpers: the recording view keeps what a dialog would
// (a deleted row takes its selection along), and the modal driver acts as a
// user, so the dialog's handlers run.
#include "quorvel/testing/modal.h"
#include "quorvel/testing/recording_view.h"
#include "quorvel/ui/dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qtest = quorvel::testing;
namespace ui = quorvel::ui;
using qtest::RecordingView;

TEST(RecordingView, KeepsStateRecordsCallsAndAnswers)
{
    // The test calls the dialog's side through v, the interface a dialog sees, and uses view
    // itself for what only a test may do: select rows, queue answers, fire timers and read the
    // record.
    RecordingView<> view;
    ui::DialogView& v = view;
    v.InsertRow(1188, -1, "b");
    v.InsertRow(1188, 0, "a");
    v.InsertRow(1188, -1, "c");
    // Position -1 appends and 0 puts in front, so the rows now read a, b, c and index 2 selects c.
    // Deleting row 0 shifts c and its selection to index 1.
    view.SetSelection(1188, {2});
    v.DeleteRow(1188, 0);  // the selection moves with its row
    EXPECT_EQ(v.SelectedRow(1188), 1);
    EXPECT_EQ(v.RowText(1188, 1), "c");
    v.DeleteRow(1188, 1);  // and goes with it
    EXPECT_EQ(v.SelectedRow(1188), -1);

    // Blanks around a number are ignored, but one stray letter rejects the whole text: "42x" gives
    // no value rather than 42.
    v.SetControlText(1015, " 42 ");
    EXPECT_EQ(v.GetControlInt(1015), 42);
    v.SetControlText(1015, "42x");
    EXPECT_EQ(v.GetControlInt(1015), std::nullopt);

    int ticks = 0;
    // The handler adds the timer's id, so a final sum of 4 means it ran exactly once. The ticks
    // before StartTimer and after StopTimer return false and never reach it.
    view.onTimer = [&](int id) { ticks += id; };
    EXPECT_FALSE(view.Tick(4));
    v.StartTimer(4, 500);
    EXPECT_TRUE(view.Tick(4));
    v.StopTimer(4);
    EXPECT_FALSE(view.Tick(4));
    EXPECT_EQ(ticks, 4);

    EXPECT_EQ(v.MessageBox("Retry?", "Marovin32", ui::MB_RETRYCANCEL), ui::IDRETRY);  // the first button
    view.boxAnswers = {ui::IDCANCEL};
    EXPECT_EQ(v.MessageBox("Retry?", "Marovin32", ui::MB_RETRYCANCEL), ui::IDCANCEL);
    // With no answer queued a prompt returns no value, unlike a message box, which falls back to
    // its first button.
    EXPECT_EQ(v.Prompt("Password", "Enter it", "", true), std::nullopt);
    view.promptAnswers = {std::string("pw")};
    EXPECT_EQ(v.Prompt("Password", "Enter it", "", true), std::optional<std::string>("pw"));

    v.EndDialog(ui::IDOK);
    EXPECT_EQ(view.Result(), ui::IDOK);
    const auto starts = view.Calls("StartTimer");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].id, 4);
    EXPECT_EQ(starts[0].numbers, std::vector<int>{500});
    EXPECT_EQ(view.calls.front().name, "InsertRow");
    EXPECT_EQ(view.calls.back().name, "EndDialog");
}

namespace {

// A dialog whose handlers note what the user did.
class Choices : public ui::CDialog {
public:
    Choices() : CDialog("190") {}
    QStringList heard;

protected:
    void BuildControls() override
    {
        auto* lay = new QVBoxLayout(this);
        auto* check = new QCheckBox("Repeat", this);
        ui::SetControlId(check, 1010);
        // toggled fires only when the state changes, so a needless second click would be heard as
        // "check 0".
        connect(check, &QCheckBox::toggled, this, [this](bool on) { heard << QString("check %1").arg(on); });
        auto* list = new QListWidget(this);
        list->addItems({"WORKGROUP", "LAB"});
        ui::SetControlId(list, 1014);
        connect(list, &QListWidget::currentTextChanged, this, [this](const QString& t) { heard << "list " + t; });
        auto* tree = new QTreeWidget(this);
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList{"00:80:77:01:02:03"}));
        ui::SetControlId(tree, 1188);
        connect(tree, &QTreeWidget::itemSelectionChanged, this,
                [this, tree] { heard << "tree " + tree->selectedItems().value(0)->text(0); });
        auto* combo = new QComboBox(this);
        combo->addItems({"Even", "None"});
        ui::SetControlId(combo, 103);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so this entry
        // appears only if the driver picks as a user would.
        connect(combo, &QComboBox::activated, this, [this, combo](int i) { heard << "combo " + combo->itemText(i); });
        for (auto* w : std::initializer_list<QWidget*>{check, list, tree, combo}) lay->addWidget(w);
        auto* ok = new QPushButton("OK", this);
        // No handler is connected here; the id alone must make a press end DoModal with IDOK.
        ui::SetControlId(ok, ui::IDOK);
        lay->addWidget(ok);
    }
};

}  // namespace

TEST(ModalDriver, ActsInTheModalDialogAsAUser)
{
    // Qt needs the application object before any widget is built, so this precedes the dialog.
    qtest::Application<QApplication>("testing_dialogs_test");
    Choices dialog;
    // The steps are registered before DoModal, which does not return until the dialog ends.
    // Pressing OK therefore comes last.
    qtest::WhenModal("190", [](QWidget* d) {
        qtest::Check(d, 1010, true);
        qtest::Check(d, 1010, true);  // already checked: no second click
        qtest::Select(d, 1014, "LAB");
        qtest::Select(d, 1188, "00:80:77:01:02:03");
        qtest::Pick(d, 103, "None");
        qtest::Press(d, ui::IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), ui::IDOK);
    EXPECT_EQ(dialog.heard, (QStringList{"check 1", "list LAB", "tree 00:80:77:01:02:03", "combo None"}));
}
