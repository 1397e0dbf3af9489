// The library loaded by name for each sheet and unloaded after it, as a
// driver does: a second sheet after the unload works the same, and nothing
// of the first (timers, deferred deletions, cached pictures) reaches code
// that is gone. This test does not link the library.
#include "cpsui_test.h"
#include "demo.h"

#include "quorvel/core/module.h"
#include "quorvel/ui/services.h"

#include <QAbstractButton>
#include <QTreeWidget>

using namespace cpsuidemo;
using namespace cpsuitest;

namespace {

TEST(CpsuiUnload, ASecondSheetAfterTheUnloadWorksTheSame)
{
    App();
    quorvel::ui::UseScript({});
    for (int round = 0; round < 2; ++round) {
        DemoSet set;
        Driver driver;
        driver.set = &set;
        driver.startPage = SSP_TVPAGE;
        OnSheet([&](QWidget* sheet) {
            EXPECT_NE(GetModuleHandle("compstui.dll"), nullptr);
            // Walk the tree so editors are built and retired, then OK.
            auto* tree = quorvel::ui::FindControlAs<QTreeWidget>(sheet, 1100);
            ASSERT_NE(tree, nullptr);
            QTreeWidgetItemIterator it(tree);
            for (; *it; ++it) tree->setCurrentItem(*it);
            quorvel::ui::FindControlAs<QAbstractButton>(sheet, quorvel::ui::IDOK)->click();
        });
        DWORD result = 0;
        EXPECT_EQ(Show(driver, &result), 1) << round;
        EXPECT_EQ(result, DWORD(CPSUI_OK)) << round;
        EXPECT_EQ(GetModuleHandle("compstui.dll"), nullptr) << "the library went with FreeLibrary";
        // Whatever the library left for the event loop runs now.
        for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
    }
}

}  // namespace
