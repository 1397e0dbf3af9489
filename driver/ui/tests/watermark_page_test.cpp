// The Watermark page and the Watermark Setting dialog, in-process on a sheet
// of their own: the edits and their spins, dragging the watermark, the
// dialog's OK and Cancel, Browse, the page's reset, and pictures of both.
#include "spin.h"
#include "watermark_dialog.h"
#include "watermark_file.h"
#include "watermark_page.h"

#include "context.h"
#include "kelduin_fixture.h"
#include "sheet_context.h"
#include "watermark_preview.h"

#include <quorvel/core/profile.h>
#include <quorvel/cpsui/compstui.h>
#include <quorvel/testing/modal.h>
#include <quorvel/ui/ddx.h>
#include <quorvel/ui/dialog.h>
#include <quorvel/ui/services.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <fstream>
#include <functional>

using namespace kelduin_test;
using namespace quorvel::driver::ui;
using namespace quorvel::driver::description;
namespace qt = quorvel::testing;
namespace ui = quorvel::ui;

namespace {

// Drives the Watermark page and its setting dialog as real widgets inside the test process. SetUp
// writes an ini with two watermarks, Open builds a sheet context and shows the page on a property
// sheet, and Dialog presses a page button and runs the test's steps while the modal dialog is up.
// Results are read from the devmode in the context, from the ini and from the record of message
// boxes. The page works on context_ through a bare pointer, so the context has to outlive both
// page and sheet.
QApplication& App() { return qt::Application<QApplication>("driver_ui_watermark_page_test"); }

// Kept at file scope because SheetFunction is passed as a plain function pointer and can carry no
// fixture with it. SetUp empties it, or results of an earlier test would be counted.
std::vector<std::pair<HANDLE, UINT>> g_results;
// Takes the place of the property sheet's callback: it notes who called and with which function,
// and ignores the two parameters.
LONG_PTR SheetFunction(HANDLE sheet, UINT function, LPARAM, LPARAM)
{
    g_results.emplace_back(sheet, function);
    return 1;
}

class WatermarkPageTest : public KelduinTest {
protected:
    void SetUp() override
    {
        KelduinTest::SetUp();
        // Qt needs its application object before the first widget is made, so this comes ahead of
        // anything that opens a page.
        App();
        printer_ = AddMakersPrinter();
        const std::string user = GetWatermarkIniPath();
        auto put = [&](const char* s, const char* k, const char* v) {
            ASSERT_TRUE(WritePrivateProfileString(s, k, v, user.c_str()));
        };
        // Number 0 is also Current below, so a page opens on Draft. Its Size 48 and Color 60 are
        // the starting values that EditsAndSpins counts from.
        put(kTitleSection, "0", "Draft");
        put(kTitleSection, "1", "Secret");
        put("Draft", "Strings", "DRAFT");
        put("Draft", "Size", "48");
        put("Draft", "Color", "60");
        put("Secret", "Strings", "SECRET");
        put("P21", "Current", "0");
        // The folder and files are in lower case, while BrowseLoadsTheChosenFile asks for
        // C:\BMP\BPP24.BMP; the lookup of Windows paths has to ignore case for that test to find
        // them.
        fs::create_directories(dir_.Path() / "c" / "bmp");
        fs::copy_file(fs::path(KELDUIN_TEST_DATA) / "bmp" / "bpp24.bmp", dir_.Path() / "c" / "bmp" / "bpp24.bmp");
        fs::copy_file(fs::path(KELDUIN_TEST_DATA) / "bmp" / "no_bm.bmp", dir_.Path() / "c" / "bmp" / "no_bm.bmp");
        quorvel::ui::UseScript({});
        quorvel::ui::ClearRecord();
        g_results.clear();
    }
    void TearDown() override
    {
        // The order matters: hide the sheet, destroy the page, then the sheet, and close the
        // context last, since the page was created with a pointer to it.
        if (sheet_) sheet_->hide();
        page_.reset();
        sheet_.reset();
        // Null when a test never opened a context, or closed it itself and cleared the pointer.
        if (context_) CloseSheetContext(context_);
        quorvel::ui::UseProduct();
        KelduinTest::TearDown();
    }
    WatermarkPage& Open(bool on = true)
    {
        // Overwrites context_ without closing an earlier one, so a test that opens more than once
        // must tear down in between, as the damaged-file test does.
        context_ = CreateSheetContext(printer_, nullptr);
        EXPECT_NE(context_, nullptr);
        context_->updatePermission = 1;
        // The switch, the permission and the callback are set before the page is created, so that
        // the page finds them when it initialises its controls.
        context_->devmode.SetPrivDword(kPrivWatermarkOn, on ? 1 : 0);
        context_->sheetCallback = reinterpret_cast<void*>(&SheetFunction);
        // Only a token for the callback to be called with; no sheet stands behind this value.
        context_->sheetHandle = reinterpret_cast<HANDLE>(0x4242);
        page_.reset(static_cast<WatermarkPage*>(CreateWatermarkPage(reinterpret_cast<LPARAM>(context_))));
        sheet_ = std::make_unique<quorvel::ui::CPropertySheet>("Sheet");
        sheet_->AddPage(page_.get());
        sheet_->EnsureCreated();
        sheet_->show();
        // Showing is completed by the event loop, so the events are run until the page is visible
        // before a test sends it input.
        EXPECT_TRUE(qt::SpinUntil([&] { return page_->isVisible(); }));
        return *page_;
    }
    std::string Current()
    {
        char buf[32] = {};
        GetPrivateProfileString("P21", "Current", "<none>", buf, sizeof buf, GetWatermarkIniPath().c_str());
        return buf;
    }
    std::string Get(const char* section, const char* key)
    {
        char buf[260] = {};
        GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, GetWatermarkIniPath().c_str());
        return buf;
    }
    WatermarkFields Fields() { return ReadWatermarkFields(context_->devmode); }
    // Runs the dialog from a page button; `steps` act once it is up.
    void Dialog(int button, std::function<void(QWidget*)> steps)
    {
        // Shows that the dialog did appear. If it never came up, the expectations inside the steps
        // would be skipped and the test would pass without having checked anything.
        bool ran = false;
        // Registered before the press, because the press does not return until the modal dialog
        // has closed. The steps must therefore end with OK or Cancel.
        qt::WhenModal("230", [&](QWidget* d) {
            QApplication::processEvents();
            steps(d);
            ran = true;
        });
        qt::Press(page_.get(), button);
        EXPECT_TRUE(ran);
    }
    static QLineEdit* Edit(QWidget* d, int id) { return quorvel::ui::FindControlAs<QLineEdit>(d, id); }
    // Sends real keystrokes instead of setting the text: the dialog sees each partial value, such
    // as 4, 40 and 400, and taking the focus makes the edit used before lose it, which is when
    // that edit shows its stored value. Selecting all first makes the first key replace the old
    // text.
    static void TypeInto(QWidget* d, int id, const QString& text)
    {
        QLineEdit* e = Edit(d, id);
        e->setFocus();
        QApplication::processEvents();
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    static LRESULT Spin(QWidget* d, int id, UINT msg, WPARAM w = 0, LPARAM l = 0)
    {
        return quorvel::ui::CWnd::FromWidget(quorvel::ui::FindControl(d, id))->SendMessage(msg, w, l);
    }
    // Counts since the record was last cleared, which SetUp does, so a test sees only its own
    // boxes.
    static int Boxes() { return int(MessageBoxes().size()); }

    HANDLE printer_ = nullptr;
    SheetContext* context_ = nullptr;
    std::unique_ptr<WatermarkPage> page_;
    std::unique_ptr<quorvel::ui::CPropertySheet> sheet_;
};

// A user copy that is no file of watermarks is told in one box as the page
// opens, and kept as it was: the page lists none and writes nothing to it.
TEST_F(WatermarkPageTest, AWatermarkFileThatDoesNotReadIsToldAndKept)
{
    const std::string windows = GetWatermarkIniPath();
    // The cases are made under the host's path, but the box is expected to name the Windows path,
    // so both forms are kept.
    const fs::path user = quorvel::profile::ProfilePath(windows.c_str());
    std::string garbage;
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first one. One round is 19 bytes, and 64 rounds make 1216.
    for (int i = 0; i < 64; ++i) garbage += std::string("\x01\xff\0 no=profile \0\x7f\r\n", 19);
    const struct {
        const char* what;
        std::function<void()> make;
        // A piece of text the box must contain: the system's own message for the first two cases,
        // and the word for unreadable content in the third.
        const char* cause;
    } cases[] = {
        {"a folder", [&] { fs::create_directories(user / "inside"); }, "Is a directory"},
        {"a read that fails", [&] { fs::create_symlink("/proc/self/mem", user); }, "Input/output error"},
        {"garbage", [&] { std::ofstream(user, std::ios::binary) << garbage; }, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the ini from SetUp or the previous case. For the symbolic link only the link
        // goes, not what it points to.
        fs::remove_all(user);
        c.make();
        // The status is taken without following links, because the target of the second case can
        // itself count as a regular file and would then be compared with the garbage.
        const bool file = fs::is_regular_file(fs::symlink_status(user));
        // Queued before Open, since the box comes up while the page is opening.
        quorvel::ui::UseScript({{"messagebox", "ok"}});
        quorvel::ui::ClearRecord();
        WatermarkPage& page = Open();
        const auto boxes = MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(windows))) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(c.cause)) << boxes[0].text.toStdString();
        EXPECT_EQ(page.RowCount(kIdcWatermarkList), 0);
        sheet_->hide();
        page_.reset();
        sheet_.reset();
        CloseSheetContext(context_);
        // Cleared so that TearDown does not close the same context a second time.
        context_ = nullptr;
        if (file) {
            EXPECT_EQ(ReadAll(user), garbage);
        } else {
            // The folder or link must still be what it was, which shows that no new ini was
            // written in its place.
            EXPECT_TRUE(fs::is_directory(user) || fs::is_symlink(user));
        }
    }
    fs::remove_all(user);
}

