// The push buttons' editors: their blocks change in place only on OK,
// Default brings the default values, out-of-range values are held to the
// limits; pressed from the sheet, a change calls the item back.
#include "cpsui_test.h"
#include "demo.h"
#include "pages.h"

#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>

using namespace cpsuitest;
using namespace quorvel::cpsui;
namespace ui = quorvel::ui;

namespace {

// Control ids of the editors.
constexpr int kNegative = 1300, kIlluminant = 1302, kRedGamma = 1303, kWhite = 1307, kContrast = 1308,
              kColorDefault = 1320;
constexpr int kHtPattern = 1401, kHtRedX = 1410, kHtBlueGamma = 1433, kHtLastDye = 1439, kHtDefault = 1440;

// ASSERT_NE leaves only this helper when the control is missing. The failure is noted with the id,
// and the caller still goes on to press its button, so the modal dialog can end.
void SetSpin(QWidget* dlg, int id, int value)
{
    auto* s = Control<QSpinBox>(dlg, id);
    ASSERT_NE(s, nullptr) << id;
    s->setValue(value);
}

// A missing control answers -99999, which matches none of the values expected here, so the
// comparison in the caller fails instead of a null pointer being read.
int Spin(QWidget* dlg, int id)
{
    auto* s = Control<QSpinBox>(dlg, id);
    return s ? s->value() : -99999;
}

class Editors : public ::testing::Test {
protected:
    // An empty script is set before each test, so that none starts with steps another test left
    // behind.
    void SetUp() override
    {
        App();
        ui::UseScript({});
    }
};

TEST_F(Editors, ColorAdjustmentChangesItsBytesOnlyOnOK)
{
    COLORADJUSTMENT ca = DefaultColorAdjustment();
    ca.caContrast = 40;
    // The copy is taken before the dialog opens and compared with memcmp, so a changed byte in any
    // field shows, not just the two that are edited.
    const COLORADJUSTMENT before = ca;

    // The handler has to be in place before the edit call below, because that call returns only
    // when the dialog has been answered.
    WhenModal("ColorAdjustmentDlg", [](QWidget* d) {
        SetSpin(d, kRedGamma, 20000);
        Control<QCheckBox>(d, kNegative)->setChecked(true);
        Press(d, ui::IDCANCEL);
    });
    EXPECT_EQ(EditColorAdjustment(nullptr, &ca, ""), ui::IDCANCEL);
    EXPECT_EQ(std::memcmp(&ca, &before, sizeof ca), 0);

    WhenModal("ColorAdjustmentDlg", [](QWidget* d) {
        // The 40 comes from the caller's block, which shows that the dialog opens on the values
        // handed in and not on the defaults.
        EXPECT_EQ(Spin(d, kContrast), 40);
        d->resize(d->sizeHint());
        Shot(d, "cpsui-color-adjustment.png");
        SetSpin(d, kRedGamma, 20000);
        SetSpin(d, kContrast + 3, -30);  // red-green tint
        Control<QComboBox>(d, kIlluminant)->setCurrentIndex(5);
        Control<QCheckBox>(d, kNegative)->setChecked(true);
        Press(d, ui::IDOK);
    });
    EXPECT_EQ(EditColorAdjustment(nullptr, &ca, ""), ui::IDOK);
    EXPECT_EQ(ca.caRedGamma, 20000);
    EXPECT_EQ(ca.caRedGreenTint, -30);
    EXPECT_EQ(ca.caIlluminantIndex, 5);
    EXPECT_EQ(ca.caFlags, CA_NEGATIVE);
    // The contrast was not touched in the dialog, so OK must write back the 40 it was opened with.
    EXPECT_EQ(ca.caContrast, 40);
    EXPECT_EQ(ca.caSize, 24);

    // Default gives the devmode's values; limits hold values out of range.
    ca.caReferenceWhite = 100;
    WhenModal("ColorAdjustmentDlg", [](QWidget* d) {
        // 100 lies below the lowest reference white, so the spin box opens at kWhiteMin. Default
        // then replaces this held value as well, which the comparison of the whole block below
        // confirms.
        EXPECT_EQ(Spin(d, kWhite), int(kWhiteMin));
        Press(d, kColorDefault);
        Press(d, ui::IDOK);
    });
    EXPECT_EQ(EditColorAdjustment(nullptr, &ca, ""), ui::IDOK);
    const COLORADJUSTMENT& def = DefaultColorAdjustment();
    EXPECT_EQ(std::memcmp(&ca, &def, sizeof ca), 0);
    // COLORADJUSTMENT is twelve 16-bit fields, 24 bytes, so it can be compared as an array. The
    // first entry is its size, followed by the flags, the illuminant and the three gammas; the
    // 10000 at position 7 is the reference white.
    const WORD expected[12] = {24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&def, expected, sizeof expected), 0);
}

