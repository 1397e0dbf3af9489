// The screen's size as a context answers it, and the folder list of a dialog.
#include "uitest.h"

#include "quorvel/core/machine.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/screen.h"

#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace quorvel::ui;
namespace fs = std::filesystem;

namespace {

TEST(UiScreen, DeviceCapsOfTheConfiguredScreen)
{
    uitest::App();
    HDC dc = GetDC(0);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);  // the offscreen configfile's screen
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 768);
    EXPECT_EQ(GetDeviceCaps(dc, 88), 0);
    EXPECT_EQ(GetDeviceCaps(0, HORZRES), 0);
    EXPECT_EQ(ReleaseDC(0, dc), 1);
}

QStringList Rows(QListWidget* l)
{
    QStringList r;
    for (int i = 0; i < l->count(); ++i) r << l->item(i)->text();
    return r;
}

TEST(UiScreen, DlgDirListFillsFoldersDrivesAndFiles)
{
    uitest::App();
    quorvel::testing::TempDir dir;
    ::setenv("QUORVEL_ROOT", dir.Text().c_str(), 1);
    ASSERT_TRUE(quorvel::machine::EnsureLayout());
    fs::create_directories(dir / "d/DISKS/TWO");
    fs::create_directories(dir / "d/DISKS/ONE");
    std::ofstream(dir / "d/DISKS/A.DRV") << "x";
    QWidget dialog;
    auto* list = new QListWidget(&dialog);
    list->setObjectName("651");
    auto* label = new QLabel(&dialog);
    label->setObjectName("652");

    ASSERT_TRUE(DlgDirList(&dialog, "D:\\DISKS\\", 651, 652, DDL_DIRECTORY | DDL_EXCLUSIVE));
    EXPECT_EQ(Rows(list), (QStringList{"[..]", "[ONE]", "[TWO]"}));
    EXPECT_EQ(label->text(), "D:\\DISKS");
    ASSERT_TRUE(DlgDirList(&dialog, "D:\\DISKS", 651, 652, DDL_DIRECTORY));
    EXPECT_EQ(Rows(list), (QStringList{"A.DRV", "[..]", "[ONE]", "[TWO]"}));
    ASSERT_TRUE(DlgDirList(&dialog, "D:\\", 651, 0, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE));
    EXPECT_TRUE(Rows(list).contains("[DISKS]"));
    EXPECT_FALSE(Rows(list).contains("[..]"));  // a drive's root has no way up
    EXPECT_TRUE(Rows(list).contains("[-c-]"));
    EXPECT_TRUE(Rows(list).contains("[-d-]"));
    EXPECT_EQ(label->text(), "D:\\DISKS");  // no static given: left alone

    // A missing folder, or a file, cannot be listed: false, the list kept.
    QStringList before = Rows(list);
    for (const char* bad : {"D:\\NONE", "D:\\DISKS\\A.DRV", "", "Q:\\"}) {
        EXPECT_FALSE(DlgDirList(&dialog, bad, 651, 652, DDL_DIRECTORY | DDL_DRIVES)) << bad;
        EXPECT_EQ(Rows(list), before);
    }
}

}  // namespace