TEST_F(WatermarkPageTest, ThePageOpensOnTheCurrentWatermark)
{
    WatermarkPage& page = Open();
    EXPECT_EQ(page.objectName(), "210");
    auto* list = quorvel::ui::FindControlAs<QListWidget>(&page, kIdcWatermarkList);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(Fields().text, "DRAFT");
    EXPECT_TRUE(quorvel::ui::FindControl(&page, kIdcWatermarkEdit)->isEnabled());
    EXPECT_TRUE(quorvel::ui::FindControl(&page, kIdcOutline)->isEnabled()) << "a text watermark";
    // Off: the list and its buttons go grey.
    qt::Check(&page, kIdcUseWatermark, false);
    // Only the controls that depend on the switch are listed; the switch itself has to stay usable
    // to turn the watermark on again.
    for (int id : std::initializer_list<int>{kIdcWatermarkList, kIdcWatermarkEdit, kIdcWatermarkDelete,
                                             kIdcWatermarkNew, kIdcFirstPageOnly, kIdcInBackground, kIdcOutline})
        EXPECT_FALSE(quorvel::ui::FindControl(&page, id)->isEnabled()) << id;
    qt::Check(&page, kIdcUseWatermark, true);
    qt::Check(&page, kIdcInBackground, false);
    EXPECT_EQ(context_->devmode.PrivDword(kPrivWatermarkRop), kRopCopy);
    qt::Check(&page, kIdcFirstPageOnly, true);
    EXPECT_EQ(context_->devmode.PrivDword(kPrivWatermarkFirstPage), 1u);
    page.grab().save(QStringLiteral("watermark-page.png"));
    // Apply: the result set for the sheet.
    EXPECT_TRUE(page.OnApply());
    // One result and no more: neither opening the page nor the changes above may report to the
    // sheet before Apply.
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].second, UINT(CPSFUNC_SET_RESULT));
}

