// The firmware dialogs as their templates build them: each label's mnemonic
// reaches the field after it, the methods are one group, and what a dialog
// puts into its controls after the build lands in the controls it names.

#include "fw_fixture.h"

#include "quorvel/admin/app/firmware/firmware_pull.h"

#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace fwtest;
using quorvel::testing::SpinUntil;

namespace {

// Builds the controls as the first show does, without the start-up (no engine runs).
template <class D>
struct Built : D {
    using D::D;
    // The this-> is needed: D is a template parameter, so an unqualified BuildControls would not
    // be looked up in the base.
    void Build() { this->BuildControls(); }
};

// Takes the column count from the list itself, so a missing or extra column changes the length and
// fails the caller's comparison.
QStringList Headers(QTreeWidget* list)
{
    QStringList out;
    for (int c = 0; c < list->columnCount(); ++c) out << list->headerItem()->text(c);
    return out;
}

}  // namespace

TEST_F(FwTest, EachMnemonicFocusesTheFieldAfterItsLabel)
{
    // The dialogs are handed pointers to these four, so they stand outside the loop and outlive
    // each dialog made in it.
    std::vector<TftpAddress> records{Record("127.0.0.2", 0x401)};
    TftpFile file;
    TftpGetParams tftpGet;
    NwGetParams nwGet;
    struct Case {
        const char* dialog;
        // Returns the base type, so one loop can drive three dialog classes; a dialog is made only
        // when its case runs.
        std::function<std::unique_ptr<ui::CDialog>()> make;
        Qt::Key key;
        int id;
    };
    const auto load = [&] { return std::make_unique<LoadFirmware>(&file, &records); };
    const auto tftp = [&] { return std::make_unique<LoadTftpGet>(&records, &tftpGet); };
    const auto netware = [&] { return std::make_unique<LoadNetwareGet>(&records, &nwGet); };
    const Case cases[] = {
        {"131", load, Qt::Key_F, LoadFirmware::kPath},          {"131", load, Qt::Key_P, LoadFirmware::kPassword},
        {"131", load, Qt::Key_S, LoadFirmware::kList},          {"182", tftp, Qt::Key_A, LoadPullDialog::kServer},
        {"182", tftp, Qt::Key_F, LoadPullDialog::kFile},        {"182", tftp, Qt::Key_S, LoadPullDialog::kList},
        {"183", netware, Qt::Key_N, LoadPullDialog::kHost},     {"183", netware, Qt::Key_F, LoadPullDialog::kFile},
        {"183", netware, Qt::Key_P, LoadPullDialog::kPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " Alt+" + QKeySequence(c.key).toString().toStdString());
        std::unique_ptr<ui::CDialog> d = c.make();
        d->EnsureCreated();
        d->show();
        d->activateWindow();
        // activateWindow only asks the window system, and Qt matches a mnemonic only in the active
        // window. A key sent earlier would be lost, so the test stops here if activation never
        // comes.
        ASSERT_TRUE(SpinUntil([&] { return d->isActiveWindow(); }));
        // The password has the focus from the start; the list is the other place to begin.
        if (c.id == LoadPullDialog::kPassword) d->GetDlgItem(LoadPullDialog::kList)->setFocus();
        // The key goes to the dialog and not to the field, so only the label's mnemonic can bring
        // the focus to c.id.
        QTest::keyClick(d.get(), c.key, Qt::AltModifier);
        EXPECT_TRUE(SpinUntil([&] { return d->GetDlgItem(c.id)->hasFocus(); }));
    }
}

TEST_F(FwTest, MethodsAreOneGroupOfRadios)
{
    DownloadMethod d(2);
    d.EnsureCreated();
    auto* put = ui::FindControlAs<QRadioButton>(&d, DownloadMethod::kPut);
    auto* netware = ui::FindControlAs<QRadioButton>(&d, DownloadMethod::kNetwareGet);
    ASSERT_TRUE(put && netware);
    EXPECT_TRUE(put->isChecked());
    // The click checks NetWare, and the exclusive group then unchecks PUT. Radios in separate
    // groups would both stay checked.
    netware->click();
    EXPECT_TRUE(netware->isChecked());
    EXPECT_FALSE(put->isChecked()) << "choosing one method leaves the other";
}

TEST_F(FwTest, ProgressShowsTheFileItsBlocksAndTheColumns)
{
    TftpFile file;
    int kind = 0;
    ASSERT_EQ(file.Load(Write("fw.bin", BinImage(1536, "H=401")), "", 0x401, &kind), 1);
    Log log;
    Built<LoadProgress> d(&log, &file, "pw", std::vector<TftpAddress>{Record("127.0.0.2", 0x401)});
    d.Build();
    EXPECT_EQ(ui::FindControlAs<QLabel>(&d, LoadProgress::kFile)->text().toStdString(), file.GetName());
    // The expected count comes from the file, so this checks that the right label is filled; the
    // number itself, 4 for this image, is checked in ValidationByFile.
    EXPECT_EQ(ui::FindControlAs<QLabel>(&d, LoadProgress::kBlocks)->text(), QString::number(file.GetBlockCount()));
    EXPECT_EQ(Headers(ui::FindControlAs<QTreeWidget>(&d, LoadProgress::kList)),
              QStringList({"Address", "Name", "Status", "Last Block Acknowledged"}));
    // The dialog is never shown, so isVisible() would be false for every control. isVisibleTo(&d)
    // answers whether the control would appear once the dialog does.
    EXPECT_TRUE(ui::FindControlAs<QProgressBar>(&d, LoadProgress::kProgress)->isVisibleTo(&d));
    EXPECT_FALSE(ui::FindControlAs<QProgressBar>(&d, LoadProgress::kSlowest)->isVisibleTo(&d));
    EXPECT_FALSE(d.GetDlgItem(LoadProgress::kSlowestLabel)->isVisibleTo(&d));
}

// The pull's summary, the longest a run sets, fits its text whole.
TEST_F(FwTest, ResultsHoldThePullsSummary)
{
    Log log;
    log.SetSummary(1490);
    // With an empty summary the text and height checks below would pass without proving anything.
    ASSERT_FALSE(log.GetSummary().empty());
    log << "127.0.0.2 : password okay." << std::endl;
    LogDisplay d(&log);
    d.EnsureCreated();
    auto* summary = ui::FindControlAs<QLabel>(&d, LogDisplay::kSummary);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text().toStdString(), log.GetSummary());
    // heightForWidth gives the height the wrapped text needs at the label's own width; a larger
    // value than the label's height would mean cut-off lines.
    EXPECT_LE(summary->heightForWidth(summary->width()), summary->height());
    EXPECT_EQ(ui::FindControlAs<QTextEdit>(&d, LogDisplay::kLines)->toPlainText(), "127.0.0.2 : password okay.\n");
}
