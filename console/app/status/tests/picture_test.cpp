// The picture table and its rule, and the artwork behind every id: rows step
// through their frames on the shared counter and wrap, the status mapping of
// the older models, family 3's toner row, family 5's duplex still, indexes
// outside the table, and each id a picture of its own size and scene.
#include "quorvel/console/app/art.h"
#include "quorvel/console/app/status/picture.h"

#include <QDir>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace quorvel::console;

// The ids shown on `ticks` timer ticks from `counter`, the first before any tick.
std::vector<int> Shown(PictureInputs in, int counter, int ticks)
{
    std::vector<int> out;
    out.push_back(PictureId(in, counter));
    for (int i = 0; i < ticks; ++i) {
        ++counter;
        out.push_back(PictureId(in, counter));
    }
    return out;
}

struct RowCase {
    const char* name;
    PictureInputs in;
    int counter;
    int ticks;
    std::vector<int> want;
};

TEST(TessikPicture, RowsStepAndWrap)
{
    const RowCase cases[] = {
        // Model 3's status code 8 is picture status 13.
        {"old model 8", {0, 3, 8, 0, 0}, 0, 2, {276, 422, 276}},
        // Family 3 shows status 13 as 4; from model 5 on the code is used as it is.
        {"family 3 13", {3, 5, 13, 3, 0}, 0, 2, {384, 385, 384}},
        {"family 3 via map", {3, 2, 8, 3, 0}, 0, 1, {384, 385}},
        {"family 0 sleep", {0, 5, 3, 0, 0}, 0, 5, {282, 283, 286, 285, 284, 282}},
        {"family 3 sleep", {3, 5, 3, 3, 0}, 0, 5, {379, 380, 381, 382, 383, 379}},
        // A two-frame row picks up from a counter left by a longer row.
        {"counter in range", {0, 5, 1, 0, 0}, 3, 2, {282, 268, 282}},
        {"family 5 simplex", {5, 7, 0, 5, kSimplexOffset}, 0, 2, {477, 477, 477}},
        {"family 5 duplex", {5, 7, 0, 5, kDuplexOffset}, 0, 2, {545, 545, 545}},
        // Family 5's status 1 starts at 477 too, but without the offset.
        {"family 5 error", {5, 7, 1, 5, kDuplexOffset}, 0, 2, {477, 506, 477}},
        {"family 4 jam", {4, 6, 11, 4, 0}, 0, 2, {526, 523, 526}},
        {"family 4 feed jam", {4, 6, 24, 4, 0}, 0, 1, {526, 525}},
        {"family 4 as 2", {4, 6, 16, 4, 0}, 0, 1, {466, 467}},
        {"three frames", {2, 7, 8, 2, 0}, 0, 3, {334, 335, 335, 334}},
        // Old models: every code not in the map is 0.
        {"old model unmapped", {1, 0, 3, 1, 0}, 0, 1, {313, 313}},
        {"old model 25", {1, 0, 25, 1, 0}, 0, 1, {304, 305}},
        // Outside the table: status 40 and family 7 count as 0, a wild counter starts over.
        {"status 40", {5, 7, 40, 5, 0}, 0, 1, {477, 477}},
        {"family 7", {7, 7, 1, 5, 0}, 0, 1, {282, 268}},
        {"negative family", {-1, 7, 1, 5, 0}, 0, 1, {282, 268}},
        {"negative status", {2, 7, -3, 2, 0}, 0, 1, {341, 341}},
        {"counter far out", {0, 5, 3, 0, 0}, 1000, 1, {282, 283}},
        {"counter negative", {0, 5, 3, 0, 0}, -7, 1, {282, 283}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, Shown(c.in, c.counter, c.ticks));
    }
}

TEST(TessikPicture, CounterWrapsInPlace)
{
    PictureInputs in{0, 3, 8, 0, 0};  // two frames
    int counter = 1;
    EXPECT_EQ(422, PictureId(in, counter));
    EXPECT_EQ(1, counter);
    counter = 2;  // no third frame: back to frame 0
    EXPECT_EQ(276, PictureId(in, counter));
    EXPECT_EQ(0, counter);
    counter = 5;  // above the fifth frame
    in = {0, 5, 3, 0, 0};
    EXPECT_EQ(282, PictureId(in, counter));
    EXPECT_EQ(0, counter);
}