TEST_F(WatermarkPageTest, WithoutUpdatePermission)
{
    context_ = CreateSheetContext(printer_, nullptr);
    context_->updatePermission = 0;
    // The watermark is on, so the grey controls below can only come from the missing permission.
    // Open is not used because it grants that permission.
    context_->devmode.SetPrivDword(kPrivWatermarkOn, 1);
    page_.reset(static_cast<WatermarkPage*>(CreateWatermarkPage(reinterpret_cast<LPARAM>(context_))));
    sheet_ = std::make_unique<quorvel::ui::CPropertySheet>("Sheet");
    sheet_->AddPage(page_.get());
    sheet_->EnsureCreated();
    for (int id : std::initializer_list<int>{kIdcUseWatermark, kIdcPreviewPage, kIdcWatermarkList, kIdcWatermarkEdit,
                                             kIdcWatermarkDelete, kIdcWatermarkNew, kIdcFirstPageOnly, kIdcInBackground,
                                             kIdcOutline, kIdcWatermarkDefault})
        EXPECT_FALSE(quorvel::ui::FindControl(page_.get(), id)->isEnabled()) << id;
}

// The edits and their spins: a size beyond the spin's range stores its
// maximum and shows it once the edit is left; an angle of -90 is 270.
TEST_F(WatermarkPageTest, EditsAndSpins)
{
    Open();
    Dialog(kIdcWatermarkEdit, [&](QWidget* d) {
        // The range comes packed in one number, the lower end in the low word and the upper end in
        // the high word: 0 and 360 here, 25 and 999 for the scaling.
        EXPECT_EQ(Spin(d, kIdcAngleSpin, MUS_GETRANGE), LRESULT(0 | (360 << 16))) << "-360..360 refused";
        EXPECT_EQ(Spin(d, kIdcScalingSpin, MUS_GETRANGE), LRESULT(25 | (999 << 16)));
        EXPECT_EQ(Edit(d, kIdcSize)->text(), "48");
        EXPECT_EQ(Spin(d, kIdcSizeSpin, MUS_GETPOS), 48);
        // The field is held to the spin's maximum of 255 at once, but the typed text is left alone
        // so that it does not change under the user's hands.
        TypeInto(d, kIdcSize, "400");
        EXPECT_EQ(Fields().size, 255);
        EXPECT_EQ(Edit(d, kIdcSize)->text(), "400") << "while typing";
        EXPECT_EQ(Spin(d, kIdcSizeSpin, MUS_GETPOS), 255);
        // Moving to this edit takes the focus from the size, which now shows 255. The angle is
        // brought into one turn, -90 + 360 = 270, and stored in tenths as 2700.
        TypeInto(d, kIdcAngle, "-90");
        EXPECT_EQ(Edit(d, kIdcSize)->text(), "255") << "left: the stored value";
        EXPECT_EQ(Fields().escapement, 2700);
        EXPECT_EQ(Spin(d, kIdcAngleSpin, MUS_GETPOS), 270);
        TypeInto(d, kIdcDarkness, "x");
        EXPECT_EQ(Fields().darkness, 60) << "no number, no change";
        // A spin's step: the field, the edit, the focus.
        QWidget* up = quorvel::ui::FindControl(d, kIdcDarknessSpin);
        // Two pixels below the top edge lies in the upper arrow, so the click steps up from 60 to
        // 61.
        QTest::mouseClick(up, Qt::LeftButton, Qt::NoModifier, QPoint(up->width() / 2, 2));
        EXPECT_EQ(Fields().darkness, 61);
        EXPECT_EQ(Edit(d, kIdcDarkness)->text(), "61");
        // Without an active window Qt gives no widget the focus, so the check counts only when
        // there is one.
        EXPECT_TRUE(Edit(d, kIdcDarkness)->hasFocus() || !QApplication::activeWindow());
        // A scroll message from a control that is no spin of the dialog changes nothing.
        quorvel::ui::CWnd* dialog = quorvel::ui::CWnd::FromWidget(d);
        // The high word carries position 200 and the last parameter the handle of the page. A
        // dialog that took the position without checking its sender would store 200 in a field.
        dialog->SendMessage(quorvel::ui::WM_VSCROLL, WPARAM(0) | (WPARAM(200) << 16),
                            LPARAM(quorvel::ui::CWnd::FromWidget(page_.get())->GetSafeHwnd()));
        dialog->SendMessage(quorvel::ui::WM_VSCROLL, 5, 200);  // a set position's notice
        EXPECT_EQ(Fields().darkness, 61);
        EXPECT_EQ(Fields().size, 255);
        d->grab().save(QStringLiteral("watermark-dialog.png"));
        qt::Press(d, quorvel::ui::IDOK);
    });
    // Saved from the stored field, so the ini gets 255 and not the 400 that was typed.
    EXPECT_EQ(Get("Draft", "Size"), "255");
    EXPECT_EQ(Get("Draft", "Angle"), "270");
    EXPECT_EQ(Get("Draft", "Color"), "61");
}