TEST_F(Editors, HalftoneChangesItsBlockOnOKAndDefaultRestoresTheDefaultBlock)
{
    cpsuidemo::DemoSet demo;  // the printer sheet's default block
    // The working block starts as a copy of the default and then differs in two fields. The values
    // the dialog opens with therefore tell which of the two blocks it reads.
    DEVHTINFO adjust = demo.htDefault;
    adjust.HTPatternSize = 4;
    adjust.ColorInfo.Red.x = 6000;
    // Two blocks go in: the default one, which may only be read, and the adjusted one, which OK
    // writes.
    DEVHTADJDATA data{DEVHTADJF_COLOR_DEVICE, 300, 300, &demo.htDefault, &adjust};
    const DEVHTINFO before = adjust;

    WhenModal("DeviceHalftoneDlg", [](QWidget* d) {
        SetSpin(d, kHtPattern, 6);
        Press(d, ui::IDCANCEL);
    });
    EXPECT_EQ(EditDeviceHalftone(nullptr, &data, ""), ui::IDCANCEL);
    EXPECT_EQ(std::memcmp(&adjust, &before, sizeof adjust), 0);

    WhenModal("DeviceHalftoneDlg", [](QWidget* d) {
        EXPECT_EQ(Spin(d, kHtPattern), 4);
        EXPECT_EQ(Spin(d, kHtRedX), 6000);
        d->resize(d->sizeHint());
        Shot(d, "cpsui-halftone.png");
        SetSpin(d, kHtBlueGamma, 20000);
        SetSpin(d, kHtLastDye, 9000);
        Press(d, ui::IDOK);
    });
    EXPECT_EQ(EditDeviceHalftone(nullptr, &data, ""), ui::IDOK);
    EXPECT_EQ(adjust.ColorInfo.BlueGamma, 20000);
    EXPECT_EQ(adjust.ColorInfo.MagentaInYellowDye, 9000);
    EXPECT_EQ(adjust.HTPatternSize, 4u);
    // demo.htAdjust was not handed to the dialog, so it serves as an untouched reference for the
    // default block.
    EXPECT_EQ(std::memcmp(&demo.htDefault, &demo.htAdjust, sizeof(DEVHTINFO)), 0) << "the default block is read only";

    WhenModal("DeviceHalftoneDlg", [](QWidget* d) {
        Press(d, kHtDefault);
        // Default fills the controls at once, from 4 to 5, while the block itself is written only
        // by the OK that follows.
        EXPECT_EQ(Spin(d, kHtPattern), 5);
        Press(d, ui::IDOK);
    });
    EXPECT_EQ(EditDeviceHalftone(nullptr, &data, ""), ui::IDOK);
    // The whole block is compared, so the 6000, 20000 and 9000 left by the earlier steps must be
    // gone too.
    EXPECT_EQ(std::memcmp(&adjust, &demo.htDefault, sizeof adjust), 0);
}

TEST_F(Editors, PressedFromTheSheetAChangeCallsTheItemBack)
{
    cpsuidemo::DemoSet demo;
    cpsuidemo::Driver driver;
    driver.set = &demo;
    // Counts afresh from the log on each call, so Until can poll it while callbacks are still
    // arriving.
    auto changes = [&] {
        int n = 0;
        for (const auto& s : demo.seen) n += s.reason == CPSUICB_REASON_SEL_CHANGED;
        return n;
    };
    OnSheet([&](QWidget* sheet) {
        // The handler for the inner dialog is set before the push, since the push is what opens it
        // on top of the sheet.
        WhenModal("ColorAdjustmentDlg", [](QWidget* d) {
            SetSpin(d, kContrast, 25);
            Press(d, ui::IDOK);
        });
        Step(sheet, "push0");
        EXPECT_TRUE(Until([&] { return changes() == 1; }));
        // OK again without a change: no callback.
        WhenModal("ColorAdjustmentDlg", [](QWidget* d) { Press(d, ui::IDOK); });
        Step(sheet, "push0");
        // No callback is expected here, so there is no count to wait for. The wait is for the
        // editor to be gone, leaving the sheet or nothing modal, before the next handler is set.
        EXPECT_TRUE(
            Until([&] { return !QApplication::activeModalWidget() || QApplication::activeModalWidget() == sheet; }));
        WhenModal("DeviceHalftoneDlg", [](QWidget* d) {
            SetSpin(d, kHtPattern, 7);
            Press(d, ui::IDOK);
        });
        Step(sheet, "push3");
        EXPECT_TRUE(Until([&] { return changes() == 2; }));
        Press(sheet, ui::IDOK);
    });
    DWORD result = 0;
    EXPECT_EQ(cpsuidemo::Show(driver, &result), 1);
    EXPECT_EQ(demo.colorAdjust.caContrast, 25);
    EXPECT_EQ(demo.htAdjust.HTPatternSize, 7u);
    std::vector<int> changed;
    for (const auto& s : demo.seen)
        if (s.reason == CPSUICB_REASON_SEL_CHANGED) changed.push_back(s.item);
    // Exact equality also covers the second OK: a callback for the unchanged block would put the
    // color item in this list twice.
    EXPECT_EQ(changed, (std::vector<int>{demo.Index(cpsuidemo::kColorAdjust), demo.Index(cpsuidemo::kHalftone)}));
    EXPECT_TRUE(demo.Item(cpsuidemo::kColorAdjust).Flags & OPTIF_CHANGEONCE);
}

}  // namespace