TEST(TessikPicture, TableShape)
{
    const std::vector<int> ids = AllPictureIds();
    EXPECT_EQ(191u, ids.size());
    EXPECT_EQ(265, ids.front());
    EXPECT_EQ(554, ids.back());
    const std::set<int> have(ids.begin(), ids.end());
    for (int id : {422, 427, 429, 430, 464, 523, 524, 525, 526, 545}) EXPECT_TRUE(have.count(id)) << id;
    for (int fam = 0; fam < kPictureFamilies; ++fam)
        for (int s = 0; s < kPictureStatuses; ++s) {
            SCOPED_TRACE(testing::Message() << "family " << fam << " status " << s);
            EXPECT_NE(0, PictureEntry(fam, s, 0)) << "frame 0 is never empty";
            const std::vector<int> row = PictureRow(fam, s);
            EXPECT_LE(row.size(), size_t(kShownFrames));
            for (int id : row) EXPECT_TRUE(have.count(id));
        }
    // Family 4 is family 2 but for its three jam rows.
    for (int s = 0; s < kPictureStatuses; ++s) {
        if (s != 11 && s != 24 && s != 25) {
            EXPECT_EQ(PictureRow(2, s), PictureRow(4, s)) << s;
        }
    }
    EXPECT_EQ(0, PictureEntry(6, 0, 0));
    EXPECT_EQ(0, PictureEntry(0, 33, 0));
    EXPECT_EQ(0, PictureEntry(0, 0, 8));
    EXPECT_EQ(0, PictureEntry(0, -1, 0));
}

TEST(TessikPicture, EveryIdIsAPictureAndFramesDiffer)
{
    for (int id : AllPictureIds()) {
        const QImage img = StatusPicture(id);
        ASSERT_FALSE(img.isNull()) << id;
        EXPECT_EQ(QSize(kPictureWidth, kPictureHeight), img.size()) << id;
        EXPECT_EQ(QImage::Format_Indexed8, img.format()) << id;
        EXPECT_LE(img.colorCount(), 16) << id;
    }
    EXPECT_TRUE(StatusPicture(281).isNull()) << "a gap in the ids";
    // Neighbouring frames of a row that name different ids look different,
    // including the last frame against the first it wraps to.
    int pairs = 0;
    for (int fam = 0; fam < kPictureFamilies; ++fam)
        for (int s = 0; s < kPictureStatuses; ++s) {
            const std::vector<int> row = PictureRow(fam, s);
            for (size_t i = 0; i < row.size(); ++i) {
                const int a = row[i], b = row[(i + 1) % row.size()];
                if (a == b) continue;
                ++pairs;
                EXPECT_NE(StatusPicture(a).convertToFormat(QImage::Format_RGB32),
                          StatusPicture(b).convertToFormat(QImage::Format_RGB32))
                    << "family " << fam << " status " << s << ": " << a << " and " << b;
            }
        }
    EXPECT_GT(pairs, 150);
    // The duplex still is not the simplex one.
    EXPECT_NE(StatusPicture(477), StatusPicture(545));
}

// The sheets a developer looks at: one PNG per family, in the test's build folder.
TEST(TessikPicture, SheetsPerFamily)
{
    const QString dir = QStringLiteral(PICTURE_SHEETS);
    QDir(dir).removeRecursively();
    QProcess art;
    art.start(QStringLiteral(TESSIK_ART), {QStringLiteral("--sheet"), dir});
    ASSERT_TRUE(art.waitForFinished(60000));
    EXPECT_EQ(0, art.exitCode()) << art.readAllStandardError().toStdString();
    for (int fam = 0; fam < kPictureFamilies; ++fam) {
        const QImage sheet(QDir(dir).filePath(QStringLiteral("sheet-family-%1.png").arg(fam)));
        ASSERT_FALSE(sheet.isNull()) << fam;
        EXPECT_GE(sheet.width(), kShownFrames * kPictureWidth);
        EXPECT_GE(sheet.height(), 14 * kPictureHeight) << "a row per distinct frame list";
    }
}

}  // namespace