// Dragging: 30 pixels right and 10 up from the centre gives x 30 and y 10;
// beyond x 100 neither moves.
TEST_F(WatermarkPageTest, DraggingTheWatermark)
{
    Open();
    Dialog(kIdcWatermarkEdit, [&](QWidget* d) {
        auto* dialog = dynamic_cast<WatermarkDialog*>(d);
        ASSERT_NE(dialog, nullptr);
        QWidget* page = quorvel::ui::FindControl(d, kIdcPreviewPage);
        // Painting is what fills in the watermark's rectangle, so it is forced here. Without it
        // the start point below could be taken from an empty rectangle.
        page->repaint();
        const LONG* r = context_->watermark.rect;
        ASSERT_LT(r[0], r[2]) << "the watermark's rectangle after a paint";
        // The middle of the rectangle, computed once as a value. Dragging may change the
        // rectangle, but the later points are still measured from this start.
        const QPoint start((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
        // Centring is switched on first, so that the press can be seen to switch it off and to
        // enable the x and y edits.
        qt::Check(d, kIdcAutoCenter, true);
        QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, start);
        EXPECT_TRUE(dialog->Dragging());
        EXPECT_FALSE(quorvel::ui::FindControlAs<QAbstractButton>(d, kIdcAutoCenter)->isChecked()) << "centring off";
        EXPECT_TRUE(quorvel::ui::FindControl(d, kIdcX)->isEnabled());
        // Screen y grows downwards and the watermark's y upwards, so 10 pixels up, a move of -10,
        // gives y 10.
        QTest::mouseMove(page, start + QPoint(30, -10));
        EXPECT_EQ(Fields().x, 30);
        EXPECT_EQ(Fields().y, 10);
        EXPECT_EQ(Edit(d, kIdcX)->text(), "30");
        page->grab().save(QStringLiteral("watermark-dragging.png"));
        // Would give x 150 and y 40. The y alone is within range, but the move is taken or refused
        // as a whole, so both keep their earlier values.
        QTest::mouseMove(page, start + QPoint(150, -40));
        EXPECT_EQ(Fields().x, 30) << "x beyond 100";
        EXPECT_EQ(Fields().y, 10) << "and y not either";
        QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, start + QPoint(150, -40));
        EXPECT_FALSE(dialog->Dragging());
        qt::Press(d, quorvel::ui::IDCANCEL);
    });
    EXPECT_EQ(Boxes(), 1) << "moved: Cancel asks";
}

TEST_F(WatermarkPageTest, NewThenCancelAsksNothing)
{
    Open();
    Dialog(kIdcWatermarkNew, [&](QWidget* d) {
        EXPECT_EQ(Edit(d, kIdcText)->text(), "");
        EXPECT_EQ(Edit(d, kIdcSize)->text(), "72");
        EXPECT_EQ(quorvel::ui::FindControlAs<QComboBox>(d, kIdcTitle)->currentText(), "");
        qt::Press(d, quorvel::ui::IDCANCEL);
    });
    EXPECT_EQ(Boxes(), 0);
    // New had emptied the fields in the devmode, so Cancel has to load the current watermark
    // again, even though nothing was changed and nothing was asked.
    EXPECT_EQ(Fields().text, "DRAFT") << "the current watermark reloaded";
}

TEST_F(WatermarkPageTest, TitlesAtOk)
{
    Open();
    // One answer for each refused OK: the empty title and the reserved one. The third OK succeeds
    // without a box.
    quorvel::ui::UseScript({{"messagebox", "ok"}, {"messagebox", "ok"}});
    Dialog(kIdcWatermarkNew, [&](QWidget* d) {
        qt::Press(d, quorvel::ui::IDOK);  // no title
        EXPECT_TRUE(d->isVisible());
        quorvel::ui::FindControlAs<QComboBox>(d, kIdcTitle)->setEditText(":dellowin:");
        qt::Press(d, quorvel::ui::IDOK);
        EXPECT_TRUE(d->isVisible());
        // Another case of an existing title: saved under the list's form.
        quorvel::ui::FindControlAs<QComboBox>(d, kIdcTitle)->setEditText("SECRET");
        qt::SetText(d, kIdcText, "NEW TEXT");
        qt::Press(d, quorvel::ui::IDOK);
    });
    const auto record = quorvel::ui::Record();
    ASSERT_EQ(Boxes(), 2);
    EXPECT_EQ(record[0].text, "Please enter the correct Watermark title.");
    EXPECT_EQ(record[0].caption, "");
    EXPECT_EQ(record[0].type, UINT(quorvel::ui::MB_ICONHAND));
    EXPECT_EQ(Get("Secret", "Strings"), "NEW TEXT");
    EXPECT_EQ(Get("SECRET", "Strings"), "NEW TEXT") << "sections compare without case";
    EXPECT_EQ(Get(kTitleSection, "1"), "Secret");
    EXPECT_EQ(Get(kTitleSection, "2"), "<none>");
    // The save found Secret at index 1 and made it current, so the page's list moves there from
    // Draft.
    EXPECT_EQ(Current(), "1");
    EXPECT_EQ(quorvel::ui::FindControlAs<QListWidget>(page_.get(), kIdcWatermarkList)->currentRow(), 1);
    // A new title goes to the end of the list.
    Dialog(kIdcWatermarkNew, [&](QWidget* d) {
        quorvel::ui::FindControlAs<QComboBox>(d, kIdcTitle)->setEditText("Copy");
        qt::Press(d, quorvel::ui::IDOK);
    });
    // Numbers 0 and 1 are taken, so the appended row is index 2 and is listed under that number.
    EXPECT_EQ(Get(kTitleSection, "2"), "Copy");
    EXPECT_EQ(quorvel::ui::FindControlAs<QListWidget>(page_.get(), kIdcWatermarkList)->count(), 3);
}

TEST_F(WatermarkPageTest, BrowseLoadsTheChosenFile)
{
    Open();
    // The answers are used in this order by the two presses of Browse: a good bitmap, then a
    // broken one, followed by the box that reports it.
    quorvel::ui::UseScript({{"file", "C:\\BMP\\BPP24.BMP"}, {"file", "C:\\BMP\\NO_BM.BMP"}, {"messagebox", "ok"}});
    Dialog(kIdcWatermarkNew, [&](QWidget* d) {
        qt::Check(d, kIdcStyleBitmap, true);
        EXPECT_TRUE(quorvel::ui::FindControl(d, kIdcBrowse)->isEnabled());
        EXPECT_FALSE(quorvel::ui::FindControl(d, kIdcText)->isEnabled());
        qt::Press(d, kIdcBrowse);
        EXPECT_EQ(Edit(d, kIdcFile)->text(), "C:\\BMP\\BPP24.BMP");
        EXPECT_NE(context_->watermark.bitmap, nullptr);
        d->grab().save(QStringLiteral("watermark-dialog-bitmap.png"));
        // A failed load must not replace the path already chosen, or OK would save a file that
        // cannot be read.
        qt::Press(d, kIdcBrowse);  // a broken one: the box, and the path stays
        EXPECT_EQ(Edit(d, kIdcFile)->text(), "C:\\BMP\\BPP24.BMP");
        quorvel::ui::FindControlAs<QComboBox>(d, kIdcTitle)->setEditText("Logo");
        qt::Press(d, quorvel::ui::IDOK);
    });
    EXPECT_EQ(Get("Logo", "File"), "C:\\BMP\\BPP24.BMP");
    // OK also made a temporary copy of the chosen bitmap and stored its name beside the original
    // path.
    EXPECT_TRUE(IsOurTemporaryFile(Get("Logo", "TmpFile")));
    int files = 0;
    // Each comparison adds 1 or 0. The total of 2 shows that both presses opened the file dialog,
    // so the unchanged path after the second is not just a press that did nothing.
    for (const auto& e : quorvel::ui::Record()) files += e.kind == "file";
    EXPECT_EQ(files, 2);
}

// A selection in the list writes Current at once; the sheet's Cancel puts it back.
TEST_F(WatermarkPageTest, CancelAfterASelectionKeepsCurrent)
{
    WatermarkPage& page = Open();
    qt::Select(&page, kIdcWatermarkList, "Secret");
    EXPECT_EQ(Current(), "1");
    EXPECT_EQ(Fields().text, "SECRET");
    // The ini was already changed by the selection, so the reset has to write the number
    // remembered from opening, 0, back over the 1.
    page.OnReset();
    EXPECT_EQ(Current(), "0");
    EXPECT_EQ(context_->devmode.PrivDword(kPrivWatermarkOn), 1u) << "the value at opening";
}

}  // namespace
